// A player's day across two starts of the same portable copy, in the browser:
//   node restart_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// - the language chosen in the first-run guide (English, in a Chinese browser) is still chosen
//   after the launcher is started again, though each run serves its page at an address of its
//   own (the launcher keeps the page's preferences);
// - every form control of the guide, the pages, the new-instance dialog and every settings section
//   has an accessible name;
// - SIGTERM during an install ends the launcher within five seconds with code 0, and the next
//   start lists the install as interrupted;
// - while the launcher is away, another program on its address is not taken for it; the page left
//   open the next day says how to get back, and the new address pasted into the same tab opens
//   the new run's page there: no banner, the language stays and the calls answer;
// - a game started just before the launcher ends is not shown as still being prepared once the
//   next run's address is pasted, and the instance plays again.
import { writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { HANG, browserTest, check, closeToasts, signIn, waitFor, quitTimed } from "./harness.mjs";

// Another program on the launcher's address: it answers every request (an event stream included)
// and notes every token it is sent.
function strangerOn({ host, port }) {
  const tokens = [];
  const server = http.createServer((req, res) => {
    const token = req.headers["x-orvi-token"] ?? new URL(req.url, "http://x").searchParams.get("token");
    if (token) tokens.push(token);
    if (req.url.startsWith("/events")) {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      res.write(": hello\n\n");
      return;
    }
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(req.url.startsWith("/hello") ? JSON.stringify({ key: "00".repeat(32), signature: "00".repeat(64) }) : "{}");
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () =>
      resolve({ tokens, close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) }));
  });
}

const t = await browserTest({
  script: "restart_e2e.mjs", prefix: "orvi-e2e-restart-", failureShot: "restart-failure.png",
  // Enough asset objects that the install is still running when the launcher is asked to end.
  fakesEnv: { ORVI_FAKE_ASSET_OBJECTS: "4000" },
});
const { artifactDir, launcher, fakeInfo } = t;

// The visible form controls that no label, ARIA name, title or placeholder names, as
// "<tag>#<id>" (or a piece of their markup).
function unnamedControls(page, within = "body") {
  return page.evaluate((within) => {
    const text = (el) => (el?.textContent ?? "").trim();
    const named = (el) => {
      if ((el.getAttribute("aria-label") ?? "").trim()) return true;
      const by = el.getAttribute("aria-labelledby");
      if (by && by.split(/\s+/).some((id) => text(document.getElementById(id)))) return true;
      if (Array.from(el.labels ?? []).some((l) => text(l))) return true;
      if ((el.getAttribute("title") ?? "").trim() || (el.getAttribute("placeholder") ?? "").trim()) return true;
      if (el.tagName === "BUTTON") return text(el) !== "" || !!el.querySelector("img[alt]:not([alt=''])");
      return false;
    };
    const found = [];
    for (const root of document.querySelectorAll(within)) {
      for (const el of root.querySelectorAll("input:not([type='hidden']), select, textarea, button")) {
        // A switch's box is drawn by its label, so the box itself may be invisible.
        const shown = el.checkVisibility?.() || el.closest("label")?.checkVisibility?.();
        if (!shown || named(el)) continue;
        found.push(el.id ? `${el.tagName.toLowerCase()}#${el.id}` : el.outerHTML.slice(0, 120));
      }
    }
    return found;
  }, within);
}

await t.run(async () => {
  launcher.start(fakeInfo.env);
  const first = await launcher.address();
  const page = await t.openPage({ locale: "zh-CN" });
  const lang = () => page.evaluate(() => document.documentElement.lang);
  const unnamed = [];
  const walk = async (where, within) => {
    for (const c of await unnamedControls(page, within)) unnamed.push(`${where}: ${c}`);
  };

  // --- The guide, in the browser's Chinese; the player picks English.
  await page.goto(first.url);
  await page.waitForSelector("#onboarding[data-step='language']");
  await page.click("#onboarding-languages [data-lang='en']");
  await waitFor(async () => (await lang()) === "en", "the English guide");
  await walk("guide", "#onboarding");
  await page.click("#onboarding-next");
  await page.waitForSelector("#onboarding[data-step='account']");
  await walk("guide account", "#onboarding");
  // The rest of the guide has its own test; the language is what this day is about.
  await launcher.invoke("accounts_finish_onboarding");
  await page.reload();
  await page.waitForSelector("#home-hero");
  await page.waitForSelector("#onboarding", { state: "detached" });
  check((await lang()) === "en", "the language chosen in the guide is lost at a reload");

  // --- Every form control has a name: the pages, the new-instance dialog, every settings section.
  await walk("home", "body");
  await page.evaluate(() => (window.location.hash = "#/discover"));
  await page.waitForSelector("#discover-category");
  await walk("discover", "body");
  await page.click("#open-settings");
  const sections = await page.$$eval("[id^='settings-section-']", (l) => l.map((b) => b.id));
  for (const id of sections) {
    await page.click("#" + id);
    await page.waitForTimeout(100);
    await walk(id, "[role='dialog']");
  }
  await page.click("#close-settings");
  await page.waitForSelector("#settings-title", { state: "detached" });
  await page.evaluate(() => (window.location.hash = "#/instances"));
  await page.waitForSelector("#new-instance");
  await walk("instances", "body");
  await page.click("#new-instance");
  await waitFor(async () => (await page.$$eval("#create-version option", (o) => o.map((x) => x.value))).includes(fakeInfo.bulkVersion),
    "the version with many assets");
  await walk("new instance", "#create-instance");
  check(unnamed.length === 0, `form controls without an accessible name:\n  ${[...new Set(unnamed)].join("\n  ")}`);

  // --- SIGTERM while the install runs: the launcher ends in seconds, with 0.
  await page.selectOption("#create-version", fakeInfo.bulkVersion);
  await page.fill("#create-name", "Day One");
  await page.click("#create-confirm");
  const row = "#task-center .job-row[data-key^='instance-create:']";
  await page.waitForSelector(`${row}[data-state='running']`, { timeout: HANG });
  const { ended, tookMs, wallMs } = await quitTimed(launcher);
  check(ended !== null && tookMs < 5000, `${"the launcher did not end within five seconds of SIGTERM during an install"}: ${tookMs} ms (${wallMs} ms on the clock)`);
  check(ended.code === 0, `the launcher ended with ${JSON.stringify(ended)}`);
  console.log(`launcher ended ${wallMs} ms after SIGTERM, ${tookMs} ms less its wait for a processor`);
  await page.waitForSelector("#stopped-banner", { timeout: HANG });
  await page.screenshot({ path: `${artifactDir}/restart-stopped-en.png` });

  // --- While the launcher is away another program takes its address: the page sees through it.
  const stranger = await strangerOn(first);
  await page.evaluate(() => document.querySelector("#stopped-banner button").click());
  await page.waitForSelector("#stopped-banner[data-state='foreign']", { timeout: HANG });
  const seen = stranger.tokens.length;
  await page.evaluate(() => (window.location.hash = "#/instances"));
  await page.waitForTimeout(300);
  check(stranger.tokens.length === seen, "the page sent its token to another program after telling it apart");
  check(!(await page.textContent("body")).includes("Connected to the launcher"), "the page took another program for the launcher");
  await page.screenshot({ path: `${artifactDir}/restart-foreign-en.png` });
  await stranger.close();

  // --- The next day: the same copy again, at an address of this run's own.
  launcher.start(fakeInfo.env);
  const second = await launcher.address();
  check(second.host !== first.host, `the next run serves on the last run's address ${first.host}`);
  // The page left open belongs to yesterday's run: it says how to get back.
  await page.evaluate(() => document.querySelector("#stopped-banner button").click());
  await page.waitForSelector("#stopped-banner[data-state='stopped']", { timeout: HANG });
  await page.screenshot({ path: `${artifactDir}/restart-stale-en.png` });
  // The new address pasted into the same tab: the new run's page, with every call answered.
  await page.goto(second.url);
  await page.waitForSelector("#stopped-banner", { state: "detached", timeout: HANG });
  check(!(await page.evaluate(() => window.location.hash)).includes("token"), "the token stays in the address bar");
  await page.evaluate(() => (window.location.hash = "#/"));
  await page.waitForSelector("#connection-state[data-state='open']", { timeout: HANG });
  await page.waitForSelector("#home-hero");
  await closeToasts(page).catch(() => undefined);
  check((await lang()) === "en", "the language chosen in the guide is lost after a restart");
  await page.screenshot({ path: `${artifactDir}/restart-next-day-en.png` });
  await page.evaluate(() => (window.location.hash = "#/instances"));
  await page.waitForSelector("#new-instance");
  check((await page.$("#stopped-banner")) === null, "the stopped banner stays after the new address was taken");
  await page.click("#new-instance");
  await waitFor(async () => (await page.$$eval("#create-version option", (o) => o.map((x) => x.value))).includes(fakeInfo.bulkVersion),
    "the versions, asked with the new token");
  await page.keyboard.press("Escape");
  const install = (await launcher.invoke("jobs_history", {})).find((j) => j.key.startsWith("instance-create:"));
  check(install?.state === "interrupted", `the install stopped by SIGTERM reads as ${install?.state}`);

  // --- A game started and the launcher ended at once: after the next start and its address
  // pasted, the page keeps nothing of the old run (no game being prepared, no job counted) and
  // the same instance plays again.
  if (fakeInfo.fakeGame) {
    await signIn(page, fakeInfo.player);
    const PLAYED = "Day Two";
    await launcher.invoke("instances_create", { name: PLAYED, gameVersion: fakeInfo.fakeGame, loader: null });
    await waitFor(async () => {
      const job = (await launcher.invoke("jobs_list")).find((j) => j.key.startsWith("instance-create:") && j.state !== "interrupted");
      check(!job || job.state !== "failed", `the instance was not created: ${job?.error}`);
      return job?.state === "succeeded";
    }, "the instance to play", 60000);
    writeFileSync(path.join(launcher.dataDir, "minecraft", "instances", PLAYED, "fake-game-mode.txt"), "exit");
    await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PLAYED)}`);
    await page.click("#instance-page [data-action='play']");
    await page.waitForSelector("#instance-page [data-action='stop']");
    launcher.proc.kill("SIGTERM");
    await launcher.exited;
    launcher.start(fakeInfo.env);
    const next = await launcher.address();
    await page.waitForSelector("#stopped-banner[data-state='stopped']", { timeout: HANG });
    await page.goto(next.url);
    await page.waitForSelector("#stopped-banner", { state: "detached", timeout: HANG });
    await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PLAYED)}`);
    await page.waitForSelector("#instance-page [data-action='play']", { timeout: HANG });
    check((await page.$("#instance-page [data-action='stop']")) === null, "the page still shows the old run's game being prepared");
    await waitFor(async () => (await page.$("#open-tasks .badge")) === null, "the task badge without the old run's jobs");
    // Without a system keyring the sign-in lasted only the last run: the start asks for it, then
    // goes on by itself.
    await page.click("#instance-page [data-action='play']");
    await page.waitForSelector("#signin-microsoft:not([disabled]), #game-state[data-state='exited']", { timeout: HANG });
    if (await page.$("#signin-microsoft")) await page.click("#signin-microsoft");
    await page.waitForSelector("#game-state[data-state='exited']", { timeout: HANG });
    await page.screenshot({ path: `${artifactDir}/restart-play-again-en.png` });
  } else console.log("no stand-in game (no JDK): the play after a restart is left out");

  console.log("restart browser test passed");
});
