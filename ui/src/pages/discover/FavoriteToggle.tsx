// The star on a result: saves the project in the favourites or removes it. It shows the saved
// state of any of the entry's platform ids, which the launcher keeps across restarts.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { Favorite, FavoriteKind } from "../../ipc/bindings";
import type { Entry } from "../../stores/discoverLogic";
import { favoriteKey, useFavorites } from "../../stores/favorites";

export default function FavoriteToggle({ entry, kind }: { entry: Entry; kind: FavoriteKind | null }) {
  const { t } = useTranslation();
  const keys = entry.sources.flatMap((s) => {
    const side = entry.by[s];
    return side ? [favoriteKey(s, side.projectId)] : [];
  });
  const saved = useFavorites((s) => s.items?.find((f) => keys.includes(favoriteKey(f.hit.source, f.hit.projectId))) ?? null);
  const busy = useFavorites((s) => keys.some((k) => s.busy[k]));
  // What was saved before a removal, so that a second click in the favourites (which knows no
  // kind of its own) saves it back as it was.
  const removed = useRef<Favorite | null>(null);
  useEffect(() => useFavorites.getState().ensure(), []);
  const on = !!saved;
  const toggle = () => {
    if (saved) removed.current = saved;
    const back = removed.current;
    void useFavorites.getState().toggle(kind ?? back?.kind ?? "mod", back?.hit ?? entry.hit, keys);
  };
  return (
    <button type="button" className={on ? "icon-button favorite on" : "icon-button favorite"} data-action="favorite" aria-pressed={on}
      disabled={busy} title={t(on ? "discoverFilter.unfavorite" : "discoverFilter.favorite")} aria-label={t(on ? "discoverFilter.unfavorite" : "discoverFilter.favorite")}
      onClick={toggle}>
      <span aria-hidden="true">{on ? "★" : "☆"}</span>
    </button>
  );
}
