// The discover page (route discover): one search over Modrinth and CurseForge at once, its state in
// the address (kind, source, q, instance and the filters of DiscoverFilters), the merged results
// as cards or a list with more loaded at the end, and installing into a target instance through the
// install module.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Link } from "react-router-dom";
import { useAddressParams } from "../useAddressParams";
import { withParam } from "../../stores/address";
import { useTranslation } from "react-i18next";
import { call, codedMessage, commands, report, reportAndShow, CommandError, type ContentKind, type ContentSource, type NameMatch, type SearchPage } from "../../ipc/bindings";
import {
  DISCOVER_KINDS, categoryValue, discoverViewFor, displayTitle, entryTags, filterFavorites, fixedPlatform, interleave, mergeHits,
  safeLink, searchPlatforms, usesLoader, type DiscoverKind, type DiscoverView, type Entry,
} from "../../stores/discoverLogic";
import { readFilter, targetLocks } from "../../stores/discoverFilters";
import { useFavorites } from "../../stores/favorites";
import DiscoverFilters from "./DiscoverFilters";
import FavoriteToggle from "./FavoriteToggle";
import { useOwnedHiding } from "./useOwnedHiding";
import { useApp } from "../../stores/app";
import { useGame } from "../../stores/game";
import { planKey, useInstall } from "../../stores/install";
import KindActions, { CARD_KINDS, useTargetServers } from "./KindActions";
import { useVirtualCards, type KeptHeights } from "../../components/virtual/useVirtualCards";
import { PREF, readPref, writePref } from "../../prefs";
import { categoryText } from "../../i18n/words";

const CONTENT_KINDS: readonly string[] = ["mod", "resourcePack", "shader"];
const SOURCES = ["all", "modrinth", "curseForge"] as const;
type Source = (typeof SOURCES)[number];
const CACHE_MS = 600000;
const CACHE_MAX = 40;
// Scrolled further than this, the page offers a way back to the top.
const TOP_AFTER = 900;
const VIEWS: readonly DiscoverView[] = ["cards", "list"];

interface Cursor { offset: number; total: number }
// The CurseForge notice keeps the failure, not its text: the page draws it in the language in use.
interface Notice { code: string; raw: string; args: Record<string, string> }
// `scroll` is the window's scroll position last seen on this search and `heights` the rows measured,
// for coming back to it where it was.
interface Result { entries: Entry[]; cursors: Partial<Record<ContentSource, Cursor>>; notice: Notice | null; at: number; scroll: number; heights: KeptHeights }
const cache = new Map<string, Result>();
// Chinese queries looked up in the names table, once per distinct query.
const namesAsked = new Map<string, Promise<NameMatch[]>>();
const HAN = /\p{Script=Han}/u;

function lookUpNames(query: string): Promise<NameMatch[]> {
  let asked = namesAsked.get(query);
  if (!asked) {
    asked = call(commands.namesMatch(query)).catch((e) => {
      namesAsked.delete(query);
      reportAndShow(e, "查中文名表");
      return [];
    });
    namesAsked.set(query, asked);
  }
  return asked;
}

function pick<T extends string>(raw: string | null, allowed: readonly T[], fallback: T): T {
  return (allowed as readonly string[]).includes(raw ?? "") ? (raw as T) : fallback;
}

export default function DiscoverPage() {
  const { t, i18n } = useTranslation();
  const [params, writeParams] = useAddressParams();
  // Opened from an instance page, the target is fixed and modpacks are not offered.
  const fromInstance = params.get("from") === "instance";
  const kinds = DISCOVER_KINDS.filter((k) => !fromInstance || k !== "modpack");
  const kind: DiscoverKind = pick(params.get("kind"), kinds, "mod");
  const source = pick(params.get("source"), SOURCES, "all") as Source;
  const instanceId = params.get("instance");
  const filter = readFilter(params, kind, source, !!instanceId);
  const { sort, category: cat, loader, gameVersion, clientOnly } = filter;
  const unlocked = params.get("unlock") === "1";
  // With a target instance its own game version and loader apply, unless unlocked.
  const locked = targetLocks(kind, !!instanceId, unlocked);
  const q = params.get("q") ?? "";
  const [typed, setTyped] = useState(q);
  // The box follows the address (back, forward, a link), except for the query this page has just
  // written there itself while the player types on.
  const wrote = useRef<string | null>(null);
  useEffect(() => {
    if (q !== wrote.current) setTyped(q);
    wrote.current = null;
  }, [q]);
  // A mod query in Chinese searches the English name of a match from the names table (the first
  // until the player picks another); without a match, the query itself.
  const chinese = kind === "mod" && HAN.test(q);
  const [names, setNames] = useState<{ query: string; matches: NameMatch[]; chosen: number } | null>(null);
  useEffect(() => {
    if (!chinese) return;
    let live = true;
    void lookUpNames(q.trim()).then((matches) => live && setNames({ query: q, matches, chosen: 0 }));
    return () => {
      live = false;
    };
  }, [chinese, q]);
  const namesReady = !chinese || names?.query === q;
  const searchText = chinese && names?.query === q ? (names.matches[names.chosen]?.en ?? q.trim()) : q.trim();
  const instances = useGame((s) => s.instances);
  const jobs = useGame((s) => s.jobs);
  const preferred: ContentSource = useApp((s) => s.settings?.download.preferredPlatform) ?? "modrinth";
  const busy = useInstall((s) => s.busy);
  const queue = useInstall((s) => s.queue);
  const [result, setResult] = useState<Result | null>(null);
  const [loading, setLoading] = useState(false);
  const seq = useRef(0);
  // A cached search shown again goes back to its scroll position once drawn.
  const restoreTo = useRef<number | null>(null);
  const effects = useApp((s) => s.settings?.appearance.effects);
  const lowEnd = useApp((s) => s.lowEnd);
  const [chosenView, setChosenView] = useState<string | null>(() => readPref(PREF.discoverView));
  const view = discoverViewFor(chosenView, effects, lowEnd);
  const chooseView = (v: DiscoverView) => {
    writePref(PREF.discoverView, v);
    setChosenView(v);
  };
  const [far, setFar] = useState(false);
  // The saved kind of each favourite shown, for opening it as what it is.
  const favoriteKinds = useRef(new Map<string, string>());

  const set = (key: string, value: string | null, fallback: string | null = null) =>
    writeParams((current) => withParam(current, key, value, fallback));

  // Another kind keeps the query; its categories and loaders differ, so those filters go.
  const setKind = (k: DiscoverKind) =>
    writeParams((current) => {
      const p = withParam(current, "kind", k, "mod");
      p.delete("cat");
      if (!usesLoader(k)) p.delete("loader");
      return p;
    });

  // The query reaches the address (and the search) 250 ms after the last keystroke.
  useEffect(() => {
    if (typed === q) return;
    const id = window.setTimeout(() => {
      wrote.current = typed.trim() ? typed : "";
      set("q", typed.trim() ? typed : null);
    }, 250);
    return () => window.clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [typed]);

  const platforms = searchPlatforms(kind, source, preferred, clientOnly, cat);
  const cacheKey = [kind, source, locked ? instanceId ?? "" : "", sort, cat ?? "", locked ? "" : gameVersion ?? "", locked ? "" : loader ?? "", clientOnly ? "1" : "",
    searchText.toLowerCase(), preferred].join("|");

  // One page of one platform, through the kind's own search.
  const searchOne = (p: ContentSource, offset: number): Promise<SearchPage> => {
    const category = categoryValue(kind, cat, p);
    if (kind === "modpack") return call(commands.modpackSearch(searchText, p, gameVersion, loader, sort, category, offset));
    const inst = locked ? instanceId : null;
    const gv = locked ? null : gameVersion;
    if (kind === "map") return call(commands.mapsSearch(searchText, inst, gv, sort, category, offset));
    if (kind === "server") return call(commands.serversSearch(searchText, sort, category, offset));
    const l = locked ? null : loader;
    const k = kind as ContentKind;
    return p === "modrinth"
      ? call(commands.modrinthSearch(searchText, k, inst, gv, l, clientOnly, sort, category, offset))
      : call(commands.curseforgeSearch(searchText, k, inst, gv, l, sort, category, offset));
  };

  const loadPage = async (base: Result, id: number): Promise<void> => {
    const asked = platforms.filter((p) => {
      const c = base.cursors[p];
      return !c || c.offset < c.total;
    });
    if (asked.length === 0) return;
    setLoading(true);
    const cursors = { ...base.cursors };
    let notice = base.notice;
    const pages = await Promise.all(asked.map(async (p) => {
      const offset = cursors[p]?.offset ?? 0;
      try {
        const page = await searchOne(p, offset);
        const next = offset + page.hits.length;
        cursors[p] = { offset: next, total: page.hits.length === 0 ? next : page.total };
        return page.hits;
      } catch (e) {
        cursors[p] = { offset, total: offset };
        if (p === "curseForge") {
          const code = e instanceof CommandError ? e.code : "ipc.rejected";
          // A launcher without a CurseForge key says so on every search: a notice, not a failure.
          if (code !== "curseforge.no_key") report(e, "搜索 CurseForge");
          notice = { code, raw: e instanceof CommandError ? e.rawMessage : "", args: e instanceof CommandError ? e.args : {} };
        } else reportAndShow(e, "搜索资源");
        return [];
      }
    }));
    if (id !== seq.current) return;
    const entries = mergeHits(base.entries.map((e) => ({ ...e, sources: [...e.sources], by: { ...e.by } })), interleave(pages, sort), preferred);
    if (sort === "downloads") entries.sort((a, b) => b.hit.downloads - a.hit.downloads);
    const next: Result = { entries, cursors, notice, at: Date.now(), scroll: base.scroll, heights: base.heights };
    cache.delete(cacheKey);
    cache.set(cacheKey, next);
    while (cache.size > CACHE_MAX) cache.delete(cache.keys().next().value as string);
    setResult(next);
    setLoading(false);
  };

  useEffect(() => {
    const id = ++seq.current;
    if (!namesReady) {
      setResult(null);
      return;
    }
    if (kind === "favorites") {
      // The saved favourites, without searching.
      setResult(null);
      void useFavorites.getState().load().then((favs) => {
        if (id !== seq.current) return;
        const kept = filterFavorites(favs, source, q.trim());
        favoriteKinds.current = new Map(kept.map((f) => [`${f.hit.source}:${f.hit.projectId}`, f.kind]));
        const shown = kept.map((f) => f.hit);
        setResult({ entries: mergeHits([], shown, preferred), cursors: {}, notice: null, at: Date.now(), scroll: 0, heights: new Map() });
      }).catch((e) => {
        reportAndShow(e, "读取收藏夹");
        if (id === seq.current) setResult({ entries: [], cursors: {}, notice: null, at: Date.now(), scroll: 0, heights: new Map() });
      });
      return;
    }
    const hit = cache.get(cacheKey);
    if (hit && Date.now() - hit.at < CACHE_MS) {
      if (hit !== shownResult.current) restoreTo.current = hit.scroll;
      setResult(hit);
      setLoading(false);
      return;
    }
    const fresh: Result = { entries: [], cursors: {}, notice: null, at: Date.now(), scroll: 0, heights: new Map() };
    restoreTo.current = null;
    shownResult.current = null;
    window.scrollTo(0, 0);
    setResult(null);
    void loadPage(fresh, id).finally(() => id === seq.current && setLoading(false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cacheKey, namesReady]);

  const noticeText = (n: Notice): string => {
    if (n.code === "curseforge.denied") return t("discover.cfDenied");
    return t("discover.cfFailed", { message: codedMessage(n.code, n.raw, n.args) });
  };
  const more = !!result && kind !== "favorites" && platforms.some((p) => {
    const c = result.cursors[p];
    return !c || c.offset < c.total;
  });
  const target = instances.find((i) => i.id === instanceId) ?? null;
  const { shown, hidden } = useOwnedHiding({
    enabled: filter.hideInstalled, target, kind, entries: result?.entries ?? [], searchKey: cacheKey, canLoadMore: more && !loading,
    loadMore: () => result && void loadPage(result, seq.current),
  });
  useTargetServers(kind === "server" ? target?.id ?? null : null);
  const jobState = useMemo(() => {
    const out = new Map<string, { state: string; done: number; total: number | null }>();
    if (!target) return out;
    for (const j of Object.values(jobs).sort((a, b) => a.startedAt - b.startedAt)) {
      if (j.key.startsWith(`content:${target.id}:`)) out.set(j.key.slice(`content:${target.id}:`.length), { state: j.state, done: j.progress.done, total: j.progress.total });
    }
    return out;
  }, [jobs, target]);

  // The cards are a virtual list; its end asks for the next page while there is more.
  const cards = useVirtualCards(shown.length, () => {
    if (result && more && !loading) void loadPage(result, seq.current);
  }, view, result?.heights);

  // The scroll position is kept in the search shown (the cache holds the same record), and the
  // back-to-top control follows it.
  const shownResult = useRef(result);
  shownResult.current = result;
  useEffect(() => {
    let frame = 0;
    const read = () => {
      frame = 0;
      if (shownResult.current && restoreTo.current === null) shownResult.current.scroll = window.scrollY;
      setFar(window.scrollY > TOP_AFTER);
    };
    const ask = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    window.addEventListener("scroll", ask, { passive: true });
    return () => {
      window.removeEventListener("scroll", ask);
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  // Leaving the page (or this search) keeps where it was, read before the list goes away.
  useLayoutEffect(() => () => {
    if (shownResult.current && restoreTo.current === null) shownResult.current.scroll = window.scrollY;
  }, [cacheKey]);
  useLayoutEffect(() => {
    if (restoreTo.current === null || !result) return;
    const y = restoreTo.current;
    restoreTo.current = null;
    if (y > 0) window.scrollTo(0, y);
  }, [result]);

  return (
    <section className="page" id="discover-page" data-kind={kind}>
      <header className="page-header">
        <h1>{t("discover.title")}</h1>
        <input className="search" id="discover-query" type="search" value={typed} placeholder={t("discover.search")} onChange={(e) => setTyped(e.target.value)} />
      </header>
      <div className="toolbar">
        <div className="segmented" id="discover-kind">
          {kinds.map((k) => <button key={k} type="button" data-kind={k} className={k === kind ? "active" : ""} onClick={() => setKind(k)}>{t(`discover.kind.${k}`)}</button>)}
        </div>
        {!fixedPlatform(kind) && (
          <div className="segmented" id="discover-source">
            {SOURCES.map((s) => <button key={s} type="button" data-source={s} className={s === source ? "active" : ""} onClick={() => set("source", s, "all")}>{t(`discover.source.${s}`)}</button>)}
          </div>
        )}
        <div className="segmented" id="discover-view" role="group" aria-label={t("discover.viewLabel")}>
          {VIEWS.map((v) => <button key={v} type="button" data-view={v} className={v === view ? "active" : ""} aria-pressed={v === view} onClick={() => chooseView(v)}>{t(`discover.view.${v}`)}</button>)}
        </div>
        <select id="discover-instance" value={instanceId ?? ""} aria-label={t("discover.target")} onChange={(e) => set("instance", e.target.value || null)}>
          <option value="">{t("discover.noTarget")}</option>
          {instances.map((i) => <option key={i.id} value={i.id}>{i.name}</option>)}
        </select>
      </div>
      {kind !== "favorites" && <DiscoverFilters kind={kind} source={source} filter={filter} target={target} locked={locked} unlocked={unlocked} />}
      {hidden > 0 && <p className="muted" id="discover-hidden" data-hidden={hidden}>{t("discoverFilter.hidden", { count: hidden })}</p>}
      {names && names.query === q && chinese && names.matches.length > 0 && (
        <div className="discover-tags" id="discover-names">
          <span className="muted">{t("discover.namesFor", { query: q.trim() })}</span>
          {names.matches.map((m, i) => (
            <button key={m.zh + m.en} type="button" className={i === names.chosen ? "chip active" : "chip"} data-name={m.en}
              aria-pressed={i === names.chosen} onClick={() => setNames({ ...names, chosen: i })}>
              {m.zh} · {m.en}
            </button>
          ))}
        </div>
      )}
      {result?.notice && <p className="notice" id="discover-notice" data-code={result.notice.code}>{noticeText(result.notice)}</p>}
      {!result && <div className="page-loading" aria-busy="true" />}
      {result && result.entries.length === 0 && !loading && (
        <div className="empty-state" id="discover-empty">
          <h2>{t("discover.empty")}</h2>
          <p>{t("discover.emptyBody")}</p>
        </div>
      )}
      <div className="discover-virtual" ref={cards.wrapper} style={cards.wrapperStyle}>
      <ul className={view === "list" ? "discover-cards discover-list" : "discover-cards"} id="discover-results" ref={cards.list} style={cards.listStyle} data-count={shown.length} data-view={view}>
        {shown.slice(cards.from, cards.to).map((e) => {
          const hit = e.hit;
          const icon = safeLink(hit.iconUrl);
          const key = target ? planKey(target.id, hit.source, hit.projectId) : "";
          const job = jobState.get(hit.projectId);
          const waiting = !!busy[key] || queue.some((qp) => qp.key === key);
          const link = `/discover/${hit.source}/${encodeURIComponent(hit.projectId)}?${new URLSearchParams({
            ...Object.fromEntries(params), ...(kind === "favorites" ? { kind: favoriteKinds.current.get(e.key) ?? "mod", fromKind: "favorites" } : { kind }),
          }).toString()}`;
          return (
            <li key={e.key} className="discover-card" data-entry={e.key} data-sources={e.sources.join(",")}>
              <div className="discover-card-head">
                {icon ? <img className="content-icon" src={icon} alt="" loading="lazy" /> : <span className="content-icon blank" aria-hidden="true" />}
                <div className="content-text">
                  <Link className="discover-title" to={link}>{displayTitle(hit, i18n.language)}</Link>
                  <span className="muted">{t("discover.by", { author: hit.author })} · {t("discover.downloads", { count: hit.downloads })}</span>
                </div>
                <FavoriteToggle entry={e} kind={kind === "favorites" ? null : kind} />
              </div>
              <p className="discover-desc">{hit.description}</p>
              <div className="discover-tags">
                {e.sources.map((s) => <span key={s} className="badge" data-source={s}>{t(`discover.source.${s}`)}</span>)}
                {entryTags(hit).map((c) => <span key={c} className="chip">{categoryText(t, hit.source, c)}</span>)}
              </div>
              <div className="discover-actions">
                {CARD_KINDS.includes(kind) ? <KindActions kind={kind} hit={hit} target={target} /> : !CONTENT_KINDS.includes(kind) ? null : target ? (
                  job?.state === "succeeded" ? <span className="muted" data-state="done">{t("discover.installed")}</span>
                    : job?.state === "running" ? <span className="muted" data-state="running">{t("discover.installing")}</span>
                      : (
                        <button type="button" className="button small primary" data-action="install" disabled={waiting}
                          onClick={() => void useInstall.getState().resolve(target.id, hit.projectId, kind as ContentKind, hit.source)}>
                          {waiting ? t("discover.resolving") : t("discover.install")}
                        </button>
                      )
                ) : <span className="muted">{t("discover.pickTarget")}</span>}
              </div>
            </li>
          );
        })}
      </ul>
      </div>
      {far && (
        <button type="button" className="button discover-top" id="discover-top" aria-label={t("discover.toTop")} title={t("discover.toTop")}
          onClick={() => window.scrollTo({ top: 0, behavior: document.documentElement.dataset.motion === "reduced" ? "auto" : "smooth" })}>
          ↑
        </button>
      )}
      {more && (
        <button type="button" className="button" id="discover-more" disabled={loading} onClick={() => result && void loadPage(result, seq.current)}>
          {loading ? t("common.loading") : t("discover.more")}
        </button>
      )}
    </section>
  );
}
