// Whole-program figures of the browser bridge (not a test):
//   - time from process start to the first answered command (app_info), median of 5 starts;
//   - round trip of an inline command (app_info) over one keep-alive connection, median of 1,000.
//   node bench/bridge_startup.mjs <launcher executable>
import { spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const exeSource = process.argv[2];
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function post(host, port, token, command) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host, port, method: "POST", path: `/invoke/${command}`, agent,
        headers: { "X-Orvi-Token": token, "Content-Type": "application/json" } },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode));
      },
    );
    req.on("error", reject);
    req.end("{}");
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function startOnce(measureRoundTrips) {
  const work = mkdtempSync(path.join(os.tmpdir(), "orvi-bench-"));
  const exe = path.join(work, "orvi-launcher");
  copyFileSync(exeSource, exe);
  writeFileSync(path.join(work, "Orvi.portable"), "");
  const t0 = process.hrtime.bigint();
  const child = spawn(exe, [], { cwd: work, env: { ...process.env, ORVI_BRIDGE_OPEN: "0" }, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  const match = await new Promise((resolve) => {
    child.stdout.on("data", (c) => {
      out += c;
      const m = /http:\/\/(127\.\d{1,3}\.\d{1,3}\.\d{1,3}):(\d+)\/#token=([0-9a-f]+)/.exec(out);
      if (m) resolve(m);
    });
  });
  const host = match[1];
  const port = Number(match[2]);
  const token = match[3];
  await post(host, port, token, "app_info");
  const firstMs = Number(process.hrtime.bigint() - t0) / 1e6;
  const trips = [];
  if (measureRoundTrips) {
    for (let i = 0; i < 1000; i++) {
      const s = process.hrtime.bigint();
      await post(host, port, token, "app_info");
      trips.push(Number(process.hrtime.bigint() - s) / 1e3);
    }
  }
  child.kill("SIGTERM");
  await new Promise((r) => child.on("exit", r));
  rmSync(work, { recursive: true, force: true });
  return { firstMs, trips };
}

const firsts = [];
let trips = [];
for (let i = 0; i < 5; i++) {
  const r = await startOnce(i === 0);
  firsts.push(r.firstMs);
  if (r.trips.length) trips = r.trips;
}
console.log(`process start -> first answered command: median ${median(firsts).toFixed(1)} ms (5 starts: ${firsts.map((x) => x.toFixed(0)).join(", ")})`);
console.log(`inline command round trip (app_info, keep-alive): median ${median(trips).toFixed(1)} us over 1000 calls`);
agent.destroy();
