// An instance's cover: the picture the player chose, else its drawn preset.
import type { CSSProperties } from "react";
import { COVER_BADGES, COVER_PALETTES, coverPresetOf, type CoverPreset } from "./coverPresets";

export function PresetArt({ preset, className }: { preset: CoverPreset; className?: string }) {
  const [deep, light] = COVER_PALETTES[preset.palette];
  const style = { background: `linear-gradient(135deg, ${deep}, ${light})`, color: light } as CSSProperties;
  return (
    <span className={`instance-cover preset ${className ?? ""}`} aria-hidden="true" style={style} data-preset={`${preset.badge}:${preset.palette}`}>
      <svg viewBox="0 0 24 24"><path d={COVER_BADGES[preset.badge]} fill="rgba(255,255,255,0.85)" stroke={deep} strokeWidth="1" strokeLinejoin="round" /></svg>
    </span>
  );
}

export default function InstanceCover({ instance }: { instance: { id: string; coverPreset: string | null; coverUrl: string | null } }) {
  if (instance.coverUrl) return <img className="instance-cover" src={instance.coverUrl} alt="" loading="lazy" />;
  return <PresetArt preset={coverPresetOf(instance)} />;
}
