// Browser test of the drop dialog and the version switch dialog against a real launcher (portable
// mode in a temporary folder, Debian's Chromium through playwright-core, the loopback fakes).
//   node drops_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// Drops arrive through the test build's drag seam (the window's drag events) and through the
// page's own upload ("choose files"). The switch dialog previews, cancels a held pre-check,
// switches one instance in place and another as a copy, and opens the copy from the notification.
// Each dialog is shot in both languages (drop-dialog-<lang>.png, upgrade-dialog-<lang>.png).
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { HANG, browserTest, check, crc32, levelDat, setLanguage as switchLanguage, shooter, waitFor, zip } from "./harness.mjs";

// ---- small files: zips, a PNG, a world ----

function png(width, height) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const rows = Buffer.alloc((width * 4 + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width * 4 + 1)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}
const fabricJar = (id, name, icon = false) =>
  zip({
    "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id, name, version: "1.0.0", depends: { fabricloader: "*" }, ...(icon ? { icon: "assets/icon.png" } : {}) }),
    ...(icon ? { "assets/icon.png": png(16, 16) } : {}),
  });
const mrpack = (name) =>
  zip({ "modrinth.index.json": JSON.stringify({ formatVersion: 1, game: "minecraft", versionId: "1.0", name, files: [], dependencies: { minecraft: "1.20.1" } }) });

// ---- the launcher, its fakes and the page ----

const t = await browserTest({ script: "drops_e2e.mjs", prefix: "orvi-drops-e2e-", failureShot: "drops-failure.png" });
const { work, artifactDir, launcher, fakeInfo } = t;
const { dataDir } = launcher;
const instances = path.join(dataDir, "minecraft", "instances");
function writeInstance(id, gameVersion, loader) {
  mkdirSync(path.join(instances, id, "Orvi"), { recursive: true });
  writeFileSync(path.join(instances, id, "Orvi", "instance.json"),
    JSON.stringify({ format: 2, name: id, gameVersion, loader, createdAt: 1 }));
}
writeInstance("Drop Home", "1.20.1", { kind: "fabric", version: "0.15.0" });
mkdirSync(path.join(instances, "Drop Home", "saves", "Camp"), { recursive: true });
writeFileSync(path.join(instances, "Drop Home", "saves", "Camp", "level.dat"), levelDat("Camp"));
writeInstance("Old Vanilla", "1.5.2", null);
writeInstance("Copy Me", "1.5.2", null);

const files = path.join(work, "dropped");
mkdirSync(path.join(files, "Far World"), { recursive: true });
writeFileSync(path.join(files, "Far World", "level.dat"), levelDat("Far World"));
writeFileSync(path.join(files, "sodium-lite.jar"), fabricJar("sodiumlite", "Sodium Lite", true));
writeFileSync(path.join(files, "bundle.zip"), zip({ "mods/alpha.jar": fabricJar("alpha", "Alpha"), "mods/beta.jar": fabricJar("beta", "Beta"), "readme.txt": "read me" }));
writeFileSync(path.join(files, "lone.jar"), fabricJar("lonemod", "Lone Mod"));
writeFileSync(path.join(files, "steve.png"), png(64, 64));
writeFileSync(path.join(files, "one.mrpack"), mrpack("Pack One"));
writeFileSync(path.join(files, "two.mrpack"), mrpack("Pack Two"));
const xssName = "<img src=x onerror=\"window.__xss=1\">";
writeFileSync(path.join(files, "evil.jar"), fabricJar("evil", xssName));
writeFileSync(path.join(files, "uploaded.jar"), fabricJar("uploaded", "Uploaded Mod"));
mkdirSync(path.join(files, "Other", ".minecraft", "versions", "1.20.1"), { recursive: true });

launcher.start(fakeInfo.env);

await t.run(async () => {
  const { url, token } = await launcher.address();
  const post = (target, body) => launcher.post(target, body);
  const invoke = (name, args) => launcher.invoke(name, args);
  const drop = async (...names) => {
    const r = await post("/test-seams/drag", { kind: "drop", paths: names.map((n) => path.join(files, n)) });
    check(r.status === 200, `the drag seam answered ${r.status}`);
  };
  await invoke("accounts_finish_onboarding").catch(() => undefined);
  // The upload is the launcher's own page's: no token, or another site's origin, is refused.
  const bare = (headers) => fetch(`${launcher.origin}/drop-upload/start`, { method: "POST", headers }).then((r) => r.status);
  check((await bare({})) === 401, "an upload without the token was not refused");
  check((await bare({ "X-Orvi-Token": token, Origin: "http://evil.example" })) === 403, "an upload from another origin was not refused");
  check((await bare({ "X-Orvi-Token": token.replace(/.$/, (c) => (c === "0" ? "1" : "0")) })) === 401, "an upload with a wrong token was not refused");

  const page = await t.openPage({ locale: "en", viewport: { width: 1180, height: 800 } });
  const { pageErrors } = t;
  // Every request the page makes, for the pre-check's ids and tokens.
  const sent = [];
  page.on("request", (r) => {
    const m = /\/invoke\/([a-z_]+)/.exec(r.url());
    if (m) sent.push({ name: m[1], args: JSON.parse(r.postData() || "{}") });
  });
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.orviReady === "1", null, { timeout: HANG });
  await page.evaluate(() => {
    window.__csp = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  // The settings open over the dialog being shot (its overlay covers the title bar's button).
  const setLanguage = (lang) => switchLanguage(page, lang, { overDialog: true });
  // The dialog being shot shows no Chinese in English, its files' names left out.
  const shot = shooter(page, artifactDir, { han: { within: "[role='dialog']", names: [xssName] } });
  const shoot = async (name) => {
    for (const lang of ["en", "zh-CN"]) {
      await setLanguage(lang);
      await shot(name, lang);
    }
    await setLanguage("en");
  };
  const toastAction = (text) => page.locator(".toast", { hasText: text }).locator("button:not(.toast-close)");

  // Files dragged over the window show the hint until they leave.
  const drag = async (kind) => check((await post("/test-seams/drag", { kind, paths: [] })).status === 200, `the drag seam refused ${kind}`);
  await drag("enter");
  await page.waitForSelector("#drop-hover");
  await drag("leave");
  await page.waitForSelector("#drop-hover", { state: "detached" });

  // A mod, a bundle and a world: one dialog with every row checked against the instance.
  await drop("sodium-lite.jar", "bundle.zip", "Far World");
  await page.waitForSelector("#drop-dialog");
  await page.selectOption("#drop-instance", "Drop Home");
  const rows = "#drop-rows .drop-row";
  await waitFor(async () => (await page.$$eval(`${rows}[data-kind='mod']`, (r) => r.filter((x) => x.dataset.fit).length)) === 3, "the checks of the three mods");
  const kinds = await page.$$eval(rows, (r) => r.map((x) => x.dataset.kind).sort());
  check(JSON.stringify(kinds) === JSON.stringify(["mod", "mod", "mod", "world"]), `rows: ${kinds}`);
  check((await page.textContent("#drop-rests")).includes("bundle.zip"), "the bundle's rest is not listed");
  check(await page.$eval(`${rows}[data-kind='mod'] img.drop-icon`, (i) => i.src.startsWith("data:image/png")), "the mod's icon is not shown");
  await shoot("drop-dialog");

  // A newer drop replaces the rows; the old tokens are not sent again. One mod installed.
  const oldTokens = await page.$$eval(rows, (r) => r.map((x) => x.dataset.token));
  const sentBefore = sent.length;
  await drop("lone.jar");
  await waitFor(async () => (await page.$$eval(rows, (r) => r.length)) === 1, "the rows of the newer drop");
  await page.selectOption("#drop-instance", "Drop Home");
  await page.waitForSelector(`${rows}[data-fit='fits']`);
  await page.click("#drop-install");
  await page.waitForSelector("#drop-dialog", { state: "detached" });
  await waitFor(() => existsSync(path.join(instances, "Drop Home", "mods", "lone.jar")), "the installed mod");
  await toastAction("installed").waitFor({ timeout: HANG });
  check((await toastAction("installed").textContent()) === "Play", "the done notification has no play action");
  const resent = sent.slice(sentBefore).filter((s) => ["drops_check", "drops_install", "drops_discard"].includes(s.name) &&
    oldTokens.some((t) => JSON.stringify(s.args).includes(t)));
  check(resent.length === 0, `old tokens sent again: ${JSON.stringify(resent)}`);

  // A skin is given back with its notice; two modpacks open the first only.
  await drop("steve.png");
  await page.locator(".toast", { hasText: "official profile" }).waitFor();
  await waitFor(() => sent.some((s) => s.name === "drops_discard"), "the skin given back");
  check(!(await page.$("#drop-dialog")), "a skin opened the drop dialog");
  await drop("one.mrpack", "two.mrpack");
  await page.waitForSelector("#pack-drop-dialog #pack-drop-name", { timeout: HANG });
  check((await page.textContent("#pack-drop-name")).includes("Pack One"), "the first pack is not the one opened");
  await page.locator(".toast", { hasText: "first modpack" }).waitFor();
  await shoot("pack-drop-dialog");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#pack-drop-dialog", { state: "detached" });

  // Another launcher's folder goes to the folder dialogs (or, without them, the hint to use them).
  const discards = sent.filter((s) => s.name === "drops_discard").length;
  await drop("Other");
  await page.waitForSelector(".toast:has-text('folder dialogs'), [role='dialog']:not(#drop-dialog)", { timeout: HANG });
  check(!(await page.$("#drop-dialog")), "a folder opened the drop dialog");
  await waitFor(() => sent.filter((s) => s.name === "drops_discard").length > discards, "the folder's token given back");
  if (await page.$("[role='dialog']")) await page.keyboard.press("Escape");

  // A jar named like markup is shown as text: nothing runs, no policy is broken.
  await drop("evil.jar");
  await page.waitForSelector("#drop-dialog");
  await waitFor(async () => (await page.textContent(`${rows} .drop-title`)) === xssName, "the jar's name as text");
  check(!(await page.$("#drop-dialog img[src='x']")), "the jar's name became an element");
  check(await page.evaluate(() => window.__xss === undefined && window.__csp.length === 0), "the jar's name ran or broke the policy");
  // Closing gives the rows' tokens back.
  const evilToken = await page.$eval(rows, (r) => r.dataset.token);
  await page.click("#drop-cancel");
  await page.waitForSelector("#drop-dialog", { state: "detached" });
  await waitFor(() => sent.some((s) => s.name === "drops_discard" && s.args.tokens.includes(evilToken)), "the closed dialog's tokens given back");

  // Browser mode: a jar chosen in "choose files" is uploaded and reaches the dialog.
  await page.setInputFiles("#drop-choose-input", path.join(files, "uploaded.jar"));
  await page.waitForSelector("#drop-dialog");
  await waitFor(async () => (await page.textContent(`${rows} .drop-title`)) === "Uploaded Mod", "the uploaded jar's row");
  await page.click("#drop-cancel");

  // The switch dialog of an instance with a mod: each mod's action can be chosen; closing gives
  // the pre-check's token back.
  await page.goto(new URL("#/instances/" + encodeURIComponent("Drop Home"), url).href);
  await page.click("#instance-upgrade");
  // The loader list names the loaders as the interface does, in either language.
  for (const lang of ["zh-CN", "en"]) {
    await setLanguage(lang);
    const loaderNames = await page.$$eval("#upgrade-loader option", (l) => l.map((o) => o.textContent ?? ""));
    check(loaderNames.length > 1 && !loaderNames.some((n) => /\b(fabric|forge|neoforge|quilt)\b/.test(n)), `raw loader ids in the ${lang} switch dialog: ${loaderNames.join(", ")}`);
  }
  await page.selectOption("#upgrade-loader", "");
  const modRow = "#upgrade-mods li[data-file='lone.jar']";
  await page.waitForSelector(modRow, { timeout: HANG });
  const modChoice = `${modRow} select[data-action-for='lone.jar']`;
  if (await page.$(modChoice)) await page.selectOption(modChoice, "keep");
  await shoot("upgrade-dialog-mods");
  const shownToken = await waitFor(async () => {
    const answers = sent.filter((s) => s.name === "instances_upgrade_preview" && s.args.instanceId === "Drop Home" && s.args.loader === null);
    return answers.length ? answers[answers.length - 1] : null;
  }, "the vanilla pre-check of the modded instance");
  const discardsBefore = sent.filter((s) => s.name === "instances_upgrade_discard").length;
  await page.click("#upgrade-close");
  await page.waitForSelector("#upgrade-dialog", { state: "detached" });
  await waitFor(() => sent.filter((s) => s.name === "instances_upgrade_discard").length > discardsBefore, `the token of ${shownToken.args.requestId} given back`);

  // The switch dialog: the first pre-check is held and cancelled, its late token given back.
  let releaseFirst;
  const held = new Promise((r) => (releaseFirst = r));
  let previews = 0;
  await page.route(/\/invoke\/instances_upgrade_preview$/, async (route) => {
    previews += 1;
    if (previews === 1) await held;
    await route.continue();
  });
  await page.goto(new URL("#/instances/" + encodeURIComponent("Old Vanilla"), url).href);
  await page.waitForSelector("#instance-upgrade");
  await page.click("#instance-upgrade");
  // The dialog opens on the instance's own version and checks nothing until the target differs.
  await page.waitForSelector("#upgrade-choose");
  await page.selectOption("#upgrade-version", "1.20.1");
  await page.waitForSelector("#upgrade-checking", { timeout: HANG });
  const first = await waitFor(() => sent.find((s) => s.name === "instances_upgrade_preview" && s.args.instanceId === "Old Vanilla"), "the first pre-check");
  await page.click("#upgrade-cancel-check");
  await waitFor(() => sent.some((s) => s.name === "instances_upgrade_cancel_preview" && s.args.requestId === first.args.requestId), "the cancel of the first pre-check");
  await page.waitForSelector("#upgrade-failure");
  const late = page.waitForResponse((r) => r.url().endsWith("/invoke/instances_upgrade_preview"));
  releaseFirst();
  const lateToken = (await (await late).json()).token;
  await waitFor(() => sent.some((s) => s.name === "instances_upgrade_discard" && s.args.token === lateToken), "the late token given back");
  check(!(await page.$("#upgrade-preview")), "the cancelled pre-check was shown");
  await page.click("#upgrade-again");
  await page.waitForSelector("#upgrade-preview[data-target='1.20.1']", { timeout: HANG });
  await shoot("upgrade-dialog");
  await page.click("#upgrade-start");
  await page.waitForSelector("#upgrade-dialog", { state: "detached" });
  await page.locator(".toast", { hasText: "upgraded" }).waitFor({ timeout: HANG });
  check(!sent.some((s) => s.name === "instances_upgrade_start" && s.args.token === lateToken), "a discarded token was started");
  const vanilla = await waitFor(async () => (await invoke("instances_list")).find((i) => i.id === "Old Vanilla" && i.gameVersion === "1.20.1"), "the switched instance");
  check(vanilla, "the instance was not switched in place");

  // As a copy: the original stays, the notification opens the copy's page.
  await page.goto(new URL("#/instances/" + encodeURIComponent("Copy Me"), url).href);
  await page.click("#instance-upgrade");
  await page.selectOption("#upgrade-version", "1.20.1");
  await page.waitForSelector("#upgrade-preview[data-target='1.20.1']", { timeout: HANG });
  await page.check("#upgrade-mode input[value='clone']");
  await page.fill("#upgrade-clone-name", "Copy Me New");
  await page.click("#upgrade-start");
  await page.waitForSelector("#upgrade-dialog", { state: "detached" });
  await toastAction("upgraded").waitFor({ timeout: HANG });
  await toastAction("upgraded").click();
  await waitFor(async () => (await page.textContent("#instance-title").catch(() => "")) === "Copy Me New", "the copy's page");
  const list = await invoke("instances_list");
  check(list.find((i) => i.id === "Copy Me")?.gameVersion === "1.5.2", "the original changed");
  check(list.find((i) => i.name === "Copy Me New")?.gameVersion === "1.20.1", "the copy is not on the new version");

  const unexpected = pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|net::ERR/.test(e));
  check(unexpected.length === 0, `console errors: ${unexpected.join(" | ")}`);
  console.log("drops and switch browser test passed");
});
