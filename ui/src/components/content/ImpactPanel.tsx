// What a disable or removal would break: the mods that need each target, and the automatically
// installed dependencies nothing would need any more. Confirming repeats the chosen action. Asked
// from a row far down a long list, the question is brought into view when it appears.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { ImpactAction, ModImpactReport } from "../../ipc/bindings";
import { formatBytes } from "../../stores/jobs";

export default function ImpactPanel({ report, action, onConfirm, onCancel }: {
  report: ModImpactReport;
  action: ImpactAction;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const own = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    own.current?.scrollIntoView({ block: "nearest" });
  }, [report]);
  return (
    <div className="impact" id="impact-panel" data-action={action} ref={own}>
      {report.readingCut && <p className="muted" id="impact-cut">{t(report.linksCut ? "deps.impact.linksCut" : "deps.impact.cut")}</p>}
      {report.dependentWarnings.map((w) => (
        <div key={w.targetFile} className="impact-warning">
          <p>{t("deps.impact.needed", { title: w.targetTitle })}</p>
          <ul>{w.dependents.map((d) => <li key={d.fileName}>{d.title} <span className="muted">{d.fileName}</span></li>)}</ul>
        </div>
      ))}
      {action === "remove" && report.orphans.length > 0 && (
        <div className="impact-orphans">
          <p>{t("deps.impact.orphans")}</p>
          <ul>{report.orphans.map((o) => <li key={o.fileName}>{o.title} <span className="muted">{[o.version, formatBytes(o.size)].filter(Boolean).join(" · ")}</span></li>)}</ul>
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onCancel}>{t("common.cancel")}</button>
        <button type="button" className="button primary danger" id="impact-confirm" onClick={onConfirm}>
          {t(action === "disable" ? "deps.impact.disableAnyway" : "deps.impact.removeAnyway")}
        </button>
      </div>
    </div>
  );
}
