// An instance with 20,000 tiny jars in its mods folder, in the browser against a real launcher
// (portable mode in a temporary folder, offline, Debian's Chromium through playwright-core):
//   node many_mods_e2e.mjs <launcher executable> <artifact folder>
// In both languages the content tab opens, scrolls to its last row and filters within 2 s of the
// list's answer, drawing only the rows near the view, and its selection takes every row: select
// all over a filter and over the whole list, a Shift range from the top to the end, and the
// batch bar counting them. The dependency view over the same mods shows within 2 s too, drawing
// only the rows near its view; its filter finds rows from the end, the last row opens to tell what
// it needs (by mouse and by keyboard), disabling a mod another needs asks first with the question
// brought into view, and removing (and undoing it) a row found far down reaches the mods folder.
// Each state is shot (many-mods-<state>-<language>.png).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { HANG, browserTest, check, closeToasts, setLanguage, shooter, waitFor, zip } from "./harness.mjs";

const INSTANCE = "Many Mods";
const JARS = 20000;
const PAGE_MS = 2000;
const t = await browserTest({ script: "many_mods_e2e.mjs", fakes: "none", prefix: "orvi-e2e-many-mods-", failureShot: "many-mods-failure.png" });
const { artifactDir, launcher } = t;
const dir = path.join(launcher.dataDir, "minecraft", "instances", INSTANCE);
mkdirSync(path.join(dir, "Orvi"), { recursive: true });
mkdirSync(path.join(dir, "mods"), { recursive: true });
writeFileSync(path.join(dir, "Orvi", "instance.json"),
  JSON.stringify({ format: 2, name: INSTANCE, gameVersion: "1.20.1", createdAt: 1, loader: { kind: "fabric", version: "0.15.0" } }));
const id = (i) => "mod-" + String(i).padStart(5, "0");
// The last 30 mods each need one of mod-00100 to mod-00129: those lead the dependency view, which
// ends with the last mod (it needs mod-00129).
const NEEDS = Object.fromEntries(Array.from({ length: 30 }, (_, k) => [id(JARS - 30 + k), id(100 + k)]));
for (let i = 0; i < JARS; i++) {
  const meta = { id: id(i).replace("-", "_"), name: id(i), version: "1.0", ...(NEEDS[id(i)] ? { depends: { [NEEDS[id(i)].replace("-", "_")]: "*" } } : {}) };
  writeFileSync(path.join(dir, "mods", `${id(i)}.jar`), zip({ "fabric.mod.json": JSON.stringify(meta) }));
}

launcher.start();

await t.run(async () => {
  const { url } = await launcher.address();
  await launcher.invoke("accounts_finish_onboarding");
  const page = await t.openPage({ locale: "zh-CN", viewport: { width: 1180, height: 760 } });
  const shoot = shooter(page, artifactDir, { prefix: "many-mods-", han: { names: [INSTANCE], skip: "[aria-hidden='true']" } });
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  const sanitized = readFileSync(`/proc/${launcher.proc.pid}/maps`, "utf8").includes("libasan");
  const drawn = () => page.$$eval("#content-list > li", (rows) => rows.length);
  const batchCount = async () => ((await page.textContent("#content-batch > span")) ?? "").replace(/[^0-9]/g, "");
  // The work of the page after an action, timed from the action to the state waited for.
  const timed = async (what, act, done) => {
    const from = Date.now();
    await act();
    await waitFor(done, what);
    const ms = Date.now() - from;
    return ms;
  };

  for (const lang of ["zh-CN", "en"]) {
    await setLanguage(page, lang);
    await closeToasts(page).catch(() => undefined);
    await page.evaluate(() => (window.location.hash = "#/instances"));
    await page.waitForSelector("#content-tab", { state: "detached" });

    // --- Open: from the list's answer to its rows on screen, and the whole wait beside it.
    const answered = page.waitForResponse((r) => r.url().includes("/invoke/content_list"), { timeout: HANG });
    const opened = Date.now();
    await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(INSTANCE) + "?tab=content");
    const answer = await answered;
    const answerAt = Date.now();
    const bytes = (await answer.body()).length;
    await page.waitForSelector("#content-list > li", { timeout: HANG });
    await waitFor(() => page.evaluate(() => document.querySelector("#content-list")?.getAttribute("data-count") === "20000"), "all rows listed");
    const openMs = Date.now() - answerAt;
    const wholeMs = Date.now() - opened;
    const rows = await drawn();
    console.log(`${lang}: open ${openMs} ms after the answer (${bytes} bytes), ${wholeMs} ms in all; ${rows} rows drawn`);
    check(openMs < PAGE_MS, `${lang}: the page took ${openMs} ms to show the list`);
    // The whole wait holds the launcher's answer, whose clock time in a sanitizer build grows with
    // whatever else the machine runs: it is bounded in a release build only (the page's own part,
    // above, always).
    if (!sanitized) check(wholeMs < 4000, `${lang}: the page opened after ${wholeMs} ms`);
    check(rows > 5 && rows < 200, `${lang}: ${rows} rows drawn`);
    check(await page.isVisible("#content-list li[data-file='mod-00000.jar']"), `${lang}: the first row is not in view`);
    await shoot("open", lang);

    // --- Scroll to the end: the last row is drawn, still only a few.
    const endMs = await timed("the last row", async () => {
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    }, async () => {
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      return page.evaluate(() => {
        const last = document.querySelector("#content-list li[data-file='mod-19999.jar']");
        if (!last) return false;
        const box = last.getBoundingClientRect();
        return box.bottom > 0 && box.top < window.innerHeight;
      });
    });
    const endRows = await drawn();
    console.log(`${lang}: scrolled to the end in ${endMs} ms; ${endRows} rows drawn`);
    check(endMs < PAGE_MS, `${lang}: scrolling to the end took ${endMs} ms`);
    check(endRows < 200 && (await page.$$("#content-list li[data-file='mod-00000.jar']")).length === 0, `${lang}: ${endRows} rows drawn at the end`);
    await shoot("end", lang);

    // --- A Shift range from the top to the end selects every row between, drawn or not.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForSelector("#content-list li[data-file='mod-00001.jar']");
    await page.click("#content-list li[data-file='mod-00001.jar'] .content-select");
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForSelector("#content-list li[data-file='mod-19998.jar']");
    await page.click("#content-list li[data-file='mod-19998.jar'] .content-select", { modifiers: ["Shift"] });
    await waitFor(async () => (await batchCount()) === String(JARS - 2), "the Shift range");
    await page.click("#content-batch .link-button");
    await page.waitForSelector("#content-batch", { state: "detached" });

    // --- Filter: rows from the end of the list, at once.
    await page.evaluate(() => window.scrollTo(0, 0));
    const filterMs = await timed("the filtered rows", () => page.fill("#content-query", "mod-1999"),
      () => page.evaluate(() => document.querySelector("#content-list")?.getAttribute("data-count") === "10" &&
        document.querySelectorAll("#content-list > li").length === 10));
    console.log(`${lang}: filtered in ${filterMs} ms`);
    check(filterMs < PAGE_MS, `${lang}: the filter took ${filterMs} ms`);
    // Select all takes the rows shown; over the whole list, every row.
    await page.check("#content-select-all");
    await waitFor(async () => (await batchCount()) === "10", "select all over the filter");
    await shoot("filtered", lang);
    await page.uncheck("#content-select-all");
    await page.waitForSelector("#content-batch", { state: "detached" });
    const clearMs = await timed("every row again", () => page.fill("#content-query", ""),
      () => page.evaluate(() => document.querySelector("#content-list")?.getAttribute("data-count") === "20000"));
    check(clearMs < PAGE_MS, `${lang}: clearing the filter took ${clearMs} ms`);
    const allMs = await timed("select all", () => page.check("#content-select-all"), async () => (await batchCount()) === String(JARS));
    console.log(`${lang}: all ${JARS} selected in ${allMs} ms`);
    check(allMs < PAGE_MS, `${lang}: select all took ${allMs} ms`);
    const said = (await page.textContent("#content-batch > span")) ?? "";
    check(said.includes(lang === "en" ? "selected" : "已选"), `${lang}: the batch bar says ${said}`);
    await shoot("all-selected", lang);
    await page.uncheck("#content-select-all");
    await page.waitForSelector("#content-batch", { state: "detached" });

    // --- The dependency view: from the answer to its own graph request to its rows on screen (the
    // content tab may still be reading the graph for itself).
    await page.evaluate(() => window.scrollTo(0, 0));
    const depsAsked = page.waitForRequest((r) => r.url().includes("/invoke/content_mod_deps"), { timeout: HANG });
    const depsFrom = Date.now();
    await page.click("#open-deps");
    const depsAnswer = await (await depsAsked).response();
    const depsAnswerAt = Date.now();
    const depsBytes = depsAnswer ? (await depsAnswer.body()).length : 0;
    await page.waitForSelector("#deps-list > li[data-file='mod-00100.jar']", { timeout: HANG });
    await waitFor(() => page.evaluate(() => document.querySelector("#deps-list")?.getAttribute("data-count") === "20000"), "every mod in the dependency view");
    const depsMs = Date.now() - depsAnswerAt;
    const depsWholeMs = Date.now() - depsFrom;
    const depsDrawn = () => page.$$eval("#deps-list > li", (rows) => rows.length);
    const depsRows = await depsDrawn();
    console.log(`${lang}: dependency view ${depsMs} ms after the answer (${depsBytes} bytes), ${depsWholeMs} ms in all; ${depsRows} rows drawn`);
    check(depsMs < PAGE_MS, `${lang}: the dependency view took ${depsMs} ms to show its rows`);
    if (!sanitized) check(depsWholeMs < PAGE_MS, `${lang}: the dependency view showed after ${depsWholeMs} ms`);
    check(depsRows > 5 && depsRows < 200, `${lang}: ${depsRows} rows drawn in the dependency view`);
    const firstFile = await page.getAttribute("#deps-list > li:first-child", "data-file");
    check(firstFile === "mod-00100.jar", `${lang}: the dependency view leads with ${firstFile}`);
    await shoot("deps-open", lang);

    // The dialog's body scrolls: its last row is drawn in view, still among a few.
    const inBody = (file) => page.evaluate((f) => {
      const row = document.querySelector(`#deps-list > li[data-file='${f}']`);
      const body = document.querySelector("#deps-dialog .dialog-body");
      if (!row || !body) return false;
      const r = row.getBoundingClientRect();
      const b = body.getBoundingClientRect();
      return r.bottom > b.top && r.top < b.bottom;
    }, file);
    const toBottom = () => page.evaluate(() => {
      const body = document.querySelector("#deps-dialog .dialog-body");
      body.scrollTop = body.scrollHeight;
    });
    const depsEndMs = await timed("the dependency view's last row", toBottom, async () => {
      await toBottom();
      return inBody("mod-19999.jar");
    });
    const depsEndRows = await depsDrawn();
    console.log(`${lang}: dependency view scrolled to the end in ${depsEndMs} ms; ${depsEndRows} rows drawn`);
    check(depsEndMs < PAGE_MS, `${lang}: scrolling the dependency view to the end took ${depsEndMs} ms`);
    check(depsEndRows < 200 && (await page.$$("#deps-list > li[data-file='mod-00000.jar']")).length === 0, `${lang}: ${depsEndRows} rows drawn at the end`);

    // The last row opens to name what it needs, by mouse, and closes and opens by keyboard with
    // the focus kept on its button.
    const last = "#deps-list > li[data-file='mod-19999.jar']";
    await page.click(`${last} .link-button`);
    await page.waitForSelector(`${last} .deps-detail`);
    const detail = (await page.textContent(`${last} .deps-detail`)) ?? "";
    check(detail.includes("mod-00129"), `${lang}: the open last row says ${detail}`);
    await toBottom();
    await waitFor(async () => {
      await toBottom();
      return page.evaluate((sel) => {
        const d = document.querySelector(`${sel} .deps-detail`);
        const body = document.querySelector("#deps-dialog .dialog-body");
        return !!d && d.getBoundingClientRect().bottom <= body.getBoundingClientRect().bottom + 1;
      }, last);
    }, "the open last row in view", 10000);
    await shoot("deps-open-row", lang);
    await page.keyboard.press("Enter");
    await page.waitForSelector(`${last} .deps-detail`, { state: "detached" });
    await page.keyboard.press("Enter");
    await page.waitForSelector(`${last} .deps-detail`);
    check(await page.evaluate((sel) => document.activeElement === document.querySelector(`${sel} .link-button`), last), `${lang}: the focus left the open row's button`);

    // The filter takes every row: those of the end, in their order.
    const depsFilterMs = await timed("the dependency view's filtered rows", () => page.fill("#deps-query", "MOD-1999 "),
      () => page.evaluate(() => document.querySelector("#deps-list")?.getAttribute("data-count") === "10" &&
        document.querySelectorAll("#deps-list > li").length === 10));
    console.log(`${lang}: dependency view filtered in ${depsFilterMs} ms`);
    check(depsFilterMs < PAGE_MS, `${lang}: the dependency view's filter took ${depsFilterMs} ms`);
    const filtered = await page.$$eval("#deps-list > li", (rows) => rows.map((r) => r.getAttribute("data-file")));
    check(filtered[0] === "mod-19990.jar" && filtered[9] === "mod-19999.jar", `${lang}: filtered ${filtered.join(",")}`);
    await shoot("deps-filtered", lang);
    await page.fill("#deps-query", "");
    await waitFor(() => page.evaluate(() => document.querySelector("#deps-list")?.getAttribute("data-count") === "20000"), "every mod after the filter");

    // Disabling a mod another one needs, from a row scrolled down to: the question comes into
    // view, and past it the change reaches the folder.
    const needed = "#deps-list > li[data-file='mod-00129.jar']";
    await page.evaluate(() => (document.querySelector("#deps-dialog .dialog-body").scrollTop = 0));
    await waitFor(async () => {
      if (await inBody("mod-00129.jar")) return true;
      await page.evaluate(() => (document.querySelector("#deps-dialog .dialog-body").scrollTop += 200));
      return false;
    }, "mod-00129 scrolled into view", 10000);
    const disabledFile = path.join(dir, "mods", "mod-00129.jar.disabled");
    await page.click(`${needed} [data-action='disable']`);
    await page.waitForSelector("#impact-panel[data-action='disable']");
    await waitFor(() => page.evaluate(() => {
      const panel = document.querySelector("#impact-confirm").getBoundingClientRect();
      const body = document.querySelector("#deps-dialog .dialog-body").getBoundingClientRect();
      return panel.top >= body.top && panel.bottom <= body.bottom;
    }), "the impact question in view", 10000);
    const impact = (await page.textContent("#impact-panel")) ?? "";
    check(impact.includes("mod-19999"), `${lang}: the impact question says ${impact}`);
    await shoot("deps-impact", lang);
    await page.click("#impact-confirm");
    await waitFor(() => existsSync(disabledFile), "mod-00129 disabled on disk");
    await page.waitForSelector("#impact-panel", { state: "detached" });
    await launcher.invoke("content_set_enabled", { instanceId: INSTANCE, kind: "mod", fileName: "mod-00129.jar", enabled: true });
    check(!existsSync(disabledFile), `${lang}: mod-00129 is still disabled`);

    // Removing a row found far down, and undoing it.
    const far = "mod-12345.jar";
    const farPath = path.join(dir, "mods", far);
    await page.fill("#deps-query", "12345");
    await waitFor(() => page.evaluate(() => document.querySelector("#deps-list")?.getAttribute("data-count") === "1"), "the row found far down");
    await page.click(`#deps-list > li[data-file='${far}'] [data-action='remove']`);
    // The undo is taken as soon as its notice shows (the file is gone by then): the notice lasts
    // 12 s, less than the view's reload of 20,000 mods takes on a loaded machine.
    const undo = `.toast:has-text("${far}") button:not(.toast-close)`;
    await page.waitForSelector(undo);
    check(!existsSync(farPath), `${lang}: ${far} is still on disk when its removal is told`);
    await page.click(undo);
    await waitFor(() => existsSync(farPath), `${far} back on disk`);
    await waitFor(() => page.evaluate(() => document.querySelector("#deps-list")?.getAttribute("data-count") === "1"), `${far} back in the view`);
    await page.fill("#deps-query", "");
    await waitFor(() => page.evaluate(() => document.querySelector("#deps-list")?.getAttribute("data-count") === "20000"), "every mod again");
    await closeToasts(page).catch(() => undefined);
    await page.click("#deps-dialog .dialog-header .icon-button");
    await page.waitForSelector("#deps-dialog", { state: "detached" });
  }
  const unexpected = t.pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource|net::ERR|CommandError/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
  console.log("many-mods browser test passed");
});
