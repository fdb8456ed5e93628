// Where the world backups live, how much they take, and clearing them all. Changing the folder
// moves the backups there; the answer says how many files and bytes moved.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, type BackupDirChangeResult, type BackupDirInfo, type BackupUsage } from "../../ipc/bindings";
import { formatBytes } from "../../stores/jobs";
import { notify } from "../../stores/notify";
import { useApp } from "../../stores/app";
import { useBusyAction } from "../busyAction";

export default function BackupFolderRow() {
  const { t } = useTranslation();
  const [info, setInfo] = useState<BackupDirInfo | null>(null);
  const [usage, setUsage] = useState<BackupUsage | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, run] = useBusyAction();
  const readUsage = () => call(commands.backupsUsage()).then(setUsage).catch((e) => report(e, "读取世界备份占用"));
  useEffect(() => {
    call(commands.backupsDirInfo()).then(setInfo).catch((e) => report(e, "读取备份文件夹"));
    void readUsage();
  }, []);

  const changed = (r: BackupDirChangeResult | null) => {
    if (!r) return;
    setInfo(r.info);
    // The folder is a setting: the dialog's copy must not write the old one back.
    void useApp.getState().reloadSettings();
    notify.success(t("backupDir.moved", { count: r.movedFiles, size: formatBytes(r.movedBytes) }));
    void readUsage();
  };

  return (
    <div className="stack" id="backup-dir">
      <code className="path">{info ? (info.path ?? t("backupDir.default")) : t("common.loading")}</code>
      {usage && <small className="muted" id="backup-usage">{t("backupDir.usage", { count: usage.count, size: formatBytes(usage.bytes) })}</small>}
      <div className="inline-form">
        <button type="button" className="button small" id="backup-dir-choose" disabled={busy}
          onClick={() => void run("更换备份文件夹", async () => changed(await call(commands.backupsDirChoose())))}>
          {t("backupDir.choose")}
        </button>
        {info?.custom && (
          <button type="button" className="button small" id="backup-dir-reset" disabled={busy}
            onClick={() => void run("恢复默认备份文件夹", async () => changed(await call(commands.backupsDirReset())))}>
            {t("backupDir.reset")}
          </button>
        )}
        {usage && usage.count > 0 && (confirming ? (
          <button type="button" className="button small danger" id="backup-clear-confirm" disabled={busy}
            onClick={() => void run("删除所有世界备份", async () => {
              setConfirming(false);
              const freed = await call(commands.backupsClear());
              notify.success(t("backupDir.cleared", { size: formatBytes(freed) }));
              await readUsage();
            })}>
            {t("backupDir.clearConfirm")}
          </button>
        ) : (
          <button type="button" className="button small danger" id="backup-clear" onClick={() => setConfirming(true)}>{t("backupDir.clear")}</button>
        ))}
      </div>
    </div>
  );
}
