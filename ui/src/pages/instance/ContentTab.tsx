// The instance's content: its mods, shaders or resource packs with a query, origin and state
// filters, four orders, selection (Shift takes a range), and the actions on one item or on the
// selection: enable, disable, lock, update, remove (with the dependency check first where a mod
// could break another) and undo. The list is shown from content_list at once, then content_refresh
// replaces it; only the latest load counts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  call, commands, invokeNamed, report, reportAndShow, type ContentItem, type ImpactAction, type ModDepsGraph,
  type ModImpactReport, type UpdateInfo,
} from "../../ipc/bindings";
import { useBusyAction } from "../../components/busyAction";
import Dialog from "../../components/Dialog";
import ImpactPanel from "../../components/content/ImpactPanel";
import PlayCheckCuts from "../../components/content/PlayCheckCuts";
import SwitchVersionDialog from "../../components/content/SwitchVersionDialog";
import { undoRemoval } from "../../components/content/DepsDialog";
import { impactAsks, needsImpactCheck } from "../../stores/contentLogic";
import {
  applyEnabled, clickSelection, CONTENT_SORTS, filterItems, orphanFiles, presentOrigins, readSort, selectShown, sortItems, STATE_FILTERS,
  updateMap,
  type ContentSort, type Origin, type StateFilter, type TabKind,
} from "../../stores/contentTabLogic";
import { useContentUpdates, updateKey } from "../../stores/contentUpdates";
import { useVirtualCards, type RowLayout } from "../../components/virtual/useVirtualCards";
import { useGame } from "../../stores/game";
import { formatBytes } from "../../stores/jobs";
import { notify, useNotify } from "../../stores/notify";
import { PREF, readPref, writePref } from "../../prefs";
import { localTitle, pairedTitle } from "../../i18n/titles";

interface Asked {
  files: string[];
  action: ImpactAction;
  report: ModImpactReport;
  go: () => Promise<void>;
}

// A content row is one line of text beside a 32 px icon, 6 px apart (`.record-list`).
const CONTENT_ROWS: RowLayout = { estimate: 58, gap: 6 };
const noEnd = () => undefined;

function loadSort(): ContentSort {
  return readSort(readPref(PREF.contentSort));
}

export default function ContentTab({ instanceId, kind, hasLoader, onKind }: {
  instanceId: string;
  kind: TabKind;
  hasLoader: boolean;
  onKind: (k: TabKind) => void;
}) {
  const { t, i18n } = useTranslation();
  const contentVersion = useGame((s) => s.contentVersion);
  const running = useGame((s) => Object.values(s.jobs).some((j) => j.key === `content:${instanceId}:update` && j.state === "running"));
  const gameRuns = useGame((s) => {
    const st = s.sessions[instanceId]?.state.kind;
    return !!st && st !== "exited" && st !== "crashed";
  });
  const [items, setItems] = useState<ContentItem[] | null>(null);
  const [graph, setGraph] = useState<ModDepsGraph | null>(null);
  const [query, setQuery] = useState("");
  const [origin, setOrigin] = useState<Origin | "all">("all");
  const [state, setState] = useState<StateFilter>("all");
  const [sort, setSortState] = useState<ContentSort>(loadSort);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [last, setLast] = useState<string | null>(null);
  const [asked, setAsked] = useState<Asked | null>(null);
  const [busy, run] = useBusyAction();
  const loadSeq = useRef(0);
  const [switching, setSwitching] = useState<ContentItem | null>(null);
  const loading = useRef(false);
  const cached = useContentUpdates((s) => s.entries[updateKey(instanceId, kind)]);

  const setSort = (s: ContentSort) => {
    setSortState(s);
    writePref(PREF.contentSort, s);
  };

  const loadDeps = useCallback(() => {
    if (kind !== "mod") return;
    call(commands.contentModDeps(instanceId))
      .then(setGraph)
      .catch((e) => {
        setGraph(null);
        report(e, "分析模组反向依赖");
      });
  }, [instanceId, kind]);

  const load = useCallback(async (): Promise<ContentItem[] | null> => {
    const seq = ++loadSeq.current;
    loading.current = true;
    const keep = (list: ContentItem[]) => {
      if (seq !== loadSeq.current) return;
      setItems(list);
      const names = new Set(list.map((i) => i.fileName));
      setSelected((s) => new Set([...s].filter((f) => names.has(f))));
    };
    try {
      keep(await call(commands.contentList(instanceId, kind)));
      const fresh = await call(commands.contentRefresh(instanceId, kind));
      keep(fresh);
      loadDeps();
      return seq === loadSeq.current ? fresh : null;
    } catch (e) {
      if (seq === loadSeq.current) {
        setItems((cur) => cur ?? []);
        reportAndShow(e, "读取实例内容");
      }
      return null;
    } finally {
      if (seq === loadSeq.current) loading.current = false;
    }
  }, [instanceId, kind, loadDeps]);
  // A change shown at once outdates the answers of a load begun before it (they would put the old
  // state back on screen): they are dropped, and the load runs again once the change is made.
  const outdateLoads = () => {
    const was = loading.current;
    ++loadSeq.current;
    loading.current = false;
    return was;
  };

  // A kind change clears the list, the query, the filters and the selection.
  useEffect(() => {
    setItems(null);
    setGraph(null);
    setQuery("");
    setOrigin("all");
    setState("all");
    setSelected(new Set());
    setLast(null);
  }, [instanceId, kind]);

  useEffect(() => {
    void load().then((list) => {
      if (list && list.length > 0 && (kind !== "mod" || hasLoader)) {
        useContentUpdates.getState().check(instanceId, kind).catch((e) => report(e, "检查内容更新"));
      }
    });
  }, [load, contentVersion, instanceId, kind, hasLoader]);

  useEffect(() => {
    if (gameRuns) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !document.querySelector("[role='dialog']")) setSelected(new Set());
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [gameRuns]);

  const list = useMemo(() => items ?? [], [items]);
  const usableUpdates = cached && cached.contentVersion === contentVersion ? cached.result : null;
  const updates = useMemo(() => updateMap(usableUpdates, list), [usableUpdates, list]);
  const orphans = useMemo(() => orphanFiles(kind === "mod" ? graph : null), [graph, kind]);
  const origins = useMemo(() => presentOrigins(list), [list]);
  const shown = useMemo(
    () => sortItems(filterItems(list, { query, origin, state }, updates, orphans), sort),
    [list, query, origin, state, updates, orphans, sort],
  );
  // An emptied updates or orphans filter returns to all.
  useEffect(() => {
    if ((state === "updates" && updates.size === 0) || (state === "orphans" && orphans.size === 0)) setState("all");
  }, [state, updates, orphans]);

  const bump = () => useGame.setState((s) => ({ contentVersion: s.contentVersion + 1 }));
  const reloadAfterFailure = () => void load();
  const titleOf = (i: ContentItem) => localTitle(i, i18n.language);

  // The impact check before a change that could break a mod; its failure lets the change go on.
  const withImpact = async (files: string[], action: ImpactAction, context: string, go: () => Promise<void>) => {
    if (kind !== "mod") return go();
    if (action === "disable" && !files.some((f) => needsImpactCheck(graph, f))) return go();
    let answer: ModImpactReport | null = null;
    try {
      answer = await call(commands.contentModImpact(instanceId, files, action));
    } catch (e) {
      report(e, context);
    }
    if (answer && impactAsks(answer, action)) setAsked({ files, action, report: answer, go });
    else await go();
  };

  const toggle = (item: ContentItem, enabled: boolean) =>
    run("切换内容开关", async () => {
      const go = async () => {
        const reload = outdateLoads();
        setItems((cur) => (cur ? applyEnabled(cur, kind, item.fileName, enabled) : cur));
        try {
          await call(commands.contentSetEnabled(instanceId, kind, item.fileName, enabled));
        } catch (e) {
          reloadAfterFailure();
          throw e;
        }
        if (reload) void load();
        loadDeps();
      };
      if (enabled) await go();
      else await withImpact([item.fileName], "disable", "检查停用依赖影响", go);
    });

  const lock = (item: ContentItem) =>
    run("切换版本锁定", async () => {
      const locked = !item.locked;
      outdateLoads();  // the bump below loads again
      setItems((cur) => cur?.map((i) => (i.fileName === item.fileName ? { ...i, locked } : i)) ?? cur);
      try {
        await call(commands.contentSetLocked(instanceId, kind, item.fileName, locked));
      } catch (e) {
        reloadAfterFailure();
        throw e;
      }
      useContentUpdates.getState().invalidate(instanceId);
      bump();
      notify.success(t(locked ? "content.locked" : "content.unlocked", { title: titleOf(item) }));
    });

  const update = (chosen: UpdateInfo[]) =>
    run("更新内容", async () => {
      try {
        await invokeNamed<string>("content_update", { instanceId, updates: chosen });
      } catch (e) {
        reloadAfterFailure();
        throw e;
      }
      notify.success(t("content.updateStarted", { count: chosen.length }));
    });

  const removalNote = (text: string, startedAt: number) =>
    useNotify.getState().push({ kind: "success", text, action: { label: t("content.undo"), run: () => void undoRemoval(instanceId, startedAt) } }, 12000);

  const remove = (item: ContentItem) =>
    run("删除内容", async () => {
      const go = async () => {
        const startedAt = Date.now() - 1000;
        try {
          await call(commands.contentRemove(instanceId, kind, item.fileName));
        } catch (e) {
          reloadAfterFailure();
          throw e;
        }
        removalNote(t("content.removed", { title: titleOf(item) }), startedAt);
        bump();
      };
      await withImpact([item.fileName], "remove", "检查删除依赖影响", go);
    });

  // Undo of a batch: the opposite state for exactly the files the batch changed.
  const undoBatch = async (files: string[], enabled: boolean) => {
    try {
      const back = await call(commands.contentSetManyEnabled(instanceId, kind, files, enabled));
      notify.success(t("content.batchUndone", { count: back.length }));
      bump();
    } catch (e) {
      reportAndShow(e, enabled ? "批量启用" : "批量停用");
    }
  };

  const batchEnabled = (enabled: boolean) =>
    run(enabled ? "批量启用" : "批量停用", async () => {
      const files = list.filter((i) => selected.has(i.fileName) && i.enabled !== enabled).map((i) => i.fileName);
      if (files.length === 0) return;
      const go = async () => {
        let changed: string[];
        try {
          changed = await call(commands.contentSetManyEnabled(instanceId, kind, files, enabled));
        } catch (e) {
          reloadAfterFailure();
          throw e;
        }
        if (changed.length === 0) return;
        setSelected(new Set());
        bump();
        useNotify.getState().push({
          kind: "success",
          text: t(enabled ? "content.batchEnabled" : "content.batchDisabled", { count: changed.length }),
          action: { label: t("content.undo"), run: () => void undoBatch(changed, !enabled) },
        }, 12000);
      };
      if (enabled) await go();
      else await withImpact(files, "disable", "检查批量停用依赖影响", go);
    });

  const batchRemove = () =>
    run("删除内容", async () => {
      const files = list.filter((i) => selected.has(i.fileName) && !i.isFolder).map((i) => i.fileName);
      if (files.length === 0) return;
      const go = async () => {
        const startedAt = Date.now() - 1000;
        let count = 1;
        try {
          if (files.length === 1) await call(commands.contentRemove(instanceId, kind, files[0]));
          else count = await call(commands.contentRemoveMany(instanceId, kind, files));
        } catch (e) {
          reloadAfterFailure();
          throw e;
        }
        setSelected(new Set());
        removalNote(t("content.removedMany", { count }), startedAt);
        bump();
      };
      await withImpact(files, "remove", "检查批量删除依赖影响", go);
    });

  const refreshAndCheck = () =>
    run("刷新内容并检查更新", async () => {
      const fresh = await load();
      if (!fresh || fresh.length === 0 || (kind === "mod" && !hasLoader)) return;
      const r = await useContentUpdates.getState().check(instanceId, kind, true);
      if (r.lookupFailed) notify.error(t("content.updateCheckFailed", { checked: r.checked, unchecked: r.unchecked }));
      else if (updateMap(r, fresh).size > 0) notify.info(t("content.updateCheckFound", { count: updateMap(r, fresh).size }));
      else notify.success(t("content.updateCheckUpToDate"));
    });

  const reveal = (item: ContentItem) =>
    run("在文件夹中显示内容", async () => {
      await call(commands.contentReveal(instanceId, kind, item.fileName));
    });

  // Only the rows near the view are drawn; the filter, the order, the selection and the batch
  // actions work on every row of `shown` and `list`.
  const rows = useVirtualCards(shown.length, noEnd, CONTENT_ROWS);

  const shownFiles = useMemo(() => shown.map((i) => i.fileName), [shown]);
  const allShownSelected = useMemo(() => shownFiles.length > 0 && shownFiles.every((f) => selected.has(f)), [shownFiles, selected]);
  const onRowClick = (file: string, shift: boolean) => {
    setSelected((s) => clickSelection(shownFiles, s, last, file, shift));
    setLast(file);
  };

  const allUpdates = [...updates.values()];
  return (
    <div className="content-tab" id="content-tab" data-kind={kind} data-loaded={items ? "1" : "0"}>
      <div className="toolbar">
        <div className="segmented" id="content-kind" role="tablist">
          {(["mod", "shader", "resourcePack"] as const).map((k) => (
            <button key={k} type="button" data-kind={k} className={k === kind ? "active" : ""} onClick={() => onKind(k)}>{t(`content.kind.${k}`)}</button>
          ))}
        </div>
        <label className="content-select-all">
          <input type="checkbox" id="content-select-all" checked={allShownSelected} disabled={shownFiles.length === 0}
            onChange={() => setSelected((s) => selectShown(shownFiles, s))} />
          {t("content.selectAll")}
        </label>
        <input className="search" id="content-query" type="search" value={query} placeholder={t("content.search")} onChange={(e) => setQuery(e.target.value)} />
        <select id="content-origin" value={origin} aria-label={t("content.originLabel")} onChange={(e) => setOrigin(e.target.value as Origin | "all")}>
          <option value="all">{t("content.origin.all")}</option>
          {origins.map((o) => <option key={o} value={o}>{t(`content.origin.${o}`)}</option>)}
        </select>
        <select id="content-state" value={state} aria-label={t("content.stateLabel")} onChange={(e) => setState(e.target.value as StateFilter)}>
          {STATE_FILTERS.filter((s) => (s !== "updates" || updates.size > 0) && (s !== "orphans" || orphans.size > 0)).map((s) => (
            <option key={s} value={s}>{t(`content.state.${s}`)}</option>
          ))}
        </select>
        <select id="content-sort" value={sort} aria-label={t("content.sortLabel")} onChange={(e) => setSort(e.target.value as ContentSort)}>
          {CONTENT_SORTS.map((s) => <option key={s} value={s}>{t(`content.sort.${s}`)}</option>)}
        </select>
        <span className="spacer" />
        {allUpdates.length > 0 && (
          <button type="button" className="button small primary" id="content-update-all" disabled={busy || running} onClick={() => void update(allUpdates)}>
            {running ? t("content.updating") : t("content.updateAll", { count: allUpdates.length })}
          </button>
        )}
        <button type="button" className="button small" id="content-refresh" disabled={busy} onClick={() => void refreshAndCheck()}>{t("content.refresh")}</button>
      </div>
      {selected.size > 0 && (
        <div className="toolbar content-batch" id="content-batch">
          <span>{t("content.selected", { count: selected.size })}</span>
          <button type="button" className="button small" id="content-batch-enable" disabled={busy} onClick={() => void batchEnabled(true)}>{t("content.enable")}</button>
          <button type="button" className="button small" id="content-batch-disable" disabled={busy} onClick={() => void batchEnabled(false)}>{t("content.disable")}</button>
          <button type="button" className="button small danger" id="content-batch-remove" disabled={busy} onClick={() => void batchRemove()}>{t("content.remove")}</button>
          <button type="button" className="link-button" onClick={() => setSelected(new Set())}>{t("content.clearSelection")}</button>
        </div>
      )}
      {!items && <div className="page-loading" aria-busy="true" />}
      {items && list.length === 0 && <p className="muted" id="content-empty">{t(`content.empty.${kind}`)}</p>}
      {items && list.length > 0 && shown.length === 0 && <p className="muted" id="content-none-match">{t("content.noneMatch")}</p>}
      {kind === "mod" && <PlayCheckCuts graph={graph} idPrefix="content" />}
      <div className="content-virtual" ref={rows.wrapper} style={rows.wrapperStyle}>
      <ul className="record-list content-list" id="content-list" ref={rows.list} style={rows.listStyle} data-count={shown.length}>
        {shown.slice(rows.from, rows.to).map((i) => {
          const up = updates.get(i.fileName);
          const isSelected = selected.has(i.fileName);
          return (
            <li key={i.fileName} className={isSelected ? "record content-row selected" : "record content-row"} data-file={i.fileName}
              data-enabled={i.enabled ? "1" : "0"} data-locked={i.locked ? "1" : "0"}>
              <div className="record-head">
                <input type="checkbox" className="content-select" checked={isSelected} aria-label={t("content.select")}
                  onClick={(e) => { e.preventDefault(); onRowClick(i.fileName, e.shiftKey); }} onChange={() => undefined} />
                {i.iconUrl && i.iconUrl.startsWith("https://") ? <img className="content-icon" src={i.iconUrl} alt="" loading="lazy" /> : <span className="content-icon blank" aria-hidden="true" />}
                <div className="content-text">
                  <strong className="content-title">{pairedTitle(i, i18n.language)}</strong>
                  <span className="muted content-meta">
                    {[i.versionNumber, i.author, i.fileName, i.isFolder ? t("content.folder") : formatBytes(i.size)].filter(Boolean).join(" · ")}
                  </span>
                </div>
                {orphans.has(i.fileName) && <span className="badge muted-badge">{t("content.orphan")}</span>}
                {i.locked && <span className="badge muted-badge" data-badge="locked">{t("content.lockedBadge")}</span>}
                {up && (
                  <button type="button" className="button small primary" data-action="update" disabled={busy || running} onClick={() => void update([up])}>
                    {t("content.updateTo", { version: up.versionNumber })}
                  </button>
                )}
                <span className="spacer" />
                {i.projectId && (i.source === "modrinth" || i.source === "curseForge") && !i.isFolder && (
                  <button type="button" className="button small" data-action="versions" disabled={busy || running} onClick={() => setSwitching(i)}>{t("switchVersion.open")}</button>
                )}
                <button type="button" className="button small" data-action="lock" disabled={busy} onClick={() => void lock(i)}>{i.locked ? t("content.unlock") : t("content.lock")}</button>
                <button type="button" className="button small" data-action="reveal" disabled={busy} onClick={() => void reveal(i)}>{t("content.reveal")}</button>
                <button type="button" className="button small danger" data-action="remove" disabled={busy} onClick={() => void remove(i)}>{t("content.remove")}</button>
                <label className="switch" title={i.enabled ? t("content.disable") : t("content.enable")}>
                  <input type="checkbox" data-action="toggle" aria-label={t("content.toggleLabel", { title: i.title })} checked={i.enabled} disabled={busy} onChange={(e) => void toggle(i, e.target.checked)} />
                  <span className="switch-track" />
                </label>
              </div>
            </li>
          );
        })}
      </ul>
      </div>
      {switching && <SwitchVersionDialog instanceId={instanceId} item={switching} onClose={() => setSwitching(null)} />}
      {asked && (
        <Dialog id="content-impact" title={t(asked.action === "disable" ? "content.impactDisable" : "content.impactRemove")} onClose={() => setAsked(null)}>
          <ImpactPanel report={asked.report} action={asked.action} onCancel={() => setAsked(null)}
            onConfirm={() => {
              const go = asked.go;
              setAsked(null);
              void run(asked.action === "disable" ? "切换内容开关" : "删除内容", go);
            }} />
        </Dialog>
      )}
    </div>
  );
}
