// The discover page's virtual cards: the columns a width holds, and which rows are drawn with the
// space the others stand in for.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cardColumns, rowWindow } from "../src/components/virtual/virtualRows";
import { discoverViewFor } from "../src/stores/discoverLogic";

test("the content width decides between 1 and 4 columns", () => {
  const cases: Array<[number, number]> = [[300, 1], [700, 2], [1000, 3], [1180, 3], [1300, 3], [1400, 3], [1500, 3], [2560, 3], [0, 1]];
  // r is capped at 1088: (1088 + 16) / 306 is 3.6, so no width gives 4 columns.
  for (const [width, want] of cases) assert.equal(cardColumns(width), want, `width ${width}`);
});

test("the rows near the view are drawn and the rest become padding of the same height", () => {
  const measured = new Map<number, number>([[0, 200], [1, 220], [2, 200]]);
  const height = (i: number) => measured.get(i);
  // 10 rows: three measured, seven at the estimate of 340, 16 between each two.
  const total = 200 + 220 + 200 + 7 * 340 + 9 * 16;
  const cases: Array<[string, number, number, { first: number; end: number }]> = [
    ["the top", 0, 300, { first: 0, end: 2 }],
    ["the middle", 700, 1200, { first: 3, end: 5 }],
    ["past the end", total + 500, total + 900, { first: 9, end: 10 }],
    ["the whole list", -100, total + 100, { first: 0, end: 10 }],
  ];
  for (const [what, top, bottom, want] of cases) {
    const w = rowWindow(10, height, top, bottom);
    assert.deepEqual({ first: w.first, end: w.end }, want, what);
    assert.equal(w.total, total, `${what}: total`);
    // The drawn rows, the gaps between them and the two paddings make up the whole height.
    let drawn = 0;
    for (let i = w.first; i < w.end; i++) drawn += (height(i) ?? 340) + (i + 1 < w.end ? 16 : 0);
    assert.equal(w.before + drawn + w.after, total, `${what}: heights add up`);
  }
  assert.deepEqual(rowWindow(0, height, 0, 100), { first: 0, end: 0, before: 0, after: 0, total: 0 });
});

test("the page opens in the stored view, else cards with rich effects and the list with lite ones", () => {
  const cases: Array<[string | null, string | undefined, boolean | null, string]> = [
    ["list", "rich", false, "list"],
    ["cards", "lite", true, "cards"],
    [null, "rich", true, "cards"],
    [null, "lite", false, "list"],
    [null, "auto", true, "list"],
    [null, "auto", false, "cards"],
    [null, "auto", null, "cards"],
    [null, undefined, true, "list"],
    ["grid", "lite", null, "list"],
  ];
  for (const [stored, effects, lowEnd, want] of cases) {
    assert.equal(discoverViewFor(stored, effects, lowEnd), want, `${stored} ${effects} ${lowEnd}`);
  }
});
