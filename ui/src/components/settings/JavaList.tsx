// The Java list of the settings: every runtime found, the default per major version, adding one
// by hand and installing the recommended runtime of a major version.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type JavaOverview } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { useBusyAction } from "../busyAction";
import JobRow from "../tasks/JobRow";

const RECOMMENDED = [8, 17, 21];

export default function JavaList() {
  const { t } = useTranslation();
  const [overview, setOverview] = useState<JavaOverview | null>(null);
  const [busy, runBusy] = useBusyAction();
  const jobs = useGame((s) => s.jobs);
  // The install started here: its progress and its failure show here, where the player is, not
  // in the task center behind the settings.
  const [installJob, setInstallJob] = useState<string | null>(null);
  const shownJob = installJob ? jobs[installJob] : undefined;

  const load = () => call(commands.javaList()).then(setOverview).catch((e) => reportAndShow(e, "读取 Java 列表"));
  useEffect(() => {
    void load();
  }, []);
  // A Java install that has ended shows its runtime.
  const installing = Object.values(jobs).some((j) => j.state === "running" && j.source === "java");
  useEffect(() => {
    if (!installing) void load();
  }, [installing]);

  const run = async (what: () => Promise<JavaOverview | null>, context: string) => {
    await runBusy(context, async () => {
      const next = await what();
      if (next) setOverview(next);
    });
  };

  const majors = [...new Set((overview?.entries ?? []).map((e) => e.major))].sort((a, b) => b - a);
  return (
    <div className="stack java-list" id="java-list">
      {overview === null && <span className="muted">{t("common.loading")}</span>}
      {overview && overview.entries.length === 0 && <span className="muted">{t("java.list.empty")}</span>}
      {majors.map((major) => (
        <div key={major} className="java-group">
          <strong>Java {major}</strong>
          {/* One row per choice: the radio with its label, the path under it, the actions at the end. */}
          <div className="java-row java-auto">
            <label className="check">
              <input type="radio" name={`java-${major}`} checked={!(overview?.entries ?? []).some((e) => e.major === major && e.chosen)}
                disabled={busy} onChange={() => void run(() => call(commands.javaSetDefault(major, null)), "设置默认 Java")} />
              <span>{t("java.list.auto")}</span>
            </label>
          </div>
          {(overview?.entries ?? []).filter((e) => e.major === major).map((e) => (
            <div key={e.id} className="java-row" data-java={e.id}>
              <label className="check">
                <input type="radio" name={`java-${major}`} checked={e.chosen} disabled={busy}
                  onChange={() => void run(() => call(commands.javaSetDefault(major, e.id)), "设置默认 Java")} />
                <span>{e.version} · {e.vendor || t("java.list.unknownVendor")}</span>
              </label>
              <div className="java-actions">
                {e.origin === "manual" && (
                  <button type="button" className="button small" disabled={busy} onClick={() => void run(() => call(commands.javaRemove(e.id)), "移除 Java")}>
                    {t("java.list.remove")}
                  </button>
                )}
                {e.origin === "downloaded" && (
                  <button type="button" className="button small" disabled={busy} onClick={() => void run(() => call(commands.javaDelete(e.id)), "删除 Java")}>
                    {t("java.list.delete")}
                  </button>
                )}
              </div>
              <span className="muted java-location" title={e.location}>{e.location}</span>
            </div>
          ))}
        </div>
      ))}
      <div className="inline-form">
        <button type="button" className="button small" id="java-add" disabled={busy} onClick={() => void run(() => call(commands.javaAdd()), "添加 Java")}>
          {t("java.list.add")}
        </button>
        {RECOMMENDED.map((m) => (
          <button key={m} type="button" className="button small" disabled={busy || installing}
            onClick={() => call(commands.javaInstall(m)).then(setInstallJob).catch((e) => reportAndShow(e, "安装 Java"))}>
            {t("java.list.install", { major: m })}
          </button>
        ))}
      </div>
      {shownJob && (
        <ul className="job-list java-install-job" id="java-install-job">
          <JobRow job={shownJob} onRemove={shownJob.state === "running" || shownJob.state === "paused" ? undefined : () => setInstallJob(null)} />
        </ul>
      )}
    </div>
  );
}
