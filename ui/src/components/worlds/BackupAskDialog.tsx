// Asks before a large world's first automatic backup: back it up automatically from now on (and
// once now), or not. Closing the dialog answers nothing, so the question comes again after the
// next play; an answer refused because another backup is running keeps the question open.
import { useTranslation } from "react-i18next";
import { call, CommandError, commands, reportAndShow } from "../../ipc/bindings";
import { useBackupAsk } from "../../stores/backupAsk";
import { useGame } from "../../stores/game";
import { formatBytes } from "../../stores/jobs";
import { notify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";

export default function BackupAskDialog() {
  const { t } = useTranslation();
  const ask = useBackupAsk((s) => s.queue[0] ?? null);
  const settle = useBackupAsk((s) => s.settle);
  const [busy, run] = useBusyAction();
  if (!ask) return null;
  const answer = (auto: boolean) =>
    run("回答大世界备份", async () => {
      try {
        const job = await call(commands.backupsDecide(ask.instanceId, ask.folder, auto));
        if (job) {
          notify.info(t("backupAsk.started", { name: ask.worldName }));
          useGame.getState().setTasksOpen(true, job);
        }
      } catch (e) {
        reportAndShow(e, "回答大世界备份");
        // Another backup of the instance holds its folder: the answer was not kept, so the
        // question stays to be answered again once that one is done.
        if (e instanceof CommandError && e.code === "backup.busy") return;
      }
      settle();
    });
  return (
    <Dialog id="backup-ask" title={t("backupAsk.title")} onClose={settle}>
      <p id="backup-ask-body">{t("backupAsk.body", { name: ask.worldName, size: formatBytes(ask.bytes) })}</p>
      <footer className="dialog-actions">
        <button type="button" className="button" id="backup-ask-no" disabled={busy} onClick={() => void answer(false)}>{t("backupAsk.no")}</button>
        <button type="button" className="button primary" id="backup-ask-yes" disabled={busy} onClick={() => void answer(true)}>{t("backupAsk.yes")}</button>
      </footer>
    </Dialog>
  );
}
