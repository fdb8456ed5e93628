// Disk use of the launcher's folders, cleaning the download cache, and the game versions that no
// instance uses any more.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { listedNames } from "../../i18n/localText";
import { call, CommandError, commands, reportAndShow, type StorageReport, type UnusedVersion } from "../../ipc/bindings";
import { formatBytes } from "../../stores/jobs";
import { notify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";

export function StorageUsage() {
  const { t } = useTranslation();
  const [report, setReport] = useState<StorageReport | null>(null);
  const [busy, run] = useBusyAction();
  const scan = () => call(commands.storageScan()).then(setReport).catch((e) => reportAndShow(e, "统计磁盘占用"));
  useEffect(() => {
    void scan();
  }, []);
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

// Why the launcher offers no version whatever the folder holds (a job holds it, or it is a link):
// told in place of the list.
const UNLISTED = new Set(["storage.versions_busy", "storage.versions_linked"]);

export function UnusedVersions() {
  const { t } = useTranslation();
  const [list, setList] = useState<UnusedVersion[] | null>(null);
  const [unlisted, setUnlisted] = useState<string | null>(null);
  const [busy, run] = useBusyAction();
  const load = () => call(commands.storageUnusedVersions())
    .then((l) => { setUnlisted(null); setList(l); })
    .catch((e) => {
      if (e instanceof CommandError && UNLISTED.has(e.code)) setUnlisted(e.message);
      else reportAndShow(e, "查找闲置版本");
    });
  useEffect(() => {
    void load();
  }, []);
  if (unlisted !== null) return <span className="muted" id="unused-versions-unlisted">{unlisted}</span>;
  if (list === null) return <span className="muted">{t("common.loading")}</span>;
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
