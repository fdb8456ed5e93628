// One stacking order for what lies over the page: drawers (the task center, the download history)
// under dialogs, dialogs under the command palette, toasts over everything. Escape closes the top
// layer only: the highest kind, and among layers of one kind the one opened last.
import { useEffect, useRef } from "react";

export type LayerKind = "drawer" | "dialog" | "palette";
const RANK: Record<LayerKind, number> = { drawer: 1, dialog: 2, palette: 3 };

interface Layer {
  kind: LayerKind;
  order: number;
  close: () => void;
}

const layers = new Set<Layer>();
let opened = 0;

function top(): Layer | null {
  let best: Layer | null = null;
  for (const l of layers) {
    if (!best || RANK[l.kind] > RANK[best.kind] || (RANK[l.kind] === RANK[best.kind] && l.order > best.order)) best = l;
  }
  return best;
}

function onKey(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const layer = top();
  if (!layer) return;
  e.preventDefault();
  e.stopPropagation();
  layer.close();
}

// The layer is in the stack while `active`; `close` is called when Escape reaches it.
export function useLayer(kind: LayerKind, active: boolean, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!active) return;
    const layer: Layer = { kind, order: ++opened, close: () => closeRef.current() };
    if (layers.size === 0) window.addEventListener("keydown", onKey, true);
    layers.add(layer);
    return () => {
      layers.delete(layer);
      if (layers.size === 0) window.removeEventListener("keydown", onKey, true);
    };
  }, [kind, active]);
}

// For tests and the palette's own key handling: whether a layer of this kind or above is open.
export function openLayerAbove(kind: LayerKind): boolean {
  for (const l of layers) if (RANK[l.kind] > RANK[kind]) return true;
  return false;
}
