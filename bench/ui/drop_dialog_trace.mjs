// A performance trace of the drop dialog with 1,000 rows (a bundle of 1,000 mod jars, the most
// one bundle yields) against a static HTML page of the same rows and styles in the same Chromium
// (a figure, not a test). The real launcher (a test build: the drop goes through its drag seam)
// and the loopback fakes of the browser test.
//   node bench/ui/drop_dialog_trace.mjs <launcher executable> <orvi-e2e-fakes executable> [rows=1000]
// For each page: the renderer main thread's longest task, the longest animation frame and the
// script time (V8's own count), from the drop (or the page's load) until the rows are drawn and,
// for the dialog, every mod row carries its check.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchChromium, mainThreadTasks, runBench, spans, startFakes, startLauncher, traceWork, waitFor } from "./trace_harness.mjs";

const [launcherExe, fakesExe, rowsArg] = process.argv.slice(2);
if (!launcherExe || !fakesExe) {
  console.error("usage: node bench/ui/drop_dialog_trace.mjs <launcher> <orvi-e2e-fakes> [rows]");
  process.exit(2);
}
const ROWS = Number(rowsArg ?? 1000);


const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (b) => {
  let c = 0xffffffff;
  for (const x of b) c = CRC[(c ^ x) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
// A zip of stored entries.
function zip(entries) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, content] of entries) {
    const data = Buffer.from(content);
    const n = Buffer.from(name);
    const h = Buffer.alloc(30);
    h.writeUInt32LE(0x04034b50, 0);
    h.writeUInt16LE(20, 4);
    h.writeUInt32LE(crc32(data), 14);
    h.writeUInt32LE(data.length, 18);
    h.writeUInt32LE(data.length, 22);
    h.writeUInt16LE(n.length, 26);
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0);
    c.writeUInt16LE(20, 4);
    c.writeUInt16LE(20, 6);
    c.writeUInt32LE(crc32(data), 16);
    c.writeUInt32LE(data.length, 20);
    c.writeUInt32LE(data.length, 24);
    c.writeUInt16LE(n.length, 28);
    c.writeUInt32LE(offset, 42);
    parts.push(h, n, data);
    central.push(c, n);
    offset += 30 + n.length + data.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, dir, end]);
}

// Traces `work` on `page`: the longest main-thread task and animation frame, script time and wall.
async function measure(browser, page, work, tracePath) {
  const t = await traceWork(browser, page, tracePath, work);
  const longestFrame = spans(t.events, "AnimationFrame", t.from, t.to).reduce((m, f) => Math.max(m, f.dur), 0);
  return { longestTask: mainThreadTasks(t.events, t.from, t.to).longest, longestFrame, script: t.script, wall: t.wall };
}

await runBench("orvi-drop-bench-", async (work, held) => {
  const started = await startFakes(fakesExe);
  held.fakes = started.proc;
  const inst = path.join(work, "OrviData", "minecraft", "instances", "Bench", "Orvi");
  mkdirSync(inst, { recursive: true });
  writeFileSync(path.join(inst, "instance.json"), JSON.stringify({ format: 2, name: "Bench", gameVersion: "1.20.1", loader: { kind: "fabric", version: "0.15.0" }, createdAt: 1 }));
  const entries = [];
  for (let i = 0; i < ROWS; i++) {
    const id = `bench${String(i).padStart(4, "0")}`;
    const jar = zip([["fabric.mod.json", JSON.stringify({ schemaVersion: 1, id, name: `Bench Mod ${i}`, version: `1.${i}.0` })]]);
    entries.push([`mods/${id}.jar`, jar]);
  }
  const bundle = path.join(work, "bundle.zip");
  writeFileSync(bundle, zip(entries));

  const launcher = (held.launcher = await startLauncher(launcherExe, work, started.info.env));

  const browser = (held.browser = await launchChromium());
  const context = await browser.newContext({ locale: "en", viewport: { width: 1180, height: 800 } });
  const page = await context.newPage();
  await page.goto(launcher.url);
  await page.waitForFunction(() => document.documentElement.dataset.orviReady === "1", null, { timeout: 60000 });

  const rows = "#drop-rows .drop-row";
  const dialog = await measure(browser, page, async () => {
    await launcher.post("/test-seams/drag", { kind: "drop", paths: [bundle] });
    await waitFor(async () => (await page.$$eval(`${rows}[data-fit]:not([data-fit=''])`, (r) => r.length)) === ROWS, "the checked rows", 120000);
  }, path.join(work, "dialog-trace.json"));

  // The same rows and styles, as a static page.
  const html = await page.$eval("#drop-dialog", (d) => d.closest(".overlay").outerHTML);
  const css = await page.evaluate(() => [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join("\n")).join("\n"));
  const staticPage = await context.newPage();
  await staticPage.goto("about:blank");
  const plain = await measure(browser, staticPage, async () => {
    await staticPage.setContent(`<!doctype html><html lang="en"><head><style>${css}</style></head><body>${html}</body></html>`);
    await waitFor(async () => (await staticPage.$$eval(rows, (r) => r.length)) === ROWS, "the static rows", 120000);
  }, path.join(work, "static-trace.json"));

  const ms = (us) => (us / 1000).toFixed(1);
  console.log(`rows: ${ROWS}`);
  for (const [name, m] of [["drop dialog", dialog], ["static page", plain]]) {
    console.log(`${name}: longest main-thread task ${ms(m.longestTask)} ms, longest animation frame ${ms(m.longestFrame)} ms, script ${ms(m.script)} ms, wall ${m.wall} ms`);
  }
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
  console.log(`ratio dialog/static: longest task ${ratio(dialog.longestTask, plain.longestTask)}, longest frame ${ratio(dialog.longestFrame, plain.longestFrame)}, script ${ratio(dialog.script, plain.script)}`);
});
