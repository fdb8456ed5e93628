// A pack file's preview before its import: name and version, game and loader, what it downloads,
// and the name of the new instance (the pack's own name until the player changes it).
import { useTranslation } from "react-i18next";
import type { PackChoice } from "../../ipc/bindings";
import { formatBytes } from "../../stores/jobs";

export default function PackFilePreview({ preview, headId, nameId, name, onName, busy }: {
  preview: PackChoice["preview"]; headId: string; nameId: string; name: string; onName: (name: string) => void; busy: boolean;
}) {
  const { t } = useTranslation();
  const p = preview;
  return (
    <>
      <p id={headId}><strong>{p.name}</strong> <span className="muted">{p.version}</span></p>
      <p className="muted">{[p.gameVersion, p.loader ? `${p.loader.kind} ${p.loader.version}` : null].filter(Boolean).join(" · ")}</p>
      <p className="muted">{t("dropDialog.packFiles", { count: p.fileCount, size: formatBytes(p.downloadBytes) })}</p>
      <div className="form-row">
        <label htmlFor={nameId}>{t("dropDialog.packName")}</label>
        <input id={nameId} value={name} disabled={busy} onChange={(e) => onName(e.target.value)} />
      </div>
    </>
  );
}
