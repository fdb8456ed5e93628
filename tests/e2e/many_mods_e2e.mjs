// An instance with 20,000 tiny jars in its mods folder, in the browser against a real launcher
// (portable mode in a temporary folder, offline, Debian's Chromium through playwright-core):
//   node many_mods_e2e.mjs <launcher executable> <artifact folder>
// In both languages the content tab opens, scrolls to its last row and filters within 2 s of the
// list's answer, drawing only the rows near the view, and its selection takes every row: select
// all over a filter and over the whole list, a Shift range from the top to the end, and the
// batch bar counting them. Each state is shot (many-mods-<state>-<language>.png).
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { browserTest, check, closeToasts, setLanguage, shooter, waitFor, zip } from "./harness.mjs";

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
for (let i = 0; i < JARS; i++) {
  writeFileSync(path.join(dir, "mods", `${id(i)}.jar`), zip({ "fabric.mod.json": JSON.stringify({ id: id(i).replace("-", "_"), name: id(i), version: "1.0" }) }));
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
    await waitFor(done, what, 30000);
    const ms = Date.now() - from;
    return ms;
  };

  for (const lang of ["zh-CN", "en"]) {
    await setLanguage(page, lang);
    await closeToasts(page).catch(() => undefined);
    await page.evaluate(() => (window.location.hash = "#/instances"));
    await page.waitForSelector("#content-tab", { state: "detached" });

    // --- Open: from the list's answer to its rows on screen, and the whole wait beside it.
    const answered = page.waitForResponse((r) => r.url().includes("/invoke/content_list"), { timeout: 60000 });
    const opened = Date.now();
    await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(INSTANCE) + "?tab=content");
    const answer = await answered;
    const answerAt = Date.now();
    const bytes = (await answer.body()).length;
    await page.waitForSelector("#content-list > li", { timeout: 30000 });
    await waitFor(() => page.evaluate(() => document.querySelector("#content-list")?.getAttribute("data-count") === "20000"), "all rows listed", 30000);
    const openMs = Date.now() - answerAt;
    const wholeMs = Date.now() - opened;
    const rows = await drawn();
    console.log(`${lang}: open ${openMs} ms after the answer (${bytes} bytes), ${wholeMs} ms in all; ${rows} rows drawn`);
    check(openMs < PAGE_MS, `${lang}: the page took ${openMs} ms to show the list`);
    check(wholeMs < (sanitized ? 20000 : 4000), `${lang}: the page opened after ${wholeMs} ms`);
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
    await waitFor(async () => (await batchCount()) === String(JARS - 2), "the Shift range", 10000);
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
    await waitFor(async () => (await batchCount()) === "10", "select all over the filter", 10000);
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
  }
  const unexpected = t.pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource|net::ERR|CommandError/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
  console.log("many-mods browser test passed");
});
