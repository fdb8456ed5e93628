// A performance trace of the drop dialog with 1,000 rows (a bundle of 1,000 mod jars, the most
// one bundle yields) against a static HTML page of the same rows and styles in the same Chromium
// (a figure, not a test). The real launcher (a test build: the drop goes through its drag seam)
// and the loopback fakes of the browser test.
//   node bench/ui/drop_dialog_trace.mjs <launcher executable> <orvi-e2e-fakes executable> [rows=1000]
// For each page: the renderer main thread's longest task, the longest animation frame and the
// script time (V8's own count), from the drop (or the page's load) until the rows are drawn and,
// for the dialog, every mod row carries its check.
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startFakes, waitFor } from "../../tests/e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../ui/package.json"));
const { chromium } = require("playwright-core");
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

function analyse(trace, from, to) {
  const events = trace.traceEvents ?? trace;
  const mains = new Set();
  for (const e of events) if (e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain") mains.add(`${e.pid}:${e.tid}`);
  let longestTask = 0;
  for (const e of events) {
    if (e.ts >= from && e.ts <= to && e.ph === "X" && e.name === "RunTask" && mains.has(`${e.pid}:${e.tid}`)) longestTask = Math.max(longestTask, e.dur ?? 0);
  }
  const open = new Map();
  let longestFrame = 0;
  for (const e of events) {
    if (e.name !== "AnimationFrame") continue;
    const key = `${e.pid}:${e.id ?? e.id2?.local ?? e.id2?.global}`;
    if (e.ph === "b") open.set(key, e);
    else if (e.ph === "e" && open.has(key)) {
      const b = open.get(key);
      open.delete(key);
      if (b.ts >= from && e.ts <= to) longestFrame = Math.max(longestFrame, e.ts - b.ts);
    }
  }
  return { longestTask, longestFrame };
}

const CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "toplevel", "blink.user_timing"];

// Traces `work` on `page` between two user-timing marks; the script time from V8's metrics.
async function measure(browser, page, work, tracePath) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ScriptDuration").value;
  await browser.startTracing(page, { path: tracePath, categories: CATEGORIES });
  await page.evaluate(() => performance.mark("bench-start"));
  const script0 = await metric();
  const t0 = Date.now();
  await work();
  // Two frames after the last change: the rows are drawn.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const wall = Date.now() - t0;
  const script = (await metric()) - script0;
  await page.evaluate(() => performance.mark("bench-end"));
  await browser.stopTracing();
  const trace = JSON.parse(readFileSync(tracePath, "utf8"));
  const events = trace.traceEvents ?? trace;
  const mark = (name) => events.filter((e) => e.name === name && e.cat?.includes("blink.user_timing")).map((e) => e.ts);
  const a = analyse(trace, Math.min(...mark("bench-start")), Math.max(...mark("bench-end")));
  return { ...a, script: script * 1e6, wall };  // V8 counts seconds; microseconds like the trace
}

const work = mkdtempSync(path.join(os.tmpdir(), "orvi-drop-bench-"));
let fakes;
let launcher;
let browser;
let code = 0;
try {
  const started = await startFakes(fakesExe);
  fakes = started.proc;
  const { info } = started;
  copyFileSync(launcherExe, path.join(work, "orvi-launcher"));
  writeFileSync(path.join(work, "Orvi.portable"), "");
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

  let out = "";
  launcher = spawn(path.join(work, "orvi-launcher"), [], {
    cwd: work,
    env: { ...process.env, ...info.env, ORVI_BRIDGE_OPEN: "0", ORVI_BRIDGE_PORT: "", DISPLAY: "", WAYLAND_DISPLAY: "", ASAN_OPTIONS: "detect_leaks=0" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  launcher.stdout.on("data", (c) => (out += c));
  const [url, port, token] = await waitFor(() => {
    const m = /http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{32,})/.exec(out);
    return m ? [m[0], m[1], m[2]] : null;
  }, "the printed address", 60000);
  const post = (target, body) => fetch(`http://127.0.0.1:${port}${target}`, { method: "POST", headers: { "X-Orvi-Token": token }, body: JSON.stringify(body) });
  await post("/invoke/accounts_finish_onboarding", {});

  browser = await chromium.launch({
    executablePath: process.env.ORVI_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ locale: "en", viewport: { width: 1180, height: 800 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.orviReady === "1", null, { timeout: 60000 });

  const rows = "#drop-rows .drop-row";
  const dialog = await measure(browser, page, async () => {
    await post("/test-seams/drag", { kind: "drop", paths: [bundle] });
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
} catch (e) {
  code = 1;
  console.error(String(e?.stack ?? e));
} finally {
  if (browser) await browser.close().catch(() => undefined);
  if (launcher && launcher.exitCode === null) launcher.kill("SIGTERM");
  await new Promise((r) => setTimeout(r, 500));
  rmSync(work, { recursive: true, force: true });
  fakes?.stdin.end();
}
process.exit(code);
