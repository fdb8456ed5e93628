// One job in the task center: its title, progress, speed and time left, and what can be done.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { call, commands, reportAndShow, type JobSnapshot, type QuickFixAction } from "../../ipc/bindings";
import { useApp } from "../../stores/app";
import { useGame } from "../../stores/game";
import { canRetry, fraction, formatSpeed, remaining, restartable } from "../../stores/jobs";
import { jobError } from "../../i18n/jobError";
import { notify } from "../../stores/notify";
import { localText, shownText } from "../../i18n/localText";
import i18n from "../../i18n";

// Runs one of a diagnosis's quick fixes for the job; a fix that needs a setting opens it.
export async function applyQuickFix(action: QuickFixAction, jobId: string | null): Promise<void> {
  try {
    const r = await call(commands.netApplyQuickFix(action, jobId));
    // A fix may change settings (DoH, the proxy, the concurrency): show and keep what it saved.
    await useApp.getState().reloadSettings();
    if (r.message) notify.success(shownText(i18n.t, r.messageText, r.message));
    if (r.openSettingsSection) {
      useApp.getState().openSettings(r.openSettingsSection as never, r.focusSettingId ?? null);
      useGame.getState().setTasksOpen(false);
    }
  } catch (e) {
    reportAndShow(e, "执行自愈修复");
  }
}

// Starts a job that has no retry of its own again (the repair of an instance's game files).
async function restart(job: JobSnapshot): Promise<void> {
  try {
    if (job.key.startsWith("repair:") && job.instanceId) {
      const id = await call(commands.instancesRepairFiles(job.instanceId));
      useGame.getState().setTasksOpen(true, id);
    }
  } catch (e) {
    reportAndShow(e, "修复游戏文件");
  }
}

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
        <span className="job-title">{localText(t, job.titleText, job.title)}</span>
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
        {job.progress.message && <span className="job-message">{localText(t, job.progress.messageText, job.progress.message)}</span>}
      </div>
      {job.error && (
        <div className="job-error">
          <span>{jobError(job)}</span>
          {job.diagnosis && (
            <div className="job-diagnosis">
              <strong>{t(`tasks.diagnosis.${job.diagnosis.cause}.summary`, { defaultValue: job.diagnosis.summary })}</strong>
              {job.diagnosis.host && <span className="muted"> · {job.diagnosis.host}</span>}
              <button type="button" className="link-button" onClick={() => setDetail(!detail)}>
                {t(detail ? "common.hideDetail" : "common.showDetail")}
              </button>
              {detail && <p className="muted">{t(`tasks.diagnosis.${job.diagnosis.cause}.explanation`, { defaultValue: job.diagnosis.explanation })}</p>}
              <div className="inline-form">
                {[job.diagnosis.primaryFix, job.diagnosis.secondaryFix].filter((a): a is QuickFixAction => !!a).map((a) => (
                  <button key={a} type="button" className="button small" onClick={() => void applyQuickFix(a, job.id)}>
                    {t(`tasks.quickFix.${a}`)}
                  </button>
                ))}
              </div>
            </div>
          )}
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
        {!canRetry(job) && restartable(job) && (
          <button type="button" className="button small job-restart" onClick={() => void restart(job)}>{t("tasks.retry")}</button>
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
