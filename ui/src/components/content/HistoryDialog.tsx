// The instance's change history: every install, update, removal and restore, newest first, each
// undone on its own (the undo is itself a change the history keeps).
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type HistoryView } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { notify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";

export default function HistoryDialog({ instanceId, onClose }: { instanceId: string; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const contentVersion = useGame((s) => s.contentVersion);
  const [list, setList] = useState<HistoryView[] | null>(null);
  const [busy, run] = useBusyAction();
  const load = useCallback(() => {
    call(commands.contentHistory(instanceId))
      .then(setList)
      .catch((e) => {
        setList([]);
        reportAndShow(e, "读取改动记录");
      });
  }, [instanceId]);
  useEffect(load, [load, contentVersion]);
  const fmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" }), [i18n.language]);

  const rollback = (h: HistoryView) =>
    run("撤销改动", async () => {
      await call(commands.contentRollback(instanceId, h.id));
      notify.success(t("contentHistory.undone"));
      useGame.setState((s) => ({ contentVersion: s.contentVersion + 1 }));
      load();
    });

  return (
    <Dialog id="content-history" title={t("contentHistory.title")} onClose={onClose} wide>
      {!list && <div className="page-loading" aria-busy="true" />}
      {list && list.length === 0 && <p className="muted" id="content-history-empty">{t("contentHistory.empty")}</p>}
      <ul className="record-list" id="content-history-list">
        {(list ?? []).map((h) => (
          <li key={h.id} className="record" data-entry={h.id} data-action={h.action}>
            <div className="record-head">
              <span>{fmt.format(new Date(h.at))}</span>
              <span className="badge">{t(`contentHistory.action.${h.action}`)}</span>
              <span className="history-label">{h.label}</span>
              <span className="muted">{t("contentHistory.count", { count: h.count })}</span>
              <span className="spacer" />
              {h.rolledBack ? (
                <span className="muted">{t("contentHistory.rolledBack")}</span>
              ) : (
                <button type="button" className="button small" data-action="undo" disabled={busy} onClick={() => void rollback(h)}>
                  {t("contentHistory.undo")}
                </button>
              )}
            </div>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
