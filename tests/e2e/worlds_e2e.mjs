// Browser test of a world's picture on the worlds tab against a real launcher (portable mode in a
// temporary folder, the loopback fakes for the game files, a stand-in file dialog): a background
// picked, its fit changed and cleared; the automatic covers listed, one locked and the lock lifted;
// the share card drawn and saved as a PNG. The world's name is markup and must show as text. Then
// the content timeline brings two content changes back, the world is backed up and restored, and
// after a crash the content goes back to its last playable state.
//   node worlds_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// Screenshots: world-picture-<lang>.png, world-auto-covers-<lang>.png, world-share-card-<lang>.png,
// timeline-<lang>.png, timeline-confirm-<lang>.png, world-backup-restore-<lang>.png,
// crash-rollback-<lang>.png, screenshots-<lang>.png, backup-ask-zh-CN.png.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, rmSync, truncateSync, utimesSync, writeFileSync } from "node:fs";
import path from "node:path";
import { HANG, browserTest, check, levelDat, shooter, signIn, waitFor } from "./harness.mjs";

const PACK = "World Pack";
const FOLDER = "Home";
const MARKUP = "<img src=x onerror=\"window.__orviXss=1\"> Home & <b>base</b>";

const t = await browserTest({ script: "worlds_e2e.mjs", prefix: "orvi-e2e-worlds-", failureShot: "worlds-failure.png" });
const { work, artifactDir, launcher, fakeInfo } = t;
const { dataDir } = launcher;
const instanceDir = path.join(dataDir, "minecraft", "instances", PACK);

launcher.start(fakeInfo.env);

await t.run(async () => {
  const { url } = await launcher.address();
  const invoke = (name, args) => launcher.invoke(name, args);
  await invoke("accounts_finish_onboarding");

  // The instance, installed from the fakes, and its world.
  await invoke("instances_create", { name: PACK, gameVersion: fakeInfo.fakeGame ?? "1.20.1", loader: null });
  await waitFor(async () => {
    const job = (await invoke("jobs_list")).find((j) => j.key.startsWith("instance-create:"));
    check(!job || job.state !== "failed", `the instance was not created: ${job?.error}`);
    return job?.state === "succeeded";
  }, "the instance", 60000);
  mkdirSync(path.join(instanceDir, "saves", FOLDER), { recursive: true });
  writeFileSync(path.join(instanceDir, "saves", FOLDER, "level.dat"), levelDat(MARKUP, Date.now()));
  const world = { instanceId: PACK, folder: FOLDER };
  // Two mods to change and bring back, and a region file of the world to back up.
  const modsDir = path.join(instanceDir, "mods");
  const regionFile = path.join(instanceDir, "saves", FOLDER, "region", "r.0.0.mca");
  mkdirSync(modsDir, { recursive: true });
  writeFileSync(path.join(modsDir, "alpha.jar"), "the alpha mod");
  writeFileSync(path.join(modsDir, "beta.jar"), "the beta mod");
  mkdirSync(path.dirname(regionFile), { recursive: true });
  writeFileSync(regionFile, "the region as backed up");

  const page = await t.openPage({ locale: "zh-CN", viewport: { width: 1180, height: 900 } });
  const { pageErrors } = t;
  await page.goto(url);
  await page.waitForSelector("#home-hero");

  // Pictures drawn by the browser: a landscape PNG to pick, and two automatic covers (JPEG) as a
  // game session leaves them, named by when they were taken and their score.
  const picture = (type, w, h, colour) => page.evaluate(([type, w, h, colour]) => {
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    const g = c.getContext("2d");
    g.fillStyle = colour;
    g.fillRect(0, 0, w, h);
    g.fillStyle = "#fff";
    g.fillRect(w / 4, h / 4, w / 2, h / 2);
    return c.toDataURL(type).split(",")[1];
  }, [type, w, h, colour]).then((b64) => Buffer.from(b64, "base64"));
  const picked = path.join(work, "picked.png");
  writeFileSync(picked, await picture("image/png", 640, 320, "#3a6ea5"));
  const autoDir = path.join(instanceDir, "Orvi", "covers", "auto", createHash("sha1").update(FOLDER).digest("hex").slice(0, 16));
  mkdirSync(autoDir, { recursive: true });
  const now = Date.now();
  const older = `${now - 3600000}-40.jpg`;
  const newer = `${now - 60000}-90.jpg`;
  writeFileSync(path.join(autoDir, older), await picture("image/jpeg", 480, 270, "#7a4b2a"));
  writeFileSync(path.join(autoDir, newer), await picture("image/jpeg", 480, 270, "#2a7a4b"));

  // In English the worlds tab and its dialogs show no Chinese.
  const shoot = shooter(page, artifactDir, { clearToasts: true, han: { within: "#worlds-tab, [role='dialog']" } });
  const loaded = (selector) => waitFor(() => page.$eval(selector, (img) => img.complete && img.naturalWidth > 0).catch(() => false), `${selector} drawn`);
  const kind = (k) => page.waitForSelector(`#world-picture[data-kind='${k}']`);

  await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PACK)}?tab=worlds`);
  await page.waitForSelector(`#world-list [data-world='${FOLDER}']`);
  check((await page.textContent(`#world-list [data-world='${FOLDER}'] strong`)) === MARKUP, "the world's name is not shown as its text");
  await kind("auto");
  await loaded("#world-picture-image");

  // A background picked in the stand-in chooser, shown through its image address; its fit
  // changed, then cleared back to the automatic cover.
  writeFileSync(fakeInfo.dialogAnswer, picked + "\n");
  await page.click("#world-background-pick");
  await kind("custom");
  writeFileSync(fakeInfo.dialogAnswer, "");
  await loaded("#world-picture-image");
  const fit = await page.getAttribute("#world-picture-image", "data-fit");
  await page.click("#world-background-fit");
  await page.waitForSelector(`#world-picture-image[data-fit='${fit === "cover" ? "contain" : "cover"}']`);
  check((await invoke("worlds_list", { instanceId: PACK })).worlds[0].imageFit !== fit, "the fit was not stored");
  await shoot("world-picture", "zh-CN");
  await page.click("#world-background-clear");
  await kind("auto");
  check((await invoke("worlds_list", { instanceId: PACK })).worlds[0].imageKind === "auto", "the background was not cleared");
  // Picked again, and cancelled: nothing changes.
  await page.click("#world-background-pick");
  await page.waitForSelector(".toast", { state: "detached" }).catch(() => undefined);
  check((await invoke("worlds_list", { instanceId: PACK })).worlds[0].imageKind === "auto", "a cancelled pick changed the background");

  // The automatic covers: the newest in effect; the older one locked, then the lock lifted.
  await page.click("#world-auto-covers-open");
  await page.waitForSelector(`#auto-cover-list li[data-cover='${newer}'][data-active='true']`);
  check((await page.$$("#auto-cover-list li")).length === 2, "the dialog does not list both covers");
  await loaded(`#auto-cover-list li[data-cover='${older}'] img`);
  await page.click(`#auto-cover-list li[data-cover='${older}'] [data-action='lock']`);
  await page.waitForSelector(`#auto-cover-list li[data-cover='${older}'][data-locked='true'][data-active='true']`);
  check((await invoke("worlds_auto_covers_list", world)).find((c) => c.locked)?.file === older, "the lock is not stored");
  await shoot("world-auto-covers", "zh-CN");
  await page.click("#auto-covers-unlock");
  await page.waitForSelector(`#auto-cover-list li[data-cover='${newer}'][data-active='true']`);
  check(!(await invoke("worlds_auto_covers_list", world)).some((c) => c.locked), "the lock was not lifted");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#auto-covers", { state: "detached" });

  // The share card, drawn here and saved where the stand-in save dialog answers.
  const card = path.join(work, "card.png");
  await page.click("#world-share-open");
  await page.waitForSelector("#share-card-canvas[data-drawn='true']");
  await shoot("world-share-card", "zh-CN");
  writeFileSync(fakeInfo.dialogAnswer, card + "\n");
  await page.click("#share-card-save");
  await waitFor(() => existsSync(card), "the saved share card");
  writeFileSync(fakeInfo.dialogAnswer, "");
  const png = readFileSync(card);
  check(png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) && png.readUInt32BE(16) === 1200,
    "the saved share card is not the drawn PNG");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#share-card", { state: "detached" });

  // The screenshots tab: the game's screenshots, newest first, each drawn through its image
  // address; the tab's texts are checked in English below.
  const shotsDir = path.join(instanceDir, "screenshots");
  mkdirSync(shotsDir, { recursive: true });
  const shots = [["2026-12-01_20.15.02.png", now - 7200000, "#7a2a4b"], ["2026-12-01_21.40.11.png", now - 600000, "#2a4b7a"]];
  for (const [name, at, colour] of shots) {
    writeFileSync(path.join(shotsDir, name), await picture("image/png", 320, 180, colour));
    utimesSync(path.join(shotsDir, name), at / 1000, at / 1000);
  }
  const shotsShoot = shooter(page, artifactDir, { clearToasts: true, han: { within: "#screenshots-tab" } });
  const showShots = async () => {
    await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PACK)}?tab=screenshots`);
    await page.waitForSelector("#screenshots-list li:nth-child(2)");
    const names = await page.$$eval("#screenshots-list li", (lis) => lis.map((li) => li.dataset.name));
    check(JSON.stringify(names) === JSON.stringify([shots[1][0], shots[0][0]]), `the screenshots, newest first: ${names}`);
    check((await page.$$eval("#screenshots-list img", (imgs) => imgs.map((i) => i.getAttribute("src")))).every((src) => !src.includes(shotsDir)), "a screenshot is shown by its path");
    await loaded("#screenshots-list li:nth-child(1) img");
    await loaded("#screenshots-list li:nth-child(2) img");
  };
  await showShots();
  await shotsShoot("screenshots", "zh-CN");
  await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PACK)}?tab=worlds`);
  await page.waitForSelector(`#world-list [data-world='${FOLDER}']`);

  // The content timeline: two changes made on the content tab (alpha turned off, beta removed)
  // are listed after the first state; going back to that state puts both files back on disk and
  // in the list, and the restore itself becomes the state the instance is in now.
  const mod = (f) => `#content-list [data-file='${f}']`;
  await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PACK)}?tab=content`);
  await page.waitForSelector(`${mod("alpha.jar")}[data-enabled='1']`);
  await page.click(`${mod("alpha.jar")} [data-action='toggle']`);
  await page.waitForSelector(`${mod("alpha.jar")}[data-enabled='0']`);
  await waitFor(() => existsSync(path.join(modsDir, "alpha.jar.disabled")), "alpha turned off on disk");
  await page.click(`${mod("beta.jar")} [data-action='remove']`);
  await page.waitForSelector(mod("beta.jar"), { state: "detached" });
  check(!existsSync(path.join(modsDir, "beta.jar")), "beta is still on disk");
  await page.click("#open-timeline");
  const nodes = "#timeline-list li[data-kind='snapshot']";
  await waitFor(async () => (await page.$$(nodes)).length >= 3, "the first state and the two changes on the timeline");
  check((await page.getAttribute(`${nodes}:first-child`, "data-current")) === "true", "the newest state is not the current one");
  // The state before the restore stays on the timeline, to go forward to again.
  const before = await page.getAttribute(`${nodes}:first-child`, "data-node");
  check((await page.$$(`${nodes}[data-trigger='change']`)).length >= 2, "the changes are not listed");
  const first = `${nodes}[data-trigger='initial']`;
  await page.waitForSelector(`${first} [data-action='restore']`);
  await shoot("timeline", "zh-CN");
  await page.click(`${first} [data-action='restore']`);
  await page.waitForSelector("#timeline-confirm");
  await shoot("timeline-confirm", "zh-CN");
  await page.click("#timeline-restore-confirm");
  await page.waitForSelector(`${nodes}[data-trigger='restored'][data-current='true']`);
  await page.waitForSelector(`${nodes}[data-node='${before}'] [data-action='restore']`);
  check(existsSync(path.join(modsDir, "alpha.jar")) && !existsSync(path.join(modsDir, "alpha.jar.disabled")), "alpha is not back on");
  check(readFileSync(path.join(modsDir, "beta.jar"), "utf8") === "the beta mod", "beta is not back");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#timeline-dialog", { state: "detached" });
  await page.waitForSelector(`${mod("alpha.jar")}[data-enabled='1']`);
  await page.waitForSelector(`${mod("beta.jar")}[data-enabled='1']`);

  // A backup of the world made on the worlds tab, the world changed on disk, and the backup
  // restored after its confirmation (cancelled once first: nothing changes).
  const backups = "#backup-list li.backup-row";
  await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PACK)}?tab=worlds`);
  await page.waitForSelector("#backups-empty");
  await page.click("#backup-create");
  await page.waitForSelector(backups);
  await page.waitForSelector(".toast-success:has-text('已备份')");
  const made = (await invoke("backups_list", world))[0];
  check(made?.reason === "manual", "the backup is not listed as one made by hand");
  writeFileSync(regionFile, "the region changed since");
  writeFileSync(path.join(path.dirname(regionFile), "r.1.0.mca"), "a region made since");
  const restoreButton = `${backups}[data-backup='${made.id}'] [data-action='restore']`;
  await page.click(restoreButton);
  await page.waitForSelector("#backup-restore");
  await page.click("#backup-restore .dialog-actions .button:not(.primary)");
  await page.waitForSelector("#backup-restore", { state: "detached" });
  check(readFileSync(regionFile, "utf8") === "the region changed since", "a cancelled restore changed the world");
  await page.click(restoreButton);
  await page.waitForSelector("#backup-restore");
  await shoot("world-backup-restore", "zh-CN");
  await page.click("#backup-restore-confirm");
  await waitFor(async () => (await page.$$(backups)).length === 2, "the backup of the world before the restore listed");
  await waitFor(() => readFileSync(regionFile, "utf8") === "the region as backed up", "the world restored on disk");
  await page.waitForSelector(".toast-success:has-text('已从备份恢复')");
  check(!existsSync(path.join(path.dirname(regionFile), "r.1.0.mca")), "a file made after the backup is still there");
  check((await invoke("backups_list", world)).some((b) => b.reason === "beforeRestore"), "the world was not backed up before the restore");
  await page.waitForSelector(`#world-list [data-world='${FOLDER}']`);
  await page.waitForSelector("#backup-create:not([disabled])");
  // Deleting a backup asks first: cancelling keeps it, confirming deletes it.
  const safetyCopy = (await invoke("backups_list", world)).find((b) => b.reason === "beforeRestore");
  const deleteButton = `${backups}[data-backup='${safetyCopy.id}'] [data-action='delete']`;
  await page.click(deleteButton);
  await page.waitForSelector("#backup-delete");
  await page.click("#backup-delete .dialog-actions .button:not(.danger)");
  await page.waitForSelector("#backup-delete", { state: "detached" });
  check((await page.$$(backups)).length === 2, "a cancelled delete removed a backup");
  await page.click(deleteButton);
  await page.click("#backup-delete-confirm");
  await waitFor(async () => (await page.$$(backups)).length === 1, "the confirmed delete left the backup listed");
  check(!(await invoke("backups_list", world)).some((b) => b.id === safetyCopy.id), "the deleted backup is still listed");

  // After a crash: a play that reaches a world and exits makes the content's state the playable
  // one; alpha is turned off, the next play crashes, and the dialog that follows lists that change
  // and takes the content back to the playable state.
  // The stand-in game needs a JDK to be built; without one the fakes serve no game to play.
  const modeFile = path.join(instanceDir, "fake-game-mode.txt");
  const play = async (mode) => {
    writeFileSync(modeFile, mode);
    await page.click("#instance-page [data-action='play']");
    await page.waitForSelector(`#game-state[data-state='${mode === "crash" ? "crashed" : "exited"}']`, { timeout: HANG });
  };
  if (fakeInfo.fakeGame) {
    await signIn(page, fakeInfo.player);
    await play("exit");
    await waitFor(async () => (await invoke("content_timeline", { instanceId: PACK })).latestVerifiedId, "the playable state");
    await invoke("content_set_enabled", { instanceId: PACK, kind: "mod", fileName: "alpha.jar", enabled: false });
    await play("crash");
    await page.waitForSelector("#crash-rollback #crash-changes li[data-change='disabled']");
    await shoot("crash-rollback", "zh-CN");
    await page.click("#crash-restore");
    await page.waitForSelector("#crash-rollback", { state: "detached" });
    check(existsSync(path.join(modsDir, "alpha.jar")) && !existsSync(path.join(modsDir, "alpha.jar.disabled")), "the crash dialog did not turn alpha back on");

    // With automatic backups on, a world over 1 GiB is asked about after a play before its first
    // automatic backup; "not automatically" is recorded and starts no backup.
    const settings = await invoke("settings_get", {});
    await invoke("settings_set", { settings: { ...settings, worlds: { ...settings.worlds, autoBackup: true } } });
    const big = path.join(instanceDir, "saves", FOLDER, "region", "r.9.9.mca");
    writeFileSync(big, "");
    truncateSync(big, 1100 * 1024 * 1024);
    const backupsBefore = (await invoke("backups_list", { instanceId: PACK, folder: FOLDER })).length;
    await play("exit");
    await page.waitForSelector("#backup-ask #backup-ask-body", { timeout: HANG });
    check((await page.textContent("#backup-ask-body")).includes(MARKUP), "the question does not name the world by its text");
    await shoot("backup-ask", "zh-CN");
    await page.click("#backup-ask-no");
    await page.waitForSelector("#backup-ask", { state: "detached" });
    check((await invoke("backups_list", { instanceId: PACK, folder: FOLDER })).length === backupsBefore, "not backing up automatically made a backup");
    rmSync(big);
    await invoke("settings_set", { settings });
  } else console.log("no stand-in game (no JDK): the crash step is left out");

  // The same views in English.
  await page.click("#open-settings");
  await page.waitForSelector("#setting-lang");
  await page.selectOption("#setting-lang", "en");
  await waitFor(() => page.evaluate(() => document.documentElement.lang === "en"), "English interface");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#setting-lang", { state: "detached" });
  writeFileSync(fakeInfo.dialogAnswer, picked + "\n");
  await page.click("#world-background-pick");
  await kind("custom");
  writeFileSync(fakeInfo.dialogAnswer, "");
  await loaded("#world-picture-image");
  await shoot("world-picture", "en");
  await page.click("#world-auto-covers-open");
  await page.waitForSelector("#auto-cover-list li");
  await shoot("world-auto-covers", "en");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#auto-covers", { state: "detached" });
  await page.click("#world-share-open");
  await page.waitForSelector("#share-card-canvas[data-drawn='true']");
  await shoot("world-share-card", "en");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#share-card", { state: "detached" });
  // Another change and crash for the dialog in English; kept as it is this time.
  if (fakeInfo.fakeGame) {
    await invoke("content_set_enabled", { instanceId: PACK, kind: "mod", fileName: "beta.jar", enabled: false });
    await play("crash");
    await page.waitForSelector("#crash-rollback #crash-changes li[data-change='disabled']");
    await shoot("crash-rollback", "en");
    await page.click("#crash-rollback .dialog-actions .button:not(.primary)");
    await page.waitForSelector("#crash-rollback", { state: "detached" });
    check(existsSync(path.join(modsDir, "beta.jar.disabled")), "keeping the content as it is changed it");
  }
  await page.click(`${backups}[data-backup='${made.id}'] [data-action='restore']`);
  await page.waitForSelector("#backup-restore");
  await shoot("world-backup-restore", "en");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#backup-restore", { state: "detached" });
  await showShots();
  await shotsShoot("screenshots", "en");
  // The instance moved to another game version since: the states saved before say so, and going
  // back to one says the game version stays. The timeline opens from the address, which then
  // loses the request.
  const instanceJson = path.join(instanceDir, "Orvi", "instance.json");
  const meta = JSON.parse(readFileSync(instanceJson, "utf8"));
  const savedUnder = meta.gameVersion;
  writeFileSync(instanceJson, JSON.stringify({ ...meta, gameVersion: "9.9.9" }));
  await page.evaluate((h) => (window.location.hash = h), `#/instances/${encodeURIComponent(PACK)}?tab=worlds&timeline=1`);
  await page.waitForSelector(`${nodes}[data-trigger='restored'] [data-badge='version']`);
  check(!(await page.evaluate(() => window.location.hash)).includes("timeline"), "the address still asks for the timeline");
  check((await page.textContent(`${nodes}[data-trigger='restored'] [data-badge='version']`)).includes(savedUnder), "the state's game version is not shown");
  await shoot("timeline", "en");
  await page.click(`${nodes} [data-action='restore'] >> nth=0`);
  await page.waitForSelector("#timeline-confirm-version");
  await shoot("timeline-confirm", "en");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#timeline-confirm", { state: "detached" });
  check(await page.$("#timeline-dialog") !== null, "Escape closed the timeline under its confirmation");

  check(!(await page.evaluate(() => window.__orviXss)), "the markup name ran");
  check(pageErrors.length === 0, `console errors: ${pageErrors.join(" | ")}`);
  console.log("worlds browser test passed");
});
