// The download history: every job the launcher remembers, also from earlier runs, with removing
// one finished entry and clearing all finished ones.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLayer } from "../layers";
import { call, commands, reportAndShow, type JobSnapshot } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { isLive, sortJobs } from "../../stores/jobs";
import JobRow from "./JobRow";

export default function DownloadHistory() {
  const { t } = useTranslation();
  const open = useGame((s) => s.historyOpen);
  // Jobs that change while the panel is open bring their new state along.
  const live = useGame((s) => s.jobs);
  const [list, setList] = useState<JobSnapshot[] | null>(null);
  const load = useCallback(() => {
    call(commands.jobsHistory()).then(setList).catch((e) => {
      setList([]);
      reportAndShow(e, "读取下载历史");
    });
  }, []);
  useEffect(() => {
    if (open) load();
  }, [open, load]);
  const close = () => useGame.getState().setHistoryOpen(false);
  useLayer("drawer", open, close);
  if (!open) return null;
  const jobs = sortJobs((list ?? []).map((j) => live[j.id] ?? j));
  const remove = async (id: string) => {
    try {
      if (await call(commands.jobsRemove(id))) setList((l) => (l ?? []).filter((j) => j.id !== id));
    } catch (e) {
      reportAndShow(e, "删除下载记录");
    }
  };
  const clear = async () => {
    try {
      await call(commands.jobsClearHistory());
      load();
    } catch (e) {
      reportAndShow(e, "清空下载历史");
    }
  };
  return (
    <aside className="task-center" id="download-history" aria-label={t("tasks.history.title")}>
      <header className="panel-header">
        <h2>{t("tasks.history.title")}</h2>
        <button type="button" className="button small" id="history-clear" disabled={!jobs.some((j) => !isLive(j))} onClick={() => void clear()}>
          {t("tasks.history.clear")}
        </button>
        <button type="button" className="icon-button" aria-label={t("common.close")} onClick={close}>×</button>
      </header>
      {list && jobs.length === 0 && <p className="muted empty-tasks">{t("tasks.history.empty")}</p>}
      <ul className="job-list">
        {jobs.map((j) => (
          <JobRow key={j.id} job={j} onRemove={isLive(j) ? undefined : () => void remove(j.id)} />
        ))}
      </ul>
    </aside>
  );
}
