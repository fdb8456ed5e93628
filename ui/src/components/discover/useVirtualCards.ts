// The discover page's cards as a virtual list scrolled with the window: only the rows of cards near
// the view are in the document, the rows above and below stand in as padding of the list's wrapper.
// Each drawn row's height is measured after drawing and kept (by row, until the column count
// changes); a row not drawn yet counts at its estimate. `onEnd` is called when the last row is drawn.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { cardColumns, rowWindow } from "./virtualRows";

// Rows drawn beyond the view, above and below, in pixels.
const OVERSCAN = 800;

export interface VirtualCards {
  wrapper: RefObject<HTMLDivElement | null>;
  list: RefObject<HTMLUListElement | null>;
  from: number;                 // first item drawn
  to: number;                   // one past the last item drawn
  wrapperStyle: CSSProperties;  // the space of the rows left out
  listStyle: CSSProperties;     // the columns
  scrolled: number;             // the window's scroll position, for the back-to-top control
}

export function useVirtualCards(count: number, onEnd: () => void): VirtualCards {
  const wrapper = useRef<HTMLDivElement | null>(null);
  const list = useRef<HTMLUListElement | null>(null);
  const [columns, setColumns] = useState(() => cardColumns(window.innerWidth));
  const heights = useRef(new Map<number, number>());
  // The view in the list's own coordinates, and a counter bumped when a measured height changes.
  const [view, setView] = useState({ top: 0, bottom: window.innerHeight, scrolled: 0 });
  const [measured, setMeasured] = useState(0);

  // The content width decides the columns; another count of columns makes every row another height.
  useLayoutEffect(() => {
    const content = wrapper.current?.closest<HTMLElement>(".content") ?? wrapper.current?.parentElement;
    if (!content) return;
    const update = () => {
      const next = cardColumns(content.clientWidth);
      setColumns((c) => {
        if (c !== next) heights.current.clear();
        return next;
      });
    };
    update();
    const observer = new ResizeObserver(update);
    observer.observe(content);
    return () => observer.disconnect();
  }, []);

  // The scroll position, read once a frame while the window scrolls.
  useEffect(() => {
    let frame = 0;
    const read = () => {
      frame = 0;
      const el = wrapper.current;
      if (!el) return;
      const top = -el.getBoundingClientRect().top;
      setView((v) => (v.top === top && v.bottom === top + window.innerHeight ? v : { top, bottom: top + window.innerHeight, scrolled: window.scrollY }));
    };
    const ask = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    window.addEventListener("scroll", ask, { passive: true });
    window.addEventListener("resize", ask);
    return () => {
      window.removeEventListener("scroll", ask);
      window.removeEventListener("resize", ask);
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  const rows = Math.ceil(count / columns);
  const win = rowWindow(rows, (i) => heights.current.get(i), view.top - OVERSCAN, view.bottom + OVERSCAN);
  // `measured` is read so that a new height draws again.
  void measured;

  // Measures the rows just drawn: a grid row is as tall as its tallest card.
  useLayoutEffect(() => {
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
    if (changed) setMeasured((m) => m + 1);
  });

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
    listStyle: { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, marginBottom: 0 },
    scrolled: view.scrolled,
  };
}
