// The favourites as the launcher keeps them (`favorites_list`, read once and again after each
// change), and the toggle of one project. A project counts as a favourite when any of its platform
// ids is saved, so a merged entry shows its star whichever platform it was saved from.
import { create } from "zustand";
import { call, commands, reportAndShow, type ContentSource, type Favorite, type FavoriteKind, type ProjectHit } from "../ipc/bindings";

export function favoriteKey(source: ContentSource, projectId: string): string {
  return `${source}:${projectId}`;
}

interface FavoritesStore {
  items: Favorite[] | null;
  // The favourite keys a toggle is working on.
  busy: Record<string, true>;
  load(): Promise<Favorite[]>;
  // Loads the list unless it is loaded or loading (each card asks).
  ensure(): void;
  // The saved favourite of any of these keys.
  find(keys: string[]): Favorite | null;
  // Saves `hit` as `kind`, or removes the favourite saved under one of `keys`; true when it is a
  // favourite afterwards.
  toggle(kind: FavoriteKind, hit: ProjectHit, keys: string[]): Promise<boolean | null>;
}

let loading: Promise<unknown> | null = null;

export const useFavorites = create<FavoritesStore>((set, get) => ({
  items: null,
  busy: {},
  async load() {
    const items = await call(commands.favoritesList());
    set({ items });
    return items;
  },
  ensure() {
    if (get().items !== null || loading) return;
    loading = get().load().catch((e) => reportAndShow(e, "读取收藏夹")).finally(() => (loading = null));
  },
  find(keys) {
    return get().items?.find((f) => keys.includes(favoriteKey(f.hit.source, f.hit.projectId))) ?? null;
  },
  async toggle(kind, hit, keys) {
    if (keys.some((k) => get().busy[k])) return null;
    const saved = get().find(keys);
    set((s) => ({ busy: { ...s.busy, ...Object.fromEntries(keys.map((k) => [k, true as const])) } }));
    try {
      // A saved favourite is removed under the platform and id it was saved with.
      const on = await call(commands.favoritesToggle(saved?.kind ?? kind, saved?.hit ?? hit));
      await get().load();
      return on;
    } catch (e) {
      reportAndShow(e, "更新收藏夹");
      return null;
    } finally {
      set((s) => {
        const busy = { ...s.busy };
        for (const k of keys) delete busy[k];
        return { busy };
      });
    }
  },
}));
