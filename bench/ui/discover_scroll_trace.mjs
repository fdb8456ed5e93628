// A performance trace of scrolling the discover page's cards through 1,000 merged results, against
// a static HTML page of the same 1,000 cards (the same markup and styles, no script) scrolled the
// same way in the same Chromium, in the same run (a figure, not a test). The real launcher (the
// release build of the benchmarks, which carries the network seams) and the loopback Modrinth and
// CurseForge fakes of `orvi-discover-fakes-bench`, whose empty mod search pages through 550 mods on
// each platform, 100 of them the same project on both.
//   node bench/ui/discover_scroll_trace.mjs <launcher> <orvi-discover-fakes-bench> [--runs N] [--trace dir]
// Every result is loaded first (the list's end reached until nothing more comes), the page is put
// back at its top, and the browser scrolls it to the bottom by synthesized wheel gestures of a
// fixed distance and speed while a timeline trace records. For each page: the longest animation
// frame and compositor frame, the frames over 16.7 and 50 ms, the longest main-thread task and the
// script time (V8's own count), then the ratios of the discover page to the static one.
import path from "node:path";
import { launchChromium, mainThreadTasks, runBench, spans, startFakes, startLauncher, traceWork } from "./trace_harness.mjs";

const argv = process.argv.slice(2);
const [launcherExe, fakesExe] = argv;
if (!launcherExe || !fakesExe) {
  console.error("usage: node bench/ui/discover_scroll_trace.mjs <launcher> <orvi-discover-fakes-bench> [--runs N] [--trace dir]");
  process.exit(2);
}
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const RUNS = Math.max(1, Number(option("--runs", 1)));
const TRACE_DIR = option("--trace", null);
// One wheel gesture: this many pixels down at this speed; repeated until the bottom is reached.
const GESTURE_PX = 4000;
const SPEED_PX_S = 3000;


function analyse(events, from, to) {
  const longestTask = mainThreadTasks(events, from, to).longest;
  const frames = (list) => ({
    count: list.length,
    longest: list.reduce((m, f) => Math.max(m, f.dur), 0),
    over16: list.filter((f) => f.dur > 16700).length,
    over50: list.filter((f) => f.dur > 50000).length,
  });
  // Compositor frames that presented something (a frame with nothing to draw is not one the player sees).
  const pipeline = spans(events, "PipelineReporter", from, to).filter((f) => {
    const state = f.args?.frame_reporter?.state;
    return state === undefined || state === "STATE_PRESENTED_ALL" || state === "STATE_PRESENTED_PARTIAL";
  });
  const dropped = spans(events, "PipelineReporter", from, to).filter((f) => f.args?.frame_reporter?.state === "STATE_DROPPED").length;
  return { longestTask, animation: frames(spans(events, "AnimationFrame", from, to)), compositor: frames(pipeline), dropped };
}

// Scrolls `page` from its top to its bottom with wheel gestures while tracing.
async function traceScroll(browser, page, tracePath) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const { width, height } = page.viewportSize();
  const t = await traceWork(browser, page, tracePath, async (cdp) => {
    let gestures = 0;
    for (;;) {
      const atEnd = await page.evaluate(() => window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2);
      if (atEnd) return gestures;
      if (++gestures > 500) throw new Error("the page never reached its bottom");
      await cdp.send("Input.synthesizeScrollGesture", {
        x: Math.round(width / 2), y: Math.round(height / 2), yDistance: -GESTURE_PX, speed: SPEED_PX_S,
        gestureSourceType: "mouse", preventFling: true,
      });
    }
  });
  const scrolled = await page.evaluate(() => window.scrollY);
  return { ...analyse(t.events, t.from, t.to), script: t.script, tasks: t.tasks, wall: t.wall, scrolled, gestures: t.result };
}

// How many results the list holds: the list says so itself, or (drawn in full) its cards.
const countEntries = (page) => page.evaluate(() => {
  const list = document.getElementById("discover-results");
  if (!list) return 0;
  const n = Number(list.dataset.count);
  return Number.isFinite(n) && list.dataset.count !== undefined ? n : list.querySelectorAll("li.discover-card").length;
});

// Reaches the list's end (or presses "more") until it holds `expected` results and nothing more comes.
async function loadAll(page, expected) {
  let last = -1;
  let still = 0;
  for (;;) {
    const n = await countEntries(page);
    if (n >= expected) return n;
    if (n === last) {
      if (++still > 200) throw new Error(`the list stopped at ${n} of ${expected} results`);
    } else {
      still = 0;
      last = n;
    }
    await page.evaluate(() => {
      // A list that loads by itself at its end is only scrolled there; one that does not, by its button.
      const virtual = document.getElementById("discover-results")?.dataset.count !== undefined;
      const more = document.getElementById("discover-more");
      if (!virtual && more && !more.disabled) more.click();
      window.scrollTo(0, document.documentElement.scrollHeight);
    });
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The page as drawn, with every card of the list in it: the cards are gathered while the page is
// walked from top to bottom (a virtual list draws only what is near the view), then put into a copy
// of the document in their order, without the list's spacing and without any script.
async function staticCopy(page) {
  const cards = new Map();
  const step = Math.round(page.viewportSize().height * 0.75);
  await page.evaluate(() => window.scrollTo(0, 0));
  let settled = false;
  for (let y = 0; ; y += step) {
    await page.evaluate((top) => window.scrollTo(0, top), y);
    // The list draws its rows a frame after the scroll, then measures them.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 50))));
    const seen = await page.$$eval("#discover-results li.discover-card", (l) => l.map((c) => [c.dataset.entry, c.outerHTML]));
    for (const [key, html] of seen) if (!cards.has(key)) cards.set(key, html);
    const atEnd = await page.evaluate(() => window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2);
    if (atEnd) {
      // Once more after a pause: the last rows may be drawn a frame later.
      if (!settled) {
        settled = true;
        await new Promise((r) => setTimeout(r, 300));
        await page.evaluate(() => window.scrollBy(0, -1));
        y -= step;
        continue;
      }
      break;
    }
  }
  const doc = await page.evaluate(() => {
    const root = document.documentElement.cloneNode(true);
    for (const s of root.querySelectorAll("script, link[rel='modulepreload'], link[rel='stylesheet'], style")) s.remove();
    const list = root.querySelector("#discover-results");
    list.replaceChildren();
    list.removeAttribute("style");
    // The virtual list's spacer around the list (if any) is layout of the script's, not of the cards.
    for (let el = list.parentElement; el && el.id !== "discover-page"; el = el.parentElement) el.removeAttribute("style");
    list.setAttribute("data-static-cards", "");
    const css = [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join("\n")).join("\n");
    const attrs = (el) => [...el.attributes].map((a) => ` ${a.name}="${a.value.replace(/&/g, "&amp;").replace(/"/g, "&quot;")}"`).join("");
    return { htmlAttrs: attrs(root), body: root.querySelector("body").outerHTML, css, columns: getComputedStyle(document.getElementById("discover-results")).gridTemplateColumns };
  });
  const items = [...cards.values()].join("");
  // The same columns the page drew, fixed (the cards' own CSS sets the rest).
  const body = doc.body.replace(/(<ul[^>]*data-static-cards=""[^>]*>)(<\/ul>)/, `$1${items}$2`);
  const html = `<!doctype html><html${doc.htmlAttrs}><head><meta charset="utf-8"><style>${doc.css}</style>` +
    `<style>#discover-results { grid-template-columns: ${doc.columns}; }</style></head>${body}</html>`;
  const merged = [...cards.values()].filter((h) => h.includes('data-sources="modrinth,curseForge"')).length;
  return { html, cards: cards.size, merged };
}

const ms = (us) => (us / 1000).toFixed(1);
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");

const started = await startFakes(fakesExe);
await runBench("orvi-scroll-bench-", async (work, held) => {
  const { info } = started;
  const expected = info.entries;
  held.fakes = started.proc;
  const launcher = (held.launcher = await startLauncher(launcherExe, work, info.env));
  const browser = (held.browser = await launchChromium());
  const context = await browser.newContext({ locale: "en", viewport: { width: 1180, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  await page.goto(launcher.url);
  await page.waitForFunction(() => document.documentElement.dataset.orviReady === "1", null, { timeout: 60000 });
  await page.evaluate(() => (window.location.hash = "#/discover"));
  await page.waitForSelector("#discover-results li.discover-card", { timeout: 60000 });
  const t0 = Date.now();
  const loaded = await loadAll(page, expected);
  const loadSeconds = ((Date.now() - t0) / 1000).toFixed(1);
  const copy = await staticCopy(page);
  if (copy.cards !== loaded) throw new Error(`gathered ${copy.cards} cards of ${loaded}`);
  console.log(`results: ${loaded} merged entries, ${copy.merged} of them from both platforms (the fakes share ${info.shared}), loaded in ${loadSeconds} s`);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const drawn = await page.evaluate(() => document.querySelectorAll("#discover-results li.discover-card").length);
  console.log(`cards in the discover page's document at its top: ${drawn}`);
  const staticPage = await context.newPage();
  await staticPage.goto("about:blank");
  await staticPage.setContent(copy.html, { waitUntil: "load" });
  const staticCards = await staticPage.$$eval("#discover-results li.discover-card", (l) => l.length);
  if (staticCards !== loaded) throw new Error(`the static page holds ${staticCards} cards of ${loaded}`);
  const heights = async (p) => p.evaluate(() => document.documentElement.scrollHeight);
  console.log(`page heights: discover ${await heights(page)} px, static ${await heights(staticPage)} px; gesture ${GESTURE_PX} px at ${SPEED_PX_S} px/s`);

  const rows = [];
  for (let run = 1; run <= RUNS; run++) {
    const traceFile = (name) => path.join(TRACE_DIR ?? work, `${name}-${run}.json`);
    // Alternating which goes first keeps a warm cache or a busy moment from favouring one side.
    const order = run % 2 === 1 ? ["discover", "static"] : ["static", "discover"];
    const m = {};
    for (const name of order) {
      await (name === "discover" ? page : staticPage).bringToFront();
      m[name] = await traceScroll(browser, name === "discover" ? page : staticPage, traceFile(name));
    }
    rows.push(m);
    for (const name of ["discover", "static"]) {
      const x = m[name];
      console.log(`run ${run} ${name.padEnd(8)}: longest animation frame ${ms(x.animation.longest)} ms (${x.animation.over16} over 16.7 ms, ${x.animation.over50} over 50 ms, of ${x.animation.count}); ` +
        `longest compositor frame ${ms(x.compositor.longest)} ms (${x.compositor.over16} over 16.7 ms, ${x.compositor.over50} over 50 ms, of ${x.compositor.count} presented, ${x.dropped} dropped); ` +
        `longest task ${ms(x.longestTask)} ms; script ${ms(x.script)} ms; main-thread tasks ${ms(x.tasks)} ms; ${x.scrolled} px in ${x.wall} ms (${x.gestures} gestures)`);
    }
    const d = m.discover;
    const s = m.static;
    console.log(`run ${run} ratio discover/static: longest animation frame ${ratio(d.animation.longest, s.animation.longest)}, ` +
      `longest compositor frame ${ratio(d.compositor.longest, s.compositor.longest)}, longest task ${ratio(d.longestTask, s.longestTask)}, ` +
      `script ${ratio(d.script, s.script)}, main-thread tasks ${ratio(d.tasks, s.tasks)}`);
  }
  if (errors.length) console.log(`console errors: ${errors.slice(0, 5).join(" | ")}`);
  if (TRACE_DIR) console.log(`traces written to ${TRACE_DIR}`);
});
