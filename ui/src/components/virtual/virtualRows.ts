// The arithmetic of a virtual list (the discover page's cards, an instance's content rows): how
// many columns of cards the content width holds, and which rows lie near the view given the
// heights measured so far (rows not yet drawn count at an estimate). No DOM here: the hook in
// useVirtualCards.ts feeds it.

export const CARD_ROW_ESTIMATE = 340;
export const LIST_ROW_ESTIMATE = 96;
export const LIST_GAP = 8;
export const CARD_GAP = 16;

// Columns for a content width w: from r = min(w - 64, 1088), floor((r + 16) / 306), within 1 and 4.
export function cardColumns(width: number): number {
  const r = Math.min(width - 64, 1088);
  return Math.max(1, Math.min(4, Math.floor((r + 16) / 306)));
}

export interface RowWindow {
  first: number;  // first row drawn
  end: number;    // one past the last row drawn
  before: number; // height of the rows above the first one, gaps included
  after: number;  // height of the rows below the last one, gaps included
  total: number;  // height of every row with the gaps between them
}

// The rows that meet [top, bottom] (pixels from the list's own top, overscan already added), with the
// space the rows left out take above and below. `height(i)` is row i's measured height or undefined.
export function rowWindow(rows: number, height: (row: number) => number | undefined, top: number, bottom: number,
  estimate = CARD_ROW_ESTIMATE, gap = CARD_GAP): RowWindow {
  if (rows <= 0) return { first: 0, end: 0, before: 0, after: 0, total: 0 };
  let y = 0;
  let first = -1;
  let end = rows;
  let before = 0;
  let afterStart = 0;
  for (let i = 0; i < rows; i++) {
    const h = height(i) ?? estimate;
    const rowEnd = y + h;
    if (first < 0 && rowEnd >= top) {
      first = i;
      before = y;
    }
    if (first >= 0 && y > bottom) {
      end = i;
      afterStart = y;
      break;
    }
    y = rowEnd + (i + 1 < rows ? gap : 0);
  }
  let total = y;
  if (end < rows) {
    // Finish the sum below the window.
    total = afterStart;
    for (let i = end; i < rows; i++) total += (height(i) ?? estimate) + (i + 1 < rows ? gap : 0);
  }
  if (first < 0) {
    // Scrolled past the end (the list shrank): draw the last row.
    first = rows - 1;
    end = rows;
    let above = 0;
    for (let i = 0; i < first; i++) above += (height(i) ?? estimate) + gap;
    return { first, end, before: above, after: 0, total };
  }
  // The gap between the last drawn row and the first left out belongs to the space below.
  const after = end < rows ? total - afterStart + gap : 0;
  return { first, end, before, after, total };
}
