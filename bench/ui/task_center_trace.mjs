// A performance trace of the task center while an install downloads thousands of files (a figure,
// not a test). The real launcher (a test build with the network seams) and the loopback fakes of
// the browser test, whose catalogue gains a version with ORVI_FAKE_ASSET_OBJECTS small asset
// objects; the instance is created through the interface with the task center open, and Chromium
// records a timeline trace from the click on "create" until the install has finished.
//   node bench/ui/task_center_trace.mjs <launcher executable> <orvi-e2e-fakes executable> [objects=4000] [trace.json]
// Prints the longest frame and the longest main-thread task during the install, and the events
// the page received against the task center's redraws.
import { spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../ui/package.json"));
const { chromium } = require("playwright-core");

const [launcherExe, fakesExe, objectsArg, tracePathArg] = process.argv.slice(2);
if (!launcherExe || !fakesExe) {
  console.error("usage: node bench/ui/task_center_trace.mjs <launcher> <orvi-e2e-fakes> [objects] [trace.json]");
  process.exit(2);
}
const objects = Number(objectsArg ?? 4000);

async function waitFor(fn, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function firstLine(child) {
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (c) => {
      text += c;
      const nl = text.indexOf("\n");
      if (nl >= 0) resolve(text.slice(0, nl));
    });
    child.on("exit", (code) => reject(new Error(`ended with ${code} before its first line`)));
  });
}

// Within the install: the renderer main thread's longest task; the longest animation frame (from
// the first task that asked for the frame until it was presented, with the time long tasks blocked
// it); the longest frame of the compositor's pipeline (begin frame to presentation).
function analyse(trace, windowStart, windowEnd) {
  const events = trace.traceEvents ?? trace;
  const mains = new Set();
  for (const e of events) {
    if (e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain") mains.add(`${e.pid}:${e.tid}`);
  }
  let longestTask = 0;
  let tasks = 0;
  for (const e of events) {
    if (e.ts < windowStart || e.ts > windowEnd) continue;
    if (e.ph === "X" && e.name === "RunTask" && mains.has(`${e.pid}:${e.tid}`)) {
      tasks += 1;
      longestTask = Math.max(longestTask, e.dur ?? 0);
    }
  }
  // Async begin/end pairs of one name, matched by process and id.
  const spans = (name) => {
    const open = new Map();
    const out = [];
    for (const e of events) {
      if (e.name !== name) continue;
      const key = `${e.pid}:${e.id ?? e.id2?.local ?? e.id2?.global}`;
      if (e.ph === "b") open.set(key, e);
      else if (e.ph === "e" && open.has(key)) {
        const begin = open.get(key);
        open.delete(key);
        if (begin.ts >= windowStart && e.ts <= windowEnd) out.push({ dur: e.ts - begin.ts, args: begin.args });
      }
    }
    out.sort((x, y) => y.dur - x.dur);
    return { count: out.length, longest: out[0] ?? { dur: 0, args: {} }, over50: out.filter((x) => x.dur > 50000).length };
  };
  return { tasks, longestTask, animation: spans("AnimationFrame"), pipeline: spans("PipelineReporter") };
}

const work = mkdtempSync(path.join(os.tmpdir(), "orvi-trace-"));
const fakes = spawn(fakesExe, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ORVI_FAKE_ASSET_OBJECTS: String(objects) } });
let launcher;
let browser;
try {
  const info = JSON.parse(await firstLine(fakes));
  if (!info.bulkVersion) throw new Error("the fakes serve no version with many assets");
  const exe = path.join(work, "orvi-launcher");
  copyFileSync(launcherExe, exe);
  writeFileSync(path.join(work, "Orvi.portable"), "");
  const env = { ...process.env, ...info.env, ORVI_BRIDGE_OPEN: "0", ORVI_BRIDGE_PORT: "", DISPLAY: "", WAYLAND_DISPLAY: "", ASAN_OPTIONS: "detect_leaks=0" };
  for (const k of ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"]) delete env[k];
  launcher = spawn(exe, [], { cwd: work, env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  launcher.stdout.on("data", (c) => (out += c));
  launcher.stderr.resume();
  const [url] = await waitFor(() => /http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{32,}/.exec(out), "the launcher's address");
  // The first-run guide would lie over the page: this launcher has been walked through it.
  const { port, hash } = new URL(url);
  const finished = await new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: Number(port), method: "POST", path: "/invoke/accounts_finish_onboarding",
      headers: { "Content-Type": "application/json", "X-Orvi-Token": hash.slice("#token=".length) } }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", reject);
    req.end("{}");
  });
  if (finished !== 200) throw new Error(`accounts_finish_onboarding answered ${finished}`);

  browser = await chromium.launch({
    executablePath: process.env.ORVI_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
  });
  const context = await browser.newContext({ locale: "zh-CN", viewport: { width: 1180, height: 760 } });
  const page = await context.newPage();
  // Counts what the event stream delivers, by event name, and the task center's redraws (one
  // mutation batch per commit that changed it).
  await page.addInitScript(() => {
    const counts = {};
    window.__orviEvents = counts;
    const add = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (name, listener, options) {
      const counted = (e) => {
        counts[name] = (counts[name] ?? 0) + 1;
        return listener.call(this, e);
      };
      return add.call(this, name, counted, options);
    };
    window.__orviRedraws = 0;
    new MutationObserver(() => {
      const panel = document.getElementById("task-center");
      if (panel && !panel.__observed) {
        panel.__observed = true;
        new MutationObserver(() => (window.__orviRedraws += 1)).observe(panel, { subtree: true, childList: true, characterData: true, attributes: true });
      }
    }).observe(document, { subtree: true, childList: true });
  });
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  await page.evaluate(() => (window.location.hash = "#/instances"));
  await page.waitForSelector("#instances-page");
  await page.click("#new-instance");
  await waitFor(async () => (await page.$$eval("#create-version option", (o) => o.map((x) => x.value))).includes(info.bulkVersion), "the version with many assets");
  await page.selectOption("#create-version", info.bulkVersion);
  await page.fill("#create-name", "Trace Pack");

  const tracePath = tracePathArg ?? path.join(work, "trace.json");
  await browser.startTracing(page, {
    path: tracePath,
    categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "toplevel", "blink.user_timing"],
  });
  await page.evaluate(() => {
    window.__orviEventsAtStart = { ...window.__orviEvents };
    performance.mark("install-start");
  });
  const t0 = Date.now();
  await page.click("#create-confirm");
  await page.waitForSelector("#task-center");
  const row = "#task-center .job-row[data-key^='instance-create:']";
  await page.waitForSelector(row);
  await page.waitForSelector(`${row}[data-state='succeeded'], ${row}[data-state='failed']`, { timeout: 600000 });
  const installMs = Date.now() - t0;
  const state = await page.getAttribute(row, "data-state");
  const counts = await page.evaluate(() => {
    performance.mark("install-end");
    const start = window.__orviEventsAtStart;
    const delta = {};
    for (const [k, v] of Object.entries(window.__orviEvents)) delta[k] = v - (start[k] ?? 0);
    return { events: delta, redraws: window.__orviRedraws };
  });
  await browser.stopTracing();

  const trace = JSON.parse(readFileSync(tracePath, "utf8"));
  const events = trace.traceEvents ?? trace;
  const markTs = (name) => events.find((e) => e.name === name && e.cat?.includes("blink.user_timing"))?.ts;
  const start = markTs("install-start") ?? -Infinity;
  const end = markTs("install-end") ?? Infinity;
  const a = analyse(trace, start, end);
  const ms = (us) => (us / 1000).toFixed(1);
  console.log(`install of ${info.bulkVersion} (${objects} asset objects): ${state} in ${(installMs / 1000).toFixed(1)} s`);
  console.log(`longest main-thread task: ${ms(a.longestTask)} ms (of ${a.tasks} tasks)`);
  const timing = a.animation.longest.args?.animation_frame_timing_info ?? {};
  console.log(`longest animation frame: ${ms(a.animation.longest.dur)} ms (blocked ${timing.blocking_duration_ms ?? "?"} ms, ` +
    `${timing.num_scripts ?? "?"} scripts) of ${a.animation.count}; over 50 ms: ${a.animation.over50}`);
  const reporter = a.pipeline.longest.args?.frame_reporter ?? {};
  console.log(`longest compositor frame (begin frame to presentation): ${ms(a.pipeline.longest.dur)} ms (${reporter.state ?? "?"}) ` +
    `of ${a.pipeline.count}; over 50 ms: ${a.pipeline.over50}`);
  console.log(`events received: ${JSON.stringify(counts.events)}; task center redraws: ${counts.redraws}`);
  if (tracePathArg) console.log(`trace written to ${tracePath}`);
} finally {
  if (browser) await browser.close().catch(() => undefined);
  if (launcher && launcher.exitCode === null) {
    launcher.kill("SIGTERM");
    await new Promise((r) => launcher.on("exit", r));
  }
  fakes.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
