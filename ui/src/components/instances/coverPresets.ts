// The drawn instance covers: a badge on a two-colour palette, stored in the instance record as
// "<badge>:<palette>". An instance without a stored preset gets one picked from its id, so each
// keeps the same cover from one start to the next; a value that is not a known pair falls back the same way.
export const COVER_BADGES: Record<string, string> = {
  cube: "M12 2l9 5v10l-9 5-9-5V7z",
  star: "M12 2l3 7h7l-5.5 4.5 2 7.5L12 17l-6.5 4 2-7.5L2 9h7z",
  leaf: "M5 19C5 9 11 4 20 4c0 9-5 15-15 15zM5 19l8-8",
  flame: "M12 2c1 4 6 6 6 12a6 6 0 0 1-12 0c0-3 2-5 3-7 1 2 2 3 3 3 0-3-1-5 0-8z",
  moon: "M20 14A8 8 0 1 1 10 4a6 6 0 0 0 10 10z",
  gem: "M6 3h12l4 6-10 12L2 9z",
  heart: "M12 21C5 15 2 12 2 8a5 5 0 0 1 10-1 5 5 0 0 1 10 1c0 4-3 7-10 13z",
  bolt: "M13 2L4 14h7l-1 8 9-12h-7z",
};

export const COVER_PALETTES: Record<string, readonly [string, string]> = {
  moss: ["#2f6b3a", "#8fcf6b"],
  ocean: ["#12406b", "#4fb3d9"],
  dusk: ["#3b2a6b", "#d46fa0"],
  ember: ["#6b2312", "#f0a040"],
  slate: ["#2b3440", "#8fa3b8"],
  sand: ["#7a5a2a", "#f0d9a0"],
  rose: ["#6b1f3a", "#f08fb0"],
  frost: ["#1f4f5f", "#c8f0f0"],
};

export interface CoverPreset {
  badge: string;
  palette: string;
}

export function presetKey(p: CoverPreset): string {
  return `${p.badge}:${p.palette}`;
}

// The stored preset when it names a known badge and palette.
export function parsePreset(value: string | null | undefined): CoverPreset | null {
  const [badge, palette, rest] = (value ?? "").split(":");
  if (rest !== undefined || !badge || !palette || !(badge in COVER_BADGES) || !(palette in COVER_PALETTES)) return null;
  return { badge, palette };
}

// The preset an instance shows: its own, else the one its id picks.
export function coverPresetOf(instance: { id: string; coverPreset: string | null }): CoverPreset {
  const own = parsePreset(instance.coverPreset);
  if (own) return own;
  let hash = 0;
  for (const c of instance.id) hash = (hash * 31 + c.codePointAt(0)!) >>> 0;
  const badges = Object.keys(COVER_BADGES);
  const palettes = Object.keys(COVER_PALETTES);
  return { badge: badges[hash % badges.length], palette: palettes[Math.floor(hash / badges.length) % palettes.length] };
}
