// The instance's mods as a dependency view: what each mod requires and who requires it, which
// were installed automatically, and disabling or removing one with the impact check first (asked
// only when an enabled mod requires it, or when the view is not loaded yet).
// Only the rows near the view of the dialog's body are drawn; the filter, the open row and the
// actions work on every row.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { listedNames } from "../../i18n/localText";
import { call, commands, report, reportAndShow, type ImpactAction, type ModDepsGraph, type ModImpactReport } from "../../ipc/bindings";
import { depRows, filterDepRows, impactAsks, needsImpactCheck, removalEntry } from "../../stores/contentLogic";
import { useGame } from "../../stores/game";
import { notify, useNotify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";
import { useVirtualCards, type KeptHeights, type RowLayout } from "../virtual/useVirtualCards";
import ImpactPanel from "./ImpactPanel";
import PlayCheckCuts from "./PlayCheckCuts";

// A closed row's height before it is measured, and the space between two rows.
const DEP_ROWS: RowLayout = { estimate: 50, gap: 6 };
const noEnd = () => undefined;

interface Asked {
  fileName: string;
  action: ImpactAction;
  report: ModImpactReport;
}

export default function DepsDialog({ instanceId, onClose }: { instanceId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const contentVersion = useGame((s) => s.contentVersion);
  const [graph, setGraph] = useState<ModDepsGraph | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [asked, setAsked] = useState<Asked | null>(null);
  const [busy, run] = useBusyAction();

  const load = useCallback(() => {
    call(commands.contentModDeps(instanceId))
      .then(setGraph)
      .catch((e) => {
        setGraph({ items: {}, readingCut: null, linksCut: null, playUnchecked: null, playIdsCut: null });
        report(e, "分析模组反向依赖");
      });
  }, [instanceId]);
  useEffect(load, [load, contentVersion]);

  const apply = (fileName: string, action: ImpactAction) =>
    run(action === "disable" ? "切换内容开关" : "删除内容", async () => {
      setAsked(null);
      if (action === "disable") {
        await call(commands.contentSetEnabled(instanceId, "mod", fileName, false));
        notify.success(t("deps.disabled", { file: fileName }));
      } else {
        const startedAt = Date.now() - 1000;
        await call(commands.contentRemove(instanceId, "mod", fileName));
        useNotify.getState().push({
          kind: "success",
          text: t("deps.removed", { file: fileName }),
          action: { label: t("deps.undo"), run: () => void undoRemoval(instanceId, startedAt) },
        }, 12000);
      }
      load();
    });

  const start = (fileName: string, action: ImpactAction) =>
    run(action === "disable" ? "检查停用依赖影响" : "检查删除依赖影响", async () => {
      if (action === "disable" && !needsImpactCheck(graph, fileName)) return apply(fileName, action);
      let answer: ModImpactReport | null = null;
      try {
        answer = await call(commands.contentModImpact(instanceId, [fileName], action));
      } catch (e) {
        // The check failing does not stop the change.
        report(e, action === "disable" ? "检查停用依赖影响" : "检查删除依赖影响");
      }
      if (answer && impactAsks(answer, action)) setAsked({ fileName, action, report: answer });
      else await apply(fileName, action);
    });

  const rows = useMemo(() => (graph ? depRows(graph) : null), [graph]);
  const shown = useMemo(() => (rows ? filterDepRows(rows, query) : []), [rows, query]);
  // The heights measured belong to one list: another graph or filter starts from the estimates.
  const kept = useMemo<KeptHeights>(() => new Map(), [shown]);
  const win = useVirtualCards(shown.length, noEnd, DEP_ROWS, kept, ".dialog-body");
  const toggle = (fileName: string) => {
    // The row closed counts at its estimate again until it is drawn and measured.
    const was = open === null ? -1 : shown.findIndex((r) => r.fileName === open);
    if (was >= 0) for (const heights of kept.values()) heights.delete(was);
    setOpen(open === fileName ? null : fileName);
  };
  return (
    <Dialog id="deps-dialog" title={t("deps.title")} onClose={onClose} wide>
      {!rows && <div className="page-loading" aria-busy="true" />}
      {rows && rows.length === 0 && <p className="muted" id="deps-empty">{t("deps.empty")}</p>}
      {graph?.readingCut && <p className="muted" id="deps-cut">{t(graph.linksCut ? "deps.linksCut" : "deps.cut")}</p>}
      <PlayCheckCuts graph={graph} idPrefix="deps" />
      {asked && (
        <ImpactPanel report={asked.report} action={asked.action} onCancel={() => setAsked(null)}
          onConfirm={() => void apply(asked.fileName, asked.action)} />
      )}
      {rows && rows.length > 0 && (
        <div className="toolbar deps-toolbar">
          <input className="search" id="deps-query" type="search" value={query} placeholder={t("deps.search")} aria-label={t("deps.search")}
            onChange={(e) => setQuery(e.target.value)} />
        </div>
      )}
      {rows && rows.length > 0 && shown.length === 0 && <p className="muted" id="deps-none-match">{t("deps.noneMatch")}</p>}
      <div className="deps-virtual" ref={win.wrapper} style={win.wrapperStyle}>
      <ul className="record-list" id="deps-list" ref={win.list} style={win.listStyle} data-count={shown.length}>
        {shown.slice(win.from, win.to).map((r) => {
          const info = graph?.items[r.fileName];
          return (
            <li key={r.fileName} className={open === r.fileName ? "record open" : "record"} data-file={r.fileName}>
              <div className="record-head">
                <button type="button" className="link-button" aria-expanded={open === r.fileName} onClick={() => toggle(r.fileName)}>{r.fileName}</button>
                {r.auto && <span className="badge">{t("deps.auto")}</span>}
                <span className="muted">{t("deps.counts", { requiredBy: r.requiredBy, requires: r.requires })}</span>
                <span className="spacer" />
                <button type="button" className="button small" data-action="disable" disabled={busy} onClick={() => void start(r.fileName, "disable")}>{t("deps.disable")}</button>
                <button type="button" className="button small danger" data-action="remove" disabled={busy} onClick={() => void start(r.fileName, "remove")}>{t("deps.remove")}</button>
              </div>
              {open === r.fileName && info && (
                <div className="record-detail deps-detail">
                  <p className="muted">{t("deps.requiredBy")}: {listedNames(t, info.requiredBy.map((d) => d.title)) || t("deps.none")}</p>
                  <p className="muted">{t("deps.requires")}: {listedNames(t, info.requires.map((d) => d.title)) || t("deps.none")}</p>
                </div>
              )}
            </li>
          );
        })}
      </ul>
      </div>
    </Dialog>
  );
}

// Undo of a removal: the history entry this removal made is rolled back, not simply the newest.
export async function undoRemoval(instanceId: string, startedAt: number): Promise<void> {
  try {
    const entry = removalEntry(await call(commands.contentHistory(instanceId)), startedAt);
    if (!entry) return;
    await call(commands.contentRollback(instanceId, entry.id));
    useGame.setState((s) => ({ contentVersion: s.contentVersion + 1 }));
  } catch (e) {
    reportAndShow(e, "撤销删除");
  }
}
