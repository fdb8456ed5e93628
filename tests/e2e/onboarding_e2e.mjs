// Browser test of the first-run guide and the folder dialogs against a real launcher: portable
// mode in a temporary folder, HOME pinned to a temporary tree that holds two other launchers'
// game folders (the official one and a PCL2 one on the desktop) and three Prism instances (one
// whose loader cannot be installed, one whose name is markup). Debian's Chromium driven by
// playwright-core, the loopback fakes serving the game files and a stand-in folder dialog.
//   node onboarding_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// A first run walks the guide from language to welcome, mounts both folders and imports two
// instances (one import made to fail, then retried); the settings' linked rows list, pick, hide,
// restore and remove; the guide is walked again in English. Screenshots: guide-<step>-<lang>.png,
// folder-mount-<lang>.png, folder-import-<lang>.png, settings-linked-<lang>.png.
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { HANG, browserTest, check, setLanguage as switchLanguage, shooter, waitFor } from "./harness.mjs";

function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// Every file under `root` with its size and contents: the other launchers' folders must come out
// of the run unchanged.
function tree(root) {
  const out = {};
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = path.join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else out[path.relative(root, p)] = readFileSync(p, "utf8");
    }
  };
  walk(root);
  return JSON.stringify(out);
}

const t = await browserTest({ script: "onboarding_e2e.mjs", prefix: "orvi-e2e-guide-", appDir: "app", failureShot: "guide-failure.png" });
const { work, artifactDir, launcher, fakeInfo } = t;
const home = path.join(work, "home");
const share = path.join(home, ".local", "share");

// Two game folders of other launchers in the places the launcher looks: the official one in HOME,
// and a PCL2 one two levels under the desktop.
const official = path.join(home, ".minecraft");
write(path.join(official, "versions", "1.20.1", "1.20.1.json"), JSON.stringify({ id: "1.20.1", type: "release" }));
const pcl = path.join(home, "Desktop", "Games", "PCL2", ".minecraft");
mkdirSync(path.join(pcl, "..", "PCL"), { recursive: true });
write(path.join(pcl, "versions", "Forge 1.20.1", "Forge 1.20.1.json"),
  JSON.stringify({ id: "Forge 1.20.1", libraries: [{ name: "net.minecraftforge:forge:1.20.1-47.2.0" }] }));
// A third, outside those places: picked by hand in the settings.
const hmcl = path.join(home, "Games", "HMCL", ".minecraft");
mkdirSync(path.join(hmcl, "..", ".hmcl"), { recursive: true });
write(path.join(hmcl, "versions", "1.12.2", "1.12.2.json"), JSON.stringify({ id: "1.12.2", type: "release" }));

// Three Prism instances: vanilla, Fabric with a name that is markup, and Forge on a game version
// whose Forge cannot be installed.
const prism = path.join(share, "PrismLauncher", "instances");
const MARKUP = "<img src=x onerror=\"window.__orviXss=1\"> Fabric";
const prismInstance = (folder, name, components) => {
  write(path.join(prism, folder, "instance.cfg"), `[General]\nname=${name}\n`);
  write(path.join(prism, folder, "mmc-pack.json"), JSON.stringify({ components }));
  write(path.join(prism, folder, ".minecraft", "options.txt"), "fov:1.0\n");
};
prismInstance("Vanilla", "Vanilla Pack", [{ uid: "net.minecraft", version: "1.20.1" }]);
prismInstance("Fab", MARKUP, [{ uid: "net.minecraft", version: "1.20.1" }, { uid: "net.fabricmc.fabric-loader", version: "0.15.0" }]);
write(path.join(prism, "Fab", ".minecraft", "mods", "a.jar"), "mod a");
prismInstance("Old", "Old Forge", [{ uid: "net.minecraft", version: "1.2.5" }, { uid: "net.minecraftforge", version: "3.4.9.171" }]);
const before = { official: tree(official), pcl: tree(pcl), hmcl: tree(hmcl), prism: tree(prism) };

launcher.start({
  ...fakeInfo.env, HOME: home, USER: "orvi-e2e", XDG_DATA_HOME: share, XDG_CONFIG_HOME: path.join(home, ".config"),
  XDG_CACHE_HOME: path.join(home, ".cache"), XDG_STATE_HOME: path.join(home, ".local", "state"),
});

await t.run(async () => {
  const { url } = await launcher.address();
  const invoke = (name, args) => launcher.invoke(name, args);
  const linkedInstances = async () => (await invoke("instances_list")).filter((i) => i.linked);

  const page = await t.openPage({ locale: "zh-CN", viewport: { width: 1180, height: 760 } });
  const { pageErrors } = t;
  // Notes of earlier steps would cover the views, some in the other language. An English guide or
  // dialog shows no Chinese outside the Chinese language choice (the page behind shows the
  // launcher's group names, which are the player's data).
  const shoot = shooter(page, artifactDir, { clearToasts: true, han: { within: "[role='dialog']", skip: "[lang='zh-CN']" } });
  const lang = () => page.evaluate(() => document.documentElement.lang);
  const step = async (name) => page.waitForSelector(`#onboarding[data-step='${name}']`);
  const next = async (to) => {
    await page.click("#onboarding-next");
    await step(to);
  };

  // ---- A first run: the guide opens over the page, in the system's language. ----
  await page.goto(url);
  await step("language");
  check((await lang()) === "zh-CN", "the guide did not start in Chinese");
  await shoot("guide-language", "zh-CN");
  await page.click("#onboarding-languages [data-lang='en']");
  await waitFor(async () => (await lang()) === "en", "the English guide");
  await shoot("guide-language", "en");
  await page.click("#onboarding-languages [data-lang='zh-CN']");
  await waitFor(async () => (await lang()) === "zh-CN", "the Chinese guide again");
  await next("account");
  await shoot("guide-account", "zh-CN");
  await next("find");

  // The find step: both folders, the three instances; the old Forge one cannot be chosen and says why.
  await page.waitForSelector("#onboarding-find[data-loading='0']", { timeout: HANG });
  const roots = await page.$$eval("#onboarding-roots li[data-root]", (l) => l.map((li) => li.textContent));
  check(roots.length === 2 && roots.some((t) => t.includes(official)) && roots.some((t) => t.includes(pcl)), `found folders: ${roots.join(" | ")}`);
  const listed = await invoke("foreign_list");
  const idOf = (name) => listed.find((f) => f.name === name)?.id;
  check(listed.length === 3 && idOf("Vanilla Pack") && idOf(MARKUP) && idOf("Old Forge"), `foreign list: ${JSON.stringify(listed)}`);
  const row = (name) => `#onboarding-foreign li[data-foreign='${idOf(name)}']`;
  await page.waitForSelector(row("Old Forge"));
  check(await page.isDisabled(`${row("Old Forge")} input[type='checkbox']`), "the unsupported instance can be chosen");
  check((await page.textContent(`${row("Old Forge")} .unsupported-reason`)).includes("暂时无法导入 Minecraft 1.2.5 的 Forge 实例"), "no refusal reason on the unsupported instance");
  check(await page.isChecked(`${row("Vanilla Pack")} input`) && await page.isChecked(`${row(MARKUP)} input`), "the supported instances are not chosen");
  // A name from another launcher's file is text, not markup.
  check((await page.textContent(`${row(MARKUP)} .foreign-name`)) === MARKUP, "the markup name is not shown as text");
  check((await page.$$("#onboarding img")).length === 0, "the markup name became an element");
  await shoot("guide-find", "zh-CN");

  // The Fabric instance's game folder goes away before the import: its copy fails; the step stays blocked.
  const fabGame = path.join(prism, "Fab", ".minecraft");
  renameSync(fabGame, fabGame + ".away");
  await page.click("#onboarding-next");
  await page.waitForSelector(`${row(MARKUP)} [data-outcome='failed']`, { timeout: HANG });
  await page.waitForSelector("#onboarding-retry");
  check((await page.$eval("#onboarding", (e) => e.dataset.step)) === "find", "the guide left the find step with a failure waiting");
  check(await page.isDisabled("#onboarding-next") && await page.isDisabled("#onboarding-back"), "a blocked find step can be left");
  check((await page.$$("#onboarding-roots [data-outcome='done']")).length === 2, "the folders were not both mounted");
  await page.waitForSelector(`${row("Vanilla Pack")} [data-outcome='done']`);
  await shoot("guide-find-failed", "zh-CN");
  // Put back and retried: only the failed import runs again.
  renameSync(fabGame + ".away", fabGame);
  const imports = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/invoke/foreign_import") || r.url().endsWith("/invoke/linked_roots_add")) imports.push(r.url().split("/").pop() + " " + r.postData());
  });
  await page.click("#onboarding-retry");
  await page.waitForSelector(`${row(MARKUP)} [data-outcome='done']`, { timeout: HANG });
  check(imports.length === 1 && imports[0].includes(idOf(MARKUP)), `the retry ran ${JSON.stringify(imports)}`);
  await page.waitForSelector("#onboarding-retry", { state: "detached" });
  await next("look");
  await shoot("guide-look", "zh-CN");
  await next("ready");
  await page.waitForSelector("#onboarding-recent");
  await shoot("guide-ready", "zh-CN");
  await next("welcome");
  await shoot("guide-welcome", "zh-CN");
  // A click beside the choices finishes the guide and goes home.
  await page.mouse.click(20, 20);
  await page.waitForSelector("#onboarding", { state: "detached" });
  await page.waitForSelector("#home-hero");
  check((await invoke("accounts_list")).onboarding === false, "the launcher still wants the guide");

  // Both folders' versions are instances, and both imports are instances of their own.
  const linked = await linkedInstances();
  check(linked.some((i) => i.linked === "official" && i.name === "1.20.1") && linked.some((i) => i.linked === "pcl"), `linked instances: ${JSON.stringify(linked)}`);
  const own = (await invoke("instances_list")).filter((i) => !i.linked).map((i) => i.name);
  check(own.includes("Vanilla Pack") && own.some((n) => n.includes("Fabric")) && own.length === 2, `imported instances: ${own.join(", ")}`);

  // ---- The settings' linked rows: list, pick, hide, restore, remove; and both folder dialogs. ----
  const openLinked = async () => {
    await page.click("#open-settings");
    await page.click("#settings-section-game");
    await page.waitForSelector("#setting-linked[data-loaded='1']");
    await page.locator("#setting-row-linked").scrollIntoViewIfNeeded();
  };
  const closeSettings = async () => {
    await page.click("#close-settings");
    await page.waitForSelector("#settings-title", { state: "detached" });
  };
  const setLanguage = (l) => switchLanguage(page, l);
  const rootIds = new Map();
  const rootRow = (p) => `#linked-roots li[data-root='${rootIds.get(p)}']`;
  const learnRoots = async () => {
    for (const r of await invoke("linked_roots_list")) rootIds.set(r.path, r.id);
  };
  await openLinked();
  check((await page.$$("#linked-roots li[data-root]")).length === 2, "the settings do not list both mounted folders");
  await shoot("settings-linked", "zh-CN");
  // Pick: the stand-in dialog answers the HMCL folder; the mount dialog asks once.
  writeFileSync(fakeInfo.dialogAnswer, hmcl + "\n");
  await page.click("#linked-pick");
  await page.waitForSelector("#mount-dialog");
  check((await page.textContent("#mount-path")) === hmcl, "the mount dialog shows another folder");
  await shoot("folder-mount", "zh-CN");
  await page.click("#mount-confirm");
  await page.waitForSelector("#mount-dialog", { state: "detached" });
  await waitFor(async () => (await learnRoots(), rootIds.has(hmcl)), "the picked folder mounted");
  await page.waitForSelector(rootRow(hmcl));
  writeFileSync(fakeInfo.dialogAnswer, "");
  // Picked again, a mounted folder is only announced.
  writeFileSync(fakeInfo.dialogAnswer, hmcl + "\n");
  await page.click("#linked-pick");
  await page.waitForSelector(".toast:has-text('已经挂上了')");
  check((await page.$("#mount-dialog")) === null, "a mounted folder opened the mount dialog again");
  writeFileSync(fakeInfo.dialogAnswer, "");
  await closeSettings();
  // Hide: deleting the linked instance on its page hides its version; the row offers it back.
  const hmclInstance = (await linkedInstances()).find((i) => i.linked === "hmcl");
  check(hmclInstance, "the picked folder's version is not an instance");
  // The page's own reads end first (its mods, then their dependencies): one answered after the
  // delete would name a missing instance.
  const depsRead = page.waitForResponse((r) => r.url().endsWith("/invoke/content_mod_deps"), { timeout: 15000 }).catch(() => null);
  await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(hmclInstance.id));
  await page.waitForSelector("#content-tab[data-loaded='1']");
  await depsRead;
  await page.click("#instance-delete");
  await page.click("#delete-confirm");
  await page.waitForSelector("#delete-dialog", { state: "detached" });
  await waitFor(async () => !(await linkedInstances()).some((i) => i.linked === "hmcl"), "the hidden version gone from the list");
  await openLinked();
  await page.waitForSelector(`${rootRow(hmcl)}[data-hidden='1']`);
  await page.click(`${rootRow(hmcl)} [data-action='restore']`);
  await page.waitForSelector(`${rootRow(hmcl)}[data-hidden='0']`);
  check((await linkedInstances()).some((i) => i.linked === "hmcl"), "the restored version is not back");
  // Moved: the player moves the folder and links it back; the row says where it leads now and
  // mounts it there when asked.
  await closeSettings();
  renameSync(hmcl, hmcl + "-moved");
  symlinkSync(hmcl + "-moved", hmcl);
  await openLinked();
  await page.waitForSelector(`${rootRow(hmcl)}[data-moved='1']`);
  check((await page.textContent(`${rootRow(hmcl)} .notice`)).includes(hmcl + "-moved"), "the moved row does not say where it leads");
  await shoot("settings-linked-moved", "zh-CN");
  await page.click(`${rootRow(hmcl)} [data-action='remount']`);
  await page.waitForSelector(`${rootRow(hmcl)}[data-moved='0']`);
  check((await linkedInstances()).some((i) => i.linked === "hmcl"), "the moved folder's version is not an instance after mounting it again");
  // Remove: asked once more, then the folder and its instances leave.
  await page.click(`${rootRow(hmcl)} [data-action='remove']`);
  await page.click(`${rootRow(hmcl)} [data-action='remove-confirm']`);
  await page.waitForSelector(rootRow(hmcl), { state: "detached" });
  check(!(await linkedInstances()).some((i) => i.linked === "hmcl"), "the removed folder's instances stay");
  check((await invoke("linked_roots_list")).length === 2, "the removed folder is still mounted");
  // The import list: the three instances, the unsupported one unselectable.
  await page.click("#linked-import");
  await page.waitForSelector("#import-dialog #import-list li[data-supported='0'] .unsupported-reason");
  check((await page.$$("#import-list li[data-foreign]")).length === 3, "the import list does not hold the three instances");
  await shoot("folder-import", "zh-CN");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#import-dialog", { state: "detached" });
  await closeSettings();

  // The folder dialogs and the settings rows in English.
  await setLanguage("en");
  await openLinked();
  await shoot("settings-linked", "en");
  writeFileSync(fakeInfo.dialogAnswer, hmcl + "\n");
  await page.click("#linked-pick");
  await page.waitForSelector("#mount-dialog");
  await shoot("folder-mount", "en");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#mount-dialog", { state: "detached" });
  writeFileSync(fakeInfo.dialogAnswer, "");
  await page.click("#linked-import");
  await page.waitForSelector("#import-list li[data-supported='0'] .unsupported-reason");
  await shoot("folder-import", "en");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#import-dialog", { state: "detached" });

  // ---- The guide again from the settings, in English; nothing chosen this time. ----
  await page.click("#settings-section-about");
  await page.click("#setting-onboarding");
  await step("language");
  await shoot("guide-language", "en");
  await next("account");
  await shoot("guide-account", "en");
  await next("find");
  await page.waitForSelector("#onboarding-find[data-loading='0']", { timeout: HANG });
  check((await page.$$("#onboarding-roots li[data-mounted='1']")).length === 2, "the mounted folders are not shown as mounted");
  for (const box of await page.$$("#onboarding-foreign input:checked")) await box.uncheck();
  await shoot("guide-find", "en");
  await next("look");
  await shoot("guide-look", "en");
  await next("ready");
  await page.waitForSelector("#onboarding-recent");
  await shoot("guide-ready", "en");
  await next("welcome");
  await shoot("guide-welcome", "en");
  await page.click("#welcome-library");
  await page.waitForSelector("#onboarding", { state: "detached" });
  await page.waitForSelector("#instances-page");
  check((await invoke("instances_list")).filter((i) => !i.linked).length === 2, "the second walk imported again");

  // The other launchers' folders are as they were.
  check(tree(official) === before.official && tree(pcl) === before.pcl && tree(hmcl) === before.hmcl && tree(prism) === before.prism,
    "an other launcher's folder changed");
  check(!(await page.evaluate(() => window.__orviXss)), "the markup name ran");
  check(pageErrors.length === 0, `console errors: ${pageErrors.join(" | ")}`);
  console.log("onboarding browser test passed");
});
