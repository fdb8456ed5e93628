// The install plan put to the player: the requested items and their dependencies (and a shader
// loader), each with its version and size; files fetched by hand are marked. Confirming installs
// the chosen items; closing skips to the next plan.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useInstall } from "../../stores/install";
import { formatBytes } from "../../stores/jobs";
import Dialog from "../Dialog";

export default function PlanDialog() {
  const plan = useInstall((s) => s.queue[0] ?? null);
  if (!plan) return null;
  return <PlanBody key={plan.key} />;
}

function PlanBody() {
  const { t } = useTranslation();
  const queued = useInstall((s) => s.queue[0]);
  const [chosen, setChosen] = useState<Set<number>>(
    () => new Set(queued.plan.map((p, i) => (p.reason === "requested" || queued.withDeps ? i : -1)).filter((i) => i >= 0)),
  );
  const flip = (i: number) => setChosen((s) => {
    const n = new Set(s);
    if (n.has(i)) n.delete(i);
    else n.add(i);
    return n;
  });
  return (
    <Dialog id="plan-dialog" title={t("install.planTitle")} onClose={() => useInstall.getState().skip()}>
      <p className="muted">{t("install.planBody")}</p>
      <ul className="record-list" id="plan-items">
        {queued.plan.map((p, i) => (
          <li key={`${p.projectId}:${p.versionId}`} className="record" data-project={p.projectId} data-reason={p.reason}>
            <label className="record-head">
              <input type="checkbox" checked={chosen.has(i)} disabled={p.reason === "requested"} onChange={() => flip(i)} />
              <strong>{p.title}</strong>
              <span className="muted">{[p.versionNumber, formatBytes(p.size)].filter(Boolean).join(" · ")}</span>
              <span className="badge">{t(`install.reason.${p.reason}`)}</span>
              {p.delivery === "manual" && <span className="badge muted-badge">{t("install.manual")}</span>}
            </label>
          </li>
        ))}
      </ul>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={() => useInstall.getState().skip()}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="plan-confirm"
          onClick={() => void useInstall.getState().confirm(queued.plan.filter((_, i) => chosen.has(i)))}>
          {t("install.confirm", { count: chosen.size })}
        </button>
      </div>
    </Dialog>
  );
}
