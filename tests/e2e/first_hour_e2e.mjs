// The first hour of a player, offline, in the browser against a real launcher (portable mode in a
// temporary folder, no network but loopback, Debian's Chromium through playwright-core):
//   node first_hour_e2e.mjs <launcher executable> <artifact folder>
// Each state is shot in both languages (first-hour-<state>-<language>.png), and in English no
// Chinese shows outside the instance's name:
// - errors: a refused setting shows the launcher's reason in the player's language;
// - offline creation: the version list's failure inside the dialog with a Retry, and why
//   "Create and install" is disabled;
// - a failed job: "Repair game files" failed, with its reason, diagnosis, quick fixes and a Retry
//   in the task center, and an install of Java 21 started in the settings dialog failing inside
//   that dialog;
// - layers: the "Add account" dialog over the download history, Escape closing the top one.
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../ui/package.json"));
const { chromium } = require("playwright-core");

const [launcherExe, artifactDir] = process.argv.slice(2);
if (!launcherExe || !artifactDir) {
  console.error("usage: node first_hour_e2e.mjs <launcher> <artifact folder>");
  process.exit(2);
}

function check(cond, message) {
  if (!cond) throw new Error(message);
}

async function waitFor(fn, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const INSTANCE = "First Hour";
const work = mkdtempSync(path.join(os.tmpdir(), "orvi-e2e-first-hour-"));
const exe = path.join(work, "orvi-launcher");
copyFileSync(launcherExe, exe);
writeFileSync(path.join(work, "Orvi.portable"), "");
const dataDir = path.join(work, "OrviData");
const gameDir = path.join(dataDir, "minecraft");
const instanceDir = path.join(gameDir, "instances", INSTANCE);
mkdirSync(artifactDir, { recursive: true });

// An instance of a version this offline machine has never downloaded.
mkdirSync(path.join(instanceDir, "Orvi"), { recursive: true });
writeFileSync(path.join(instanceDir, "Orvi", "instance.json"), JSON.stringify({ format: 2, name: INSTANCE, gameVersion: "1.20.1", createdAt: 1 }));

const launcher = spawn(exe, [], {
  cwd: work,
  env: { ...process.env, ORVI_BRIDGE_OPEN: "0", ORVI_BRIDGE_PORT: "", DISPLAY: "", WAYLAND_DISPLAY: "", ASAN_OPTIONS: "detect_leaks=0" },
  stdio: ["ignore", "pipe", "pipe"],
});
let out = "";
let err = "";
launcher.stdout.on("data", (c) => (out += c));
launcher.stderr.on("data", (c) => (err += c));
const exited = new Promise((resolve) => launcher.on("exit", (code, signal) => resolve({ code, signal })));

async function setLanguage(page, lang) {
  await page.click("#open-settings");
  await page.selectOption("#setting-lang", lang);
  await waitFor(() => page.evaluate((l) => document.documentElement.lang === l, lang), `the ${lang} interface`);
  await page.click("#close-settings");
  await page.waitForSelector("#settings-title", { state: "detached" });
}

// Visible Han characters outside `names` (project names, the player's query).
function visibleHan(page, names) {
  return page.evaluate((names) => {
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest("[aria-hidden='true']")) continue;
      if (!el.checkVisibility?.() && el.offsetParent === null) continue;
      let text = n.textContent ?? "";
      for (const name of names) text = text.split(name).join("");
      if (/\p{Script=Han}/u.test(text)) found.push(text.trim().slice(0, 60));
    }
    return found;
  }, names);
}

async function shoot(page, name, lang) {
  await page.screenshot({ path: path.join(artifactDir, `first-hour-${name}-${lang}.png`) });
  if (lang === "en") {
    const han = await visibleHan(page, [INSTANCE]);
    check(han.length === 0, `Chinese in the English ${name} view: ${han.join(" | ")}`);
  }
}


let browser;
let userDataDir;
let failed = false;
let page = null;
const pageErrors = [];
try {
  const [url] = await waitFor(() => {
    const m = /http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{32,})/.exec(out);
    if (!m && launcher.exitCode !== null) throw new Error(`launcher ended with ${launcher.exitCode}: ${err}`);
    return m;
  }, "the printed address");
  // The first-run guide has its own browser test; here the launcher has been walked through it.
  {
    const [, port, token] = /:(\d+)\/#token=([0-9a-f]+)/.exec(url);
    const done = await fetch(`http://127.0.0.1:${port}/invoke/accounts_finish_onboarding`,
      { method: "POST", headers: { "X-Orvi-Token": token, "Content-Type": "application/json" }, body: "{}" });
    check(done.ok, `accounts_finish_onboarding answered ${done.status}`);
  }
  userDataDir = mkdtempSync(path.join(os.tmpdir(), "orvi-e2e-chromium-"));
  browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.ORVI_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    locale: "zh-CN",
    viewport: { width: 1180, height: 760 },
  });
  page = browser.pages()[0] ?? (await browser.newPage());
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") pageErrors.push(m.text());
  });
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  const instancePage = "#/instances/" + encodeURIComponent(INSTANCE);
  const closeToasts = async () => {
    await page.evaluate(() => document.querySelectorAll(".toast-close").forEach((b) => b.click()));
    await page.waitForSelector(".toast", { state: "detached" });
  };

  for (const lang of ["zh-CN", "en"]) {
    await setLanguage(page, lang);
    await closeToasts();

    // --- A refused setting says why, in the player's language.
    await page.click("#open-settings");
    await page.click("#settings-section-download");
    await page.fill("#setting-curseforge-key", "two words");
    await page.click("#setting-curseforge-key-save");
    await page.waitForSelector(".toast", { timeout: 15000 });
    const said = (await page.textContent(".toast")) ?? "";
    const want = lang === "en" ? "This is not a CurseForge API key" : "CurseForge 密钥无效";
    check(said.includes(want), `the refusal in ${lang}: ${said}`);
    await shoot(page, "error-text", lang);
    await page.click("#close-settings");
    await page.waitForSelector("#settings-title", { state: "detached" });
    await closeToasts();

    // --- Offline creation: the reason and a Retry inside the dialog; why it cannot be created.
    await page.evaluate(() => (window.location.hash = "#/instances"));
    await page.click("#new-instance");
    await page.waitForSelector("#create-instance #create-versions-error", { timeout: 30000 });
    await page.waitForSelector("#create-versions-retry");
    await page.waitForSelector("#create-blocked");
    check(await page.isDisabled("#create-confirm"), "create is possible without a version");
    await shoot(page, "offline-create", lang);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#create-instance", { state: "detached" });
    await closeToasts().catch(() => undefined);

    // --- A failed repair: its reason and a Retry in the task center.
    await page.evaluate((h) => (window.location.hash = h), instancePage);
    await page.click("#instance-repair");
    await page.waitForSelector("#task-center");
    const row = "#task-center .job-row[data-key^='repair:'][data-state='failed']";
    await page.waitForSelector(row, { timeout: 90000 });
    await page.waitForSelector(`${row} .job-error`);
    await page.waitForSelector(`${row} .job-restart`);
    // Every host is unreachable: the job carries the diagnosis and its quick fixes, and the
    // English reason names the cause in English.
    await page.waitForSelector(`${row} .job-diagnosis strong`);
    await page.waitForSelector(`${row} .job-diagnosis .inline-form button`);
    const reason = (await page.textContent(`${row} .job-error > span`)) ?? "";
    const cause = (await page.textContent(`${row} .job-diagnosis strong`)) ?? "";
    if (lang === "en") {
      check(!/[\u4e00-\u9fff]/.test(reason), `the English repair failure has Chinese: ${reason}`);
      check(cause.length > 0 && reason.includes(cause), `the English repair failure names no cause: ${reason}`);
      // Every source failed to connect (no proxy in force): the cause says so and DoH is offered.
      check(cause.startsWith("Could not connect"), `the repair's cause is not the failed connection: ${cause}`);
      check(
        (await page.locator(`${row} .job-diagnosis .inline-form button:has-text('Turn on DoH')`).count()) > 0,
        "the repair's diagnosis offers no DoH",
      );
    }
    await shoot(page, "failed-repair", lang);
    await page.click("#open-tasks");
    await page.waitForSelector("#task-center", { state: "detached" });
    await closeToasts().catch(() => undefined);

    // --- A job started inside the settings dialog fails where the player is: in the dialog.
    await page.click("#open-settings");
    await page.click("#settings-section-java");
    await page.waitForSelector("#java-list");
    await page.click("#java-list .inline-form button:has-text('21')");
    await page.waitForSelector("#java-install-job .job-row[data-state='failed'] .job-error", { timeout: 90000 });
    await page.locator("#java-install-job").scrollIntoViewIfNeeded();
    await shoot(page, "java-install-failed", lang);
    await page.click("#close-settings");
    await page.waitForSelector("#settings-title", { state: "detached" });
    await closeToasts().catch(() => undefined);

    // --- Layers: the dialog over the drawer; Escape closes the dialog first, then the drawer.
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
    await shoot(page, "layers", lang);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#add-account", { state: "detached" });
    check(await page.isVisible("#download-history"), "Escape closed the drawer under the dialog too");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#download-history", { state: "detached" });
  }

  // The refused setting and the failed repair are reported on purpose.
  const unexpected = pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource|net::ERR|^保存设置 CommandError|^修复游戏文件|CommandError/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
  console.log("first-hour browser test passed");
} catch (e) {
  failed = true;
  console.error(String(e?.stack ?? e));
  if (page) {
    console.error("page at " + page.url());
    console.error("page errors: " + pageErrors.join(" | "));
    await page.screenshot({ path: path.join(artifactDir, "first-hour-failure.png") }).catch(() => undefined);
  }
  console.error("launcher stdout:\n" + out);
  console.error("launcher stderr:\n" + err);
} finally {
  if (browser) await browser.close().catch(() => undefined);
  if (launcher.exitCode === null && launcher.signalCode === null) launcher.kill("SIGTERM");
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
