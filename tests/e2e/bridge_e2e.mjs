// Browser test of the interface against a real launcher: portable mode in a temporary folder,
// Debian's Chromium driven by playwright-core (never a downloaded browser).
//   node bridge_e2e.mjs <launcher executable> <artifact folder>
import { spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../ui/package.json"));
const { chromium } = require("playwright-core");

const [launcherExe, artifactDir] = process.argv.slice(2);
if (!launcherExe || !artifactDir) {
  console.error("usage: node bridge_e2e.mjs <launcher> <artifact folder>");
  process.exit(2);
}

function fail(message) {
  throw new Error(message);
}
function check(cond, message) {
  if (!cond) fail(message);
}

function request(port, { method = "POST", target, headers = {}, body = "{}" }) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port, method, path: target, headers: { "Content-Type": "application/json", ...headers } },
      (res) => {
        let data = "";
        res.on("data", (c) => (data += c));
        res.on("end", () => resolve({ status: res.statusCode, body: data }));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

async function waitFor(fn, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const work = mkdtempSync(path.join(os.tmpdir(), "orvi-e2e-"));
const exe = path.join(work, "orvi-launcher");
copyFileSync(launcherExe, exe);
writeFileSync(path.join(work, "Orvi.portable"), "");
const dataDir = path.join(work, "OrviData");
mkdirSync(artifactDir, { recursive: true });

const started = Date.now();
const launcher = spawn(exe, [], {
  cwd: work,
  env: { ...process.env, ORVI_BRIDGE_OPEN: "0", ORVI_BRIDGE_PORT: "", ASAN_OPTIONS: "detect_leaks=0" },
  stdio: ["ignore", "pipe", "pipe"],
});
let out = "";
let err = "";
launcher.stdout.on("data", (c) => (out += c));
launcher.stderr.on("data", (c) => (err += c));
const exited = new Promise((resolve) => launcher.on("exit", (code, signal) => resolve({ code, signal })));

let browser;
let userDataDir;
let failed = false;
try {
  const match = await waitFor(
    () => {
      const m = /http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{32,})/.exec(out);
      if (m) return m;
      if (launcher.exitCode !== null) fail(`launcher ended with ${launcher.exitCode}: ${err}`);
      return null;
    },
    "the printed address",
  );
  const [url, portText, token] = match;
  const port = Number(portText);

  // Refusals: a wrong token, and a foreign origin even with the right token.
  const wrong = token.slice(0, -1) + (token.endsWith("0") ? "1" : "0");
  check((await request(port, { target: "/invoke/app_info", headers: { "X-Orvi-Token": wrong } })).status === 401, "wrong token not refused");
  check((await request(port, { target: "/invoke/app_info" })).status === 401, "missing token not refused");
  check(
    (await request(port, { target: "/invoke/app_info", headers: { "X-Orvi-Token": token, Origin: "http://evil.example" } })).status === 403,
    "foreign origin not refused",
  );
  check((await request(port, { method: "GET", target: "/events?token=" + wrong, body: "" })).status === 401, "event stream with a wrong token not refused");
  const firstAnswer = await request(port, { target: "/invoke/app_info", headers: { "X-Orvi-Token": token } });
  check(firstAnswer.status === 200, `app_info answered ${firstAnswer.status}`);
  console.log(`first answered command after ${Date.now() - started} ms`);

  userDataDir = mkdtempSync(path.join(os.tmpdir(), "orvi-e2e-chromium-"));
  browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.ORVI_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
    locale: "zh-CN",
    viewport: { width: 1180, height: 760 },
  });
  const page = browser.pages()[0] ?? (await browser.newPage());
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") pageErrors.push(m.text());
  });

  const ready = page.waitForResponse((r) => r.url().endsWith("/invoke/app_ready"), { timeout: 30000 });
  await page.goto(url);
  check((await ready).status() === 200, "app_ready failed");
  await page.waitForSelector("#home-hero");
  check(!page.url().includes("token="), "the token stayed in the address bar");
  check((await page.evaluate(() => document.documentElement.lang)) === "zh-CN", "interface did not start in Chinese");

  // Switch the interface language in the settings dialog.
  await page.click("#open-settings");
  await page.waitForSelector("#setting-lang");
  const told = page.waitForResponse((r) => r.url().endsWith("/invoke/app_set_ui_language"));
  await page.selectOption("#setting-lang", "en");
  await waitFor(() => page.evaluate(() => document.documentElement.lang === "en"), "English interface");
  check((await told).status() === 200, "app_set_ui_language failed");
  check((await page.textContent("#settings-title")) === "Settings", "settings title not in English");

  // Change a setting and find it in settings.json.
  const saved = page.waitForResponse((r) => r.url().endsWith("/invoke/settings_set"));
  await page.selectOption("#setting-theme", "dark");
  const savedResponse = await saved;
  check(savedResponse.status() === 200, `settings_set answered ${savedResponse.status()}: ${await savedResponse.text()}`);
  const file = path.join(dataDir, "settings.json");
  await waitFor(() => existsSync(file), "settings.json");
  const onDisk = JSON.parse(readFileSync(file, "utf8"));
  check(onDisk.appearance?.theme === "dark", `settings.json holds theme ${onDisk.appearance?.theme}`);
  check((await page.evaluate(() => document.documentElement.dataset.theme)) === "dark", "dark theme not applied");

  await page.screenshot({ path: path.join(artifactDir, "bridge-e2e.png") });
  check(pageErrors.length === 0, `page errors: ${pageErrors.join(" | ")}`);
  console.log("browser test passed");
} catch (e) {
  failed = true;
  console.error(String(e?.stack ?? e));
  console.error("launcher stdout:\n" + out);
  console.error("launcher stderr:\n" + err);
} finally {
  if (browser) await browser.close().catch(() => undefined);
  launcher.kill("SIGTERM");
  const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 5000))]);
  if (end === null) {
    launcher.kill("SIGKILL");
    failed = true;
    console.error("launcher did not end on SIGTERM");
  }
  rmSync(work, { recursive: true, force: true });
  if (userDataDir) rmSync(userDataDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
