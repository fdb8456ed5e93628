// What the browser trace benchmarks share: a portable launcher started in a work folder (its
// address and token read from what it prints, the first-run guide already finished), Debian's
// headless Chromium, a timeline trace of one piece of work between two user-timing marks with V8's
// own counts over the same span, and the readings of such a trace (the renderer main thread's
// tasks, async begin/end spans). The fakes process and `waitFor` come from the browser tests'
// module, passed on here.
import { spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium, waitFor } from "../../tests/e2e/harness.mjs";

export { startFakes, waitFor } from "../../tests/e2e/harness.mjs";

// One benchmark run in a fresh work folder: what the body puts in `held` (`fakes`, `launcher`,
// `browser`) is stopped and the folder removed however the body ends; a failure is printed and the
// process exits with 1.
export async function runBench(prefix, body) {
  const work = mkdtempSync(path.join(os.tmpdir(), prefix));
  const held = {};
  let code = 0;
  try {
    await body(work, held);
  } catch (e) {
    code = 1;
    console.error(String(e?.stack ?? e));
  } finally {
    if (held.browser) await held.browser.close().catch(() => undefined);
    await held.launcher?.stop();
    held.fakes?.stdin.end();
    rmSync(work, { recursive: true, force: true });
  }
  process.exit(code);
}

const PROXY_VARIABLES = ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"];

// The launcher copied into `work` beside its portable marker and started there without a display
// (so it serves the browser bridge), with `env` added and no proxy of this shell's; resolves once it
// has printed its address and the first-run guide is finished. `quiet` drops its diagnostics.
//   launcher.url / .host / .port / .token, launcher.post(target, body), await launcher.stop()
export async function startLauncher(launcherExe, work, env = {}, { quiet = false } = {}) {
  const exe = path.join(work, "orvi-launcher");
  copyFileSync(launcherExe, exe);
  writeFileSync(path.join(work, "Orvi.portable"), "");
  const full = { ...process.env, ...env, ORVI_BRIDGE_OPEN: "0", ORVI_BRIDGE_PORT: "", DISPLAY: "", WAYLAND_DISPLAY: "", ASAN_OPTIONS: "detect_leaks=0" };
  for (const k of PROXY_VARIABLES) delete full[k];
  const proc = spawn(exe, [], { cwd: work, env: full, stdio: ["ignore", "pipe", quiet ? "ignore" : "inherit"] });
  const exited = new Promise((resolve) => proc.on("exit", resolve));
  let out = "";
  proc.stdout.on("data", (c) => (out += c));
  const launcher = {
    proc,
    url: "",
    port: 0,
    token: "",
    post: (target, body = {}) => fetch(`http://${launcher.host}:${launcher.port}${target}`, {
      method: "POST", headers: { "X-Orvi-Token": launcher.token, "Content-Type": "application/json" }, body: JSON.stringify(body),
    }),
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
      await exited;
    },
  };
  try {
    const m = await waitFor(() => {
      if (proc.exitCode !== null) throw new Error(`the launcher ended with ${proc.exitCode} before printing its address`);
      return /http:\/\/(127\.\d{1,3}\.\d{1,3}\.\d{1,3}):(\d+)\/#token=([0-9a-f]{32,})/.exec(out);
    }, "the launcher's address", 60000);
    [launcher.url, launcher.host, launcher.port, launcher.token] = [m[0], m[1], Number(m[2]), m[3]];
    // The first-run guide would lie over the page: this launcher has been walked through it.
    const answer = await launcher.post("/invoke/accounts_finish_onboarding");
    if (answer.status !== 200) throw new Error(`accounts_finish_onboarding answered ${answer.status}`);
  } catch (e) {
    await launcher.stop();
    throw e;
  }
  return launcher;
}

// Debian's Chromium (never a downloaded browser), headless with software drawing.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.ORVI_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

const CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "toplevel", "blink.user_timing"];

// Traces `work(cdp)` on `page` into `tracePath`, from a user-timing mark before it until one after
// the page has drawn twice more (what the work changed is on screen). Gives the trace's events, the
// marks' times (`from`, `to`, microseconds like the trace), the wall time in ms, V8's script and
// main-thread task time over the span (microseconds) and what `work` returned (`result`).
export async function traceWork(browser, page, tracePath, work) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  await browser.startTracing(page, { path: tracePath, categories: CATEGORIES });
  await page.evaluate(() => performance.mark("bench-start"));
  const before = await metrics();
  const t0 = Date.now();
  const result = await work(cdp);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const wall = Date.now() - t0;
  const after = await metrics();
  await page.evaluate(() => performance.mark("bench-end"));
  await browser.stopTracing();
  await cdp.detach();
  const trace = JSON.parse(readFileSync(tracePath, "utf8"));
  const events = trace.traceEvents ?? trace;
  const marks = (name) => events.filter((e) => e.name === name && e.cat?.includes("blink.user_timing")).map((e) => e.ts);
  const seconds = (name) => (after[name] - before[name]) * 1e6;  // V8 counts seconds
  return {
    events, from: Math.min(...marks("bench-start")), to: Math.max(...marks("bench-end")), wall,
    script: seconds("ScriptDuration"), tasks: seconds("TaskDuration"), result,
  };
}

// The renderer main thread's tasks within [from, to]: how many, and the longest (microseconds).
export function mainThreadTasks(events, from, to) {
  const mains = new Set();
  for (const e of events) if (e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain") mains.add(`${e.pid}:${e.tid}`);
  let count = 0;
  let longest = 0;
  for (const e of events) {
    if (e.ts >= from && e.ts <= to && e.ph === "X" && e.name === "RunTask" && mains.has(`${e.pid}:${e.tid}`)) {
      count += 1;
      longest = Math.max(longest, e.dur ?? 0);
    }
  }
  return { count, longest };
}

// Async begin/end pairs of one name within [from, to], matched by process and id: each one's
// duration (microseconds) and the arguments of its begin.
export function spans(events, name, from, to) {
  const open = new Map();
  const out = [];
  for (const e of events) {
    if (e.name !== name) continue;
    const key = `${e.pid}:${e.id ?? e.id2?.local ?? e.id2?.global}`;
    if (e.ph === "b") open.set(key, e);
    else if (e.ph === "e" && open.has(key)) {
      const begin = open.get(key);
      open.delete(key);
      if (begin.ts >= from && e.ts <= to) out.push({ dur: e.ts - begin.ts, args: begin.args });
    }
  }
  return out;
}
