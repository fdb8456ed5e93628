// The task center: the button in the title bar with the overall progress, and the panel with
// the transfer cockpit (live speed graph, failure card with its fixes) and the job list.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLayer } from "../layers";
import { call, commands } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { formatBytes, isLive, overallFraction, sortJobs } from "../../stores/jobs";
import { useTelemetry } from "../../stores/telemetry";
import JobRow, { applyQuickFix } from "./JobRow";
import Sparkline from "./Sparkline";

export function TaskButton() {
  const { t } = useTranslation();
  const jobs = useGame((s) => s.jobs);
  const open = useGame((s) => s.tasksOpen);
  const setOpen = useGame((s) => s.setTasksOpen);
  const live = useMemo(() => Object.values(jobs).filter(isLive), [jobs]);
  const f = overallFraction(live);
  return (
    <button type="button" className="task-button" id="open-tasks" aria-expanded={open} onClick={() => setOpen(!open)}>
      <span>{t("tasks.title")}</span>
      {live.length > 0 && <span className="badge">{live.length}</span>}
      {f !== null && <span className="task-button-bar" style={{ width: `${f * 100}%` }} />}
    </button>
  );
}

function Cockpit() {
  const { t } = useTranslation();
  const current = useTelemetry((s) => s.current);
  const samples = useTelemetry((s) => s.samples);
  const peak = useTelemetry((s) => s.peakSpeed);
  const jobs = useGame((s) => s.jobs);
  const [fixing, setFixing] = useState(false);

  useEffect(() => {
    // The first picture before any telemetry event arrives.
    call(commands.netRuntimeStatus())
      .then((t) => useTelemetry.getState().put(t))
      .catch(() => undefined);
  }, []);

  const failed = sortJobs(Object.values(jobs)).find((j) => j.state === "failed" && (j.diagnosis || j.failedCount > 0));
  const diagnosis = current?.activeDiagnosis ?? failed?.diagnosis ?? null;
  const limit = current && current.effectiveSpeedLimitKib > 0 ? current.effectiveSpeedLimitKib * 1024 : null;

  const fix = async (action: string) => {
    setFixing(true);
    try {
      await applyQuickFix(action as never, failed?.id ?? null);
    } finally {
      setFixing(false);
    }
  };

  return (
    <section className="cockpit">
      <div className="cockpit-figures">
        <span className="cockpit-speed" id="task-speed">{formatBytes(current?.speedBytesPerSec ?? 0)}/s</span>
        <span className="muted">{t("tasks.peak", { speed: `${formatBytes(peak)}/s` })}</span>
        {current && <span className="muted">{t("tasks.connections", { count: current.activeConnections })}</span>}
        {current && <span className="muted">{t(`net.route.${current.routeKind}`, { defaultValue: current.routeLabel || current.routeKind })}</span>}
      </div>
      <Sparkline samples={samples} limitBytesPerSec={limit} />
      {diagnosis && (
        <div className="diagnosis-card" id="diagnosis-card">
          <strong>{t(`tasks.diagnosis.${diagnosis.cause}.summary`, { defaultValue: diagnosis.summary })}</strong>
          {diagnosis.host && <span className="muted"> · {diagnosis.host}</span>}
          <p className="muted">{t(`tasks.diagnosis.${diagnosis.cause}.explanation`, { defaultValue: diagnosis.explanation })}</p>
          <div className="inline-form">
            {diagnosis.primaryFix && (
              <button type="button" className="button primary small" disabled={fixing} onClick={() => void fix(diagnosis.primaryFix!)}>
                {t(`tasks.quickFix.${diagnosis.primaryFix}`)}
              </button>
            )}
            {diagnosis.secondaryFix && (
              <button type="button" className="button small" disabled={fixing} onClick={() => void fix(diagnosis.secondaryFix!)}>
                {t(`tasks.quickFix.${diagnosis.secondaryFix}`)}
              </button>
            )}
          </div>
        </div>
      )}
    </section>
  );
}

export default function TaskCenter() {
  const { t } = useTranslation();
  const open = useGame((s) => s.tasksOpen);
  const jobs = useGame((s) => s.jobs);
  const setOpen = useGame((s) => s.setTasksOpen);
  const autoJob = useGame((s) => s.tasksAutoJob);
  const list = useMemo(() => sortJobs(Object.values(jobs), 50), [jobs]);
  useLayer("drawer", open, () => setOpen(false));
  if (!open) return null;
  return (
    <aside className="task-center" id="task-center" aria-label={t("tasks.title")}>
      <header className="panel-header">
        <h2>{t("tasks.title")}</h2>
        <button type="button" className="button small" id="open-history" onClick={() => useGame.getState().setHistoryOpen(true)}>
          {t("tasks.history.title")}
        </button>
        <button type="button" className="icon-button" aria-label={t("common.close")} onClick={() => setOpen(false)}>×</button>
      </header>
      <Cockpit />
      {list.length === 0 ? <p className="muted empty-tasks">{t("tasks.empty")}</p> : (
        <ul className="job-list">{list.map((j) => <JobRow key={j.id} job={j} focused={j.id === autoJob} />)}</ul>
      )}
    </aside>
  );
}
