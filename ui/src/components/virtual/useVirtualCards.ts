// A virtual list scrolled with the window (the discover page's cards, an instance's content rows)
// or with a box around it (`within`, the dependency view's dialog body): only the rows near the
// view are in the document, the rows above and below stand in as padding of the list's wrapper.
// Each drawn row's height is measured after drawing and again when the drawn rows change size, and
// kept by row for each view and column count; a row not drawn yet counts at its estimate.
// `onEnd` is called when the last row is drawn. The list view is the same list in one column of
// shorter rows; a `RowLayout` is one column of rows of the caller's estimate and gap. A caller may
// keep the heights (`kept`) with its list, so that the list drawn again later stands at the same
// places.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { CARD_GAP, CARD_ROW_ESTIMATE, LIST_GAP, LIST_ROW_ESTIMATE, cardColumns, rowWindow } from "./virtualRows";

// Rows are drawn this far beyond the view, above and below, in pixels; the page draws again when
// a row enters or leaves that range.
const FAR = 1200;

export interface VirtualCards {
  wrapper: RefObject<HTMLDivElement | null>;
  list: RefObject<HTMLUListElement | null>;
  from: number;                 // first item drawn
  to: number;                   // one past the last item drawn
  wrapperStyle: CSSProperties;  // the space of the rows left out
  listStyle: CSSProperties;     // the columns
}

export type KeptHeights = Map<string, Map<number, number>>;

// One column of rows: the height a row not drawn yet counts at, and the space between two rows.
export interface RowLayout {
  estimate: number;
  gap: number;
}

// `within` names the scrolling box the list lies in (found as the wrapper's closest match when the
// list is first drawn); without it the list scrolls with the window.
export function useVirtualCards(count: number, onEnd: () => void, layout: "cards" | "list" | RowLayout = "cards", kept?: KeptHeights,
  within?: string): VirtualCards {
  const wrapper = useRef<HTMLDivElement | null>(null);
  const list = useRef<HTMLUListElement | null>(null);
  const [cardCols, setColumns] = useState(() => cardColumns(window.innerWidth));
  const rowsOnly = typeof layout === "object" ? layout : null;
  const columns = layout === "cards" ? cardCols : 1;
  const estimate = rowsOnly ? rowsOnly.estimate : layout === "list" ? LIST_ROW_ESTIMATE : CARD_ROW_ESTIMATE;
  const gap = rowsOnly ? rowsOnly.gap : layout === "list" ? LIST_GAP : CARD_GAP;
  // Heights by view and column count: another view or count of columns makes every row another height.
  const own = useRef<KeptHeights>(new Map());
  const book = kept ?? own.current;
  const shape = `${rowsOnly ? `rows-${estimate}-${gap}` : layout}:${columns}`;
  let rowHeights = book.get(shape);
  if (!rowHeights) {
    rowHeights = new Map();
    book.set(shape, rowHeights);
  }
  const heights = { current: rowHeights };
  // The view in the list's own coordinates (kept current while scrolling), and a counter bumped
  // when other rows must be drawn.
  const view = useRef({ top: 0, height: window.innerHeight });
  const [, setDrawn] = useState(0);
  const redraw = () => setDrawn((d) => d + 1);
  // The same list grown shorter (another search, or entries hidden): the heights measured belong to
  // other cards.
  const lastCount = useRef(count);
  const lastHeights = useRef(rowHeights);
  if (rowHeights === lastHeights.current && count < lastCount.current) rowHeights.clear();
  lastCount.current = count;
  lastHeights.current = rowHeights;
  const rows = Math.ceil(count / columns);
  const windowFor = (margin: number) => rowWindow(rows, (i) => heights.current.get(i), view.current.top - margin, view.current.top + view.current.height + margin, estimate, gap);
  const win = windowFor(FAR);
  // Draws again when the rows to draw change (after a scroll, or rows measured another height).
  const check = () => {
    const next = windowFor(FAR);
    if (next.first !== win.first || next.end !== win.end) redraw();
  };
  const latest = useRef(check);
  latest.current = check;

  // The content width decides the columns.
  useLayoutEffect(() => {
    const content = wrapper.current?.closest<HTMLElement>(".content") ?? wrapper.current?.parentElement;
    if (!content) return;
    const update = () => {
      const next = cardColumns(content.clientWidth);
      setColumns(next);
    };
    update();
    const observer = new ResizeObserver(update);
    observer.observe(content);
    return () => observer.disconnect();
  }, []);

  // The scroll position, read once a frame while the window (or the box) scrolls or changes size.
  useEffect(() => {
    let frame = 0;
    const box = within ? wrapper.current?.closest<HTMLElement>(within) ?? null : null;
    const read = () => {
      frame = 0;
      const el = wrapper.current;
      if (!el) return;
      const top = el.getBoundingClientRect().top;
      view.current = box ? { top: box.getBoundingClientRect().top - top, height: box.clientHeight } : { top: -top, height: window.innerHeight };
      latest.current();
    };
    const ask = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    const scroller: HTMLElement | Window = box ?? window;
    scroller.addEventListener("scroll", ask, { passive: true });
    window.addEventListener("resize", ask);
    let sized: ResizeObserver | null = null;
    if (box) {
      sized = new ResizeObserver(ask);
      sized.observe(box);
    }
    return () => {
      scroller.removeEventListener("scroll", ask);
      window.removeEventListener("resize", ask);
      sized?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [within]);

  // Measures the rows drawn: a grid row is as tall as its tallest card. Run after each render and
  // whenever the drawn rows change size without one (a font arriving, a picture loading).
  const measure = () => {
    const el = list.current;
    if (!el) return;
    let changed = false;
    const cards = el.children;
    for (let r = win.first; r < win.end; r++) {
      let h = 0;
      for (let k = (r - win.first) * columns; k < Math.min(cards.length, (r - win.first + 1) * columns); k++) {
        h = Math.max(h, (cards[k] as HTMLElement).offsetHeight);
      }
      if (h > 0 && heights.current.get(r) !== h) {
        heights.current.set(r, h);
        changed = true;
      }
    }
    if (changed) check();
  };
  const measureLatest = useRef(measure);
  measureLatest.current = measure;
  useLayoutEffect(measure);
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const observer = new ResizeObserver(() => measureLatest.current());
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // More results are asked for when the last row is drawn, once for each length of the list.
  const asked = useRef(-1);
  const end = rows > 0 && win.end >= rows;
  useEffect(() => {
    if (!end) {
      asked.current = -1;
      return;
    }
    if (asked.current === count) return;
    asked.current = count;
    onEnd();
  });

  return {
    wrapper,
    list,
    from: win.first * columns,
    to: Math.min(count, win.end * columns),
    wrapperStyle: { paddingTop: win.before, paddingBottom: win.after },
    listStyle: { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap, marginBottom: 0 },
  };
}
