// One job in the task center: its title, progress, speed and time left, and what can be done.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import type { JobSnapshot } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { canRetry, fraction, formatSpeed, remaining } from "../../stores/jobs";

export function remainingText(t: TFunction, eta: number | null | undefined): string | null {
  const r = remaining(eta);
  switch (r.kind) {
    case "none":
      return null;
    case "almostDone":
      return t("tasks.almostDone");
    case "seconds":
      return t("tasks.seconds", { count: r.seconds });
    case "minutes":
      return t("tasks.minutes", { count: r.minutes });
    case "hours":
      return t("tasks.hours", { hours: r.hours, minutes: r.minutes });
  }
}

export default function JobRow({ job, focused, onRemove }: { job: JobSnapshot; focused?: boolean; onRemove?: () => void }) {
  const { t } = useTranslation();
  const { pause, resume, cancel, retry, retryFailed } = useGame.getState();
  const [detail, setDetail] = useState(false);
  const ref = useRef<HTMLLIElement>(null);
  // The job the panel was opened for is brought into view.
  useEffect(() => {
    if (focused) ref.current?.scrollIntoView({ block: "nearest" });
  }, [focused]);
  const f = fraction(job);
  const speed = formatSpeed(job);
  const left = job.state === "running" ? remainingText(t, job.eta) : null;
  const counts = job.progress.unit === "items" && job.progress.total ? `${Math.round(job.progress.done)}/${Math.round(job.progress.total)}` : null;
  return (
    <li ref={ref} className={focused ? "job-row focused" : "job-row"} data-key={job.key} data-state={job.state}>
      <div className="job-head">
        <span className="job-title">{job.title}</span>
        <span className={`job-state state-${job.state}`}>{t(`tasks.state.${job.state}`)}</span>
      </div>
      {(job.state === "running" || job.state === "paused") && (
        <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={f === null ? undefined : Math.round(f * 100)}>
          <div className={f === null ? "progress-bar indeterminate" : "progress-bar"} style={f === null ? undefined : { width: `${f * 100}%` }} />
        </div>
      )}
      <div className="job-meta muted">
        {f !== null && <span>{Math.round(f * 100)}%</span>}
        {counts && <span>{t("tasks.files", { counts })}</span>}
        {speed && <span>{speed}</span>}
        {left && <span>{left}</span>}
        {job.progress.message && <span className="job-message">{job.progress.message}</span>}
      </div>
      {job.error && (
        <div className="job-error">
          <span>{job.error}</span>
          {job.diagnosis && (
            <button type="button" className="link-button" onClick={() => setDetail(!detail)}>
              {t(detail ? "common.hideDetail" : "common.showDetail")}
            </button>
          )}
          {detail && job.diagnosis && <p className="muted">{job.diagnosis.explanation}</p>}
        </div>
      )}
      <div className="job-actions">
        {job.state === "running" && (
          <button type="button" className="button small" onClick={() => void pause(job.id)}>{t("tasks.pause")}</button>
        )}
        {job.state === "paused" && (
          <button type="button" className="button small" onClick={() => void resume(job.id)}>{t("tasks.resume")}</button>
        )}
        {(job.state === "running" || job.state === "paused") && (
          <button type="button" className="button small" onClick={() => void cancel(job.id)}>{t("tasks.cancel")}</button>
        )}
        {canRetry(job) && (
          <button type="button" className="button small" onClick={() => void retry(job.id)}>{t("tasks.retry")}</button>
        )}
        {job.state === "failed" && job.failedCount > 0 && (
          <button type="button" className="button small" onClick={() => void retryFailed(job.id)}>
            {t("tasks.retryFailed", { count: job.failedCount })}
          </button>
        )}
        {onRemove && <button type="button" className="button small" onClick={onRemove}>{t("tasks.history.remove")}</button>}
      </div>
    </li>
  );
}
