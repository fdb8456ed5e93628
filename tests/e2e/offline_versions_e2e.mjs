// The version list across a restart without a connection, in the browser:
//   node offline_versions_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// The fakes serve a catalogue of a real one's size (over the 64 KiB a page preference may hold).
// The first run lists it in "New instance"; then the fakes end (the official host cannot be
// reached) and the launcher starts again: "New instance" offers the same versions, says in either
// language that it is offline with the list of when, and an instance can be created; an
// instance's "Switch version" says the same of its list. The page's preferences hold no version
// list, and one the launcher cannot write is told.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { browserTest, check, closeToasts, setLanguage, waitFor } from "./harness.mjs";

const t = await browserTest({
  script: "offline_versions_e2e.mjs", prefix: "orvi-e2e-offline-versions-", failureShot: "offline-versions-failure.png",
  fakesEnv: { ORVI_FAKE_MANIFEST_VERSIONS: "500" },
});
const { artifactDir, launcher, fakeInfo } = t;
// An instance whose version can be switched.
const KEPT = "Kept Vanilla";
mkdirSync(path.join(launcher.dataDir, "minecraft", "instances", KEPT, "Orvi"), { recursive: true });
writeFileSync(path.join(launcher.dataDir, "minecraft", "instances", KEPT, "Orvi", "instance.json"),
  JSON.stringify({ format: 2, name: KEPT, gameVersion: "1.20.1", loader: null, createdAt: 1 }));

// The ids "New instance" offers among its releases, once it offers any.
async function offeredReleases(page) {
  await page.evaluate(() => (window.location.hash = "#/instances"));
  await page.click("#new-instance");
  await page.waitForSelector("#create-instance");
  await page.selectOption("#create-category", "release");
  return waitFor(async () => {
    const ids = await page.$$eval("#create-version option", (o) => o.map((x) => x.value).filter((v) => v !== ""));
    return ids.length > 0 ? ids : null;
  }, "the offered versions");
}

await t.run(async () => {
  check(fakeInfo.manifestBytes > 90_000, `the served catalogue is ${fakeInfo.manifestBytes} bytes, smaller than a real one`);
  launcher.start(fakeInfo.env);
  const first = await launcher.address();
  await launcher.invoke("accounts_finish_onboarding");
  const page = await t.openPage({ locale: "zh-CN" });
  await page.goto(first.url);
  await page.waitForSelector("#home-hero");

  const online = await offeredReleases(page);
  check(online.length > 500, `online, "New instance" offers ${online.length} releases`);
  check(!(await page.$("#create-versions-kept")), "online, the list is marked as kept");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#create-instance", { state: "detached" });

  // The official host goes away, and the launcher starts again.
  const fakesEnded = new Promise((r) => t.fakes.once("exit", r));
  t.fakes.stdin.end();
  await fakesEnded;
  launcher.proc.kill("SIGTERM");
  await launcher.exited;
  // The fakes took their certificate with them: the hosts they stood for are simply unreachable.
  const { ORVI_TEST_CA_FILE: _gone, ...offlineEnv } = fakeInfo.env;
  launcher.start(offlineEnv);
  const second = await launcher.address();
  await page.goto(second.url);
  await page.waitForSelector("#home-hero");
  await closeToasts(page).catch(() => undefined);

  for (const [lang, word] of [["zh-CN", "未联网"], ["en", "Offline"]]) {
    await setLanguage(page, lang);
    const offline = await offeredReleases(page);
    check(JSON.stringify(offline) === JSON.stringify(online),
      `offline (${lang}), "New instance" offers ${offline.length} releases, not the ${online.length} of the last list`);
    const kept = (await page.textContent("#create-versions-kept")) ?? "";
    check(kept.includes(word) && /\d/.test(kept), `the kept list is told in ${lang}: ${kept}`);
    check(!(await page.$("#create-versions-error")), `offline (${lang}), the dialog shows the download's error`);
    check(!(await page.isDisabled("#create-confirm")), `offline (${lang}), "Create" is off`);
    await page.screenshot({ path: path.join(artifactDir, `offline-versions-${lang}.png`) });
    await page.keyboard.press("Escape");
    await page.waitForSelector("#create-instance", { state: "detached" });

    // The version switch offers the same kept list, and says so as "New instance" does.
    await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(KEPT));
    await page.click("#instance-upgrade");
    await page.waitForSelector("#upgrade-dialog");
    await page.waitForSelector("#upgrade-versions-kept");
    const switchKept = (await page.textContent("#upgrade-versions-kept")) ?? "";
    check(switchKept.includes(word) && /\d/.test(switchKept), `"Switch version" tells the kept list in ${lang}: ${switchKept}`);
    const switchOffered = await page.$$eval("#upgrade-version option", (o) => o.map((x) => x.value));
    check(switchOffered.includes(online[0]), `offline (${lang}), "Switch version" lacks the kept list's ${online[0]}`);
    await page.screenshot({ path: path.join(artifactDir, `offline-versions-switch-${lang}.png`) });
    await page.keyboard.press("Escape");
    await page.waitForSelector("#upgrade-dialog", { state: "detached" });
  }

  // The list is the launcher's; the page's preferences carry none.
  check(existsSync(path.join(launcher.dataDir, "version-catalog.json")), "the launcher keeps no version list");
  const prefsFile = path.join(launcher.dataDir, "ui-prefs.json");
  const prefs = existsSync(prefsFile) ? readFileSync(prefsFile, "utf8") : "{}";
  check(!prefs.includes("lastVersionList"), "the page's preferences hold a version list");

  // A preference the launcher cannot write is told, in the language just chosen. The page's own
  // writes of its preferences end first: one on its way would put the file back (and should one
  // come between the removal and the folder, both are done again).
  await waitFor(() => ![...t.pending.keys()].some((r) => r.url().includes("/invoke/ui_prefs_set")), "the page's preferences written");
  for (;;) {
    rmSync(prefsFile, { force: true });
    try {
      mkdirSync(prefsFile);
      break;
    } catch (e) {
      if (e?.code !== "EEXIST") throw e;
    }
  }
  await closeToasts(page).catch(() => undefined);
  await setLanguage(page, "zh-CN");
  await waitFor(async () => (await page.$$eval(".toast", (n) => n.map((x) => x.textContent ?? ""))).some((x) => x.includes("设置没有保存")),
    "the notice of a preference not kept");
});
