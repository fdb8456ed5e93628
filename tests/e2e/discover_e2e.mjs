// Browser steps of the content library and the discover page against a real launcher (portable
// mode in a temporary folder, Debian's Chromium through playwright-core) and the loopback fakes of
// both platforms:
//   node discover_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// - A removal interrupted as by a crash (its journal left behind, the file already in the store) is
//   rolled back at the next start: the page says so once, and the content tab lists the file again.
// - A mod search over both platforms shows a project found on both as one entry, ordered by
//   downloads; a Chinese query searches the English name from the names table, and another match
//   can be picked; a project of the names table shows its Chinese name in the Chinese interface
//   only, on its card and its page.
// - Switched to modpacks, the category and loader filters reach the search (and the address) and
//   narrow the list; a loader picked at once after typing a query stays picked and is searched
//   with the query.
// - The project page renders a hostile description inert (no script, no handler, no javascript:
//   link, no policy violation, SVG and image-map links only to https outside the launcher), lists its versions with the changelog, and installs the mod with
//   its dependency through the plan dialog and the job.
// - The filters: a game version and client-only mods (unlocked from the instance) reach the
//   search, hiding what the instance has empties the list, and the count and reset follow; a
//   favourite survives a reload and shows under the favourites; a query changed through the
//   address (a link, back) shows in the search box; the list view shows the same entries and the
//   choice survives a reload; far down a back-to-top control shows, and a cached search opened
//   again comes back at its scroll position.
// - The CurseForge key is typed into the settings, stored outside the settings file, never shown
//   again, and removed.
// - A modpack installs from its card through the import-pack dialog (an older version picked), and
//   the new instance shows the newer version as its update badge; the same dialog imports a pack
//   file picked on this computer; a map installs from its card
//   into the target, and one whose file lies elsewhere fails on its card; a server card shows its status (the message as text, the icon as a base64
//   PNG), is added to the target's server list and then joined: the join is checked up to the
//   launch's start, which carries the server's address (the start itself is answered here).
// Each state is shot in both languages (discover-<state>-<language>.png); in English no Chinese
// shows outside names and the player's query.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { HANG, browserTest, check, setLanguage, shooter, waitFor } from "./harness.mjs";

const INSTANCE = "E2E Mods";
const TYPED_KEY = "k-typed-in-the-browser-0123";
const t = await browserTest({
  script: "discover_e2e.mjs",
  prefix: "orvi-e2e-discover-",
  fakesEnv: { ORVI_E2E_DISCOVER: "1" },
  failureShot: "discover-failure.png",
});
const { artifactDir, launcher, fakeInfo } = t;
const { dataDir } = launcher;
const gameDir = path.join(dataDir, "minecraft");
const instanceDir = path.join(gameDir, "instances", INSTANCE);

// The instance as a crash left it: a removal of "gone.jar" had taken the file into the store and
// written its journal, and stopped there.
function writeCrashedRemoval() {
  mkdirSync(path.join(instanceDir, "Orvi"), { recursive: true });
  mkdirSync(path.join(instanceDir, "mods"), { recursive: true });
  writeFileSync(path.join(instanceDir, "Orvi", "instance.json"), JSON.stringify({
    format: 2, name: INSTANCE, gameVersion: "1.20.1", loader: { kind: "fabric", version: "0.15.0" }, createdAt: 1,
  }));
  writeFileSync(path.join(instanceDir, "mods", "keep.jar"), "a mod that stays");
  const gone = Buffer.from("a mod whose removal was cut short");
  const sha1 = createHash("sha1").update(gone).digest("hex");
  const object = path.join(gameDir, ".qorn-store", "objects", sha1.slice(0, 2), sha1);
  mkdirSync(path.dirname(object), { recursive: true });
  writeFileSync(object, gone);
  writeFileSync(path.join(instanceDir, "Orvi", "journal.json"), JSON.stringify({
    version: 1, summary: "删除 gone.jar", at: Date.now(), steps: [{ op: "take", path: "mods/gone.jar", sha1 }],
  }));
}
writeCrashedRemoval();

launcher.start(fakeInfo.env);

const search = (q, extra = "") => `#/discover?instance=${encodeURIComponent(INSTANCE)}&q=${encodeURIComponent(q)}${extra}`;
const mergedCard = "#discover-results li.discover-card[data-sources='modrinth,curseForge']";

await t.run(async () => {
  const { url } = await launcher.address();
  // The first-run guide has its own browser test; here the launcher has been walked through it.
  await launcher.invoke("accounts_finish_onboarding");

  const page = await t.openPage({ locale: "zh-CN", viewport: { width: 1180, height: 760 } });
  const { pageErrors } = t;
  // In English no Chinese shows outside names and the player's query (with the names offered for
  // it), hidden decoration and notifications.
  const shoot = shooter(page, artifactDir, {
    prefix: "discover-",
    han: { names: ["物品管理器"], skip: "[aria-hidden='true'], #discover-names, .toast" },
  });
  // Every violation of the content security policy, from the first document on.
  await page.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber} ${(e.target?.outerHTML ?? String(e.target)).slice(0, 120)}`));
  });
  // The search texts the page sends, in order.
  const searched = [];
  page.on("request", (r) => {
    const m = /\/invoke\/(modrinth|curseforge|modpack)_search$/.exec(r.url());
    if (m) searched.push({ platform: { modrinth: "modrinth", curseforge: "curseForge", modpack: "modpack" }[m[1]], ...JSON.parse(r.postData() ?? "{}") });
  });

  // --- The start after the crash: the removal is rolled back and the page says so once.
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  const recovered = ".toast";
  await waitFor(async () => ((await page.textContent("body")) ?? "").includes("上次没做完的改动已经退回"), "the note of the rolled-back change");
  const noteText = await page.textContent(recovered);
  check(noteText.includes(INSTANCE) && noteText.includes("删除 gone.jar"), `the recovery note: ${noteText}`);
  await page.screenshot({ path: path.join(artifactDir, "crash-recovered-zh-CN.png") });
  check(readFileSync(path.join(instanceDir, "mods", "gone.jar"), "utf8") === "a mod whose removal was cut short", "gone.jar is not back");
  check(!existsSync(path.join(instanceDir, "Orvi", "journal.json")), "the journal is still there");
  await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(INSTANCE) + "?kind=mod");
  await page.waitForSelector("#content-tab[data-loaded='1'] #content-list li[data-file='gone.jar']", { timeout: HANG });
  await page.waitForSelector("#content-list li[data-file='keep.jar']");
  await page.screenshot({ path: path.join(artifactDir, "crash-recovered-content-zh-CN.png") });
  // Reloaded, the page does not say it again: the notes are handed out once.
  await page.goto("about:blank");
  const asked = page.waitForResponse((r) => r.url().endsWith("/invoke/content_recovered"), { timeout: HANG });
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  check((await (await asked).json()).length === 0, "the recovery notes were handed out twice");
  check(!((await page.textContent("body")) ?? "").includes("上次没做完的改动已经退回"), "the recovery note came twice");

  for (const lang of ["zh-CN", "en"]) {
    await setLanguage(page, lang);
    await page.evaluate(() => document.querySelectorAll(".toast-close").forEach((b) => b.click()));

    // --- The CurseForge key field: a key typed in is stored and never shown again; it can be
    // removed. (The fakes' key comes from the environment, which wins and is not counted.)
    await page.click("#open-settings");
    await page.click("#settings-section-download");
    await page.waitForSelector("#setting-curseforge-key");
    await page.locator("#setting-curseforge-key").scrollIntoViewIfNeeded();
    if (lang === "zh-CN") {
      await page.waitForSelector("#curseforge-key-state[data-stored='0']");
      await page.fill("#setting-curseforge-key", TYPED_KEY);
      await page.click("#setting-curseforge-key-save");
      await page.waitForSelector("#curseforge-key-state[data-stored='1']", { timeout: HANG });
      check((await page.inputValue("#setting-curseforge-key")) === "", "the stored key stays in its field");
      check(!readFileSync(path.join(dataDir, "settings.json"), "utf8").includes(TYPED_KEY), "the key is in settings.json");
      await shoot("curseforge-key", lang);
    } else {
      await page.waitForSelector("#curseforge-key-state[data-stored='1']");
      await shoot("curseforge-key", lang);
      await page.click("#setting-curseforge-key-remove");
      await page.waitForSelector("#curseforge-key-state[data-stored='0']", { timeout: HANG });
    }
    check(!(await page.content()).includes(TYPED_KEY), "the key shows in the page");
    await page.click("#close-settings");
    await page.waitForSelector("#settings-title", { state: "detached" });

    // --- A project of the names table: its Chinese name beside the English one in the Chinese
    // interface, the English one alone in English, on its card and its page.
    await page.evaluate((h) => (window.location.hash = h), search("sodium", "&source=modrinth"));
    await page.waitForSelector("#discover-results li[data-entry='modrinth:AANobbMI'] .discover-title", { timeout: HANG });
    const wanted = lang === "zh-CN" ? "钠（Sodium）" : "Sodium";
    const card = await page.textContent("#discover-results li[data-entry='modrinth:AANobbMI'] .discover-title");
    check(card === wanted, `the ${lang} card of Sodium: ${card}`);
    if (lang === "en") check(!/\p{Script=Han}/u.test((await page.textContent("#discover-results")) ?? ""), "Chinese on the English Sodium card");
    await shoot("names-table", lang);
    await page.click("#discover-results li[data-entry='modrinth:AANobbMI'] a.discover-title");
    await page.waitForSelector("#project-page[data-project='AANobbMI'] #project-title", { timeout: HANG });
    const heading = await page.textContent("#project-title");
    check(heading === wanted, `the ${lang} page of Sodium: ${heading}`);
    if (lang === "en") check(!/\p{Script=Han}/u.test((await page.textContent("#project-page")) ?? ""), "Chinese on the English Sodium page");

    // --- One entry for the project found on both platforms, the more downloaded first.
    await page.evaluate((h) => (window.location.hash = h), search("E2E", "&sort=downloads"));
    await page.waitForSelector(mergedCard, { timeout: HANG });
    const cards = await page.$$eval("#discover-results li.discover-card", (l) => l.map((c) => [c.querySelector(".discover-title")?.textContent, c.dataset.sources]));
    check(JSON.stringify(cards) === JSON.stringify([["E2E Tool", "modrinth,curseForge"], ["E2E Lib", "modrinth"]]), `merged results: ${JSON.stringify(cards)}`);
    await shoot("results", lang);
    // The cards' category chips are words of the interface's language, never the platform's ids.
    const chips = await page.$$eval("#discover-results li.discover-card .chip", (l) => l.map((c) => c.textContent));
    check(chips.length > 0 && !chips.some((c) => /^[a-z][a-z0-9-]*$/.test(c ?? "")), `raw category ids on the ${lang} cards: ${chips.join(", ")}`);

    // --- The list view shows the same entries, and the choice survives a reload (the cards are
    // chosen for that: this browser's lite effects open the list).
    if (lang === "en") {
      const inView = (v) => `#discover-results[data-view='${v}'] ${mergedCard.slice("#discover-results ".length)}`;
      await page.click("#discover-view button[data-view='list']");
      await page.waitForSelector(inView("list"), { timeout: HANG });
      const listed = await page.evaluate(() => document.querySelectorAll("#discover-results li.discover-card").length);
      check(listed === 2, `the list view shows ${listed} entries`);
      await shoot("list", lang);
      // The launcher keeps the choice: the page sends it on, and reads it back after the reload.
      const kept = page.waitForResponse((r) => r.url().endsWith("/invoke/ui_prefs_set") && /"value":"cards"/.test(r.request().postData() ?? ""), { timeout: HANG });
      await page.click("#discover-view button[data-view='cards']");
      check((await kept).status() === 200, "the view chosen was refused");
      check((await launcher.invoke("ui_prefs_get"))["qorn.discoverView"] === "cards", "the view chosen is not stored");
      await page.reload();
      await page.waitForSelector(inView("cards"), { timeout: HANG });

      // Tall cards make the page long: far down a back-to-top control shows, and coming back from
      // a project to the cached search finds it where it was left.
      await page.addStyleTag({ content: "#discover-results li.discover-card { min-height: 1600px; }" });
      check(!(await page.$("#discover-top")), "the back-to-top control shows at the top");
      await page.evaluate(() => window.scrollTo(0, 1100));
      await page.waitForSelector("#discover-top", { timeout: HANG });
      // (Clicked from the page itself: the player's click does not scroll first.)
      await page.evaluate((sel) => document.querySelector(sel).click(), `${mergedCard} a.discover-title`);
      await page.waitForSelector("#project-page[data-project='TOOL0001']", { timeout: HANG });
      // (Gone back through the address, not the history, whose own restoring would hide the page's.)
      await page.evaluate((h) => (window.location.hash = h), search("E2E", "&sort=downloads"));
      await page.waitForSelector(mergedCard, { timeout: HANG });
      await waitFor(async () => (await page.evaluate(() => window.scrollY)) === 1100, "the search back at its scroll position");
      await page.click("#discover-top");
      await waitFor(async () => (await page.evaluate(() => window.scrollY)) === 0, "the page back at the top");
      await page.waitForSelector("#discover-top", { state: "detached", timeout: HANG });
    }

    // --- Modpacks: the category and loader filters travel with the search and narrow the list.
    // (Each language types its own query: the first pass's searches are still cached.)
    await page.evaluate((h) => (window.location.hash = h), search(lang === "zh-CN" ? "E2E pack" : "E2E packs", "&source=modrinth"));
    await page.waitForSelector("#discover-results li.discover-card", { timeout: HANG });
    await page.click("#discover-kind button[data-kind='modpack']");
    await page.waitForSelector("#discover-results li[data-entry='modrinth:PACK0002']", { timeout: HANG });
    searched.length = 0;
    await page.selectOption("#discover-category", "technology");
    await page.waitForSelector("#discover-results li[data-entry='modrinth:PACK0002']", { state: "detached", timeout: HANG });
    await page.selectOption("#discover-loader", "fabric");
    await waitFor(() => searched.some((s) => s.platform === "modpack" && s.category === "technology" && s.loader === "fabric" && s.source === "modrinth"),
      `a modpack search with the category and loader: ${JSON.stringify(searched)}`, 15000);
    await page.waitForSelector("#discover-results li[data-entry='modrinth:PACK0001']", { timeout: HANG });
    const filtered = await page.evaluate(() => ({ hash: window.location.hash, cards: document.querySelectorAll("#discover-results li.discover-card").length }));
    check(filtered.cards === 1 && /[?&]cat=technology/.test(filtered.hash) && /[?&]loader=fabric/.test(filtered.hash), `the filtered modpacks: ${JSON.stringify(filtered)}`);
    await shoot("modpack-filtered", lang);

    // --- A loader picked at once after typing stays picked: the query, written when the typing
    // pauses, is written into the address as it is then, and is searched with the loader.
    if (lang === "zh-CN") {
      searched.length = 0;
      await page.fill("#discover-query", "E2E quick");
      await page.selectOption("#discover-loader", "quilt");
      await waitFor(async () => /[?&]q=E2E(\+|%20)quick/.test(await page.evaluate(() => window.location.hash)), "the query in the address");
      const picked = await page.evaluate(() => ({ hash: window.location.hash, loader: document.querySelector("#discover-loader").value }));
      check(/[?&]loader=quilt/.test(picked.hash) && picked.loader === "quilt" && /[?&]cat=technology/.test(picked.hash),
        `the loader picked while typing was dropped: ${JSON.stringify(picked)}`);
      await waitFor(() => searched.some((s) => s.platform === "modpack" && s.query === "E2E quick" && s.loader === "quilt" && s.category === "technology"),
        `a search of the query with the loader: ${JSON.stringify(searched)}`, 15000);
    }

    // --- A Chinese query searches the first English match; another match can be picked.
    if (lang === "zh-CN") {
      await page.evaluate((h) => (window.location.hash = h), search("E2E"));
      await page.waitForSelector(mergedCard);
      searched.length = 0;
      await page.fill("#discover-query", "物品管理器");
      await page.waitForSelector("#discover-names [data-name='Just Enough Items (JEI)'][aria-pressed='true']", { timeout: HANG });
      await waitFor(() => searched.some((s) => s.platform === "modrinth" && s.query === "Just Enough Items (JEI)"), "a search of the English name");
      check(searched.every((s) => s.query !== "物品管理器"), `the Chinese query went to a platform: ${JSON.stringify(searched)}`);
      await page.click("#discover-names [data-name='Roughly Enough Items (REI)']");
      await waitFor(() => searched.some((s) => s.platform === "curseForge" && s.query === "Roughly Enough Items (REI)"), "a search of the picked name");
      await page.waitForSelector("#discover-results li.discover-card", { timeout: HANG });
      await shoot("chinese-query", lang);
    }

    // --- The project page: the description inert, its link kept, its versions with the changelog.
    await page.evaluate((h) => (window.location.hash = h), search("E2E"));
    await page.click(`${mergedCard} a.discover-title`);
    await page.waitForSelector("#project-page[data-project='TOOL0001'] #project-body h1");
    const body = await page.evaluate(() => {
      const b = document.querySelector("#project-body");
      return {
        scripts: b.querySelectorAll("script").length,
        handlers: [...b.querySelectorAll("*")].filter((e) => [...e.attributes].some((a) => a.name.startsWith("on"))).length,
        badLinks: [...b.querySelectorAll("a")].filter((a) => !/^https:/.test(a.getAttribute("href") ?? "https:")).length,
        // Every link, HTML, SVG or image map, holds an https address opened outside, or none.
        links: [...b.querySelectorAll("a, area")].map((a) => ({
          href: a.getAttribute("href"), xlink: a.getAttributeNS("http://www.w3.org/1999/xlink", "href"), target: a.getAttribute("target"),
        })),
        srcsets: [...b.querySelectorAll("[srcset]")].map((e) => e.getAttribute("srcset")),
        goodLink: !!b.querySelector("a[href='https://example.org/tool']"),
        ran: [window.__e2eScript, window.__e2eOnerror, window.__e2eLink].filter((v) => v !== undefined).length,
        violations: window.__cspViolations,
        // Outside markup keeps no class or id, so none of the launcher's own looks or places.
        named: [...b.querySelectorAll("[class], [id]")].map((e) => e.outerHTML.slice(0, 80)),
        fakeLayer: !!document.querySelector("#fake-overlay"),
      };
    });
    check(body.named.length === 0 && !body.fakeLayer, `the description keeps class or id names: ${JSON.stringify(body)}`);
    // The page answers outside the description: the point under the Versions tab is the tab.
    const outside = await page.evaluate(() => {
      const tab = document.querySelector("#project-tab-versions").getBoundingClientRect();
      const hit = document.elementFromPoint(tab.left + tab.width / 2, tab.top + tab.height / 2);
      const corner = document.elementFromPoint(2, 2);
      const b = document.querySelector("#project-body");
      return { tab: hit?.closest("#project-tab-versions") !== null, corner: !!corner && !b.contains(corner) };
    });
    check(outside.tab && outside.corner, `the description covers the page: ${JSON.stringify(outside)}`);
    check(body.scripts === 0 && body.handlers === 0 && body.badLinks === 0 && body.ran === 0, `the description is not inert: ${JSON.stringify(body)}`);
    check(body.goodLink, "the https link of the description is gone");
    check(body.links.length >= 5 && body.links.every((l) => l.xlink === null && (l.href === null || (/^https:/.test(l.href) && l.target === "_blank"))),
      `a link of the description stays in the launcher: ${JSON.stringify(body.links)}`);
    check(body.links.some((l) => l.href === "https://example.org/svg-ok"), `the https SVG link is gone: ${JSON.stringify(body.links)}`);
    check(body.srcsets.every((v) => /^https:/.test(v ?? "")), `a srcset that is not https: ${JSON.stringify(body.srcsets)}`);
    // A click on the drawn "Install" button stays on this project's page.
    await page.evaluate(() => document.querySelector("#project-body svg a")?.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })));
    const after = await page.evaluate(() => window.location.hash);
    check(!after.includes("EVILTWIN") && !!(await page.$("#project-page[data-project='TOOL0001']")), `the description's SVG link moved the page: ${after}`);
    // A label of the description names none of the launcher's controls: a click on it presses
    // neither the Install button nor the Versions tab.
    const naming = await page.evaluate(() => {
      const b = document.querySelector("#project-body");
      const attrs = ["for", "form", "name", "usemap", "aria-labelledby", "aria-controls", "aria-describedby"];
      return [...b.querySelectorAll("*")].filter((e) => attrs.some((a) => e.hasAttribute(a))).map((e) => e.outerHTML.slice(0, 80));
    });
    check(naming.length === 0, `the description names elements of the page: ${JSON.stringify(naming)}`);
    for (const label of await page.$$("#project-body label")) await label.click();
    await page.waitForTimeout(300);
    check((await page.$("#project-versions")) === null && (await page.$("[role='dialog']")) === null,
      "a label of the description pressed one of the launcher's controls");
    check(body.violations.length === 0, `content security policy violations: ${body.violations.join(" | ")}`);
    await shoot("project", lang);
    await page.click("#project-tab-versions");
    await page.waitForSelector("#project-versions li[data-version='TOOLV001']");
    // The version rows name their loaders as the interface does.
    const rows = await page.$$eval("#project-versions li .record-head .muted", (l) => l.map((e) => e.textContent ?? ""));
    check(rows.length > 0 && !rows.some((r) => /\b(fabric|forge|neoforge|quilt)\b/.test(r)), `raw loader ids on the ${lang} project page: ${rows.join(" | ")}`);
    await page.click("#project-versions li[data-version='TOOLV001'] .record-head .link-button");
    await page.waitForSelector("#project-versions li[data-version='TOOLV001'] .record-detail strong");
    check((await page.textContent("#project-versions li[data-version='TOOLV001'] .record-detail strong")) === "Faster", "the changelog is not rendered");
    await shoot("versions", lang);
    // Installed by now (the Chinese pass installs it): its row says so instead of offering it again.
    if (lang === "en") await page.waitForSelector("#project-versions li[data-version='TOOLV001'] [data-state='installed']", { timeout: HANG });

    // --- Installed with its dependency through the plan dialog and the job.
    if (lang === "zh-CN") {
      await page.click("#project-install");
      await page.waitForSelector("#plan-dialog #plan-items li[data-project='LIBB0001']");
      await shoot("plan", lang);
      await page.click("#plan-confirm");
      await page.waitForSelector("#plan-dialog", { state: "detached" });
      const mods = path.join(instanceDir, "mods");
      await waitFor(() => existsSync(path.join(mods, "e2e-tool-1.0.jar")) && existsSync(path.join(mods, "e2e-lib-1.0.jar")), "both mods in place");
      check(readFileSync(path.join(mods, "e2e-tool-1.0.jar"), "utf8") === "e2e tool bytes", "the tool's bytes");
      await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(INSTANCE) + "?kind=mod");
      await page.waitForSelector("#content-list li[data-file='e2e-tool-1.0.jar']", { timeout: HANG });
      await page.waitForSelector("#content-list li[data-file='e2e-lib-1.0.jar']");
      // Its versions: the installed one is listed and cannot be switched to.
      await page.click("#content-list li[data-file='e2e-tool-1.0.jar'] [data-action='versions']", { timeout: HANG });
      await page.waitForSelector("#switch-version-dialog #switch-version-pick option[value='TOOLV001']", { state: "attached", timeout: HANG });
      check(await page.$eval("#switch-version-pick option[value='TOOLV001']", (o) => o.disabled) && await page.$eval("#switch-version-go", (b) => b.disabled),
        "the installed version is offered as a switch");
      await page.keyboard.press("Escape");
      await page.waitForSelector("#switch-version-dialog", { state: "detached" });
    } else {
      await page.evaluate((h) => (window.location.hash = h), search("E2E"));
      await page.waitForSelector(`${mergedCard} [data-state='done']`, { timeout: HANG });
      await shoot("installed", lang);
    }

    // --- Filters: unlocked from the instance, a game version and client-only mods reach the
    // search (Modrinth alone); hiding what the instance has (both mods by now) empties the list;
    // the count follows, and the reset clears the filters but keeps the unlock. Then a favourite
    // survives a reload and shows under the favourites, and a query changed through the address
    // (a link, back) reaches the search box.
    {
      const q = lang === "zh-CN" ? "E2" : "2E";
      await page.evaluate((h) => (window.location.hash = h), search(q));
      await page.waitForSelector(mergedCard, { timeout: HANG });
      check(await page.$("#discover-filter-count") === null && await page.$("#discover-locked") !== null, "a fresh search shows filters or no instance lock");
      searched.length = 0;
      await page.click("#discover-unlock");
      const gv = await page.waitForFunction(() => [...(document.querySelector("#discover-gv")?.options ?? [])].map((o) => o.value).find(Boolean), null, { timeout: HANG }).then((h) => h.jsonValue());
      await page.selectOption("#discover-gv", gv);
      await waitFor(() => ["modrinth", "curseForge"].every((p) => searched.some((s) => s.platform === p && s.gameVersion === gv && s.instanceId === null)),
        `searches with the game version ${gv} and no instance: ${JSON.stringify(searched)}`, 15000);
      searched.length = 0;
      await page.click("#discover-client");
      await page.waitForSelector("#discover-results li[data-entry='modrinth:TOOL0001'][data-sources='modrinth']", { timeout: HANG });
      check(searched.length > 0 && searched.every((s) => s.platform === "modrinth" && s.clientOnly === true && s.gameVersion === gv),
        `the client-only search: ${JSON.stringify(searched)}`);
      check((await page.textContent("#discover-filter-count")) === "2", "the count of two filters");
      await page.click("#discover-hide");
      await page.waitForSelector("#discover-hidden[data-hidden='2']", { timeout: HANG });
      check((await page.$$("#discover-results li.discover-card")).length === 0 && (await page.textContent("#discover-filter-count")) === "3", "hiding the installed mods");
      await shoot("filters", lang);
      await page.click("#discover-filter-reset");
      await page.waitForSelector(mergedCard, { timeout: HANG });
      const reset = await page.evaluate(() => ({ hash: window.location.hash, count: !!document.querySelector("#discover-filter-count") }));
      check(!reset.count && !/[?&](gv|client|hide)=/.test(reset.hash) && /[?&]unlock=1/.test(reset.hash), `after the reset: ${JSON.stringify(reset)}`);

      const star = `${mergedCard} [data-action='favorite']`;
      await page.click(star);
      await page.waitForSelector(`${star}[aria-pressed='true']`, { timeout: HANG });
      check(readFileSync(path.join(dataDir, "favorites.json"), "utf8").includes("TOOL0001"), "the favourite is not saved");
      await page.reload();
      await page.waitForSelector(`${star}[aria-pressed='true']`, { timeout: HANG });
      await page.click("#discover-kind button[data-kind='favorites']");
      const saved = "#discover-results li[data-entry='modrinth:TOOL0001'] [data-action='favorite'][aria-pressed='true']";
      await page.waitForSelector(saved, { timeout: HANG });
      await shoot("favorites", lang);
      await page.click(saved);
      await page.waitForSelector("#discover-results li[data-entry='modrinth:TOOL0001'] [data-action='favorite'][aria-pressed='false']", { timeout: HANG });
      check(!readFileSync(path.join(dataDir, "favorites.json"), "utf8").includes("TOOL0001"), "the favourite is still saved");

      await page.evaluate((h) => (window.location.hash = h), search("E2E Lib"));
      await waitFor(() => page.evaluate(() => document.querySelector("#discover-query")?.value === "E2E Lib"), "the linked query in the box");
      searched.length = 0;
      await page.evaluate((h) => (window.location.hash = h), search("E2E Tool"));
      await waitFor(() => page.evaluate(() => document.querySelector("#discover-query")?.value === "E2E Tool"), "the second query in the box");
      await page.goBack();
      await waitFor(() => page.evaluate(() => document.querySelector("#discover-query")?.value === "E2E Lib"), "the query back in the box");
      check(searched.some((s) => s.query === "E2E Tool"), `the linked query was not searched: ${JSON.stringify(searched)}`);
    }

    // --- The other kinds: a modpack through the import-pack dialog, a map, a server.
    const packDir = path.join(gameDir, "instances", "E2E Tech Pack");
    const packCard = "#discover-results li[data-entry='modrinth:PACK0001']";
    await page.evaluate((h) => (window.location.hash = h), "#/discover?kind=modpack&source=modrinth&q=tech");
    await page.click(`${packCard} [data-action='install-pack']`, { timeout: HANG });
    await page.waitForSelector("#import-pack-dialog #import-pack-version option[value='PVER0001']", { state: "attached", timeout: HANG });
    check((await page.$$("#import-pack-version option")).length === 2, "the pack's two versions");
    check((await page.inputValue("#import-pack-version")) === "PVER0002", "the newest version is not chosen first");
    await page.selectOption("#import-pack-version", "PVER0001");
    await page.waitForSelector("#import-pack-ready", { timeout: HANG });
    await shoot("import-pack", lang);
    if (lang === "zh-CN") {
      await page.click("#import-pack-install");
      await page.waitForSelector("#import-pack-dialog", { state: "detached" });
      await waitFor(() => existsSync(path.join(packDir, "config", "e2e-pack.txt")), "the pack's instance");
      check(readFileSync(path.join(packDir, "config", "e2e-pack.txt"), "utf8") === "1.0", "the pack version installed");
      await page.waitForSelector(`${packCard} [data-state='done']`, { timeout: HANG });
    } else {
      await page.click("#import-pack-dialog .dialog-actions .button:not(.primary)");
      await page.waitForSelector("#import-pack-dialog", { state: "detached" });
    }
    // The same dialog imports a pack file of this computer, picked in the (stand-in) file dialog.
    if (lang === "zh-CN") {
      writeFileSync(fakeInfo.dialogAnswer, fakeInfo.packFile);
      await page.evaluate((h) => (window.location.hash = h), "#/instances");
      await page.click("#import-pack-file");
      await page.waitForSelector("#import-pack-dialog #import-pack-preview", { timeout: HANG });
      writeFileSync(fakeInfo.dialogAnswer, "");
      check((await page.textContent("#import-pack-preview")).includes("E2E Local Pack"), "the picked pack's preview");
      await page.fill("#import-pack-name", "E2E Picked Pack");
      await shoot("import-file", lang);
      await page.click("#import-pack-import");
      await page.waitForSelector("#import-pack-dialog", { state: "detached" });
      const picked = path.join(gameDir, "instances", "E2E Picked Pack", "config", "e2e-pack.txt");
      await waitFor(() => existsSync(picked) && readFileSync(picked, "utf8") === "2.0", "the picked pack's instance");
    }
    // A MultiMC/Prism zip imported from this computer is updated from a newer zip of the same pack.
    if (lang === "zh-CN") {
      const [mmcOld, mmcNew] = fakeInfo.mmcPackFiles;
      writeFileSync(fakeInfo.dialogAnswer, mmcOld);
      await page.evaluate((h) => (window.location.hash = h), "#/instances");
      await page.click("#import-pack-file");
      await page.waitForSelector("#import-pack-dialog #import-pack-preview", { timeout: HANG });
      writeFileSync(fakeInfo.dialogAnswer, "");
      await page.click("#import-pack-import");
      await page.waitForSelector("#import-pack-dialog", { state: "detached" });
      const prismFile = path.join(gameDir, "instances", "E2E Prism Pack", "config", "e2e-prism.txt");
      await waitFor(() => existsSync(prismFile) && readFileSync(prismFile, "utf8") === "1", "the Prism pack's instance");
      await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent("E2E Prism Pack"));
      await page.click("#pack-update-open", { timeout: HANG });
      await page.waitForSelector("#update-pack-dialog #update-pack-file-hint");
      writeFileSync(fakeInfo.dialogAnswer, mmcNew);
      await page.click("#update-pack-file");
      await page.waitForSelector("#update-pack-dialog #update-pack-summary", { timeout: HANG });
      writeFileSync(fakeInfo.dialogAnswer, "");
      check((await page.textContent("#update-pack-items")).includes("config/e2e-prism.txt"), "the update lists the changed file");
      await page.click("#update-pack-start");
      await page.waitForSelector("#update-pack-dialog", { state: "detached" });
      await waitFor(() => readFileSync(prismFile, "utf8") === "2", "the Prism pack updated from the newer zip");
      await page.keyboard.press("Escape");  // the task center the update opened
    }
    await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent("E2E Tech Pack"));
    await page.waitForSelector("#pack-update-badge", { timeout: HANG });
    check((await page.textContent("#pack-update-badge")).includes("1.1"), "the badge offers 1.1");
    await shoot("pack-badge", lang);
    // The badge opens the update: its plan for 1.1, the job, the pack's file at 1.1; then the
    // previous version comes back from the same dialog.
    if (lang === "zh-CN") {
      const packFile = path.join(packDir, "config", "e2e-pack.txt");
      await page.click("#pack-update-badge");
      await page.waitForSelector("#update-pack-dialog #update-pack-summary[data-target='1.1']", { timeout: HANG });
      await shoot("update-pack", lang);
      await page.click("#update-pack-start");
      await page.waitForSelector("#update-pack-dialog", { state: "detached" });
      await waitFor(() => readFileSync(packFile, "utf8") === "1.1", "the pack updated to 1.1");
      // The pack's files are in place before the job ends; the way back waits for its end.
      await page.waitForSelector("#task-center .job-row[data-key='modpack-update:E2E Tech Pack'][data-state='succeeded']", { timeout: HANG });
      await page.keyboard.press("Escape");  // the task center the update opened
      await page.click("#pack-update-open", { timeout: HANG });
      await page.waitForSelector("#update-pack-dialog");
      // The way back asks first, naming both versions.
      await page.click("#update-pack-rollback");
      check((await page.textContent("#update-pack-rollback-ask")).includes("1.1"), "the rollback names the version it undoes");
      await page.click("#update-pack-rollback-confirm");
      await page.waitForSelector("#update-pack-dialog", { state: "detached" });
      await waitFor(() => readFileSync(packFile, "utf8") === "1.0", "the pack back at 1.0");
      await page.waitForSelector("#pack-update-badge", { timeout: HANG });
    }

    const mapCard = "#discover-results li[data-entry='curseForge:17001']";
    const towerCard = "#discover-results li[data-entry='curseForge:17002']";
    await page.evaluate((h) => (window.location.hash = h), search("e2e", "&kind=map"));
    await page.waitForSelector(towerCard, { timeout: HANG });
    if (lang === "zh-CN") {
      await page.click(`${mapCard} [data-action='install-map']`);
      await page.click(`${towerCard} [data-action='install-map']`);
    }
    await page.waitForSelector(`${mapCard} [data-state='done']`, { timeout: HANG });
    // The failed job shows on its card, which offers the install again.
    await page.waitForSelector(`${towerCard} [data-state='failed'] ~ [data-action='install-map']`, { timeout: HANG });
    if (lang === "zh-CN") {
      const why = await page.getAttribute(`${towerCard} [data-state='failed']`, "title");
      check((why ?? "").includes("手动下载"), `the failed map's reason: ${why}`);
    }
    check(readFileSync(path.join(instanceDir, "saves", "E2E Castle", "level.dat"), "utf8") === "castle nbt", "the map's world");
    await shoot("map-installed", lang);

    const serverCard = "#discover-results li[data-entry='modrinth:SRV00001']";
    await page.evaluate((h) => (window.location.hash = h), search("hub", "&kind=server"));
    await page.waitForSelector(`${serverCard} .server-status[data-online='1']`, { timeout: HANG });
    const status = await page.$eval(serverCard, (c) => ({
      motd: c.querySelector(".server-motd")?.textContent, markup: c.querySelectorAll(".server-status b").length,
      icon: c.querySelector(".server-status img")?.getAttribute("src") ?? "",
    }));
    check(status.motd === "Welcome <b>home</b>" && status.markup === 0, `the server message is not plain text: ${JSON.stringify(status)}`);
    check(status.icon.startsWith("data:image/png;base64,"), `the server icon: ${status.icon.slice(0, 40)}`);
    if (lang === "zh-CN") {
      await page.click(`${serverCard} [data-action='add-server']`);
      await page.waitForSelector(`${serverCard} [data-action='join']`, { timeout: HANG });
      check(readFileSync(path.join(instanceDir, "servers.dat")).includes("E2E Hub"), "the server is not in servers.dat");
    } else await page.waitForSelector(`${serverCard} [data-action='join']`, { timeout: HANG });
    await shoot("server-added", lang);
    if (lang === "zh-CN") {
      // A real game cannot run here: the checks before the start and the start itself are answered
      // by the test, which keeps what the start was asked.
      const started = [];
      await page.route("**/invoke/launch_preflight", (r) => r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ issues: [], checkedMods: 0, elapsedMs: 0 }) }));
      await page.route("**/invoke/memory_check", (r) => r.fulfill({ status: 200, contentType: "application/json", body: "null" }));
      await page.route("**/invoke/launch_start", (r) => {
        started.push(JSON.parse(r.request().postData() ?? "{}"));
        return r.fulfill({ status: 200, contentType: "application/json", body: "null" });
      });
      await page.click(`${serverCard} [data-action='join']`);
      await waitFor(() => started.length > 0, "the launch's start");
      check(started[0].instanceId === INSTANCE && /^127\.0\.0\.1:\d+$/.test(started[0].server) && started[0].world === null, `the start: ${JSON.stringify(started[0])}`);
      // The home page lists the server from the instance's servers.dat and joins it the same way.
      await page.evaluate(() => (window.location.hash = "#/"));
      const recent = await page.waitForSelector(`#recent-servers li[data-instance='${INSTANCE}']`, { timeout: HANG });
      check(((await recent.textContent()) ?? "").includes("E2E Hub"), "the home page's recent server");
      await shoot("home-recent", lang);
      await recent.$eval("[data-action='join']", (b) => b.click());
      await waitFor(() => started.length > 1, "the start from the home page");
      check(started[1].server === started[0].server && started[1].world === null, `the home start: ${JSON.stringify(started[1])}`);
      await page.unrouteAll();
    }
  }

  const unexpected = pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource|net::ERR/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
  console.log("discover browser test passed");
});
