// After a crash: what changed since the last playable state, and going back to it in one click.
// The return is an ordinary change: the history keeps it and can undo it.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { call, commands } from "../../ipc/bindings";
import { useContentDialogs, type CrashOffer } from "../../stores/contentDialogs";
import { useGame } from "../../stores/game";
import { notify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";

export default function CrashRollbackDialog({ crash }: { crash: CrashOffer }) {
  const { t, i18n } = useTranslation();
  const [busy, run] = useBusyAction();
  const close = () => useContentDialogs.getState().closeCrash();
  const name = useGame((s) => s.instances.find((i) => i.id === crash.instanceId)?.name ?? crash.instanceId);
  const fmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" }), [i18n.language]);
  const { offer } = crash;
  return (
    <Dialog id="crash-rollback" title={t("crashRollback.title", { name })} onClose={close}>
      <p>{t(offer.verified ? "crashRollback.bodyVerified" : "crashRollback.body", { time: fmt.format(new Date(offer.at)) })}</p>
      <ul className="change-list" id="crash-changes">
        {offer.changes.map((c, i) => (
          <li key={i} data-change={c.change}>
            <span className="badge">{t(`changes.kind.${c.change}`)}</span> {c.title}
            {(c.fromVersion || c.toVersion) && <span className="muted"> {[c.fromVersion, c.toVersion].filter(Boolean).join(" → ")}</span>}
          </li>
        ))}
      </ul>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={close}>{t("crashRollback.keep")}</button>
        <button type="button" className="button primary" id="crash-restore" disabled={busy}
          onClick={() => void run("回到能玩的状态", async () => {
            const count = await call(commands.contentRestoreSnapshot(crash.instanceId));
            notify.success(t("crashRollback.restored", { count }));
            useGame.setState((s) => ({ contentVersion: s.contentVersion + 1 }));
            close();
          })}>
          {t("crashRollback.restore")}
        </button>
      </div>
    </Dialog>
  );
}
