// What every browser test script shares: its arguments, a portable launcher in a temporary folder
// (its bridge address and token read from its output), the loopback fakes process, Debian's
// Chromium through playwright-core (never a downloaded browser), the page's console errors, the
// language switch, screenshots with the check that an English view shows no Chinese, zip files
// and worlds to plant, and the report and teardown of a run (with Chromium's own log and the
// page's console kept in the artifact folder when the run fails).
//   const t = await browserTest({ name, usage, fakes, prefix });
//   await t.run(async () => { ...steps... });   // exits the process: 0 passed, 1 failed
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { deflateRawSync, gzipSync } from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../ui/package.json"));
export const { chromium } = require("playwright-core");

// The machine's count of processes its kernel killed for want of memory, and the memory still
// available (kB): a page's process killed that way crashes with no word of its own.
function memoryState() {
  const oomKills = /^oom_kill (\d+)$/m.exec(readText("/proc/vmstat"))?.[1] ?? "?";
  const available = /^MemAvailable:\s+(\d+) kB$/m.exec(readText("/proc/meminfo"))?.[1] ?? "?";
  return `out-of-memory kills so far ${oomKills}, memory available ${available} kB`;
}

// A file's text; empty when it cannot be read.
function readText(file) {
  try {
    return readFileSync(file, "utf8");
  } catch {
    return "";
  }
}

export function fail(message) {
  throw new Error(message);
}
export function check(cond, message) {
  if (!cond) fail(message);
}

// The limit of every wait of these scripts for what they wait for to show: there for a hang only
// (a loaded machine with two cores takes minutes over what an idle one does in seconds). A wait
// for what may not come at all says its own.
export const HANG = 240000;

// Each thread's run-queue wait so far (ns) of the processes `pids`, by thread id, from schedstat.
function threadWaits(pids) {
  const out = new Map();
  for (const pid of pids) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        out.set(tid, Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[1]));
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return out;
}

// The launcher `launcher` ended with SIGTERM: `ended` (its exit, or null when it did not end within
// `withinMs`, a limit for a hang only) and `tookMs`, the time from the signal less the most any
// thread of the launcher or of this script waited for a processor meanwhile (looked at every 5 ms):
// a loaded machine is no slow quit.
export async function quitTimed(launcher, withinMs = 60000) {
  const pids = [launcher.proc.pid, process.pid];
  const first = threadWaits(pids);
  const last = new Map(first);
  const look = () => {
    for (const [tid, waited] of threadWaits(pids)) {
      if (!first.has(tid)) first.set(tid, 0);
      last.set(tid, waited);
    }
  };
  const looking = setInterval(look, 5);
  const asked = Date.now();
  launcher.proc.kill("SIGTERM");
  const ended = await Promise.race([launcher.exited, new Promise((r) => setTimeout(() => r(null), withinMs))]);
  const wallMs = Date.now() - asked;
  clearInterval(looking);
  let most = 0;
  for (const [tid, waited] of last) most = Math.max(most, waited - Math.min(waited, first.get(tid) ?? 0));
  return { ended, tookMs: Math.max(0, wallMs - Math.round(most / 1e6)), wallMs };
}

export async function waitFor(fn, what, timeoutMs = HANG) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The fakes print the launcher's seam settings on their first line and serve until their input
// closes; `env` is added to their environment.
export async function startFakes(fakesExe, env = {}) {
  const proc = spawn(fakesExe, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...env } });
  const first = await new Promise((resolve, reject) => {
    let text = "";
    proc.stdout.on("data", (c) => {
      text += c;
      const nl = text.indexOf("\n");
      if (nl >= 0) resolve(text.slice(0, nl));
    });
    proc.on("exit", (code) => reject(new Error(`the fakes ended with ${code}`)));
  });
  return { proc, info: JSON.parse(first) };
}

// The printed address: a loopback host of the run's own (127.0.0.1 with a fixed port), its port
// and the token.
export const ADDRESS = /http:\/\/(127\.\d{1,3}\.\d{1,3}\.\d{1,3}):(\d+)\/#token=([0-9a-f]{32,})/;

// The launcher copied into `dir` beside its portable marker, its data in `dir`/OrviData; started
// later by `start`, without a display so that it serves the browser bridge even on a desktop.
function portableLauncher(launcherExe, dir) {
  mkdirSync(dir, { recursive: true });
  const exe = path.join(dir, "orvi-launcher");
  copyFileSync(launcherExe, exe);
  writeFileSync(path.join(dir, "Orvi.portable"), "");
  const launcher = {
    exe,
    dataDir: path.join(dir, "OrviData"),
    proc: null,
    exited: null,
    // Everything each run printed, in order; `outFrom` is where the latest run's output begins.
    out: "",
    outFrom: 0,
    err: "",
    host: "",
    port: 0,
    origin: "",
    token: "",
    url: "",
    // `env` may fix the port (ORVI_BRIDGE_PORT); `args` go to the command line (a shortcut's
    // `--play <id>`).
    start(env = {}, args = []) {
      const proc = spawn(exe, args, {
        cwd: dir,
        env: launcher.env(env),
        stdio: ["ignore", "pipe", "pipe"],
      });
      launcher.outFrom = launcher.out.length;
      proc.stdout.on("data", (c) => (launcher.out += c));
      proc.stderr.on("data", (c) => (launcher.err += c));
      launcher.proc = proc;
      launcher.exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
      return launcher;
    },
    env: (env = {}) => ({ ...process.env, ORVI_BRIDGE_PORT: "", ...env, ORVI_BRIDGE_OPEN: "0", DISPLAY: "", WAYLAND_DISPLAY: "", ASAN_OPTIONS: "detect_leaks=0" }),
    // The address with its token as the latest run prints it (each run has an address of its
    // own); a launcher that ended fails the wait.
    async address() {
      const m = await waitFor(() => {
        if (launcher.proc.exitCode !== null) fail(`launcher ended with ${launcher.proc.exitCode}: ${launcher.err}`);
        return ADDRESS.exec(launcher.out.slice(launcher.outFrom));
      }, "the printed address");
      launcher.url = m[0];
      launcher.host = m[1];
      launcher.port = Number(m[2]);
      launcher.origin = `http://${m[1]}:${m[2]}`;
      launcher.token = m[3];
      return { url: launcher.url, host: launcher.host, port: launcher.port, origin: launcher.origin, token: launcher.token };
    },
    // A POST to the bridge with the token.
    post(target, body = {}) {
      return fetch(`${launcher.origin}${target}`, {
        method: "POST",
        headers: { "X-Orvi-Token": launcher.token, "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
    },
    // A named command; anything but 200 fails.
    async invoke(name, args = {}) {
      const r = await launcher.post(`/invoke/${name}`, args);
      const text = await r.text();
      check(r.status === 200, `${name} answered ${r.status}: ${text}`);
      return JSON.parse(text);
    },
    running: () => launcher.proc !== null && launcher.proc.exitCode === null && launcher.proc.signalCode === null,
  };
  return launcher;
}

const CHROMIUM_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// The last lines of Chromium's log and of the page's console a failed run prints (all of them go
// to the artifact folder).
const LOG_TAIL = 120;

// What a stranger's code (planted at the launcher's address by another program) would leave in a
// tab: its mark, a service worker, or its page; `untouched` when it left none of them.
export function planted(page) {
  return page.evaluate(async () => ({
    ran: window.__stranger ?? 0,
    workers: (await navigator.serviceWorker.getRegistrations()).length,
    controlled: navigator.serviceWorker.controller !== null,
    strangerPage: document.querySelector("#stranger-page") !== null,
  }));
}
export const untouched = (p) => p.ran === 0 && p.workers === 0 && !p.controlled && !p.strangerPage;

// What the interface marks as the player's own names (an instance, a world or a file named in
// Chinese): shown as they are in every language.
export const OWN_NAMES = ".own-name";

// The visible Han characters of the page, with a little of the text around each: only inside
// `within` (everywhere when absent), leaving out what lies in `skip`, the player's own names
// (OWN_NAMES) and the `names` the player typed.
export function visibleHan(page, { names = [], within = null, skip = null } = {}) {
  return page.evaluate(({ names, within, skip }) => {
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || (within && !el.closest(within)) || (skip && el.closest(skip))) continue;
      if (!el.checkVisibility?.() && el.offsetParent === null) continue;
      let text = n.textContent ?? "";
      for (const name of names) text = text.split(name).join("");
      if (/\p{Script=Han}/u.test(text)) found.push(text.trim().slice(0, 60));
    }
    return found;
  }, { names, within, skip: skip ? `${skip}, ${OWN_NAMES}` : OWN_NAMES });
}

// The visible texts that are a catalogue key or an error code instead of words ("jobText.step.x",
// "error.backend.game_dir.busy", "tasks.quickFix.enableDohAndRetry", "game_dir.busy"): a text
// the interface did not word. Host and file names ("api.modrinth.com", "options.txt") are words.
export function rawKeys(page, { within = null, skip = null } = {}) {
  return page.evaluate(({ within, skip }) => {
    const found = [];
    const key = /^[a-z][A-Za-z0-9]*(?:\.[A-Za-z_][A-Za-z0-9_]*)+$/;
    const words = /\.(?:com|net|org|io|cn|json|jar|zip|txt|png|jpg|mrpack|toml|cfg|dat|log|properties)$/;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || (within && !el.closest(within)) || (skip && el.closest(skip))) continue;
      if (!el.checkVisibility?.() && el.offsetParent === null) continue;
      const text = (n.textContent ?? "").trim();
      const unworded = /(?:^|[^A-Za-z])(?:jobText|error\.backend)\./.test(text) ||
        (key.test(text) && !words.test(text) && (/[A-Z_]/.test(text) || text.split(".").length > 2));
      if (unworded) found.push(text.slice(0, 60));
    }
    return found;
  }, { within, skip });
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A zip file of `entries` (name -> text or bytes), each stored, or deflated with `deflate`.
export function zip(entries, { deflate = false } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of Object.entries(entries)) {
    const data = Buffer.isBuffer(content) ? content : Buffer.from(content);
    const stored = deflate ? deflateRawSync(data) : data;
    const n = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(deflate ? 8 : 0, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(stored.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(n.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(deflate ? 8 : 0, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(stored.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(n.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, n, stored);
    centrals.push(central, n);
    offset += 30 + n.length + stored.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(entries).length, 8);
  end.writeUInt16LE(Object.keys(entries).length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

// A world's gzipped level.dat with its name and, when `lastPlayed` (milliseconds) is given, its
// last play.
export function levelDat(name, lastPlayed = null) {
  const str = (s) => {
    const b = Buffer.from(s, "utf8");
    const len = Buffer.alloc(2);
    len.writeUInt16BE(b.length);
    return Buffer.concat([len, b]);
  };
  const tag = (type, n, payload) => Buffer.concat([Buffer.from([type]), str(n), payload]);
  const fields = [tag(8, "LevelName", str(name))];
  if (lastPlayed !== null) {
    const last = Buffer.alloc(8);
    last.writeBigInt64BE(BigInt(lastPlayed));
    fields.push(tag(4, "LastPlayed", last));
  }
  const data = tag(10, "Data", Buffer.concat([...fields, Buffer.from([0])]));
  return gzipSync(tag(10, "", Buffer.concat([data, Buffer.from([0])])));
}

// One stacking order: the "Add account" dialog lies over the download history (`shot` is taken
// with both open); Escape closes the top layer first, then the drawer.
export async function dialogOverDrawer(page, shot) {
  await page.click("#open-tasks");
  await page.click("#open-history");
  await page.waitForSelector("#download-history");
  await page.click("#open-accounts");
  await page.click("#add-account-open");
  await page.waitForSelector("#add-account");
  const onTop = await page.evaluate(() => {
    const r = document.querySelector("#add-account").getBoundingClientRect();
    const hit = document.elementFromPoint(r.right - 8, r.top + 20);
    return !!hit && !!hit.closest("#add-account");
  });
  check(onTop, "the download history is drawn over the add-account dialog");
  await shot();
  await page.keyboard.press("Escape");
  await page.waitForSelector("#add-account", { state: "detached" });
  check(await page.isVisible("#download-history"), "Escape closed the drawer under the dialog too");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#download-history", { state: "detached" });
}

// Signs in through the fakes' sign-in chain from the account menu (the stand-in browser answers),
// until the menu names `player`.
export async function signIn(page, player) {
  await page.click("#open-accounts");
  await page.click("#add-account-open");
  await page.waitForSelector("#signin-microsoft:not([disabled])");
  await page.click("#signin-microsoft");
  await page.waitForSelector("#add-account", { state: "detached", timeout: HANG });
  await waitFor(async () => (await page.textContent("#open-accounts .account-name")) === player, "the signed-in account");
  await page.keyboard.press("Escape");
}

// Closes every notification (they would cover the views, in the language they were written in).
export async function closeToasts(page) {
  await page.evaluate(() => document.querySelectorAll(".toast-close").forEach((b) => b.click()));
  await page.waitForSelector(".toast", { state: "detached" });
}

// Switches the interface's language in the settings dialog and closes it again. `overDialog`
// presses the buttons through the page, for a dialog whose overlay covers the title bar.
export async function setLanguage(page, lang, { overDialog = false } = {}) {
  const press = (selector) => (overDialog ? page.evaluate((s) => document.querySelector(s).click(), selector) : page.click(selector));
  await press("#open-settings");
  await press("#settings-section-appearance");
  await page.selectOption("#setting-lang", lang);
  await waitFor(() => page.evaluate((l) => document.documentElement.lang === l, lang), `the ${lang} interface`);
  await press("#close-settings");
  await page.waitForSelector("#settings-title", { state: "detached" });
  await page.waitForSelector("#setting-lang", { state: "detached" });
}

// A screenshot function: `shoot(name, lang)` saves <prefix><name>-<lang>.png in the artifact
// folder; in English, Han characters found as `visibleHan` finds them with `han` fail the run, and
// in either language a raw key or code (`rawKeys`, in the same part of the page) does.
// `clearToasts` closes the notifications first.
export function shooter(page, artifactDir, { prefix = "", han = {}, clearToasts = false } = {}) {
  return async (name, lang) => {
    if (clearToasts) await closeToasts(page);
    await page.screenshot({ path: path.join(artifactDir, `${prefix}${name}-${lang}.png`) });
    if (lang === "en") {
      const found = await visibleHan(page, han);
      check(found.length === 0, `Chinese in the English ${name} view: ${found.join(" | ")}`);
    }
    const raw = await rawKeys(page, { within: han.within ?? null, skip: han.skip ?? null });
    check(raw.length === 0, `untranslated keys or codes in the ${lang} ${name} view: ${raw.join(" | ")}`);
  };
}

// One browser test run. `fakes`: "required", "optional" or "none" (the third argument), started
// with `fakesEnv` added to their environment.
// `prefix` names the temporary folders; `appDir` puts the launcher in a folder of its own under
// the run's folder. The returned run holds the launcher (not started yet), the fakes (started) and
// `openPage`; `run(steps)` reports a failure and tears everything down.
export async function browserTest({ script, fakes = "required", fakesEnv = {}, prefix, appDir = "", failureShot }) {
  const [launcherExe, artifactDir, fakesExe] = process.argv.slice(2);
  if (!launcherExe || !artifactDir || (fakes === "required" && !fakesExe)) {
    console.error(`usage: node ${script} <launcher> <artifact folder>${fakes === "none" ? "" : fakes === "optional" ? " [<fakes>]" : " <fakes>"}`);
    process.exit(2);
  }
  mkdirSync(artifactDir, { recursive: true });
  const work = mkdtempSync(path.join(os.tmpdir(), prefix));
  const t = {
    work,
    artifactDir,
    launcher: portableLauncher(launcherExe, path.join(work, appDir)),
    fakes: null,
    fakeInfo: {},
    context: null,
    page: null,
    pageErrors: [],
    // Chromium's own log file (in its profile folder), the page's console in full, and when the
    // page's process crashed: kept for the report of a failed run.
    browserLog: [],
    consoleLog: [],
    crashedAt: null,
    // Requests still open, for the report of a failed run.
    pending: new Map(),
    userDataDir: null,
    // Chromium with one page whose errors are collected (console errors included).
    async openPage({ locale = "zh-CN", viewport = { width: 1180, height: 760 } } = {}) {
      t.userDataDir = mkdtempSync(path.join(os.tmpdir(), `${prefix}chromium-`));
      t.browserLog.push(`${new Date().toISOString()} Chromium started: ${memoryState()}`);
      t.context = await chromium.launchPersistentContext(t.userDataDir, {
        executablePath: process.env.ORVI_CHROMIUM ?? "/usr/bin/chromium",
        headless: true,
        // Chromium logs to a file of its own (a crashed page's cause is there).
        args: [...CHROMIUM_ARGS, "--enable-logging", `--log-file=${path.join(t.userDataDir, "chromium.log")}`, "--v=0"],
        locale,
        viewport,
      });
      const page = t.context.pages()[0] ?? (await t.context.newPage());
      page.setDefaultTimeout(HANG);
      page.on("request", (r) => t.pending.set(r, Date.now()));
      page.on("requestfinished", (r) => t.pending.delete(r));
      page.on("requestfailed", (r) => t.pending.delete(r));
      page.on("pageerror", (e) => t.pageErrors.push(String(e)));
      page.on("console", (m) => {
        t.consoleLog.push(`${new Date().toISOString()} ${m.type()} ${m.text()}`);
        if (m.type() === "error") t.pageErrors.push(m.text());
      });
      page.on("crash", () => {
        t.crashedAt = new Date().toISOString();
        t.browserLog.push(`${t.crashedAt} the page's process crashed at ${page.url().replace(/token=[0-9a-f]+/, "token=…")}: ${memoryState()}`);
      });
      t.page = page;
      return page;
    },
    async run(steps) {
      let failed = false;
      try {
        await steps();
      } catch (e) {
        failed = true;
        console.error(String(e?.stack ?? e));
        if (t.page) {
          console.error("page at " + t.page.url());
          console.error("page errors: " + t.pageErrors.join(" | "));
          const now = Date.now();
          for (const [r, at] of t.pending) console.error(`open request (${now - at} ms): ${r.method()} ${r.url().replace(/token=[0-9a-f]+/, "token=…")}`);
          await t.page.screenshot({ path: path.join(artifactDir, failureShot) }).catch(() => undefined);
        }
        if (t.crashedAt) console.error(`the page's process crashed at ${t.crashedAt}`);
        console.error(`at the end: ${memoryState()}`);
        if (t.userDataDir) {
          const own = readText(path.join(t.userDataDir, "chromium.log"));
          t.browserLog.unshift(...own.split("\n").filter((l) => l.length > 0));
        }
        const kept = path.join(artifactDir, failureShot.replace(/\.png$/, "") + "-browser.log");
        writeFileSync(kept, `Chromium:\n${t.browserLog.join("\n")}\n\nconsole:\n${t.consoleLog.join("\n")}\n`);
        console.error(`Chromium's log and the page's console in full: ${kept}`);
        console.error("Chromium (last lines):\n" + t.browserLog.slice(-LOG_TAIL).join("\n"));
        console.error("console (last lines):\n" + t.consoleLog.slice(-LOG_TAIL).join("\n"));
        console.error("launcher stdout:\n" + t.launcher.out);
        console.error("launcher stderr:\n" + t.launcher.err);
        // Said again last, where a report that keeps only the end of the output still shows it.
        console.error(`failed: ${String(e?.message ?? e)}`);
      } finally {
        if (t.context) await t.context.close().catch(() => undefined);
        const { proc, exited } = t.launcher;
        if (proc) {
          // The limit is there for a hang only: the quits' own bounds are timed where they are checked.
          const end = t.launcher.running() ? (await quitTimed(t.launcher)).ended : await exited;
          if (end === null) {
            proc.kill("SIGKILL");
            failed = true;
            console.error("launcher did not end within 60 s of SIGTERM");
          }
        }
        rmSync(work, { recursive: true, force: true });
        if (t.userDataDir) rmSync(t.userDataDir, { recursive: true, force: true });
        if (t.fakes) t.fakes.stdin.end();
      }
      process.exit(failed ? 1 : 0);
    },
  };
  if (fakesExe && fakes !== "none") {
    const { proc, info } = await startFakes(fakesExe, fakesEnv);
    t.fakes = proc;
    t.fakeInfo = info;
  }
  return t;
}
