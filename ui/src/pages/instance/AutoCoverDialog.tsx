// The automatic covers of a world (the five newest, taken while it was played): the one in effect
// and the locked one marked; one can be locked as the world's fixed cover, or the lock lifted.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type AutoCoverView } from "../../ipc/bindings";
import { useBusyAction } from "../../components/busyAction";
import { notify } from "../../stores/notify";
import Dialog from "../../components/Dialog";

export default function AutoCoverDialog({ instanceId, folder, name, onChanged, onClose }: {
  instanceId: string; folder: string; name: string; onChanged: () => void; onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const [covers, setCovers] = useState<AutoCoverView[] | null>(null);
  const [busy, run] = useBusyAction();
  const fmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" }), [i18n.language]);

  const load = useCallback(() => call(commands.worldsAutoCoversList(instanceId, folder)).then(setCovers), [instanceId, folder]);
  useEffect(() => {
    load().catch((e) => {
      reportAndShow(e, "读取自动封面");
      onClose();
    });
  }, [load, onClose]);

  const lock = (c: AutoCoverView) =>
    run("锁定自动封面", async () => {
      await call(commands.worldsAutoCoverLock(instanceId, folder, c.file));
      notify.success(t("autoCovers.locked"));
      await load();
      onChanged();
    });
  const unlock = () =>
    run("解除自动封面锁定", async () => {
      await call(commands.worldsAutoCoverUnlock(instanceId, folder));
      notify.success(t("autoCovers.unlocked"));
      await load();
      onChanged();
    });

  const anyLocked = covers?.some((c) => c.locked) ?? false;
  return (
    <Dialog id="auto-covers" title={t("autoCovers.title", { name })} onClose={onClose} wide>
      {!covers && <div className="page-loading" aria-busy="true" />}
      {covers && covers.length === 0 && <p className="muted" id="auto-covers-empty">{t("autoCovers.empty")}</p>}
      {covers && covers.length > 0 && (
        <ul className="auto-cover-list" id="auto-cover-list">
          {covers.map((c) => (
            <li key={c.file} data-cover={c.file} data-active={c.active} data-locked={c.locked} className={c.active ? "auto-cover active" : "auto-cover"}>
              <img src={c.url} alt={fmt.format(new Date(c.takenAt))} />
              <span className="muted">{fmt.format(new Date(c.takenAt))}</span>
              {c.locked ? <strong>{t("autoCovers.lockedBadge")}</strong> : c.active && <span>{t("autoCovers.activeBadge")}</span>}
              {!c.locked && (
                <button type="button" className="button small" data-action="lock" disabled={busy} onClick={() => void lock(c)}>{t("autoCovers.lock")}</button>
              )}
            </li>
          ))}
        </ul>
      )}
      <div className="dialog-actions">
        {anyLocked && <button type="button" className="button" id="auto-covers-unlock" disabled={busy} onClick={() => void unlock()}>{t("autoCovers.unlock")}</button>}
        <button type="button" className="button primary" onClick={onClose}>{t("common.close")}</button>
      </div>
    </Dialog>
  );
}
