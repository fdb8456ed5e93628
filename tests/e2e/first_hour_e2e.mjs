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
// Play on hostile mods folders is first_hour_mods_e2e.mjs.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { browserTest, check, closeToasts as clearToasts, dialogOverDrawer, setLanguage, shooter } from "./harness.mjs";

const INSTANCE = "First Hour";
const t = await browserTest({ script: "first_hour_e2e.mjs", fakes: "none", prefix: "orvi-e2e-first-hour-", failureShot: "first-hour-failure.png" });
const { artifactDir, launcher } = t;
const { dataDir } = launcher;
const gameDir = path.join(dataDir, "minecraft");
const instanceDir = path.join(gameDir, "instances", INSTANCE);

// An instance of a version this offline machine has never downloaded.
mkdirSync(path.join(instanceDir, "Orvi"), { recursive: true });
writeFileSync(path.join(instanceDir, "Orvi", "instance.json"), JSON.stringify({ format: 2, name: INSTANCE, gameVersion: "1.20.1", createdAt: 1 }));

launcher.start();

await t.run(async () => {
  const { url } = await launcher.address();
  // The first-run guide has its own browser test; here the launcher has been walked through it.
  await launcher.invoke("accounts_finish_onboarding");
  const page = await t.openPage({ locale: "zh-CN", viewport: { width: 1180, height: 760 } });
  const { pageErrors } = t;
  // Each wait lasts until what it waits for shows; its limit is there for a hang only (a loaded
  // machine with two cores takes minutes over what an idle one does in seconds).
  page.setDefaultTimeout(240000);
  // In English no Chinese shows outside the instance's name.
  const shoot = shooter(page, artifactDir, { prefix: "first-hour-", han: { names: [INSTANCE], skip: "[aria-hidden='true']" } });
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  const instancePage = "#/instances/" + encodeURIComponent(INSTANCE);
  const closeToasts = () => clearToasts(page);

  for (const lang of ["zh-CN", "en"]) {
    await setLanguage(page, lang);
    await closeToasts();

    // --- A refused setting says why, in the player's language.
    await page.click("#open-settings");
    await page.click("#settings-section-download");
    await page.fill("#setting-curseforge-key", "two words");
    await page.click("#setting-curseforge-key-save");
    await page.waitForSelector(".toast");
    const said = (await page.textContent(".toast")) ?? "";
    const want = lang === "en" ? "This is not a CurseForge API key" : "CurseForge 密钥无效";
    check(said.includes(want), `the refusal in ${lang}: ${said}`);
    await shoot("error-text", lang);
    await page.click("#close-settings");
    await page.waitForSelector("#settings-title", { state: "detached" });
    await closeToasts();

    // --- Offline creation: the reason and a Retry inside the dialog; why it cannot be created.
    await page.evaluate(() => (window.location.hash = "#/instances"));
    await page.click("#new-instance");
    await page.waitForSelector("#create-instance #create-versions-error");
    await page.waitForSelector("#create-versions-retry");
    await page.waitForSelector("#create-blocked");
    check(await page.isDisabled("#create-confirm"), "create is possible without a version");
    await shoot("offline-create", lang);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#create-instance", { state: "detached" });
    await closeToasts().catch(() => undefined);

    // --- A failed repair: its reason and a Retry in the task center.
    await page.evaluate((h) => (window.location.hash = h), instancePage);
    await page.click("#instance-repair");
    await page.waitForSelector("#task-center");
    const row = "#task-center .job-row[data-key^='repair:'][data-state='failed']";
    await page.waitForSelector(row);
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
    await shoot("failed-repair", lang);
    await page.click("#open-tasks");
    await page.waitForSelector("#task-center", { state: "detached" });
    await closeToasts().catch(() => undefined);

    // --- A job started inside the settings dialog fails where the player is: in the dialog.
    await page.click("#open-settings");
    await page.click("#settings-section-java");
    await page.waitForSelector("#java-list");
    await page.click("#java-list .inline-form button:has-text('21')");
    await page.waitForSelector("#java-install-job .job-row[data-state='failed'] .job-error");
    await page.locator("#java-install-job").scrollIntoViewIfNeeded();
    await shoot("java-install-failed", lang);
    await page.click("#close-settings");
    await page.waitForSelector("#settings-title", { state: "detached" });
    await closeToasts().catch(() => undefined);

    // --- Layers: the dialog over the drawer; Escape closes the dialog first, then the drawer.
    await dialogOverDrawer(page, () => shoot("layers", lang));
  }

  // The refused setting and the failed repair are reported on purpose.
  const unexpected = pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource|net::ERR|^保存设置 CommandError|^修复游戏文件|CommandError/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
  console.log("first-hour browser test passed");
});
