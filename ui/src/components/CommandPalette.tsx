import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { SETTINGS_SECTIONS, useApp } from "../stores/app";
import { useLayer } from "./layers";

type Group = "worlds" | "instances" | "pages" | "actions" | "search";
const GROUPS: Group[] = ["worlds", "instances", "pages", "actions", "search"];

interface Entry {
  id: string;
  group: Group;
  title: string;
  subtitle?: string;
  keywords?: string;
  run: () => void;
}

export default function CommandPalette() {
  const { t } = useTranslation();
  const open = useApp((s) => s.paletteOpen);
  const setOpen = useApp((s) => s.setPaletteOpen);
  const openSettings = useApp((s) => s.openSettings);
  useLayer("palette", open, () => setOpen(false));
  const navigate = useNavigate();
  const query = useApp((s) => s.paletteQuery);
  const setQuery = (q: string) => useApp.setState({ paletteQuery: q });
  const [active, setActive] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);

  // The field takes the focus as soon as it is on screen (keys typed before that are kept by the
  // shell and added to the query).
  useLayoutEffect(() => {
    if (open) {
      setActive(0);
      inputRef.current?.focus();
    }
  }, [open]);

  const entries = useMemo(() => {
    const close = () => setOpen(false);
    const base: Entry[] = [
      ...SETTINGS_SECTIONS.map<Entry>((sec) => ({
        id: `settings-${sec}`,
        group: "pages",
        title: t("palette.openSection", { section: t(`settings.sections.${sec}`) }),
        keywords: `settings 设置 ${sec}`,
        run: () => openSettings(sec),
      })),
      {
        id: "new-instance",
        group: "actions",
        title: t("palette.newInstance"),
        keywords: "new create instance 新建 创建 实例",
        run: () => {
          close();
          navigate("/instances?new=1");
        },
      },
    ];
    const q = query.trim().toLowerCase();
    const hit = (e: Entry) => [e.title, e.subtitle ?? "", e.keywords ?? ""].join(" ").toLowerCase().includes(q);
    const found = base.filter(hit);
    const search: Entry[] = q
      ? [
          { id: "search-mods", group: "search", title: t("palette.searchMods", { q: query.trim() }),
            run: () => { close(); navigate(`/discover?kind=mod&q=${encodeURIComponent(query.trim())}`); } },
          { id: "search-packs", group: "search", title: t("palette.searchModpacks", { q: query.trim() }),
            run: () => { close(); navigate(`/discover?kind=modpack&q=${encodeURIComponent(query.trim())}`); } },
        ]
      : [];
    return GROUPS.flatMap((g) => (g === "search" ? search : found.filter((e) => e.group === g).slice(0, 6)));
  }, [query, t, navigate, openSettings, setOpen]);

  if (!open) return null;

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive((a) => Math.min(a + 1, entries.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive((a) => Math.max(a - 1, 0));
    } else if (e.key === "Enter" && entries[active]) entries[active].run();
  };

  let index = -1;
  return (
    <div className="overlay palette-overlay" onMouseDown={(e) => e.target === e.currentTarget && setOpen(false)}>
      <div className="dialog palette" role="dialog" aria-modal="true" aria-label={t("nav.palette")}>
        <input ref={inputRef} id="palette-input" className="palette-input" placeholder={t("palette.placeholder")} value={query}
          onChange={(e) => { setQuery(e.target.value); setActive(0); }} onKeyDown={onKey} />
        <div className="palette-list" role="listbox">
          {GROUPS.map((g) => {
            const list = entries.filter((e) => e.group === g);
            if (g !== "search" && list.length === 0) return null;
            return (
              <div key={g} className="palette-group">
                <div className="palette-group-title">{t(`palette.groups.${g}`)}</div>
                {list.length === 0 && <div className="palette-hint">{t("palette.searchHint")}</div>}
                {list.map((e) => {
                  index += 1;
                  const mine = index;
                  return (
                    <button key={e.id} type="button" role="option" aria-selected={mine === active}
                      className={`palette-entry${mine === active ? " active" : ""}`}
                      onMouseEnter={() => setActive(mine)} onClick={e.run}>
                      <span>{e.title}</span>
                      {e.subtitle && <span className="muted">{e.subtitle}</span>}
                    </button>
                  );
                })}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
