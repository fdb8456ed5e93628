// The content timeline: the saved states of the instance's content and its launches between
// them, newest first. A state that differs from now can be returned to in one click (after a
// confirmation); the state of the last good play is marked, and so is a state saved under another
// game version (going back to it leaves the game version as it is). Times carry seconds: several
// states are often saved within one minute.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type TimelineEntry, type TimelineView } from "../../ipc/bindings";

// A node of the timeline (the entries that can be restored).
type SnapshotEntry = Extract<TimelineEntry, { kind: "snapshot" }>;
import { canRestoreNode, countChanges } from "../../stores/contentLogic";
import { useGame } from "../../stores/game";
import { notify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";
import ChangeCounts from "./ChangeCounts";

export default function TimelineDialog({ instanceId, onClose }: { instanceId: string; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const contentVersion = useGame((s) => s.contentVersion);
  const [view, setView] = useState<TimelineView | null>(null);
  const [confirm, setConfirm] = useState<SnapshotEntry | null>(null);
  const [busy, run] = useBusyAction();
  const load = useCallback(() => {
    call(commands.contentTimeline(instanceId))
      .then(setView)
      .catch((e) => {
        setView({ entries: [], latestVerifiedId: null, hasUnsavedChanges: false, changedSinceVerified: false });
        reportAndShow(e, "读取内容时间线");
      });
  }, [instanceId]);
  useEffect(load, [load, contentVersion]);
  const fmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "medium" }), [i18n.language]);

  const restore = (entry: SnapshotEntry) =>
    run("回到这个状态", async () => {
      setConfirm(null);
      const count = await call(commands.contentRestoreTimelineNode(instanceId, entry.id));
      // Nothing changed when the content already was in that state (it may have changed since the list was read).
      if (count === 0) notify.info(t("timeline.alreadyThere"));
      else notify.success(t("timeline.restored", { count }));
      useGame.setState((s) => ({ contentVersion: s.contentVersion + 1 }));
      load();
    });

  return (
    <Dialog id="timeline-dialog" title={t("timeline.title")} onClose={onClose} wide>
      {!view && <div className="page-loading" aria-busy="true" />}
      {view?.changedSinceVerified && <p className="muted" id="timeline-changed">{t("timeline.changedSinceVerified")}</p>}
      {view && view.entries.length === 0 && <p className="muted" id="timeline-empty">{t("timeline.empty")}</p>}
      <ul className="record-list" id="timeline-list">
        {(view?.entries ?? []).map((e) => (
          <li key={`${e.kind}:${e.kind === "snapshot" ? e.id : e.recordId}`} className="record" data-kind={e.kind}
            data-node={e.kind === "snapshot" ? e.id : undefined}
            data-trigger={e.kind === "snapshot" ? e.trigger : undefined} data-current={e.kind === "snapshot" && e.isCurrent ? "true" : undefined}>
            <div className="record-head">
              <span>{fmt.format(new Date(e.at))}</span>
              {e.kind === "snapshot" ? (
                <>
                  <span className="badge">{t(`timeline.trigger.${e.trigger}`)}</span>
                  {e.isLatestVerified && <span className="badge running">{t("timeline.lastGood")}</span>}
                  {e.isCurrent && <span className="muted">{t("timeline.current")}</span>}
                  {e.versionMismatch && e.gameVersion && (
                    <span className="muted" data-badge="version">{t("timeline.otherVersion", { version: e.gameVersion })}</span>
                  )}
                  {e.changes[0] && <span className="timeline-label">{e.changes[0].title}</span>}
                  <ChangeCounts counts={countChanges(e.changes)} />
                  {e.crashedAfter && <span className="error-text">{t("timeline.crashedAfter")}</span>}
                  <span className="spacer" />
                  {canRestoreNode(e) && (
                    <button type="button" className="button small" data-action="restore" disabled={busy} onClick={() => setConfirm(e)}>
                      {t("timeline.restore")}
                    </button>
                  )}
                </>
              ) : (
                <>
                  <span className={`outcome outcome-${e.outcome}`}>{t(`records.outcome.${e.outcome}`)}</span>
                  <span className="muted">{[e.gameVersion, e.loader].filter(Boolean).join(" · ")}</span>
                  <span className="muted">{t("timeline.mods", { count: e.modCount })}</span>
                </>
              )}
            </div>
          </li>
        ))}
      </ul>
      {confirm && (
        <Dialog id="timeline-confirm" title={t("timeline.confirmTitle")} onClose={() => setConfirm(null)}>
          <p>{t("timeline.confirmBody", { time: fmt.format(new Date(confirm.at)) })}</p>
          {confirm.versionMismatch && confirm.gameVersion && (
            <p className="muted" id="timeline-confirm-version">{t("timeline.confirmOtherVersion", { version: confirm.gameVersion })}</p>
          )}
          <div className="dialog-actions">
            <button type="button" className="button" onClick={() => setConfirm(null)}>{t("common.cancel")}</button>
            <button type="button" className="button primary" id="timeline-restore-confirm" onClick={() => void restore(confirm)}>{t("timeline.restore")}</button>
          </div>
        </Dialog>
      )}
    </Dialog>
  );
}
