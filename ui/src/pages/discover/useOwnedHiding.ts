// Hiding what the target instance already has: its installed content of the kind (read again when
// one of its content jobs succeeds) or the servers in its list. An install started while the page
// is open stays in view. While some are hidden and more pages exist, further pages load by themselves until enough
// show, a bounded number of times per search.
import { useEffect, useMemo, useRef, useState } from "react";
import { call, commands, reportAndShow, type ContentItem, type ContentKind, type InstanceSummary, type ServerEntryView } from "../../ipc/bindings";
import type { DiscoverKind, Entry } from "../../stores/discoverLogic";
import { hideOwned, isInstalled, isJoined, wantsFill } from "../../stores/discoverFilters";
import { useGame } from "../../stores/game";
import { planKey, useInstall } from "../../stores/install";

interface Options {
  enabled: boolean;
  target: InstanceSummary | null;
  kind: DiscoverKind;
  entries: Entry[];
  // The search the list belongs to; the automatic loads are counted per search.
  searchKey: string;
  canLoadMore: boolean;
  loadMore(): void;
}

export function useOwnedHiding({ enabled, target, kind, entries, searchKey, canLoadMore, loadMore }: Options): { shown: Entry[]; hidden: number } {
  const targetId = target?.id ?? null;
  const [owned, setOwned] = useState<{ at: string; items: ContentItem[]; servers: ServerEntryView[] } | null>(null);
  // The content jobs of the target that succeeded: one more means the list changed.
  const done = useGame((s) => targetId ? Object.values(s.jobs).filter((j) => j.state === "succeeded" && j.key.startsWith(`content:${targetId}`)).length : 0);
  const at = `${targetId ?? ""}|${kind}`;
  useEffect(() => {
    if (!enabled || !targetId) return;
    let live = true;
    const read = kind === "server"
      ? call(commands.serversList(targetId)).then((servers) => ({ at, items: [], servers })).catch((e) => {
        reportAndShow(e, "读取实例的服务器列表");
        return null;
      })
      : call(commands.contentList(targetId, kind as ContentKind)).then((items) => ({ at, items, servers: [] })).catch((e) => {
        reportAndShow(e, "读取实例里已装的内容");
        return null;
      });
    void read.then((r) => live && setOwned(r));
    return () => {
      live = false;
    };
  }, [enabled, targetId, kind, at, kind === "server" ? 0 : done]);

  const busy = useInstall((s) => s.busy);
  const started = useInstall((s) => s.jobs);
  const queue = useInstall((s) => s.queue);
  // The installs already under way or done when the page opened were not started here.
  const before = useRef<Set<string> | null>(null);
  before.current ??= new Set([...Object.keys(busy), ...Object.keys(started), ...queue.map((q) => q.key)]);
  const result = useMemo(() => {
    if (!enabled || !targetId || owned?.at !== at) return { shown: entries, hidden: 0 };
    const kept = (e: Entry) => e.sources.some((s) => {
      const key = planKey(targetId, s, e.by[s]?.projectId ?? "");
      return !before.current?.has(key) && (!!busy[key] || !!started[key] || queue.some((q) => q.key === key));
    });
    const has = kind === "server" ? (e: Entry) => isJoined(e, owned.servers) : (e: Entry) => isInstalled(e, owned.items);
    return hideOwned(entries, has, kept);
  }, [enabled, targetId, owned, at, kind, entries, busy, started, queue]);

  const loads = useRef({ key: "", count: 0 });
  useEffect(() => {
    if (loads.current.key !== searchKey) loads.current = { key: searchKey, count: 0 };
    if (!canLoadMore || !wantsFill(result.shown.length, result.hidden, true, loads.current.count)) return;
    loads.current.count++;
    loadMore();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [searchKey, canLoadMore, result]);
  return result;
}
