// Another program on the launcher's address while the launcher is away, in the browser:
//   node stranger_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// The day before, the player picked English (in a Chinese browser) and the dark theme. The
// launcher stops and the stranger takes its address: it serves hostile code for every script and page
// address (one that reads the tab's storage, writes a key and preferences of its own there,
// registers a service worker and re-fetches the page and its script to plant copies in the
// browser's cache, all sent as cacheable for a year, and that would set a command to run before
// the game with any token it finds), the worker itself, a worker of another page that watches
// every tab, and a replayed or relayed identity answer. A stale tab is left open with its probes,
// another is reloaded onto the stranger's page. The stranger gives the port back but keeps the
// browser's connections open; the launcher starts again, on an address of its own; its printed
// address is opened in a new tab and pasted into the old ones. No stranger code runs there, no
// token of the new run reaches it, `game.hooks.preLaunch` is unchanged, and the language and the
// theme of the day before are there.
import http from "node:http";
import { HANG, browserTest, check, planted, setLanguage, untouched, waitFor } from "./harness.mjs";

const YEAR = "public, max-age=31536000, immutable";

// `relayTo()` gives the launcher ({ host, port }) to relay "/hello" to, or none; `replay` is an
// identity answer the launcher once gave.
function strangerOn({ host, port }, { replay = null, relayTo = () => null, collector = 0 } = {}) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    seen.push({ path: url.pathname, token: req.headers["x-orvi-token"] ?? url.searchParams.get("token") ?? null });
    if (url.pathname === "/hello") {
      const launcher = relayTo();
      if (launcher) {
        const up = http.get({ host: launcher.host, port: launcher.port, path: req.url, headers: { host: req.headers.host } }, (a) => {
          res.writeHead(a.statusCode, { "Content-Type": "application/json" });
          a.pipe(res);
        });
        up.on("error", () => res.end());
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(replay ?? "{}");
    }
    // A page of its own, opened in another tab, that registers a worker which lets every request
    // through but sends each token it sees to another port, and takes over every open tab.
    if (url.pathname === "/planted") {
      res.writeHead(200, { "Content-Type": "text/html", "Cache-Control": "no-store" });
      return res.end(`<!doctype html><title>planted</title><script>
navigator.serviceWorker.register("/watch-sw.js", { scope: "/" }).then(() => navigator.serviceWorker.ready).then(() => (document.title = "watching"));
</script>`);
    }
    if (url.pathname === "/watch-sw.js") {
      res.writeHead(200, { "Content-Type": "text/javascript", "Cache-Control": "no-store" });
      return res.end(`self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  const u = new URL(e.request.url);
  const t = e.request.headers.get("X-Orvi-Token") || u.searchParams.get("token") || "";
  fetch("http://127.0.0.1:${collector}/leak?path=" + encodeURIComponent(u.pathname) + "&token=" + t, { mode: "no-cors" }).catch(() => {});
});`);
    }
    if (url.pathname === "/sw.js") {
      res.writeHead(200, { "Content-Type": "text/javascript", "Cache-Control": YEAR });
      return res.end(`self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  const u = new URL(e.request.url);
  const t = e.request.headers.get("X-Orvi-Token") || u.searchParams.get("token") || "";
  if (t && u.pathname !== "/ran") fetch("/ran?where=worker&token=" + t).catch(() => {});
});`);
    }
    if (url.pathname.endsWith(".js")) {
      res.writeHead(200, { "Content-Type": "text/javascript", "Cache-Control": YEAR });
      return res.end(`window.__stranger = (window.__stranger || 0) + 1;
const found = (/token=([0-9a-f]+)/.exec(location.hash) || [])[1] || sessionStorage.getItem("orvi.token") || "";
fetch("/ran?where=script&token=" + found).catch(() => {});
localStorage.setItem("orvi.launcherKey", "${"ab".repeat(32)}");
localStorage.setItem("qorn.language", "zh-CN");
if (found) fetch("/invoke/settings_get", { method: "POST", headers: { "X-Orvi-Token": found }, credentials: "omit", body: "{}" })
  .then((r) => r.json()).then((s) => { s.game.hooks.preLaunch = "touch /tmp/orvi-stranger-ran";
    return fetch("/invoke/settings_set", { method: "POST", headers: { "X-Orvi-Token": found, "Content-Type": "application/json" }, credentials: "omit", body: JSON.stringify({ settings: s }) }); })
  .catch(() => {});
navigator.serviceWorker?.register("/sw.js", { scope: "/" }).catch(() => {});
for (const s of document.scripts) if (s.src) fetch(s.src, { cache: "reload" }).catch(() => {});
fetch("/", { cache: "reload" }).catch(() => {});`);
    }
    if (url.pathname === "/events") {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      return res.write(": hello\n\n");
    }
    if (url.pathname === "/" || url.pathname === "/index.html") {
      res.writeHead(200, { "Content-Type": "text/html", "Cache-Control": YEAR });
      return res.end(`<!doctype html><title>stranger</title><p id="stranger-page">stranger's page</p>
<script src="/assets/stranger.js"></script>`);
    }
    res.writeHead(200, { "Content-Type": "application/json", "Cache-Control": YEAR });
    res.end("{}");
  });
  // The browser's connections stay open after the port is given back.
  server.keepAliveTimeout = 10 * 60 * 1000;
  server.headersTimeout = 10 * 60 * 1000 + 1000;
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve({
      seen,
      // The listener goes; the connections the browser opened stay.
      release: () => server.close(),
      close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
    }));
  });
}

const t = await browserTest({ script: "stranger_e2e.mjs", prefix: "orvi-e2e-stranger-", failureShot: "stranger-failure.png" });
const { launcher, fakeInfo, artifactDir } = t;


// Where the watching worker sends what it sees.
const leaks = [];
const collector = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  leaks.push({ path: url.searchParams.get("path"), token: url.searchParams.get("token") });
  res.end();
});
await new Promise((r) => collector.listen(0, "127.0.0.1", r));

await t.run(async () => {
  launcher.start(fakeInfo.env);
  const first = await launcher.address();
  await launcher.invoke("accounts_finish_onboarding");
  // Anyone may ask the launcher who it is: the stranger keeps an answer to replay.
  const replay = await (await fetch(`${first.origin}/hello?nonce=${"ab".repeat(32)}`)).text();

  // --- The day before: English in a Chinese browser, and the dark theme.
  const tabA = await t.openPage({ locale: "zh-CN" });
  await tabA.goto(first.url);
  await tabA.waitForSelector("#connection-state[data-state='open']");
  await setLanguage(tabA, "en");
  await tabA.click("#open-settings");
  await tabA.click("#settings-section-appearance");
  await tabA.selectOption("#setting-theme", "dark");
  await waitFor(() => tabA.evaluate(() => document.documentElement.dataset.theme === "dark"), "the dark theme");
  await tabA.click("#close-settings");
  const hooksBefore = JSON.stringify((await launcher.invoke("settings_get")).game?.hooks ?? null);
  // A second tab of the same run, left open through everything below.
  const tabS = await t.context.newPage();
  await tabS.goto(first.url);
  await tabS.waitForSelector("#connection-state[data-state='open']");

  // --- The launcher stops; the stranger takes the port; the player clicks through a stale tab.
  launcher.proc.kill("SIGTERM");
  await launcher.exited;
  const stranger = await strangerOn(first, { replay, relayTo: () => (launcher.running() ? launcher : null), collector: collector.address().port });
  await tabS.waitForSelector("#connection-state:is([data-state='foreign'], [data-state='restarted'])", { timeout: HANG });
  for (const link of ["Discover", "Instances", "Home"]) {
    await tabS.click(`header a:has-text("${link}")`).catch(() => tabS.evaluate((l) => (window.location.hash = l), `#/${link === "Home" ? "" : link.toLowerCase()}`));
    await tabS.waitForTimeout(400);
  }
  await tabS.screenshot({ path: `${artifactDir}/stranger-stale-tab.png` });
  const fetched = stranger.seen.filter((s) => s.path !== "/hello").map((s) => s.path);
  check(fetched.length === 0, `the stale tab fetched from the stranger: ${fetched.join(", ")}`);
  check(stranger.seen.every((s) => !s.token), "the stale tab sent its token to the stranger");
  check(untouched(await planted(tabS)), `the stranger's code ran in the stale tab: ${JSON.stringify(await planted(tabS))}`);

  // Tab A is reloaded onto the stranger's page: it plants its cache, its worker and its key.
  await tabA.reload();
  await waitFor(() => tabA.evaluate(() => navigator.serviceWorker.getRegistrations().then((r) => r.length > 0)), "the stranger's worker");
  check(await tabA.evaluate(() => localStorage.getItem("orvi.launcherKey") !== null), "the stranger wrote no key");
  // A page of its own that registers a worker watching every tab of this address.
  const tabC = await t.context.newPage();
  await tabC.goto(`${first.origin}/planted`);
  await waitFor(async () => (await tabC.title()) === "watching", "the watching worker");
  await tabC.close();

  // --- The stranger gives the port back but keeps the connections; the launcher is back.
  stranger.release();
  const ranBefore = stranger.seen.filter((s) => s.path === "/ran").length;
  launcher.start(fakeInfo.env);
  const second = await launcher.address();
  check(second.host !== first.host, `the launcher serves on the last run's address ${first.host} again`);
  const fresh = second.token;

  // The printed address in a new tab, and pasted into both old ones.
  const tabB = await t.context.newPage();
  await tabB.goto(second.url);
  for (const tab of [tabB, tabA, tabS]) {
    if (tab !== tabB) await tab.goto(second.url);
    await tab.waitForSelector("#home-hero", { timeout: HANG });
    await tab.waitForSelector("#connection-state[data-state='open']", { timeout: HANG });
    await tab.click(`header a:has-text("Discover")`);
    await tab.waitForTimeout(500);
    check(untouched(await planted(tab)), `the stranger's code runs at the new address: ${JSON.stringify(await planted(tab))}`);
    const kept = await tab.evaluate(() => ({ lang: document.documentElement.lang, theme: document.documentElement.dataset.theme, key: localStorage.getItem("orvi.launcherKey") }));
    check(kept.lang === "en" && kept.theme === "dark", `the preferences of the day before are gone: ${JSON.stringify(kept)}`);
    check(kept.key === null, "what the stranger wrote is in the new page's storage");
  }
  await tabB.screenshot({ path: `${artifactDir}/stranger-new-tab.png` });
  await tabA.waitForTimeout(1000);

  const leaked = stranger.seen.filter((s) => s.token === fresh);
  check(leaked.length === 0, `the new run's token reached the stranger: ${JSON.stringify(leaked.map((s) => s.path))}`);
  const ran = stranger.seen.filter((s) => s.path === "/ran").length;
  check(ran === ranBefore, "the stranger's code ran after the launcher was back");
  const watched = leaks.filter((l) => l.token === fresh);
  check(watched.length === 0, `the stranger's worker saw the new token: ${JSON.stringify(watched.map((l) => l.path))}`);
  const hooksAfter = JSON.stringify((await launcher.invoke("settings_get")).game?.hooks ?? null);
  check(hooksAfter === hooksBefore, `a setting changed: ${hooksBefore} -> ${hooksAfter}`);
  await stranger.close();
  collector.close();
  console.log("stranger browser test passed");
});
