// Browser test of the interface against a real launcher: portable mode in a temporary folder,
// Debian's Chromium driven by playwright-core (never a downloaded browser).
//   node bridge_e2e.mjs <launcher executable> <artifact folder> [<fakes executable>]
// With the fakes (a test build with the network seams), an instance of the stand-in game's version
// is created from the version catalogue, its install followed in the task center and its page
// opened; the player signs in through the fake sign-in chain, launches the stand-in game from the
// instance page, sees its lines and state, stops it and opens its launch record. Then, with the
// game started again, every view is shot in both languages (<view>-<language>.png).
import { readFileSync, readdirSync, rmSync, writeFileSync, mkdirSync, existsSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { inflateRawSync } from "node:zlib";
import { HANG, browserTest, check, closeToasts, dialogOverDrawer, fail, levelDat, setLanguage, shooter, signIn, waitFor, quitTimed } from "./harness.mjs";

function request({ host, port }, { method = "POST", target, headers = {}, body = "{}" }) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host, port, method, path: target, headers: { "Content-Type": "application/json", ...headers } },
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

// Sign in through the fake chain (the stand-in browser answers), then launch the stand-in game of
// the open instance page: its lines arrive in the log tab, its state reaches "in world", the stop
// ends it, and its launch record opens with its output.
async function launchFlow(page, info, dataDir, artifactDir) {
  await signIn(page, info.player);
  await page.waitForSelector("#open-accounts .skin-face:not(.placeholder)", { timeout: HANG });

  // The stand-in waits until it is stopped (its working folder is the instance's folder).
  writeFileSync(path.join(dataDir, "minecraft", "instances", "E2E Pack", "fake-game-mode.txt"), "wait");
  await page.click("#tab-log");
  await page.click("#instance-page [data-action='play']");
  await page.waitForSelector("#game-state[data-state='inWorld']", { timeout: HANG });
  await waitFor(async () => ((await page.textContent("#game-log").catch(() => "")) ?? "").includes("waiting"), "the game's lines in the log tab");
  const shown = await page.textContent("#game-log");
  check(shown.includes("Setting user: " + info.player), "the log tab lacks the game's first line");
  check(!shown.includes("ORVI-SECRET"), "the access token shows in the log tab");
  await page.click("#instance-page [data-action='stop']");
  await page.click("#stop-confirm");
  await page.waitForSelector("#game-state[data-state='exited']", { timeout: HANG });
  await page.waitForSelector("#instance-page [data-action='play']");

  const record = "#launch-records li.record";
  await page.waitForSelector(record, { timeout: HANG });
  await page.click(`${record} .record-head`);
  await page.waitForSelector("#record-detail");
  await waitFor(async () => ((await page.textContent("#record-detail")) ?? "").includes("Setting user: " + info.player), "the record's output");
  check((await page.$(`${record} .outcome.outcome-stopped`)) !== null, "the record is not marked as stopped");

  // A start that failed, as an earlier run recorded it (its error in Chinese beside its code): the
  // English pass below finds its error worded by the code.
  const launches = path.join(dataDir, "minecraft", "instances", "E2E Pack", "Orvi", "launches");
  const stopped = readdirSync(launches).find((f) => f.endsWith(".json"));
  const failed = {
    ...JSON.parse(readFileSync(path.join(launches, stopped), "utf8")),
    id: "1000000000000-abcdef", startedAt: 1000000000000, endedAt: 1000000001000, outcome: "failed", exitCode: null,
    reachedWorld: false, error: "启动失败：找不到可用的 Java", errorCode: "launch.failed", logLines: 0, omittedLines: 0,
  };
  writeFileSync(path.join(launches, failed.id + ".json"), JSON.stringify(failed));

  // Started again, so the views show a running game beside its past record.
  writeFileSync(path.join(dataDir, "minecraft", "instances", "E2E Pack", "fake-game-mode.txt"), "wait");
  await page.click("#instance-page [data-action='play']");
  await page.waitForSelector("#game-state[data-state='inWorld']", { timeout: HANG });
  for (const lang of ["zh-CN", "en"]) await screenshotViews(page, lang, artifactDir, ["E2E Pack", info.player]);
  await page.evaluate((h) => (window.location.hash = h), INSTANCE_PAGE + "?tab=log");
  await page.click("#launch-records li.record:has(.outcome-failed) .record-head");
  const failedText = await (await page.waitForSelector("#record-detail .error-text")).textContent();
  check(failedText === "The game could not be started.", `the failed start's error in the English interface: ${failedText}`);
  await page.evaluate((h) => (window.location.hash = h), INSTANCE_PAGE);
  await page.click("#instance-page [data-action='stop']");
  await page.click("#stop-confirm");
  await page.waitForSelector("#game-state[data-state='exited']", { timeout: HANG });
}

const INSTANCE_PAGE = "#/instances/" + encodeURIComponent("E2E Pack");

// A single-player world the launcher can read: a gzipped level.dat with its name and last play.
function writeWorld(dataDir, folder, name) {
  const dir = path.join(dataDir, "minecraft", "instances", "E2E Pack", "saves", folder);
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "level.dat"), levelDat(name, Date.now()));
}

// The entries of a zip file by name (stored or deflated), read through its central directory.
function zipEntries(file) {
  const b = readFileSync(file);
  const end = b.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  check(end >= 0, `${file} is not a zip file`);
  const entries = new Map();
  let at = b.readUInt32LE(end + 16);
  for (let i = 0; i < b.readUInt16LE(end + 10); i++) {
    const method = b.readUInt16LE(at + 10);
    const size = b.readUInt32LE(at + 20);
    const nameLength = b.readUInt16LE(at + 28);
    const skip = nameLength + b.readUInt16LE(at + 30) + b.readUInt16LE(at + 32);
    const name = b.toString("utf8", at + 46, at + 46 + nameLength);
    const local = b.readUInt32LE(at + 42);
    const start = local + 30 + b.readUInt16LE(local + 26) + b.readUInt16LE(local + 28);
    const raw = b.subarray(start, start + size);
    entries.set(name, method === 8 ? inflateRawSync(raw) : raw);
    at += 46 + skip;
  }
  return entries;
}

// An instance dialog, opened by its button on the instance page and closed by Escape.
function instanceDialog(button, dialog, ready, where = INSTANCE_PAGE) {
  return {
    open: async (p) => {
      await visit(p, where, button);
      await p.click(button);
      await p.waitForSelector(ready);
    },
    close: (p) => closedBy(p, "Escape", dialog),
  };
}

async function visit(page, hash, ...ready) {
  await page.evaluate((h) => (window.location.hash = h), hash);
  for (const selector of ready) await page.waitForSelector(selector);
}

async function closedBy(page, key, gone) {
  await page.keyboard.press(key);
  await page.waitForSelector(gone, { state: "detached" });
}

// A section of the settings dialog, complete once `ready` is drawn (after `start`, if given).
function settingsView(section, ready, start) {
  return {
    open: async (page) => {
      await page.click("#open-settings");
      await page.click(`#settings-section-${section}`);
      if (start) await start(page);
      await page.waitForSelector(ready, { timeout: HANG });
      await page.locator(ready).first().scrollIntoViewIfNeeded();
    },
    close: async (page) => {
      await page.click("#close-settings");
      await page.waitForSelector("#settings-title", { state: "detached" });
    },
  };
}

// Every view of the interface with the data of the run (the instance "E2E Pack", its running game
// and stopped record, the finished install, the signed-in account): how to open it, what shows it
// is complete, and how to leave it where a dialog or panel stays open.
const VIEWS = [
  ["home", { open: (p) => visit(p, "#/", "#home-hero") }],
  ["discover", { open: (p) => visit(p, "#/discover", "#discover-page") }],
  ["instances", { open: (p) => visit(p, "#/instances", "[data-instance='E2E Pack'] a.instance-link") }],
  ["create-instance", {
    open: async (p) => {
      await p.click("#new-instance");
      await p.waitForSelector("#create-version:not([disabled])");
    },
    close: (p) => closedBy(p, "Escape", "#create-instance"),
  }],
  ["instance-log", { open: (p) => visit(p, INSTANCE_PAGE + "?tab=log", "#game-state[data-state='inWorld']", "#game-log") }],
  ["instance-content", { open: (p) => visit(p, INSTANCE_PAGE + "?kind=resourcePack", "#content-tab[data-loaded='1']") }],
  ["instance-notes", { open: (p) => visit(p, INSTANCE_PAGE + "?tab=notes", "#instance-notes:not([disabled])") }],
  ["instance-worlds", { open: (p) => visit(p, INSTANCE_PAGE + "?tab=worlds", "#world-list [data-world='E2E World']", "#world-backups") }],
  ["world-notes", instanceDialog("#world-notes-open", "#world-notes", "#world-notes-text", INSTANCE_PAGE + "?tab=worlds")],
  ["export", instanceDialog("#instance-export", "#export-dialog", "#export-match[data-state='done']")],
  ["cover-preset", instanceDialog("#instance-cover-preset", "#cover-preset-dialog", "#cover-badges button[aria-pressed='true']")],
  ["content-history", instanceDialog("#open-content-history", "#content-history", "#content-history-list li, #content-history-empty")],
  ["content-timeline", instanceDialog("#open-timeline", "#timeline-dialog", "#timeline-list li, #timeline-empty")],
  ["mod-dependencies", instanceDialog("#open-deps", "#deps-dialog", "#deps-list li, #deps-empty")],
  ["launch-record", {
    open: async (p) => {
      await visit(p, INSTANCE_PAGE + "?tab=log", "#launch-records li.record:has(.outcome-stopped) .record-head");
      await p.click("#launch-records li.record:has(.outcome-stopped) .record-head");
      await p.waitForSelector("#record-detail");
      await p.locator("#record-detail").scrollIntoViewIfNeeded();
    },
  }],
  ["task-center", {
    open: async (p) => {
      await p.click("#open-tasks");
      await p.waitForSelector("#task-center .job-row[data-key^='instance-create:'][data-state='succeeded']");
    },
    close: async (p) => {
      await p.click("#open-tasks");
      await p.waitForSelector("#task-center", { state: "detached" });
    },
  }],
  ["account", {
    open: async (p) => {
      await p.click("#open-accounts");
      await p.waitForSelector("#account-list .menu-item.active");
    },
  }],
  ["account-skin", {
    open: async (p) => {
      await p.click("#account-list .menu-item.active .link-button");
      await p.waitForSelector("#skin-panel .skin-face:not(.placeholder)");
    },
    close: (p) => closedBy(p, "Escape", "#skin-panel"),
  }],
  ["settings-general", settingsView("appearance", "#setting-lang")],
  ["settings-download", settingsView("download", "#net-probes", (p) => p.click("#net-diagnostics-run"))],
  ["settings-java", settingsView("java", "#java-list .java-row[data-java]")],
  ["settings-accounts", settingsView("accounts", "#client-id-source")],
  ["settings-memory", settingsView("game", "#memory-bar")],
  ["settings-storage", settingsView("worlds", "#storage-usage")],
  ["settings-sync", settingsView("sync", "#sync-overview")],
];

// One screenshot of each view in `lang`, saved as <view>-<lang>.png; in English, a view that shows
// a Han character outside the player's names fails, the launcher's own texts included; in either
// language, one that shows a raw key or code does.
// Left out of the check: the game's own output.
async function screenshotViews(page, lang, artifactDir, names = []) {
  const shoot = shooter(page, artifactDir, { han: { names, skip: "#game-log, #record-detail, .record-output, [aria-hidden='true']" } });
  await setLanguage(page, lang);
  // Notes of earlier steps would cover the views, in the language they were written in.
  await closeToasts(page);
  for (const [name, view] of VIEWS) {
    await view.open(page);
    await shoot(name, lang);
    if (view.close) await view.close(page);
  }
}

const t = await browserTest({ script: "bridge_e2e.mjs", fakes: "optional", prefix: "orvi-e2e-", failureShot: "failure.png" });
const { work, artifactDir, launcher, fakes, fakeInfo } = t;
const { dataDir } = launcher;
const logText = () => {
  const dir = path.join(dataDir, "logs");
  if (!existsSync(dir)) return "";
  return readdirSync(dir).map((f) => readFileSync(path.join(dir, f), "utf8")).join("");
};

const started = Date.now();
launcher.start(fakeInfo.env ?? {});

await t.run(async () => {
  const { url, token } = await launcher.address();

  // Refusals: a wrong token, and a foreign origin even with the right token.
  const wrong = token.slice(0, -1) + (token.endsWith("0") ? "1" : "0");
  check((await request(launcher, { target: "/invoke/app_info", headers: { "X-Orvi-Token": wrong } })).status === 401, "wrong token not refused");
  check((await request(launcher, { target: "/invoke/app_info" })).status === 401, "missing token not refused");
  check(
    (await request(launcher, { target: "/invoke/app_info", headers: { "X-Orvi-Token": token, Origin: "http://evil.example" } })).status === 403,
    "foreign origin not refused",
  );
  check((await request(launcher, { method: "GET", target: "/events?token=" + wrong, body: "" })).status === 401, "event stream with a wrong token not refused");
  const firstAnswer = await request(launcher, { target: "/invoke/app_info", headers: { "X-Orvi-Token": token } });
  check(firstAnswer.status === 200, `app_info answered ${firstAnswer.status}`);
  console.log(`first answered command after ${Date.now() - started} ms`);
  const invoke = (name, args) => launcher.invoke(name, args);
  // The first-run guide has its own browser test; here the launcher has been walked through it.
  await invoke("accounts_finish_onboarding", {});

  const page = await t.openPage({ locale: "zh-CN", viewport: { width: 1180, height: 760 } });
  // The page's first event stream ends at once; the second waits until a setting was changed
  // behind the page's back. Reconnected, the page must read the settings again.
  let streams = 0;
  let releaseStream;
  const streamGate = new Promise((r) => (releaseStream = r));
  await page.route(/\/events\?token=/, async (route) => {
    streams += 1;
    if (streams === 1) {
      return route.fulfill({ status: 200, headers: { "Content-Type": "text/event-stream" }, body: "retry: 200\n: connected\n\n" });
    }
    await streamGate;
    return route.continue();
  });
  const { pageErrors } = t;

  const ready = page.waitForResponse((r) => r.url().endsWith("/invoke/app_ready"), { timeout: HANG });
  await page.goto(url);
  check((await ready).status() === 200, "app_ready failed");
  await page.waitForSelector("#home-hero");
  check(!page.url().includes("token="), "the token stayed in the address bar");
  check((await page.evaluate(() => document.documentElement.lang)) === "zh-CN", "interface did not start in Chinese");

  // The status card shows the stream's real state: broken now, open again after the reconnect,
  // and the settings changed meanwhile are read again.
  await page.waitForSelector('#connection-state[data-state="reconnecting"]');
  const current = await invoke("settings_get", {});
  current.appearance.reduceMotion = true;
  await invoke("settings_set", { settings: current });
  check((await page.evaluate(() => document.documentElement.dataset.motion)) === "full", "motion changed too early");
  const refetched = page.waitForResponse((r) => r.url().endsWith("/invoke/settings_get"));
  releaseStream();
  await page.waitForSelector('#connection-state[data-state="open"]');
  await refetched;
  await waitFor(() => page.evaluate(() => document.documentElement.dataset.motion === "reduced"), "settings read again");
  check((await page.textContent("#connection-state")).includes("已连接启动器"), "connected text missing");
  await page.unroute(/\/events\?token=/);

  // Chinese text is drawn with a real CJK font, not empty boxes: two different characters must
  // give two different pictures in the page's own font.
  const cjkDrawn = await page.evaluate(() => {
    const font = getComputedStyle(document.body).fontFamily;
    const draw = (ch) => {
      const c = document.createElement("canvas");
      c.width = c.height = 40;
      const g = c.getContext("2d");
      g.font = `32px ${font}`;
      g.fillText(ch, 2, 32);
      return Array.from(g.getImageData(0, 0, 40, 40).data).join(",");
    };
    return { font, differ: draw("启") !== draw("动") && draw("启") !== draw("") };
  });
  check(cjkDrawn.font.includes("Noto Sans CJK SC"), `font stack without the CJK font: ${cjkDrawn.font}`);
  check(cjkDrawn.differ, "Chinese characters are drawn as empty boxes");

  // Keys typed right after Ctrl+K (before the palette has drawn) all reach its field.
  await page.evaluate(() => {
    const key = (k, ctrl = false) =>
      window.dispatchEvent(new KeyboardEvent("keydown", { key: k, ctrlKey: ctrl, bubbles: true, cancelable: true }));
    key("k", true);
    for (const k of "theme") key(k);
  });
  await page.waitForSelector("#palette-input");
  check((await page.inputValue("#palette-input")) === "theme", `palette lost keys: "${await page.inputValue("#palette-input")}"`);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+K");
  await page.keyboard.type("java");
  check((await page.inputValue("#palette-input")) === "java", "palette field does not take typing");
  await page.keyboard.press("Escape");

  // One stacking order: the "Add account" dialog lies over the download history; Escape closes
  // the top layer first; a page change closes the drawers.
  await dialogOverDrawer(page, () => page.screenshot({ path: path.join(artifactDir, "layers-dialog-over-drawer.png") }));
  await page.click("#open-tasks");
  await page.waitForSelector("#task-center");
  await page.click(".nav a[href='#/instances']");
  await page.waitForSelector("#task-center", { state: "detached", timeout: HANG }).catch(() => fail("a page change left the task center open"));
  await page.click(".nav a[href='#/']");
  await page.waitForSelector("#home-hero");

  // An address with no page keeps the shell and names the address in the log.
  await page.evaluate(() => (window.location.hash = "#/no/such/page"));
  await page.waitForSelector("#not-found-page");
  check(await page.isVisible("#open-settings"), "the shell went away on an unknown address");
  await page.screenshot({ path: path.join(artifactDir, "unknown-address.png") });
  await waitFor(() => logText().includes("页面地址不存在：/no/such/page"), "the unknown address in the log");
  await page.click(".nav a[href='#/']");
  await page.waitForSelector("#home-hero");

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

  // A proxy port out of range: the field shows the port that was saved, and a note says why.
  await page.click("#settings-section-download");
  // A save of another setting answered while the proxy form is being filled leaves the form as
  // it is typed (the switch is put back right after).
  let releaseOther;
  const otherHeld = new Promise((resolve) => (releaseOther = resolve));
  let otherDelivered = false;
  await page.route("**/invoke/settings_set", async (route) => {
    const answer = await route.fetch();
    await otherHeld;
    await route.fulfill({ response: answer });
    otherDelivered = true;
  }, { times: 1 });
  const autoDeps = await page.isChecked("#setting-autoDeps");
  await page.locator("#setting-autoDeps").setChecked(!autoDeps, { force: true });
  await page.selectOption("#setting-proxy-mode", "custom");
  await page.fill("#setting-proxy-host", "127.0.0.1");
  releaseOther();
  await waitFor(() => otherDelivered, "the held save of the other setting");
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));  // its answer drawn
  check((await page.inputValue("#setting-proxy-mode")) === "custom", "a save of another setting put the proxy mode back");
  check((await page.inputValue("#setting-proxy-host")) === "127.0.0.1", "a save of another setting wiped the proxy host");
  const putBack = page.waitForResponse((r) => r.url().endsWith("/invoke/settings_set"));
  await page.locator("#setting-autoDeps").setChecked(autoDeps, { force: true });
  check((await putBack).status() === 200, "putting the switch back failed");
  await page.fill("#setting-proxy-port", "99999");
  const proxySaved = page.waitForResponse((r) => r.url().endsWith("/invoke/settings_set"));
  await page.click("#setting-proxy-save");
  check((await proxySaved).status() === 200, "proxy save failed");
  await waitFor(async () => (await page.inputValue("#setting-proxy-port")) === "7890", "the saved port in the field");
  await page.waitForSelector(".toast:has-text('99999')");
  await page.screenshot({ path: path.join(artifactDir, "proxy-port.png") });
  check(JSON.parse(readFileSync(file, "utf8")).download.proxy.port === 7890, "settings.json proxy port");

  // The mirror rows, found through the search box: a private address is refused in the page, a
  // public root and the Modrinth fallback switch are sent; the native side keeps the official source.
  await page.fill("#settings-search", "镜像 回退");
  await page.waitForSelector("#setting-row-modrinthFallback");
  check(!(await page.isVisible("#setting-row-customMirror")), "the search kept a row it does not match");
  const fallbackSaved = page.waitForResponse((r) => r.url().endsWith("/invoke/settings_set"));
  await page.click("#setting-modrinthFallback");
  check((await fallbackSaved).status() === 200, "saving the Modrinth fallback failed");
  await page.fill("#settings-search", "custom mirror root");
  await page.fill("#setting-custom-mirror", "https://192.168.1.2/mirror");
  await page.press("#setting-custom-mirror", "Enter");
  await page.waitForSelector(".toast:has-text('public https')");
  const mirrorSaved = page.waitForResponse((r) => r.url().endsWith("/invoke/settings_set"));
  await page.fill("#setting-custom-mirror", "https://mirror.example.org/mc//");
  await page.press("#setting-custom-mirror", "Enter");
  check((await mirrorSaved).status() === 200, "saving the mirror root failed");
  const mirrorOnDisk = JSON.parse(readFileSync(file, "utf8")).download;
  // The download source stays the official one: the settings keep both keys, normalised to none
  // and false whatever the controls sent.
  check(mirrorOnDisk.customMirrorRoot === null, `settings.json mirror root ${mirrorOnDisk.customMirrorRoot}`);
  check(mirrorOnDisk.modrinthFallbackMirror === false, "settings.json Modrinth fallback");
  await page.fill("#settings-search", "");

  // Below the window's minimum size the settings still fit: every control inside the panel, each
  // section from its top, placeholders whole.
  await page.setViewportSize({ width: 800, height: 600 });
  const layoutProblems = () =>
    page.evaluate(() => {
      const body = document.querySelector(".settings-body").getBoundingClientRect();
      const out = [];
      for (const el of document.querySelectorAll(".settings-body select, .settings-body input, .settings-body button")) {
        const r = el.getBoundingClientRect();
        if (r.width === 0) continue;
        if (r.left < body.left - 1 || r.right > body.right + 1) out.push(`${el.id || el.tagName} ${r.left}-${r.right} outside ${body.left}-${body.right}`);
        if (el.placeholder) {
          const cs = getComputedStyle(el);
          const g = document.createElement("canvas").getContext("2d");
          g.font = cs.font;
          const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
          if (g.measureText(el.placeholder).width > room + 1) out.push(`${el.id} placeholder cut`);
        }
      }
      return out;
    });
  for (const section of ["appearance", "game", "sync", "java", "worlds", "download", "about"]) {
    await page.click(`#settings-section-${section}`);
    await page.evaluate(() => {
      for (const d of document.querySelectorAll(".settings-body details")) d.open = true;
    });
    const problems = await layoutProblems();
    check(problems.length === 0, `settings at 800x600, ${section}: ${problems.join("; ")}`);
  }
  await page.click("#settings-section-download");
  await page.evaluate(() => {
    const b = document.querySelector(".settings-body");
    b.scrollTop = b.scrollHeight;
  });
  await page.click("#settings-section-about");
  check((await page.evaluate(() => document.querySelector(".settings-body").scrollTop)) === 0, "scroll position carried over");
  await page.click("#settings-section-download");
  await page.screenshot({ path: path.join(artifactDir, "settings-800x600.png") });
  await page.click("#close-settings");

  // At 640x480 the title bar still holds its settings button.
  await page.setViewportSize({ width: 640, height: 480 });
  const bar = await page.evaluate(() => {
    const b = document.querySelector(".titlebar").getBoundingClientRect();
    const s = document.querySelector("#open-settings").getBoundingClientRect();
    return { inside: s.right <= b.right && s.right <= window.innerWidth && s.top >= b.top && s.bottom <= b.bottom };
  });
  check(bar.inside, "the settings button left the title bar at 640x480");
  await page.screenshot({ path: path.join(artifactDir, "titlebar-640x480.png") });
  await page.setViewportSize({ width: 1180, height: 760 });

  // A new instance from the catalogue: its install shows in the task center, then its page opens.
  if (fakes) {
    // The proxy of the check above would stand between the launcher and the fakes.
    const direct = page.waitForResponse((r) => r.url().endsWith("/invoke/settings_set"));
    await page.click("#open-settings");
    await page.click("#settings-section-download");
    await page.selectOption("#setting-proxy-mode", "direct");
    check((await direct).status() === 200, "switching to a direct connection failed");
    await page.click("#close-settings");
    await page.click(".nav a[href='#/instances']");
    await page.waitForSelector("#instances-page");
    await page.click("#new-instance");
    await page.waitForSelector("#create-instance");
    // The stand-in game's version when the fakes have a JDK to build it, else a plain fixture version.
    const version = fakeInfo.fakeGame ?? "1.20.1";
    await waitFor(async () => (await page.$$eval("#create-version option", (o) => o.map((x) => x.value))).includes(version), "the catalogue's versions");
    await page.selectOption("#create-version", version);
    // The loader choice answers with its versions or says why there are none; the install stays vanilla.
    await page.selectOption("#create-loader", "fabric");
    await page.waitForSelector("#create-loader-version, #create-loader-note");
    await page.selectOption("#create-loader", "");
    await page.fill("#create-name", "E2E Pack");
    await page.click("#create-confirm");
    await page.waitForSelector("#task-center");
    const row = "#task-center .job-row[data-key^='instance-create:']";
    await page.waitForSelector(row);
    await page.waitForSelector(`${row}[data-state='succeeded']`, { timeout: HANG });
    await page.click("#open-tasks");
    await page.waitForSelector("#task-center", { state: "detached" });
    const card = "[data-instance='E2E Pack'] a.instance-link";
    await page.waitForSelector(card);
    await page.click(card);
    await page.waitForSelector("#instance-page");
    check((await page.textContent("#instance-title")) === "E2E Pack", "instance page title");
    writeWorld(dataDir, "E2E World", "E2E World");
    check((await page.textContent("#instance-page .instance-header")).includes(version), "instance page without its version");
    await page.click("#tab-notes");
    await page.waitForSelector("#instance-notes:not([disabled])");
    await page.fill("#instance-notes", "# notes\nfrom the browser");
    const notesSaved = page.waitForResponse((r) => r.url().endsWith("/invoke/instances_notes_set"));
    await page.click("#notes-save");
    check((await notesSaved).status() === 200, "notes not saved");
    check((await invoke("instances_notes_get", { instanceId: "E2E Pack" })).includes("from the browser"), "notes not on disk");
    check(page.url().includes("tab=notes"), "the tab is not in the address");
    // A world's notes: a text, a to-do and a place, kept as the launcher tidied them.
    await visit(page, INSTANCE_PAGE + "?tab=worlds", "#world-list [data-world='E2E World']", "#world-notes-open");
    await page.click("#world-notes-open");
    await page.waitForSelector("#world-notes-text");
    await page.fill("#world-notes-text", "the base is by the river  \n");
    await page.click("#world-notes-add-todo");
    await page.fill("#world-notes-todos [data-todo='0'] input:not([type])", "build a bridge");
    await page.click("#world-notes-add-place");
    await page.fill("#world-notes-places [data-place='0'] input >> nth=0", "Home");
    await page.fill("#world-notes-places [data-place='0'] input >> nth=1", "12.5");
    await page.waitForSelector("#world-notes-invalid");
    check(await page.isDisabled("#world-notes-save"), "notes with a broken coordinate can be saved");
    await page.fill("#world-notes-places [data-place='0'] input >> nth=1", "-120");
    const worldNotesSaved = page.waitForResponse((r) => r.url().endsWith("/invoke/worlds_notes_set"));
    await page.click("#world-notes-save");
    check((await worldNotesSaved).status() === 200, "world notes not saved");
    await waitFor(async () => (await page.inputValue("#world-notes-text")) === "the base is by the river", "the tidied notes in the dialog");
    const worldNotes = await invoke("worlds_notes_get", { instanceId: "E2E Pack", folder: "E2E World" });
    check(worldNotes.text === "the base is by the river" && worldNotes.todos[0]?.text === "build a bridge" && worldNotes.places[0]?.x === -120,
      `world notes on disk: ${JSON.stringify(worldNotes)}`);
    await closedBy(page, "Escape", "#world-notes");
    // The open page follows a change of language.
    await setLanguage(page, "zh-CN");
    check((await page.textContent("#tab-notes")) === "笔记", "the instance page did not switch to Chinese");
    if (fakeInfo.fakeGame) await launchFlow(page, fakeInfo, dataDir, artifactDir);
    // A resource pack from Modrinth through the install commands: its plan, then its job, then the file in place.
    const plan = await invoke("content_resolve", { instanceId: "E2E Pack", projectId: fakeInfo.modrinthProject, kind: "resourcePack", source: "modrinth" });
    check(plan.length === 1 && plan[0].kind === "resourcePack", `unexpected plan: ${JSON.stringify(plan)}`);
    const installId = await invoke("content_install", { instanceId: "E2E Pack", plan });
    const installed = await waitFor(async () => {
      const row = (await invoke("jobs_history", {})).find((j) => j.id === installId && j.state !== "running");
      return row ?? null;
    }, "the content install job", 60000);
    check(installed.state === "succeeded", `content install ended ${installed.state}: ${installed.error}`);
    check(readFileSync(path.join(dataDir, "minecraft", "instances", "E2E Pack", "resourcepacks", plan[0].fileName), "utf8") === "resource pack bytes", "the resource pack is not in place");

    // The content tab lists the pack; it is disabled and enabled again, removed, and the removal
    // undone from the change history.
    const packRow = `#content-list li[data-file='${plan[0].fileName}']`;
    // The list's refresh is answered late, after the switch: its older state must not come back.
    let releaseRefresh;
    const refreshHeld = new Promise((resolve) => (releaseRefresh = resolve));
    let refreshDelivered = false;
    await page.route("**/invoke/content_refresh", async (route) => {
      const answer = await route.fetch();
      await refreshHeld;
      await route.fulfill({ response: answer });
      refreshDelivered = true;
    }, { times: 1 });
    await visit(page, INSTANCE_PAGE + "?kind=resourcePack", "#content-tab[data-loaded='1']", packRow);
    const idle = `${packRow} [data-action='toggle']:not([disabled])`;
    await page.click(`${packRow} .switch`);
    await page.waitForSelector(`${packRow}[data-enabled='0'] [data-action='toggle']:not([disabled])`, { timeout: HANG });
    releaseRefresh();
    await waitFor(() => refreshDelivered, "the held refresh");
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));  // its answer drawn
    check(await page.$(`${packRow}[data-enabled='0']`) !== null, "a refresh begun before the switch put the pack back on");
    await page.click(`${packRow} .switch`);
    await page.waitForSelector(`${packRow}[data-enabled='1'] [data-action='toggle']:not([disabled])`, { timeout: HANG });
    await page.waitForSelector(idle);
    await page.click(`${packRow} [data-action='remove']`);
    await page.waitForSelector(packRow, { state: "detached", timeout: HANG });
    await page.click("#open-content-history");
    await page.click("#content-history-list li[data-action='remove'] [data-action='undo']");
    await page.waitForSelector("#content-history-list li[data-action='remove'] [data-action='undo']", { state: "detached", timeout: HANG });
    await closedBy(page, "Escape", "#content-history");
    await page.waitForSelector(`${packRow}[data-enabled='1']`, { timeout: HANG });
    await page.screenshot({ path: path.join(artifactDir, "content-undone.png") });

    // The worlds tab backs a world up and restores it.
    await visit(page, INSTANCE_PAGE + "?tab=worlds", "#world-list [data-world='E2E World']", "#backups-empty");
    await page.click("#backup-create");
    await page.waitForSelector("#backup-list .backup-row", { timeout: HANG });
    await page.click("#backup-list .backup-row [data-action='restore']");
    // The world list is read again when the restore ends; the removal below waits for that read.
    const relisted = page.waitForResponse((r) => r.url().endsWith("/invoke/worlds_list"), { timeout: HANG });
    await page.click("#backup-restore-confirm");
    const worldJobs = () => invoke("jobs_list", {}).then((l) => l.filter((j) => j.key === "backup:E2E Pack:E2E World").sort((a, b) => b.startedAt - a.startedAt));
    const restoreJob = await waitFor(async () => {
      const l = await worldJobs();
      return l.length >= 2 && l[0].state !== "running" ? l[0] : null;
    }, "the restore job", 30000);
    check(restoreJob.state === "succeeded", `the restore ended ${restoreJob.state}: ${restoreJob.error}`);
    await page.waitForSelector("#backup-job", { state: "detached", timeout: HANG });
    check((await page.$("#backup-failed")) === null, "the worlds tab shows a failed restore");
    check(existsSync(path.join(dataDir, "minecraft", "instances", "E2E Pack", "saves", "E2E World", "level.dat")), "the restored world lacks its level.dat");
    await relisted;
    // A failed backup says why: the world is gone.
    rmSync(path.join(dataDir, "minecraft", "instances", "E2E Pack", "saves", "E2E World"), { recursive: true, force: true });
    await page.click("#backup-create");
    await page.waitForSelector("#backup-failed", { timeout: HANG });
    await page.screenshot({ path: path.join(artifactDir, "worlds-failed-command.png") });
    // The content history holds the install; its timeline and dependency view open.
    await page.click("#open-content-history");
    await page.waitForSelector("#content-history-list li[data-action='install']", { timeout: HANG });
    await closedBy(page, "Escape", "#content-history");
    await page.click("#open-timeline");
    await page.waitForSelector("#timeline-list li, #timeline-empty");
    await closedBy(page, "Escape", "#timeline-dialog");
    // Exported as a Modrinth pack: the scan's groups (private files not chosen), the background
    // match linking the resource pack, the job after the save dialog, the file shown in its folder.
    // A drawn cover: the badge and palette chosen are stored and drawn from the instance list.
    await visit(page, INSTANCE_PAGE, "#instance-cover-preset");
    await page.click("#instance-cover-preset");
    await page.click("#cover-badges button[data-badge='moon']");
    await page.click("#cover-palettes button[data-palette='ocean']");
    await page.click("#cover-preset-save");
    await page.waitForSelector(".instance-header .instance-cover[data-preset='moon:ocean']", { timeout: HANG });
    check(!(await page.$("#cover-preset-dialog")), "the cover dialog stays open after saving");
    const exported = path.join(work, "E2E Pack-1.0.0.mrpack");
    writeFileSync(fakeInfo.dialogAnswer, exported + "\n");
    await visit(page, INSTANCE_PAGE, "#instance-export");
    await page.click("#instance-export");
    await page.waitForSelector("#export-groups [data-group='resourcePacks']");
    await page.waitForSelector("#export-groups [data-group='resourcePacks'] [data-link='modrinth']", { state: "attached", timeout: HANG });
    const privateChosen = await page.$$eval("#export-groups [data-group='privacy'] input[type='checkbox']:checked", (l) => l.length);
    check(privateChosen === 0, "private files are chosen for the export");
    await page.check("#export-format input[value='modrinth']");
    await page.click("#export-confirm");
    await page.waitForSelector("#export-job[data-state='succeeded']", { timeout: HANG });
    // The notification of the finished export shows the file too (while it is still shown).
    const fromToast = page.waitForResponse((r) => r.url().endsWith("/invoke/instances_reveal_export"));
    await page.click(`.toast-success button:has-text("Show in folder")`, { timeout: HANG });
    const toastAnswer = await fromToast;
    check(toastAnswer.status() === 200 && !(await toastAnswer.text()).includes("\"code\""), `reveal from the notification answered ${await toastAnswer.text()}`);
    const pack = zipEntries(exported);
    const index = JSON.parse(pack.get("modrinth.index.json")?.toString("utf8") ?? "null");
    check(index?.files?.some((f) => f.path === "resourcepacks/" + plan[0].fileName && f.downloads?.length === 1),
      `the resource pack is not linked in the pack: ${JSON.stringify(index)}`);
    const revealed = page.waitForResponse((r) => r.url().endsWith("/invoke/instances_reveal_export"));
    await page.click("#export-reveal");
    const revealAnswer = await revealed;
    check(revealAnswer.status() === 200 && !(await revealAnswer.text()).includes("\"code\""), `reveal answered ${await revealAnswer.text()}`);
    await closedBy(page, "Escape", "#export-dialog");
  } else {
    console.log("no fakes given: the instance flow is skipped");
  }

  // Ctrl+C right after Play: the launcher ends within five seconds with 0, and the game that has
  // just started goes on by itself. The page the player is on says that the launcher has stopped.
  const gameOut = path.join(dataDir, "minecraft", "instances", "E2E Pack", "fake-game-out.txt");
  if (fakeInfo.fakeGame) {
    rmSync(gameOut, { force: true });
    writeFileSync(path.join(dataDir, "minecraft", "instances", "E2E Pack", "fake-game-mode.txt"), "wait");
    await visit(page, INSTANCE_PAGE, "#instance-page [data-action='play']");
    const started = page.waitForResponse((r) => r.url().endsWith("/invoke/launch_start"));
    await page.click("#instance-page [data-action='play']");
    await started;
    // The moment the game's process has read its start-up frame (a preparation that a stop cuts
    // short is the install's case, below in the restart test).
    await waitFor(() => existsSync(gameOut) && /^stdin=/m.test(readFileSync(gameOut, "utf8")), "the game's process");
  }
  const { ended, tookMs, wallMs } = await quitTimed(launcher);
  check(ended !== null && tookMs < 5000, `${"the launcher did not end within five seconds of SIGTERM"}: ${tookMs} ms (${wallMs} ms on the clock)`);
  check(ended.code === 0, `the launcher ended with ${JSON.stringify(ended)}`);
  console.log(`launcher ended ${wallMs} ms after SIGTERM, ${tookMs} ms less its wait for a processor`);
  const gamePid = existsSync(gameOut) ? Number(/^pid=(\d+)$/m.exec(readFileSync(gameOut, "utf8"))?.[1] ?? 0) : 0;
  if (gamePid) {
    let alive = true;
    try {
      process.kill(gamePid, 0);
    } catch {
      alive = false;
    }
    try {
      process.kill(-gamePid, "SIGKILL");
    } catch {
      // already gone
    }
    check(alive, "the game ended with the launcher");
  }
  if (fakeInfo.fakeGame) check(gamePid > 0, "the game's process id is not in its output file");
  if (fakeInfo.fakeGame) {
    await page.waitForSelector("#stopped-banner", { timeout: HANG });
    await page.screenshot({ path: path.join(artifactDir, "launcher-stopped-instance-page.png") });
    await page.click(".nav a[href='#/']");
    await page.waitForSelector("#home-hero");
  }
  await page.waitForSelector('#connection-state[data-state="stopped"]', { timeout: HANG });
  // The home page draws its help with the next render after the header's state.
  await page.waitForSelector("#connection-help", { state: "visible", timeout: HANG }).catch(() => fail("no help for a stopped launcher"));
  await page.waitForSelector("#connection-retry", { state: "visible", timeout: HANG }).catch(() => fail("no way to reconnect"));
  await page.screenshot({ path: path.join(artifactDir, "launcher-stopped.png") });

  // Calls that found the launcher gone after the deliberate stop are expected too.
  const unexpected = pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource|net::ERR|BridgeError: 无法连接启动器/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
  console.log("browser test passed");
});
