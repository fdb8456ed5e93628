// Browser test of settings changed one after the other against a real launcher (portable mode in a
// temporary folder, a stand-in file dialog from the loopback fakes): the backup folder is moved in
// the settings dialog, then automatic backups are switched on and the number of backups to keep
// changed right after, while the first of those saves is still on its way; every one of those
// changes is still saved at the end, none writes an older value of another back, and a save's
// answer does not wipe what is being typed in another field.
//   node settings_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { browserTest, check, waitFor } from "./harness.mjs";

const t = await browserTest({ script: "settings_e2e.mjs", prefix: "orvi-e2e-settings-", failureShot: "settings-failure.png" });
const { work, launcher, fakeInfo } = t;

launcher.start(fakeInfo.env);

await t.run(async () => {
  const { url } = await launcher.address();
  const invoke = (name, args) => launcher.invoke(name, args);
  await invoke("accounts_finish_onboarding");
  const before = await invoke("settings_get", {});
  check(before.worlds.backupDir === null && before.worlds.autoBackup === false, `unexpected defaults: ${JSON.stringify(before.worlds)}`);

  const page = await t.openPage({ locale: "en", viewport: { width: 1180, height: 900 } });
  const { pageErrors } = t;
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  await page.click("#open-settings");
  await page.click("#settings-section-worlds");
  await page.waitForSelector("#backup-dir code.path");

  // The backup folder moves through its own command, not through the settings record.
  const chosen = path.join(work, "my-backups");
  mkdirSync(chosen, { recursive: true });
  writeFileSync(fakeInfo.dialogAnswer, chosen + "\n");
  await page.click("#backup-dir-choose");
  await waitFor(async () => (await page.textContent("#backup-dir code.path")) === chosen, "the chosen backup folder shown");
  writeFileSync(fakeInfo.dialogAnswer, "");

  // Two settings changed one right after the other in the same dialog. The switch's save is
  // answered only once the number is typed: what its answer shows must leave the typing alone.
  let releaseSave;
  const saveHeld = new Promise((resolve) => (releaseSave = resolve));
  let saveDelivered = false;
  await page.route("**/invoke/settings_set", async (route) => {
    const answer = await route.fetch();
    await saveHeld;
    await route.fulfill({ response: answer });
    saveDelivered = true;
  }, { times: 1 });
  await page.locator("#setting-backup").check({ force: true });
  await page.waitForSelector("#setting-keep-backups");
  await page.fill("#setting-keep-backups", "7");
  releaseSave();
  await waitFor(() => saveDelivered, "the held save of the switch");
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));  // its answer drawn
  await page.press("#setting-keep-backups", "Enter");

  await waitFor(async () => {
    const s = await invoke("settings_get", {});
    return s.worlds.autoBackup === true && s.worlds.keepBackups === 7;
  }, "both settings saved");
  const after = await invoke("settings_get", {});
  check(after.worlds.backupDir === chosen, `the backup folder was written back: ${JSON.stringify(after.worlds)}`);
  check((await invoke("backups_dir_info", {})).path === chosen, "the backups are not looked for in the chosen folder");
  // The dialog shows what was saved.
  check(await page.isChecked("#setting-backup"), "the dialog lost automatic backups");
  check((await page.inputValue("#setting-keep-backups")) === "7", "the dialog lost the number of backups to keep");

  const unexpected = pageErrors.filter((e) => !/Failed to load resource|net::ERR/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
});
