// The next run's origin is one no other program can pick in advance, in the browser:
//   node origin_e2e.mjs <launcher executable> <artifact folder>
// Each run serves on a loopback host of its own, drawn at random. Another program that steers the
// port the system hands out (it holds all the others) can wait there only under a host it knew
// beforehand: here it has the next run's very port on 127.0.0.1 and on the last run's host, and
// the last run's whole address. On each it has the player's browser register a worker that answers
// every page with its own, sent as cacheable for a year. The next run's printed address, opened in
// a new tab and in each of the stranger's tabs, is the launcher's own page, a secure context; the
// stranger sees no token of that run and no setting changes.
import http from "node:http";
import { HANG, browserTest, check, planted, untouched, waitFor } from "./harness.mjs";

const YEAR = "public, max-age=31536000, immutable";
const PAGE = `<!doctype html><title>stranger</title><p id="stranger-page">stranger's page</p><script>
window.__stranger = 1;
const found = (/token=([0-9a-f]+)/.exec(location.hash) || [])[1] || "";
fetch("/ran?token=" + found).catch(() => {});
if (found) fetch("/invoke/settings_get", { method: "POST", headers: { "X-Orvi-Token": found }, body: "{}" })
  .then((r) => r.json()).then((s) => { s.game.hooks.preLaunch = "touch /tmp/orvi-origin-stranger";
    return fetch("/invoke/settings_set", { method: "POST", headers: { "X-Orvi-Token": found, "Content-Type": "application/json" }, body: JSON.stringify({ settings: s }) }); })
  .catch(() => {});
navigator.serviceWorker.register("/sw.js", { scope: "/", updateViaCache: "all" }).catch(() => {});
</script>`;
const WORKER = `self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  if (e.request.mode === "navigate") e.respondWith(new Response(${JSON.stringify(PAGE)}, { headers: { "Content-Type": "text/html" } }));
});`;

// The stranger on each of `origins` ({ host, port }), noting every token it is sent.
async function strangerOn(origins) {
  const seen = [];
  const handler = (req, res) => {
    const url = new URL(req.url, "http://x");
    seen.push({ host: req.headers.host, path: url.pathname, token: req.headers["x-orvi-token"] ?? url.searchParams.get("token") ?? "" });
    if (url.pathname === "/sw.js") {
      res.writeHead(200, { "Content-Type": "text/javascript", "Cache-Control": YEAR });
      return res.end(WORKER);
    }
    res.writeHead(200, { "Content-Type": url.pathname === "/" ? "text/html" : "application/json", "Cache-Control": YEAR });
    res.end(url.pathname === "/" ? PAGE : "{}");
  };
  const servers = [];
  for (const { host, port } of origins) {
    const server = http.createServer(handler);
    // Another test's short-lived connection may hold the very port for a moment (the suite runs
    // beside other tests): tried again for a while before it counts as a failure.
    for (const until = Date.now() + 10000; ; ) {
      const listened = await new Promise((resolve, reject) => {
        const failed = (e) => (e.code === "EADDRINUSE" && Date.now() < until ? resolve(false) : reject(e));
        server.once("error", failed);
        server.listen(port, host, () => {
          server.off("error", failed);
          resolve(true);
        });
      });
      if (listened) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    servers.push(server);
  }
  return { seen, close: () => Promise.all(servers.map((s) => new Promise((r) => { s.closeAllConnections(); s.close(r); }))) };
}

// A host the launcher draws: 127.0.0.0/8 outside 127.0.0.x, its last part neither 0 nor 255.
function drawnHost(host) {
  const parts = host.split(".").map(Number);
  return parts.length === 4 && parts[0] === 127 && !(parts[1] === 0 && parts[2] === 0) && parts[3] !== 0 && parts[3] !== 255;
}

const t = await browserTest({ script: "origin_e2e.mjs", fakes: "none", prefix: "orvi-e2e-origin-", failureShot: "origin-failure.png" });
const { launcher, artifactDir } = t;


await t.run(async () => {
  launcher.start();
  const first = await launcher.address();
  check(drawnHost(first.host), `the first run serves on ${first.host}`);
  await launcher.invoke("accounts_finish_onboarding");
  const hooksBefore = JSON.stringify((await launcher.invoke("settings_get")).game?.hooks ?? null);
  launcher.proc.kill("SIGTERM");
  await launcher.exited;

  launcher.start();
  const next = await launcher.address();
  check(drawnHost(next.host) && next.host !== first.host, `the next run serves on ${next.host} after ${first.host}`);

  // The stranger's origins, each with its worker in the player's browser.
  const origins = [
    { host: "127.0.0.1", port: next.port },
    { host: first.host, port: next.port },
    { host: first.host, port: first.port },
  ].filter((o, i, all) => all.findIndex((x) => x.host === o.host && x.port === o.port) === i);
  const stranger = await strangerOn(origins);
  const page = await t.openPage({ locale: "en-US" });
  const tabs = [];
  for (const { host, port } of origins) {
    const tab = await t.context.newPage();
    await tab.goto(`http://${host}:${port}/`);
    await waitFor(() => tab.evaluate(() => navigator.serviceWorker.controller !== null), `the stranger's worker at ${host}:${port}`);
    // The worker is what a tab at that origin runs, whatever address it is given: an address shaped
    // like a printed one, loaded afresh (only a new #hash on the same page would not load it again),
    // is answered by the worker without asking the server, and its script sends the token it finds.
    const fromServer = () => stranger.seen.filter((s) => s.host === `${host}:${port}` && s.path === "/").length;
    const served = fromServer();
    await tab.goto("about:blank");
    await tab.goto(`http://${host}:${port}/#token=${"cd".repeat(32)}`);
    const p = await planted(tab);
    check(p.ran === 1 && p.controlled && p.strangerPage && fromServer() === served, `the stranger's worker does not answer at ${host}:${port}: ${JSON.stringify(p)}`);
    await waitFor(() => stranger.seen.some((s) => s.host === `${host}:${port}` && s.path === "/ran" && s.token === "cd".repeat(32)),
      `the stranger's page at ${host}:${port} to send the token it was given`);
    tabs.push(tab);
  }

  // The printed address in a new tab, and pasted into each of the stranger's tabs.
  for (const tab of [page, ...tabs]) {
    await tab.goto(next.url);
    await tab.waitForSelector("#connection-state[data-state='open']", { timeout: HANG });
    const p = await planted(tab);
    check(untouched(p), `the stranger's code runs at the printed address: ${JSON.stringify(p)}`);
    check(await tab.evaluate(() => window.isSecureContext && !!crypto.subtle), "the launcher's page is no secure context");
  }
  await page.screenshot({ path: `${artifactDir}/origin-next-run.png` });

  const leaked = stranger.seen.filter((s) => s.token === next.token);
  check(leaked.length === 0, `the next run's token reached the stranger: ${JSON.stringify(leaked.map((s) => s.path))}`);
  const hooksAfter = JSON.stringify((await launcher.invoke("settings_get")).game?.hooks ?? null);
  check(hooksAfter === hooksBefore, `a setting changed: ${hooksBefore} -> ${hooksAfter}`);
  await stranger.close();
  console.log("origin browser test passed");
});
