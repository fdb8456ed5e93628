// The first hour of a player, offline, on hostile mods folders, in the browser against a real
// launcher (portable mode in a temporary folder, no network but loopback, Debian's Chromium
// through playwright-core):
//   node first_hour_mods_e2e.mjs <launcher executable> <artifact folder>
// Each state is shot in both languages (first-hour-<state>-<language>.png), and in English no
// Chinese shows outside the instances' names. Play on forty jars that each name 2,000 required
// dependencies (the check answers at once with a bounded list, the launcher stays small, and the
// dialog shows the list and how many more problems were found), and on forty that each name
// 22,000 (more than the check reads: the dialog says its reading was cut), and on 701 jars each
// needing the next (more jars than the check reads: no dependency of the last one read is
// missing, and the dialog names how many were read and how many not), and on 701 jars past both
// (the dialog and the mods' list tell each cut, and that no missing dependency was checked).
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { browserTest, check, closeToasts as clearToasts, setLanguage, shooter, zip } from "./harness.mjs";

const began = Date.now();
const t = await browserTest({ script: "first_hour_mods_e2e.mjs", fakes: "none", prefix: "orvi-e2e-first-hour-mods-", failureShot: "first-hour-mods-failure.png" });
const { artifactDir, launcher } = t;
const { dataDir } = launcher;
const gameDir = path.join(dataDir, "minecraft");

// Forge instances whose forty jars name many mods and as many required dependencies apiece in
// inline arrays, all missing: 2,000 each, every one counted; 22,000 each, past what the check reads.
const FORTY = "Forty Jars";
const CUT = "Cut Jars";
const FORTY_JARS = 40;
const NAMED = 2000;
function hostileInstance(name, named) {
  const dir = path.join(gameDir, "instances", name);
  mkdirSync(path.join(dir, "Orvi"), { recursive: true });
  mkdirSync(path.join(dir, "mods"), { recursive: true });
  writeFileSync(path.join(dir, "Orvi", "instance.json"),
    JSON.stringify({ format: 2, name, gameVersion: "1.20.1", createdAt: 1, loader: { kind: "forge", version: "47.2.0" } }));
  for (let j = 0; j < FORTY_JARS; j++) {
    const mods = [], deps = [];
    for (let i = 0; i < named; i++) {
      mods.push(`  { modId = "m${j}_${i}" },`);
      deps.push(`  { modId = "d${j}_${i}", mandatory = true },`);
    }
    const toml = `modLoader="javafml"\nmods = [\n${mods.join("\n")}\n]\n[dependencies]\nm${j}_0 = [\n${deps.join("\n")}\n]\n`;
    writeFileSync(path.join(dir, "mods", `many-${j}.jar`), zip({ "META-INF/mods.toml": toml }, { deflate: true }));
  }
}
hostileInstance(FORTY, NAMED);
hostileInstance(CUT, 22000);
// 701 Fabric jars, each needing the next: the check checks 600 of them and reads the rest for what
// they provide. In the second, the first jar also needs a mod that no jar provides.
const CHAIN = "Chain Jars";
const CHAIN_MISSING = "Chain Jars Missing One";
for (const name of [CHAIN, CHAIN_MISSING]) {
  const dir = path.join(gameDir, "instances", name);
  mkdirSync(path.join(dir, "Orvi"), { recursive: true });
  mkdirSync(path.join(dir, "mods"), { recursive: true });
  writeFileSync(path.join(dir, "Orvi", "instance.json"),
    JSON.stringify({ format: 2, name, gameVersion: "1.20.1", createdAt: 1, loader: { kind: "fabric", version: "0.15.0" } }));
  const id = (i) => "m" + String(i).padStart(4, "0");
  for (let i = 0; i < 701; i++) {
    const depends = i < 700 ? { [id(i + 1)]: "*" } : {};
    if (i === 0 && name === CHAIN_MISSING) depends.nowhere = "*";
    writeFileSync(path.join(dir, "mods", `${id(i)}.jar`), zip({ "fabric.mod.json": JSON.stringify({ id: id(i), depends }) }));
  }
}
// 701 Fabric jars past both cuts: the first two share an id, the third needs a mod nothing
// provides, and jars 11-30 provide 20,000 ids each, past what the check reads.
const BOTH = "Both Cuts";
{
  const dir = path.join(gameDir, "instances", BOTH);
  mkdirSync(path.join(dir, "Orvi"), { recursive: true });
  mkdirSync(path.join(dir, "mods"), { recursive: true });
  writeFileSync(path.join(dir, "Orvi", "instance.json"),
    JSON.stringify({ format: 2, name: BOTH, gameVersion: "1.20.1", createdAt: 1, loader: { kind: "fabric", version: "0.15.0" } }));
  const id = (i) => "b" + String(i).padStart(4, "0");
  for (let i = 0; i < 701; i++) {
    const meta = { id: i === 1 || i === 2 ? "twin" : id(i) };
    if (i === 3) meta.depends = { nowhere: "*" };
    if (i >= 11 && i <= 30) meta.provides = Array.from({ length: 20000 }, (_, k) => `${id(i)}_${k}`);
    writeFileSync(path.join(dir, "mods", `${id(i)}.jar`), zip({ "fabric.mod.json": JSON.stringify(meta) }, { deflate: true }));
  }
}
const FOUND = FORTY_JARS * NAMED;
// Where the run spends its time: each part's start, in ms since the last one.
let lapped = began;
function lap(what) {
  const now = Date.now();
  console.log(`${what}: ${now - lapped} ms after the part before`);
  lapped = now;
}
lap("the mods folders written");

// The processor time the launcher has used so far, in ms (its threads' user and system time).
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim()) || 100;
function cpuMs() {
  const stat = readFileSync(`/proc/${launcher.proc.pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Math.round(((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond);
}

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
  // In English no Chinese shows.
  const shoot = shooter(page, artifactDir, { prefix: "first-hour-", han: { skip: "[aria-hidden='true']" } });
  await page.goto(url);
  await page.waitForSelector("#home-hero");
  const closeToasts = () => clearToasts(page);

  for (const lang of ["zh-CN", "en"]) {
    await setLanguage(page, lang);
    await closeToasts();

    lap(`forty jars (${lang})`);
    // --- Play on the forty jars: a bounded answer at once, the launcher small, the dialog shown
    // with its first 100 problems and how many more there are.
    await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(FORTY));
    const answered = page.waitForResponse((r) => r.url().includes("/invoke/launch_preflight"));
    // The peak read below is this check's: the one the process kept so far (the other language's
    // checks, the 701 jars) is set back to what it holds now.
    writeFileSync(`/proc/${launcher.proc.pid}/clear_refs`, "5");
    const proc = (file) => readFileSync(`/proc/${launcher.proc.pid}/${file}`, "utf8");
    const held = Number(/VmRSS:\s+(\d+) kB/.exec(proc("status"))?.[1] ?? 0) / 1024;
    const clicked = Date.now();
    const cpuBefore = cpuMs();
    await page.click(".instance-header [data-action='play']");
    const answer = await answered;
    const tookMs = Date.now() - clicked;
    const cpuTook = cpuMs() - cpuBefore;
    const body = await answer.body();
    const report = JSON.parse(body.toString());
    check(answer.status() === 200 && report.issues.length === 100 && report.unlistedIssues === FOUND - 100,
      `the check's answer: ${answer.status()}, ${report.issues?.length} listed, ${report.unlistedIssues} more`);
    check(body.length < 64 * 1024, `the check answered ${body.length} bytes`);
    await page.waitForSelector("#preflight-prompt");
    check((await page.$$("#preflight-prompt .issue-list li")).length === 100, "the dialog does not list the first 100 problems");
    check(await page.isVisible("#preflight-unlisted"), "the count of the rest is not in view");
    const more = (await page.textContent("#preflight-unlisted")) ?? "";
    const moreWords = lang === "en" ? "more are not" : "个没有列出";
    check(more.includes(String(FOUND - 100)) && more.includes(moreWords), `the dialog's count of the rest in ${lang}: ${more}`);
    const peak = Number(/VmHWM:\s+(\d+) kB/.exec(proc("status"))?.[1] ?? 0) / 1024;
    const grew = peak - held;
    console.log(`forty jars (${lang}): the check took ${report.elapsedMs} ms (answered in ${tookMs} ms, the launcher's processor time ${cpuTook} ms), ${body.length} bytes; launcher peak ${Math.round(peak)} MiB, ${Math.round(grew)} MiB over what it held as the check began`);
    // The sanitizer build runs several times slower, keeps up to 256 MiB of freed memory aside and
    // shadows what it holds.
    const sanitized = proc("maps").includes("libasan");
    // The work is bounded by the processor time it took: the time on the clock grows with the
    // machine's load.
    check(cpuTook < (sanitized ? 10000 : 1000), `the check took ${cpuTook} ms of processor time`);
    // The check's own memory: what the launcher holds as it begins depends on what the steps before
    // left with its allocator (the other language's checks, the 701 jars).
    check(grew < (sanitized ? 600 : 250), `the launcher grew by ${Math.round(grew)} MiB in the check (to ${Math.round(peak)} MiB)`);
    await shoot("preflight-unlisted", lang);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#preflight-prompt", { state: "detached" });

    // --- Play where the check found nothing but could not check everything (forty jars naming more
    // than it reads, 701 jars each needing the next): the game is started, no prompt opens.
    for (const name of [CUT, CHAIN]) {
      lap(`${name} (${lang})`);
      await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(name) + "?tab=content");
      // The mods' own list tells the cut Play's check makes, and only that one: how many jars it
      // leaves unchecked, or that it checks no missing dependency.
      const [told, other] = name === CHAIN ? ["#content-play-unchecked", "#content-play-ids-cut"] : ["#content-play-ids-cut", "#content-play-unchecked"];
      await page.waitForSelector(told);
      const line = (await page.textContent(told)) ?? "";
      const words = name === CHAIN
        ? [["101", lang === "en" ? "read only for what they provide" : "只看了它们提供什么"]]
        : [[lang === "en" ? "missing dependencies are not checked" : "不会检查缺少的前置模组"]];
      check(words[0].every((w) => line.includes(w)), `${name}: the content tab's line in ${lang}: ${line}`);
      check((await page.$$(other)).length === 0, `${name}: the content tab tells a cut that did not happen`);
      const checked = page.waitForResponse((r) => r.url().includes("/invoke/launch_preflight"));
      // Past the check Play goes on: to the start, or to the memory prompt where this machine
      // cannot spare what 701 mods want.
      const started = Promise.race([
        page.waitForResponse((r) => r.url().includes("/invoke/launch_start")),
        page.waitForSelector("#memory-prompt"),
      ]);
      await page.click(".instance-header [data-action='play']");
      const cutReport = JSON.parse((await (await checked).body()).toString());
      check(cutReport.readingCut === true && cutReport.hasProblems === false && cutReport.issues.length === 0,
        `${name}: cut ${cutReport.readingCut}, problems ${cutReport.hasProblems}, ${cutReport.issues?.length} listed`);
      if (name === CHAIN) check(cutReport.unreadMods === 101 && cutReport.checkedMods === 600, `${name}: ${cutReport.unreadMods} unchecked`);
      const went = await started;
      console.log(`${name} (${lang}): past the check to ${went && typeof went.url === "function" ? "the start" : "the memory prompt"}`);
      check((await page.$$("#preflight-prompt")).length === 0, `${name}: the pre-launch prompt opened on a cut alone`);
      // This offline player has no account: whatever the start answered is closed again.
      await page.keyboard.press("Escape").catch(() => undefined);
      await page.waitForSelector("#memory-prompt", { state: "detached" });
      await closeToasts().catch(() => undefined);
    }

    lap(`chain missing one (${lang})`);
    // --- Play on 701 jars of which a checked one needs what no jar provides: the prompt lists it
    // and says how many jars were checked and how many not.
    await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(CHAIN_MISSING));
    const chainAnswered = page.waitForResponse((r) => r.url().includes("/invoke/launch_preflight"));
    await page.click(".instance-header [data-action='play']");
    const chainReport = JSON.parse((await (await chainAnswered).body()).toString());
    check(chainReport.readingCut === true && chainReport.unreadMods === 101 && chainReport.hasProblems === true &&
      chainReport.issues.length === 1 && chainReport.issues[0].target === "nowhere",
      `the 701 jars' answer: cut ${chainReport.readingCut}, ${chainReport.unreadMods} unchecked, ${JSON.stringify(chainReport.issues)}`);
    await page.waitForSelector("#preflight-prompt");
    check((await page.$$("#preflight-prompt .issue-list li")).length === 1, "the prompt does not list the one missing dependency");
    const listed = (await page.textContent("#preflight-prompt .issue-list")) ?? "";
    check(listed.includes("nowhere"), `the prompt's problem in ${lang}: ${listed}`);
    const chainText = (await page.textContent("#preflight-cut")) ?? "";
    check(chainText.includes(lang === "en" ? "the first 600 by file name" : "前 600 个") && chainText.includes("101"),
      `the prompt's unchecked line in ${lang}: ${chainText}`);
    check(!chainText.includes(lang === "en" ? "missing dependencies are not checked" : "没有检查缺少的前置模组"),
      `the prompt tells an id cut that did not happen in ${lang}: ${chainText}`);
    await shoot("preflight-unread", lang);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#preflight-prompt", { state: "detached" });

    lap(`both cuts (${lang})`);
    // --- Past 600 jars and past what the check reads: the prompt (for the duplicate found) and
    // the mods' list say both cuts, and that no missing dependency was checked.
    await page.evaluate((h) => (window.location.hash = h), "#/instances/" + encodeURIComponent(BOTH) + "?tab=content");
    const noDeps = lang === "en" ? "missing dependencies are not checked" : "检查缺少的前置模组";
    await page.waitForSelector("#content-play-ids-cut");
    const bothLines = [(await page.textContent("#content-play-unchecked")) ?? "", (await page.textContent("#content-play-ids-cut")) ?? ""];
    check(bothLines[0].includes("101") && bothLines[1].includes(noDeps), `the content tab's lines past both cuts in ${lang}: ${bothLines.join(" | ")}`);
    const bothAnswered = page.waitForResponse((r) => r.url().includes("/invoke/launch_preflight"));
    await page.click(".instance-header [data-action='play']");
    const bothReport = JSON.parse((await (await bothAnswered).body()).toString());
    check(bothReport.idsCut === true && bothReport.unreadMods === 101 && bothReport.hasProblems === true &&
      bothReport.issues.length === 1 && bothReport.issues[0].kind === "duplicateModId",
      `past both cuts: ids ${bothReport.idsCut}, ${bothReport.unreadMods} unchecked, ${JSON.stringify(bothReport.issues)}`);
    await page.waitForSelector("#preflight-prompt");
    const bothText = (await page.textContent("#preflight-cut")) ?? "";
    check(bothText.includes("101") && bothText.includes(lang === "en" ? "the first 600 by file name" : "前 600 个") && bothText.includes(noDeps) &&
      !bothText.includes(lang === "en" ? "read only for what they provide" : "只看了它们提供什么"),
      `the prompt's line past both cuts in ${lang}: ${bothText}`);
    await shoot("preflight-both-cuts", lang);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#preflight-prompt", { state: "detached" });

  }

  // The start this offline player has no account for is refused on purpose.
  const unexpected = pageErrors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to load resource|net::ERR|CommandError/.test(e));
  check(unexpected.length === 0, `page errors: ${unexpected.join(" | ")}`);
  lap("the end");
  console.log("first-hour mods browser test passed");
});
