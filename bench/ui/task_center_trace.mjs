// A performance trace of the task center while an install downloads thousands of files (a figure,
// not a test). The real launcher (a test build with the network seams) and the loopback fakes of
// the browser test, whose catalogue gains a version with ORVI_FAKE_ASSET_OBJECTS small asset
// objects; the instance is created through the interface with the task center open, and Chromium
// records a timeline trace from the click on "create" until the install has finished.
//   node bench/ui/task_center_trace.mjs <launcher executable> <orvi-e2e-fakes executable> [objects=4000] [trace.json]
// Prints the longest frame and the longest main-thread task during the install, and the events
// the page received against the task center's redraws.
import path from "node:path";
import { launchChromium, mainThreadTasks, runBench, spans, startFakes, startLauncher, traceWork, waitFor } from "./trace_harness.mjs";

const [launcherExe, fakesExe, objectsArg, tracePathArg] = process.argv.slice(2);
if (!launcherExe || !fakesExe) {
  console.error("usage: node bench/ui/task_center_trace.mjs <launcher> <orvi-e2e-fakes> [objects] [trace.json]");
  process.exit(2);
}
const objects = Number(objectsArg ?? 4000);

// Within the install: the renderer main thread's longest task; the longest animation frame (from
// the first task that asked for the frame until it was presented, with the time long tasks blocked
// it); the longest frame of the compositor's pipeline (begin frame to presentation).
function analyse(events, from, to) {
  // The longest of the spans of one name, how many there were and how many took over 50 ms.
  const summary = (name) => {
    const out = spans(events, name, from, to).sort((x, y) => y.dur - x.dur);
    return { count: out.length, longest: out[0] ?? { dur: 0, args: {} }, over50: out.filter((x) => x.dur > 50000).length };
  };
  const tasks = mainThreadTasks(events, from, to);
  return { tasks: tasks.count, longestTask: tasks.longest, animation: summary("AnimationFrame"), pipeline: summary("PipelineReporter") };
}

const started = await startFakes(fakesExe, { ORVI_FAKE_ASSET_OBJECTS: String(objects) });
await runBench("orvi-trace-", async (work, held) => {
  const { info } = started;
  if (!info.bulkVersion) throw new Error("the fakes serve no version with many assets");
  held.fakes = started.proc;
  const launcher = (held.launcher = await startLauncher(launcherExe, work, info.env, { quiet: true }));
  const browser = (held.browser = await launchChromium());
  const context = await browser.newContext({ locale: "zh-CN", viewport: { width: 1180, height: 760 } });
  const page = await context.newPage();
  // Counts what the event stream delivers, by event name, and the task center's redraws (one
  // mutation batch per commit that changed it).
  await page.addInitScript(() => {
    const counts = {};
    window.__orviEvents = counts;
    const add = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (name, listener, options) {
      const counted = (e) => {
        counts[name] = (counts[name] ?? 0) + 1;
        return listener.call(this, e);
      };
      return add.call(this, name, counted, options);
    };
    window.__orviRedraws = 0;
    new MutationObserver(() => {
      const panel = document.getElementById("task-center");
      if (panel && !panel.__observed) {
        panel.__observed = true;
        new MutationObserver(() => (window.__orviRedraws += 1)).observe(panel, { subtree: true, childList: true, characterData: true, attributes: true });
      }
    }).observe(document, { subtree: true, childList: true });
  });
  await page.goto(launcher.url);
  await page.waitForSelector("#home-hero");
  await page.evaluate(() => (window.location.hash = "#/instances"));
  await page.waitForSelector("#instances-page");
  await page.click("#new-instance");
  await waitFor(async () => (await page.$$eval("#create-version option", (o) => o.map((x) => x.value))).includes(info.bulkVersion), "the version with many assets");
  await page.selectOption("#create-version", info.bulkVersion);
  await page.fill("#create-name", "Trace Pack");

  const tracePath = tracePathArg ?? path.join(work, "trace.json");
  await page.evaluate(() => (window.__orviEventsAtStart = { ...window.__orviEvents }));
  const row = "#task-center .job-row[data-key^='instance-create:']";
  const t = await traceWork(browser, page, tracePath, async () => {
    const t0 = Date.now();
    await page.click("#create-confirm");
    await page.waitForSelector("#task-center");
    await page.waitForSelector(row);
    await page.waitForSelector(`${row}[data-state='succeeded'], ${row}[data-state='failed']`, { timeout: 600000 });
    return Date.now() - t0;
  });
  const installMs = t.result;
  const state = await page.getAttribute(row, "data-state");
  const counts = await page.evaluate(() => {
    const start = window.__orviEventsAtStart;
    const delta = {};
    for (const [k, v] of Object.entries(window.__orviEvents)) delta[k] = v - (start[k] ?? 0);
    return { events: delta, redraws: window.__orviRedraws };
  });
  const a = analyse(t.events, t.from, t.to);
  const ms = (us) => (us / 1000).toFixed(1);
  console.log(`install of ${info.bulkVersion} (${objects} asset objects): ${state} in ${(installMs / 1000).toFixed(1)} s`);
  console.log(`longest main-thread task: ${ms(a.longestTask)} ms (of ${a.tasks} tasks)`);
  const timing = a.animation.longest.args?.animation_frame_timing_info ?? {};
  console.log(`longest animation frame: ${ms(a.animation.longest.dur)} ms (blocked ${timing.blocking_duration_ms ?? "?"} ms, ` +
    `${timing.num_scripts ?? "?"} scripts) of ${a.animation.count}; over 50 ms: ${a.animation.over50}`);
  const reporter = a.pipeline.longest.args?.frame_reporter ?? {};
  console.log(`longest compositor frame (begin frame to presentation): ${ms(a.pipeline.longest.dur)} ms (${reporter.state ?? "?"}) ` +
    `of ${a.pipeline.count}; over 50 ms: ${a.pipeline.over50}`);
  console.log(`events received: ${JSON.stringify(counts.events)}; task center redraws: ${counts.redraws}`);
  if (tracePathArg) console.log(`trace written to ${tracePath}`);
});
