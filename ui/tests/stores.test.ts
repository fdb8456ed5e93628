// The store logic that decides what the player sees: job order and progress, the start flow with
// its checks, sign-in failures and the speed samples.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { JobSnapshot, MemoryCheck, PreflightReport } from "../src/ipc/bindings";
import { jobInstance, overallFraction, remaining, sortJobs, taskbarValue, canRetry, restartable } from "../src/stores/jobs";
import { memoryChoices, preflightCutLine, programsToClose, startGame, type LaunchEffects } from "../src/stores/launchFlow";
import i18next from "i18next";
import en from "../src/i18n/locales/en.json";
import zh from "../src/i18n/locales/zh-CN.json";
import { signInReaction } from "../src/stores/signin";
import { addReading, emptySamples, sparkline } from "../src/stores/telemetryLogic";
import { applyArgs, commandLines, optionEntries } from "../src/stores/syncLogic";
import { coalescer, mergeJobs, relisted } from "../src/stores/coalesce";
import { groupName, instanceSections } from "../src/stores/instanceSections";
import { aJobEnded, failedLookView, unfinishedJobs } from "../src/stores/storageLogic";
import type { InstanceSummary } from "../src/ipc/bindings";
import { editedProxy, typedPort } from "../src/stores/proxyForm";
import { shortcutAction } from "../src/stores/sessions";

function job(over: Partial<JobSnapshot>): JobSnapshot {
  return {
    id: "j", key: "k", title: "t", titleText: null, state: "running", progress: { done: 0, total: null, unit: "bytes", message: null, messageText: null },
    error: null, startedAt: 0, finishedAt: null, source: "game", instanceId: null, iconUrl: null, steps: [], speed: null,
    eta: null, retryable: false, fallbacks: 0, failedCount: 0, reusedBytes: 0, reusedFiles: 0, diagnosis: null,
    ...over,
  } as JobSnapshot;
}

test("jobs: live ones first, then newest; the instance of keyed jobs", () => {
  const list = sortJobs([
    job({ id: "old-done", state: "succeeded", startedAt: 5 }),
    job({ id: "new-done", state: "failed", startedAt: 9 }),
    job({ id: "paused", state: "paused", startedAt: 1 }),
    job({ id: "running", state: "running", startedAt: 2 }),
  ]);
  assert.deepEqual(list.map((j) => j.id), ["running", "paused", "new-done", "old-done"]);
  const cases: Array<[string, string | null, string | null]> = [
    ["drop:abc:xyz", null, "abc"],
    ["drop:a:b:xyz", null, "a:b"],
    ["content:inst:update", null, "inst"],
    ["launch:My Pack", null, "My Pack"],
    ["instance-create:x", null, null],
    ["instance-create:x", "Own", "Own"],
  ];
  for (const [key, instanceId, want] of cases) assert.equal(jobInstance({ key, instanceId }), want, key);
  assert.equal(canRetry(job({ retryable: true, state: "interrupted" })), true);
  assert.equal(canRetry(job({ retryable: true, state: "running" })), false);
  // A failed repair has no retry of its own, but the interface starts it again.
  assert.equal(restartable(job({ key: "repair:a", instanceId: "a", state: "failed" })), true);
  assert.equal(restartable(job({ key: "repair:a", instanceId: "a", state: "running" })), false);
  assert.equal(restartable(job({ key: "repair:a", instanceId: null, state: "failed" })), false);
  assert.equal(restartable(job({ key: "java:21", instanceId: "a", state: "failed" })), false);
});

test("jobs: progress, remaining time and the taskbar value", () => {
  const half = job({ progress: { done: 5, total: 10, unit: "items", message: null, messageText: null } });
  const over = job({ progress: { done: 30, total: 10, unit: "items", message: null, messageText: null } });
  const none = job({ progress: { done: 3, total: 0, unit: "items", message: null, messageText: null } });
  assert.equal(overallFraction([half, over, none]), 0.75);
  assert.equal(overallFraction([none]), null);
  assert.deepEqual(remaining(4.9), { kind: "almostDone" });
  assert.deepEqual(remaining(41), { kind: "seconds", seconds: 45 });
  assert.deepEqual(remaining(59.5), { kind: "seconds", seconds: 60 });
  assert.deepEqual(remaining(150), { kind: "minutes", minutes: 3 });
  assert.deepEqual(remaining(3600 + 20 * 60), { kind: "hours", hours: 1, minutes: 20 });
  assert.deepEqual(remaining(null), { kind: "none" });
  const launching = job({ key: "launch:a", progress: { done: 1, total: 3, unit: "items", message: null, messageText: null } });
  assert.equal(taskbarValue([launching], []), 0.34);
  assert.equal(taskbarValue([job({ key: "launch:a" })], []), -1);
  assert.equal(taskbarValue([job({ key: "content:a" })], ["loading"]), -1);
  assert.equal(taskbarValue([job({ key: "launch:a", state: "succeeded" })], ["inWorld"]), null);
});

const noIssues: PreflightReport = { issues: [], checkedMods: 0, elapsedMs: 1, unlistedIssues: 0, readingCut: false, unreadMods: 0, idsCut: false, hasProblems: false };
const issue: PreflightReport = { issues: [{ kind: "missingDependency", modName: "A", target: "b", detail: "" }], checkedMods: 1, elapsedMs: 1, unlistedIssues: 0, readingCut: false, unreadMods: 0, idsCut: false, hasProblems: true };
const cut: PreflightReport = { ...noIssues, checkedMods: 600, readingCut: true, unreadMods: 101 };
const short: MemoryCheck = { auto: false, mods: 0, wantedMb: 8192, fromPack: false, spareMb: 3000, totalMb: 16000, availableMb: 4000, enough: false, fallbackMb: 3000 };

function effects(over: Partial<LaunchEffects> = {}) {
  const calls: string[] = [];
  const pending = new Set<string>();
  const fx: LaunchEffects = {
    pending,
    preflight: async () => (calls.push("preflight"), noIssues),
    memoryCheck: async () => (calls.push("memory"), null),
    start: async (id, world, server, mb) => void calls.push(`start ${id} ${world} ${server} ${mb}`),
    askPreflight: () => void calls.push("askPreflight"),
    askMemory: () => void calls.push("askMemory"),
    beforeStart: () => void calls.push("beforeStart"),
    signInFailure: () => false,
    report: (_e, context) => void calls.push(`report ${context}`),
    ...over,
  };
  return { fx, calls };
}

test("start: checks in order, the world wins over the server, a second start while preparing does nothing", async () => {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  const { fx, calls } = effects({ preflight: async () => (calls.push("preflight"), await gate, noIssues) });
  const first = startGame(fx, { instanceId: "a", world: "w", server: "s" });
  assert.equal(await startGame(fx, { instanceId: "a", world: null, server: null }), false);
  release();
  assert.equal(await first, true);
  assert.deepEqual(calls, ["preflight", "memory", "beforeStart", "start a w null null"]);
  assert.equal(fx.pending.has("a"), false);
});

test("start: findings and short memory stop it; start-anyway still checks memory; memory choices skip both", async () => {
  let r = effects({ preflight: async () => issue });
  assert.equal(await startGame(r.fx, { instanceId: "a", world: null, server: "s" }), false);
  assert.deepEqual(r.calls, ["askPreflight"]);

  // A check whose reading was cut short but found nothing does not stop Play; one that found
  // something with the cut asks.
  r = effects({ preflight: async () => cut });
  assert.equal(await startGame(r.fx, { instanceId: "a", world: null, server: "s" }), true);
  assert.deepEqual(r.calls, ["memory", "beforeStart", "start a null s null"]);
  r = effects({ preflight: async () => ({ ...issue, readingCut: true, unreadMods: 101 }) });
  assert.equal(await startGame(r.fx, { instanceId: "a", world: null, server: "s" }), false);
  assert.deepEqual(r.calls, ["askPreflight"]);

  r = effects({ preflight: async () => issue, memoryCheck: async () => short });
  assert.equal(await startGame(r.fx, { instanceId: "a", world: null, server: "s" }, { skipPreflight: true }), false);
  assert.deepEqual(r.calls, ["askMemory"]);

  r = effects({ preflight: async () => issue, memoryCheck: async () => short });
  assert.equal(await startGame(r.fx, { instanceId: "a", world: null, server: "s" }, { skipChecks: true, memoryMb: 3000 }), true);
  assert.deepEqual(r.calls, ["beforeStart", "start a null s 3000"]);

  // A failing check is reported and the start goes on; a failing start is reported and shown.
  r = effects({
    preflight: async () => Promise.reject(new Error("x")),
    start: async () => Promise.reject(new Error("y")),
  });
  assert.equal(await startGame(r.fx, { instanceId: "a", world: null, server: null }), false);
  assert.deepEqual(r.calls, ["report 启动前预检", "memory", "beforeStart", "report 启动游戏"]);
});

test("the prompt's cut line tells each cut the check made, in both languages", () => {
  const say = (language: "en" | "zh-CN", report: PreflightReport) => {
    const i = i18next.createInstance();
    void i.init({ lng: language, fallbackLng: false, initAsync: false, resources: { [language]: { translation: language === "en" ? en : zh } }, interpolation: { escapeValue: false } });
    const line = preflightCutLine(report);
    return line ? i.t(line.key, line.args) : null;
  };
  const ids = { ...noIssues, readingCut: true, idsCut: true, checkedMods: 40 };
  const both = { ...cut, idsCut: true };
  // [report, language, parts the line holds, parts it must not]
  const rows: [PreflightReport, "en" | "zh-CN", string[], string[]][] = [
    [cut, "en", ["first 600 by file name", "other 101 were read only for what they provide"], ["missing dependencies are not checked"]],
    [cut, "zh-CN", ["前 600 个", "另外 101 个只看了它们提供什么"], ["没有检查缺少的前置模组"]],
    [ids, "en", ["missing dependencies are not checked"], ["first"]],
    [ids, "zh-CN", ["没有检查缺少的前置模组"], ["前 40 个"]],
    [both, "en", ["first 600 by file name", "other 101", "missing dependencies are not checked"], ["read only for what they provide"]],
    [both, "zh-CN", ["前 600 个", "另外 101 个", "没有检查缺少的前置模组"], ["只看了它们提供什么"]],
  ];
  for (const [report, language, has, lacks] of rows) {
    const line = say(language, report) ?? "";
    for (const part of has) assert.ok(line.includes(part), `${language} ${JSON.stringify(report)}: ${line}`);
    for (const part of lacks) assert.ok(!line.includes(part), `${language}: ${line} says ${part}`);
  }
  assert.equal(say("en", noIssues), null);
});

test("memory prompt: programs until the need is met, and the choices by mode", () => {
  const programs = [{ name: "a", memoryMb: 3000 }, { name: "b", memoryMb: 2500 }, { name: "c", memoryMb: 100 }];
  assert.deepEqual(programsToClose(programs, short).map((p) => p.name), ["a", "b"]);
  assert.deepEqual(programsToClose(programs, { ...short, spareMb: 9000 }).map((p) => p.name), ["a"]);
  assert.deepEqual(memoryChoices(short), [{ id: "fallback", memoryMb: 3000 }, { id: "anyway", memoryMb: 8192 }]);
  assert.deepEqual(memoryChoices({ ...short, auto: true }), [{ id: "fallback", memoryMb: null }]);
  assert.deepEqual(memoryChoices({ ...short, fallbackMb: 9000 }), [{ id: "anyway", memoryMb: 8192 }]);
  assert.deepEqual(memoryChoices({ ...short, enough: true }), [{ id: "start", memoryMb: null }]);
});

test("sign-in failures of a start", () => {
  assert.deepEqual(signInReaction("auth.relogin", "m", "c"), { kind: "addAccount", reason: "auth.relogin" });
  assert.deepEqual(signInReaction("auth.expired", "m", "c"), { kind: "notify", key: "account.microsoft.verifyFailed" });
  assert.deepEqual(signInReaction("auth.timeout", "m", "c"), { kind: "notify", key: "account.microsoft.verifyTimeout" });
  assert.equal(signInReaction("auth.authorization_changed", "m", "c").kind === "notify" && (signInReaction("auth.authorization_changed", "m", "c") as { message?: string }).message, "c");
  assert.deepEqual(signInReaction("network.failed", "m", "c"), { kind: "none" });
  assert.deepEqual(signInReaction("AUTH.relogin", "m", "c"), { kind: "none" });
});

test("speed samples: a quiet spell restarts the graph, the peak falls back once all is quiet", () => {
  const idle = { speedBytesPerSec: 0, activeConnections: 0, protocol: "idle" } as const;
  let s = addReading(emptySamples(), { speedBytesPerSec: 1000, activeConnections: 1, protocol: "h2" }, 0);
  s = addReading(s, { speedBytesPerSec: Number.NaN, activeConnections: 1, protocol: "h2" }, 1000);
  assert.deepEqual(s.samples.slice(-2), [1000, 0]);
  assert.equal(s.peak, 1000);
  s = addReading(s, { speedBytesPerSec: 500, activeConnections: 1, protocol: "h2" }, 5000);
  assert.deepEqual(s.samples.filter((v) => v > 0), [500], "traffic after 4 quiet seconds starts afresh");
  for (let i = 0; i < 60; i++) s = addReading(s, idle, 5001 + i);
  assert.equal(s.peak, 0);
  const g = sparkline(new Array(60).fill(0), 1024 * 1024);
  assert.ok(g.limitY !== null && Math.abs(g.limitY - (50 - 44 / 1.1)) < 1e-9);
});

test("sync page: a sync from one instance needs that instance; the editors' text becomes what is saved", () => {
  assert.deepEqual(applyArgs("merge", "ignored"), ["merge", null]);
  assert.deepEqual(applyArgs("pullFromInstance", "a"), ["pullFromInstance", "a"]);
  assert.equal(applyArgs("pullFromInstance", null), null);
  assert.deepEqual(commandLines("  /gamemode creative \r\n\n\t\n/tp @s 0 64 0"), ["/gamemode creative", "/tp @s 0 64 0"]);
  assert.deepEqual(optionEntries([{ key: " fov ", value: "0.5" }, { key: "", value: "x" }, { key: "fov", value: "1.0" }]), { entries: { fov: "1.0" } });
  const cases: Array<[string, string]> = [["key_a:b", "1"], ["lang", "zh_cn\nfov:1"]];
  for (const [key, value] of cases) assert.ok("badKey" in optionEntries([{ key, value }]), key);
});

test("job events: an install's 4,000 file updates reach the store as one change per frame", () => {
  const frames: Array<() => void> = [];
  const batches: JobSnapshot[][] = [];
  const q = coalescer<JobSnapshot>((j) => j.id, (run) => frames.push(run), (b) => batches.push(b));
  let store: Record<string, JobSnapshot> = { install: job({ id: "install", state: "running" }) };
  for (let i = 1; i <= 4000; i++) {
    q.push(job({ id: "install", progress: { done: i, total: 4000, unit: "items", message: null, messageText: null } }));
    if (i % 1000 === 0) q.push(job({ id: `java-${i}`, state: "running" }));
  }
  q.push(job({ id: "install", state: "succeeded", progress: { done: 4000, total: 4000, unit: "items", message: null, messageText: null } }));
  assert.equal(frames.length, 1, "one frame asked for the whole burst");
  frames[0]();
  assert.equal(batches.length, 1);
  assert.deepEqual(batches[0].map((j) => j.id), ["install", "java-1000", "java-2000", "java-3000", "java-4000"]);
  const { jobs, changes } = mergeJobs(store, batches[0]);
  store = jobs;
  assert.equal(store.install.state, "succeeded");
  const install = changes.find((c) => c.after.id === "install")!;
  assert.equal(install.before?.state, "running", "the finish within the frame is still seen as a change from running");
  assert.equal(changes.find((c) => c.after.id === "java-1000")!.before, undefined);
  // Quiet afterwards: nothing more is scheduled or handed over until the next event.
  q.flush();
  assert.equal(batches.length, 1);
  q.push(job({ id: "install" }));
  assert.equal(frames.length, 2);
});

test("lists read again after a break: what the launcher lacks goes, an event since the asking wins", () => {
  const held = {
    yesterday: job({ id: "yesterday", key: "launch:pack", state: "running" }),
    seen: job({ id: "seen", state: "running" }),
    moved: job({ id: "moved", state: "succeeded" }),
  };
  const next = relisted(held, [job({ id: "seen", state: "paused" }), job({ id: "moved", state: "running" }), job({ id: "new" })], (j) => j.id, new Set(["moved", "gone"]));
  assert.deepEqual(Object.keys(next).sort(), ["moved", "new", "seen"], "a job the launcher lacks is still held");
  assert.equal(next.seen.state, "paused", "the listed snapshot replaces the held one");
  assert.equal(next.moved.state, "succeeded", "an event after the list was asked for is older in the list");
});

test("instance library: pinned first, groups in Chinese order, then the rest; a pinned one also in its group", () => {
  const inst = (id: string, group: string | null, pinnedAt: number | null) => ({ id, name: id, group, pinnedAt }) as InstanceSummary;
  const view = (list: InstanceSummary[]) =>
    instanceSections(list).map((s) => `${s.kind === "group" ? s.name : s.kind}:${s.items.map((i) => i.id).join(",")}`);
  assert.deepEqual(view([inst("a", null, null), inst("b", null, null)]), ["all:a,b"]);
  assert.deepEqual(
    view([inst("a", null, 20), inst("b", "生存", 10), inst("c", "冒险", null), inst("d", null, null)]),
    ["pinned:b,a", "冒险:c", "生存:b", "ungrouped:a,d"],
  );
  assert.deepEqual(view([inst("a", null, 5), inst("b", null, null)]), ["pinned:a", "allInstances:a,b"]);
  assert.equal(groupName("   "), null);
  assert.equal(groupName(" 一二三四五六七八九十一二三四五六七八九十一二三四五六 "), "一二三四五六七八九十一二三四五六七八九十一二三四");
});

test("proxy form: the typed port, and the proxy a test or a save uses", () => {
  const cases: Array<[string, number, number, boolean]> = [
    ["8080", 1080, 8080, true], [" 65535 ", 0, 65535, true], ["99999", 1080, 1080, false], ["0", 0, 7890, false], ["12ab", 0, 7890, false], ["1e3", 3128, 3128, false],
  ];
  for (const [given, stored, port, valid] of cases) assert.deepEqual(typedPort(given, stored), { port, valid }, given);
  const stored = { mode: "system", scheme: "socks5", host: "10.0.0.2", port: 1080 } as const;
  assert.deepEqual(editedProxy("direct", "http", "typed", "1", stored), { ...stored, mode: "direct" });
  assert.deepEqual(editedProxy("custom", "http", " 127.0.0.1 ", "x", stored), { mode: "custom", scheme: "http", host: "127.0.0.1", port: 1080 });
});

test("desktop-shortcut start: a deleted instance, a running one, and one to start", () => {
  const session = (kind: string) => ({ instanceId: "a", state: { kind, code: null, crash_report: null }, startedAt: 0, error: null, recordId: null }) as never;
  const cases: Array<[string, string | null, string]> = [
    ["gone", null, "missing"], ["a", null, "start"], ["a", "loading", "running"], ["a", "inWorld", "running"], ["a", "crashed", "start"], ["a", "exited", "start"],
  ];
  for (const [id, kind, want] of cases) {
    assert.equal(shortcutAction({ instanceId: id, world: null }, [{ id: "a" }], kind ? { a: session(kind) } : {}), want, `${id} ${kind}`);
  }
});

test("storage: the end of a job looks for unused versions again; a failed look says why", () => {
  const jobs = (states: Record<string, JobSnapshot["state"]>) =>
    Object.fromEntries(Object.entries(states).map(([id, state]) => [id, job({ id, state })]));
  const before = unfinishedJobs(jobs({ b: "paused", a: "running", c: "succeeded" }));
  assert.equal(before, "a b");
  const cases: Array<[string, Record<string, JobSnapshot["state"]>, boolean]> = [
    ["one succeeded", { a: "succeeded", b: "paused" }, true],
    ["one failed, one cancelled", { a: "failed", b: "cancelled" }, true],
    ["one left the list", { a: "running" }, true],
    ["a new job started", { a: "running", b: "paused", d: "running" }, false],
    ["one was resumed", { a: "running", b: "running" }, false],
  ];
  for (const [what, after, ended] of cases) assert.equal(aJobEnded(before, unfinishedJobs(jobs(after))), ended, what);
  assert.equal(aJobEnded("", "a"), false);

  assert.deepEqual(failedLookView("storage.versions_busy", "busy"), { kind: "unlisted", why: "busy" });
  assert.deepEqual(failedLookView("storage.versions_linked", "linked"), { kind: "unlisted", why: "linked" });
  assert.deepEqual(failedLookView("storage.scan_failed", "failed"), { kind: "failed", why: "failed" });
  assert.deepEqual(failedLookView(null, "stopped"), { kind: "failed", why: "stopped" });
});
