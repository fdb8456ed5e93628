// A tab left open while the launcher is started again, in the browser:
//   node new_address_e2e.mjs <launcher executable> <artifact folder> <fakes executable>
// The launcher ends during a content change (its journal left behind), and the next start comes
// from a desktop shortcut whose instance is gone, with the automatic backup of a large world owed
// by the run before. The new address pasted into the open tab shows that run's recovery note, the
// shortcut's notice and the question about backing up the large world: the page took the run's
// waiting shortcut, which lets the held questions through. Once with ORVI_BRIDGE_PORT fixed
// (only the address's fragment changes), once with an address of the run's own (the tab goes to
// the new origin).
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, truncateSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { HANG, browserTest, check, waitFor } from "./harness.mjs";

const INSTANCE = "E2E Restarted";

const t = await browserTest({ script: "new_address_e2e.mjs", prefix: "orvi-e2e-new-address-", failureShot: "new-address-failure.png" });
const { artifactDir, launcher, fakeInfo } = t;
const instanceDir = path.join(launcher.dataDir, "minecraft", "instances", INSTANCE);

// The instance as a crash left it: a removal of `file` had taken it into the store and written
// its journal, and stopped there.
function cutRemoval(file, summary) {
  const gameDir = path.join(launcher.dataDir, "minecraft");
  mkdirSync(path.join(instanceDir, "Orvi"), { recursive: true });
  mkdirSync(path.join(instanceDir, "mods"), { recursive: true });
  writeFileSync(path.join(instanceDir, "Orvi", "instance.json"), JSON.stringify({
    format: 2, name: INSTANCE, gameVersion: "1.20.1", loader: { kind: "fabric", version: "0.15.0" }, createdAt: 1,
  }));
  const bytes = Buffer.from(`the mod ${file}, whose removal was cut short`);
  const sha1 = createHash("sha1").update(bytes).digest("hex");
  const object = path.join(gameDir, ".qorn-store", "objects", sha1.slice(0, 2), sha1);
  mkdirSync(path.dirname(object), { recursive: true });
  writeFileSync(object, bytes);
  writeFileSync(path.join(instanceDir, "Orvi", "journal.json"), JSON.stringify({
    version: 1, summary, at: Date.now(), steps: [{ op: "take", path: `mods/${file}`, sha1 }],
  }));
}

// A world over 1 GiB (a sparse file: no disk taken) whose automatic backup after play the run
// before still owed.
function oweLargeWorldBackup(folder) {
  const world = path.join(instanceDir, "saves", folder);
  mkdirSync(path.join(world, "region"), { recursive: true });
  writeFileSync(path.join(world, "level.dat"), "");
  const big = path.join(world, "region", "r.0.0.mca");
  writeFileSync(big, "");
  truncateSync(big, 1100 * 1024 * 1024);
  writeFileSync(path.join(instanceDir, "Orvi", "backups-owed.json"), JSON.stringify({ instanceId: INSTANCE, worlds: [folder] }));
}

const toasts = (page) => page.$$eval(".toast", (l) => l.map((e) => e.textContent ?? ""));

// A port free at the moment, for the runs on a fixed port.
function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

await t.run(async () => {
  // The first run on a fixed port, so that the next one on it keeps the origin. A port free a
  // moment ago may be another program's by the time the launcher listens: then another one.
  let fixed;
  let first;
  for (let attempt = 1; !first; attempt += 1) {
    fixed = { ORVI_BRIDGE_PORT: String(await freePort()) };
    launcher.start({ ...fakeInfo.env, ...fixed });
    try {
      first = await launcher.address();
    } catch (e) {
      if (attempt === 3 || !String(e?.message ?? e).includes("Address already in use")) throw e;
      await launcher.exited;
    }
  }
  await launcher.invoke("accounts_finish_onboarding");
  const page = await t.openPage({ locale: "en-US" });
  await page.goto(first.url);
  await page.waitForSelector("#connection-state[data-state='open']");
  const settings = await launcher.invoke("settings_get", {});
  await launcher.invoke("settings_set", { settings: { ...settings, worlds: { ...settings.worlds, autoBackup: true } } });

  const rounds = [
    { name: "fixed-port", env: fixed, file: "b.jar", summary: "remove b.jar" },
    { name: "own-address", env: {}, file: "a.jar", summary: "remove a.jar" },
  ];
  let last = first;
  for (const round of rounds) {
    const env = { ...fakeInfo.env, ...round.env };
    launcher.proc.kill("SIGTERM");
    await launcher.exited;
    await page.waitForSelector("#connection-state[data-state='stopped']", { timeout: HANG });
    cutRemoval(round.file, round.summary);
    const bigWorld = `Big ${round.name}`;
    oweLargeWorldBackup(bigWorld);

    // Started from a shortcut whose instance is gone: the start waits for the page to take it.
    launcher.start(env, ["--play", `gone-${round.name}`]);
    const next = await launcher.address();
    check(round.env === fixed ? next.origin === last.origin : next.host !== last.host && next.host !== "127.0.0.1",
      `${round.name}: the run before served on ${last.origin}, this one on ${next.origin}`);
    // The page is loaded afresh once for the pasted address (with a fixed port only its fragment
    // changes, and the page reloads itself), not once for each event the paste fires.
    let loads = 0;
    const counted = (r) => {
      if (r.isNavigationRequest() && r.frame() === page.mainFrame()) loads += 1;
    };
    page.on("request", counted);
    await page.goto(next.url);
    await page.waitForSelector("#connection-state[data-state='open']", { timeout: HANG });
    page.off("request", counted);
    check(loads === 1, `${round.name}: the pasted address loaded the page ${loads} times`);
    const recovered = await waitFor(async () => (await toasts(page)).find((x) => x.includes(round.summary)), `${round.name}: the recovery note`);
    check(recovered.includes(INSTANCE), `${round.name}: the recovery note names no instance: ${recovered}`);
    await waitFor(async () => (await toasts(page)).some((x) => x.includes("The shortcut's instance no longer exists")),
      `${round.name}: the notice of the shortcut that started the run`, 20000);
    await page.waitForSelector("#backup-ask #backup-ask-body", { timeout: HANG });
    check((await page.textContent("#backup-ask-body")).includes(bigWorld), `${round.name}: the question does not name the large world`);
    await page.click("#backup-ask-no");
    await page.waitForSelector("#backup-ask", { state: "detached" });
    check(existsSync(path.join(instanceDir, "mods", round.file)) && !existsSync(path.join(instanceDir, "Orvi", "journal.json")),
      `${round.name}: the cut change was not rolled back`);
    await page.screenshot({ path: `${artifactDir}/new-address-${round.name}-en.png` });
    check((await launcher.invoke("content_recovered")).length === 0, `${round.name}: the page never asked for the recovery notes`);

    check(!(await page.evaluate(() => window.location.hash)).includes("token"), `${round.name}: the token stays in the address bar`);
    last = next;
  }
  console.log("new address browser test passed");
});
