// Disk use of the launcher's folders, cleaning the download cache, and the game versions that no
// instance uses any more.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { listedNames } from "../../i18n/localText";
import { call, CommandError, commands, report as reportFailure, userMessage, type StorageReport } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { formatBytes } from "../../stores/jobs";
import { notify } from "../../stores/notify";
import { aJobEnded, failedLookView, unfinishedJobs, type UnusedVersionsView } from "../../stores/storageLogic";
import { useBusyAction } from "../busyAction";

export function StorageUsage() {
  const { t } = useTranslation();
  const [report, setReport] = useState<StorageReport | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [busy, run] = useBusyAction();
  const scan = () => call(commands.storageScan())
    .then((r) => { setFailed(null); setReport(r); })
    .catch((e) => {
      reportFailure(e, "统计磁盘占用");
      setFailed(userMessage(e));
    });
  useEffect(() => {
    void scan();
  }, []);
  if (!report && failed !== null) {
    return (
      <div className="stack" id="storage-usage-failed">
        <span className="muted">{failed}</span>
        <button type="button" className="button small" onClick={() => { setFailed(null); void scan(); }}>
          {t("settings.storage.lookAgain")}
        </button>
      </div>
    );
  }
  if (!report) return <span className="muted">{t("common.loading")}</span>;
  const parts: Array<[string, number]> = [
    ["instances", report.instancesBytes], ["shared", report.sharedGameBytes], ["java", report.javaBytes],
    ["backups", report.backupsBytes], ["cache", report.cacheBytes],
  ];
  return (
    <div className="stack" id="storage-usage">
      <div className="usage-bar">
        {parts.map(([k, v]) => report.totalBytes > 0 && (
          <span key={k} className={`usage-${k}`} style={{ width: `${(v / report.totalBytes) * 100}%` }} title={`${t(`settings.storage.part.${k}`)} ${formatBytes(v)}`} />
        ))}
      </div>
      <div className="muted bar-legend">
        {parts.map(([k, v]) => <span key={k}>{t(`settings.storage.part.${k}`)} {formatBytes(v)}</span>)}
      </div>
      {report.pathHasBang && <p className="notice">{t("settings.storage.pathHasBang")}</p>}
      <button type="button" className="button small" disabled={busy || report.cacheBytes === 0}
        onClick={async () => {
          await run("清理下载缓存", async () => {
            const r = await call(commands.storageCleanCache());
            notify.success(t("settings.storage.cleaned", { size: formatBytes(r.freedBytes), count: r.removedFiles }));
            await scan();
          });
        }}>
        {t("settings.storage.cleanCache")}
      </button>
    </div>
  );
}

export function UnusedVersions() {
  const { t } = useTranslation();
  const [view, setView] = useState<UnusedVersionsView>({ kind: "loading" });
  const [busy, run] = useBusyAction();
  const load = () => call(commands.storageUnusedVersions())
    .then((versions) => setView({ kind: "listed", versions }))
    .catch((e) => {
      const code = e instanceof CommandError ? e.code : null;
      const next = failedLookView(code, userMessage(e));
      if (next.kind === "failed") reportFailure(e, "查找闲置版本");
      setView(next);
    });
  useEffect(() => {
    void load();
  }, []);
  // A job that ends may have held the versions folder, or made or freed a version: look again.
  const unfinished = useGame((s) => unfinishedJobs(s.jobs));
  const followed = useRef(unfinished);
  useEffect(() => {
    const before = followed.current;
    followed.current = unfinished;
    if (aJobEnded(before, unfinished)) void load();
  }, [unfinished]);

  if (view.kind === "unlisted") return <span className="muted" id="unused-versions-unlisted">{view.why}</span>;
  if (view.kind === "failed") {
    return (
      <div className="stack" id="unused-versions-failed">
        <span className="muted">{view.why}</span>
        <button type="button" className="button small" onClick={() => { setView({ kind: "loading" }); void load(); }}>
          {t("settings.storage.lookAgain")}
        </button>
      </div>
    );
  }
  if (view.kind === "loading") return <span className="muted">{t("common.loading")}</span>;
  const list = view.versions;
  if (list.length === 0) return <span className="muted">{t("settings.storage.noUnused")}</span>;
  const total = list.reduce((a, v) => a + v.bytes, 0);
  return (
    <div className="stack">
      <span>{listedNames(t, list.map((v) => v.id))} <span className="muted">{formatBytes(total)}</span></span>
      <button type="button" className="button small" disabled={busy}
        onClick={async () => {
          await run("清理闲置版本", async () => {
            const r = await call(commands.storageCleanUnusedVersions(list.map((v) => v.id)));
            notify.success(t("settings.storage.unusedCleaned", { count: r.removedCount, size: formatBytes(r.freedBytes) }));
            await load();
          });
        }}>
        {t("settings.storage.cleanUnused")}
      </button>
    </div>
  );
}
