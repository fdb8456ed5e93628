// The discover page's filter bar: order, category, game version, loader, client-only mods, hiding
// what the target instance has and unlocking its version and loader, with the count of filters
// that differ from the defaults and their reset. Every choice is written into the address.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, type ContentSource, type InstanceSummary } from "../../ipc/bindings";
import { categoriesFor, LOADER_FILTERS, usesLoader, type DiscoverKind } from "../../stores/discoverLogic";
import {
  activeFilters, hidesInstalled, offersClientOnly, resetFilters, showsGameVersion, SORTS, targetLocks, type DiscoverFilter,
} from "../../stores/discoverFilters";
import { withParam } from "../../stores/address";
import { useAddressParams } from "../useAddressParams";

// The release versions, asked once per interface session; none when the catalogue cannot be read.
let gameVersions: Promise<string[]> | null = null;
function releases(): Promise<string[]> {
  gameVersions ??= call(commands.catalogGameVersions()).catch((e) => {
    report(e, "读取游戏版本列表");
    return [];
  });
  return gameVersions;
}

interface Props {
  kind: DiscoverKind;
  source: "all" | ContentSource;
  filter: DiscoverFilter;
  target: InstanceSummary | null;
  // The target's version and loader apply (it is named in the address, perhaps not yet listed).
  locked: boolean;
  unlocked: boolean;
}

export default function DiscoverFilters({ kind, source, filter, target, locked, unlocked }: Props) {
  const { t } = useTranslation();
  const [, writeParams] = useAddressParams();
  const [versions, setVersions] = useState<string[]>([]);
  const showVersion = showsGameVersion(kind);
  useEffect(() => {
    if (!showVersion) return;
    let live = true;
    void releases().then((v) => live && setVersions(v));
    return () => {
      live = false;
    };
  }, [showVersion]);

  const set = (key: string, value: string | null, fallback: string | null = null) =>
    writeParams((current) => withParam(current, key, value, fallback));
  const flag = (key: string) => (e: React.ChangeEvent<HTMLInputElement>) => set(key, e.target.checked ? "1" : null);

  const count = activeFilters(filter);
  // A chosen version the catalogue does not list (a link, or no catalogue) stays choosable.
  const versionChoices = filter.gameVersion && !versions.includes(filter.gameVersion) ? [filter.gameVersion, ...versions] : versions;

  return (
    <div className="discover-filters" id="discover-filters" data-count={count}>
      <span className="discover-filter-title">
        {t("discoverFilter.title")}
        {count > 0 && <span className="badge" id="discover-filter-count">{count}</span>}
      </span>
      <select id="discover-sort" value={filter.sort} aria-label={t("discover.sortLabel")} onChange={(e) => set("sort", e.target.value, "relevance")}>
        {SORTS.map((s) => <option key={s} value={s}>{t(`discover.sort.${s}`)}</option>)}
      </select>
      <select id="discover-category" value={filter.category ?? ""} aria-label={t("discover.categoryLabel")} onChange={(e) => set("cat", e.target.value || null)}>
        <option value="">{t("discover.anyCategory")}</option>
        {categoriesFor(kind, source).map((g) => (
          <optgroup key={g.group} label={t(`discover.catGroup.${g.group}`)}>
            {g.categories.map((c) => <option key={c.key} value={c.key}>{t(`discover.cat.${c.key}`, { defaultValue: c.key })}</option>)}
          </optgroup>
        ))}
      </select>
      {locked ? target && (
        <span className="muted" id="discover-locked">
          {target.loader ? t("discoverFilter.locked", { version: target.gameVersion, loader: target.loader }) : t("discoverFilter.lockedVanilla", { version: target.gameVersion })}
        </span>
      ) : (
        <>
          {showVersion && (
            <select id="discover-gv" value={filter.gameVersion ?? ""} aria-label={t("discoverFilter.gameVersion")} onChange={(e) => set("gv", e.target.value || null)}>
              <option value="">{t("discoverFilter.anyVersion")}</option>
              {versionChoices.map((v) => <option key={v} value={v}>{v}</option>)}
            </select>
          )}
          {usesLoader(kind) && (
            <select id="discover-loader" value={filter.loader ?? ""} aria-label={t("discover.loaderLabel")} onChange={(e) => set("loader", e.target.value || null)}>
              <option value="">{t("discover.anyLoader")}</option>
              {LOADER_FILTERS.map((l) => <option key={l} value={l}>{t(`discover.loader.${l}`)}</option>)}
            </select>
          )}
        </>
      )}
      {offersClientOnly(kind, source) && (
        <label className="check">
          <input type="checkbox" id="discover-client" checked={filter.clientOnly} onChange={flag("client")} />
          {t("discoverFilter.clientOnly")}
        </label>
      )}
      {target && hidesInstalled(kind) && (
        <label className="check">
          <input type="checkbox" id="discover-hide" checked={filter.hideInstalled} onChange={flag("hide")} />
          {t(kind === "server" ? "discoverFilter.hideJoined" : "discoverFilter.hideInstalled")}
        </label>
      )}
      {target && targetLocks(kind, true, false) && (
        <label className="check">
          <input type="checkbox" id="discover-unlock" checked={unlocked} onChange={flag("unlock")} />
          {t("discoverFilter.unlock")}
        </label>
      )}
      <button type="button" className="link-button" id="discover-filter-reset" disabled={count === 0} onClick={() => writeParams(resetFilters)}>
        {t("discoverFilter.reset")}
      </button>
    </div>
  );
}
