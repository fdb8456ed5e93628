// The game store: the instances, the running games, the jobs, the game logs and the prompts of a
// start. It follows the launcher's events; job updates are gathered and applied once per frame,
// so thousands of file updates during an install do not redraw the page thousands of times.
import { create } from "zustand";
import i18n from "../i18n";
import {
  call, codedMessage, commands, events, report, reportAndShow, type InstanceSummary, type JobSnapshot, type LogLine, type MemoryCheck,
  type PlayRequest, type PreflightReport, type RecentServer, type RecentWorld, type SessionSnapshot,
} from "../ipc/bindings";
import { shortcutAction } from "./sessions";
import { notify, useNotify } from "./notify";
import { dropInstance, taskbarValue } from "./jobs";
import { jobError } from "../i18n/jobError";
import { coalescer, mergeJobs, relisted } from "./coalesce";
import { startGame as runStart, type StartOptions, type StartRequest } from "./launchFlow";
import { signInReaction } from "./signin";
import { playSound } from "./sound";
import { localText } from "../i18n/localText";
import { useBackupAsk } from "./backupAsk";
import { useAccounts } from "./accounts";

export const LOG_LIMIT = 5000;

export interface PreflightAsk extends StartRequest {
  report: PreflightReport;
}
export interface MemoryShort extends StartRequest {
  check: MemoryCheck;
}

interface GameStore {
  instances: InstanceSummary[];
  instancesLoaded: boolean;
  sessions: Record<string, SessionSnapshot>;
  jobs: Record<string, JobSnapshot>;
  logs: Record<string, LogLine[]>;
  logInstance: string | null;
  pendingLaunches: string[];
  contentVersion: number;
  backupsVersion: number;
  recordsVersion: Record<string, number>;
  // Each instance's last world and the servers of every servers.dat; null until first loaded.
  recentWorlds: RecentWorld[] | null;
  recentServers: RecentServer[] | null;
  preflightAsk: PreflightAsk | null;
  memoryShort: MemoryShort | null;
  stopAsk: string | null;
  // The instance whose group is being chosen.
  groupAsk: string | null;
  tasksOpen: boolean;
  tasksAutoJob: string | null;
  historyOpen: boolean;

  refreshInstances(): Promise<void>;
  refreshRecent(): Promise<void>;
  startGame(req: StartRequest, opts?: StartOptions): Promise<boolean>;
  requestStop(instanceId: string): void;
  stopGame(instanceId: string): Promise<void>;
  loadLog(instanceId: string): Promise<void>;
  retry(jobId: string): Promise<void>;
  retryFailed(jobId: string): Promise<void>;
  pause(jobId: string): Promise<void>;
  resume(jobId: string): Promise<void>;
  cancel(jobId: string): Promise<void>;
  createShortcut(instanceId: string, world: string | null): Promise<void>;
  setPinned(instanceId: string, pinned: boolean): Promise<void>;
  setGroup(instanceId: string, group: string | null): Promise<void>;
  renameGroup(from: string, to: string | null): Promise<void>;
  setTasksOpen(open: boolean, job?: string | null): void;
  setHistoryOpen(open: boolean): void;
  closePrompts(): void;
}

const pending = new Set<string>();
let recentRound = 0;

export const useGame = create<GameStore>((set, get) => ({
  instances: [],
  instancesLoaded: false,
  sessions: {},
  jobs: {},
  logs: {},
  logInstance: null,
  pendingLaunches: [],
  contentVersion: 0,
  backupsVersion: 0,
  recordsVersion: {},
  recentWorlds: null,
  recentServers: null,
  preflightAsk: null,
  memoryShort: null,
  stopAsk: null,
  groupAsk: null,
  tasksOpen: false,
  tasksAutoJob: null,
  historyOpen: false,

  async refreshInstances() {
    try {
      set({ instances: await call(commands.instancesList()) });
    } catch (e) {
      reportAndShow(e, "读取实例列表");
    } finally {
      set({ instancesLoaded: true });
      firstListArrived();
    }
  },

  async refreshRecent() {
    // Both are asked at once; an answer of an older refresh that arrives late is dropped.
    const round = ++recentRound;
    const worlds = call(commands.worldsRecent()).catch((e) => {
      report(e, "读取最近的世界");
      return [] as RecentWorld[];
    });
    const servers = call(commands.worldsRecentServers()).catch((e) => {
      report(e, "读取最近的服务器");
      return [] as RecentServer[];
    });
    const [w, sv] = await Promise.all([worlds, servers]);
    if (round === recentRound) set({ recentWorlds: w, recentServers: sv });
  },

  async startGame(req, opts = {}) {
    const tracked = {
      has: (id: string) => pending.has(id),
      add: (id: string) => {
        pending.add(id);
        set({ pendingLaunches: [...pending] });
      },
      delete: (id: string) => {
        pending.delete(id);
        set({ pendingLaunches: [...pending] });
      },
    };
    return runStart(
      {
        pending: tracked,
        preflight: (id) => call(commands.launchPreflight(id)),
        memoryCheck: (id) => call(commands.memoryCheck(id)),
        start: (id, world, server, memoryMb) => call(commands.launchStart(id, world, server, memoryMb)),
        askPreflight: (r, report) => set({ preflightAsk: { ...r, report } }),
        askMemory: (r, check) => set({ memoryShort: { ...r, check } }),
        beforeStart: (id) => set({ logs: { ...get().logs, [id]: [] }, preflightAsk: null, memoryShort: null }),
        signInFailure: (r, memoryMb, e) => handleSignInFailure(r, memoryMb, e),
        report: (e, context, show) => (show ? reportAndShow(e, context) : report(e, context)),
      },
      req,
      opts,
    );
  },

  requestStop(instanceId) {
    const preparing = Object.values(get().jobs).some((j) => j.state === "running" && j.key === `launch:${instanceId}`);
    if (preparing) void get().stopGame(instanceId);
    else set({ stopAsk: instanceId });
  },

  async stopGame(instanceId) {
    set({ stopAsk: null });
    try {
      await call(commands.launchStop(instanceId));
    } catch (e) {
      reportAndShow(e, "结束游戏");
    }
  },

  async loadLog(instanceId) {
    set({ logInstance: instanceId });
    try {
      const lines = await call(commands.launchLog(instanceId));
      set({ logs: { ...get().logs, [instanceId]: lines.slice(-LOG_LIMIT) } });
    } catch (e) {
      reportAndShow(e, "读取游戏日志");
    }
  },

  async retry(jobId) {
    try {
      await call(commands.jobsRetry(jobId));
      dropJob(jobId);
    } catch (e) {
      reportAndShow(e, "重试任务");
    }
  },
  async retryFailed(jobId) {
    try {
      await call(commands.jobsRetryFailed(jobId));
      dropJob(jobId);
    } catch (e) {
      reportAndShow(e, "重试失败项");
    }
  },
  async pause(jobId) {
    try {
      await call(commands.jobsPause(jobId));
    } catch (e) {
      reportAndShow(e, "暂停任务");
    }
  },
  async resume(jobId) {
    try {
      await call(commands.jobsResume(jobId));
    } catch (e) {
      reportAndShow(e, "恢复任务");
    }
  },
  async cancel(jobId) {
    try {
      await call(commands.jobsCancel(jobId));
    } catch (e) {
      reportAndShow(e, "取消任务");
    }
  },

  async createShortcut(instanceId, world) {
    try {
      const made = await call(commands.shortcutCreate(instanceId, world));
      notify.success(
        `${i18n.t("shortcut.created", { name: made })} ${i18n.t(world ? "shortcut.createdWorld" : "shortcut.createdInstance")}`,
      );
    } catch (e) {
      reportAndShow(e, "创建桌面快捷方式");
    }
  },

  async setPinned(instanceId, pinned) {
    await changeInstances(commands.instancesSetPinned(instanceId, pinned), pinned ? "置顶实例" : "取消置顶");
  },
  async setGroup(instanceId, group) {
    set({ groupAsk: null });
    await changeInstances(commands.instancesSetGroup(instanceId, group), "移到分组");
  },
  async renameGroup(from, to) {
    await changeInstances(commands.instancesRenameGroup(from, to), to ? "分组改名" : "解散分组");
  },

  setTasksOpen(open, job = null) {
    set(open ? { tasksOpen: true, tasksAutoJob: job, historyOpen: false } : { tasksOpen: false, tasksAutoJob: null });
  },
  setHistoryOpen(open) {
    set(open ? { historyOpen: true, tasksOpen: false } : { historyOpen: false });
  },
  closePrompts() {
    set({ preflightAsk: null, memoryShort: null, stopAsk: null, groupAsk: null });
  },
}));

// A change of the instance list: shown under `context` when it fails, else the list is read again.
async function changeInstances<T>(change: Promise<T>, context: string) {
  try {
    await call(change);
  } catch (e) {
    reportAndShow(e, context);
    return;
  }
  await useGame.getState().refreshInstances();
}

function dropJob(jobId: string) {
  const jobs = { ...useGame.getState().jobs };
  delete jobs[jobId];
  useGame.setState({ jobs });
}

function handleSignInFailure(req: StartRequest, memoryMb: number | null, e: unknown): boolean {
  const code = e && typeof e === "object" && "code" in e ? String((e as { code: unknown }).code) : "";
  const message = e && typeof e === "object" && "rawMessage" in e ? String((e as { rawMessage: unknown }).rawMessage) : "";
  return reactToSignIn(code, message, () => useGame.getState().startGame(req, { memoryMb }));
}

function reactToSignIn(code: string, message: string, retry: () => Promise<boolean>): boolean {
  const reaction = signInReaction(code, codedMessage(code, message), i18n.t("account.microsoft.accountChanged"));
  if (reaction.kind === "none") return false;
  if (reaction.kind === "addAccount") {
    useAccounts.getState().openAdd(reaction.reason, retry);
    return true;
  }
  useNotify.getState().push(
    { kind: "error", text: reaction.message ?? i18n.t(reaction.key), action: { label: i18n.t("account.microsoft.retry"), run: () => void retry() } },
    12000,
  );
  return true;
}

// ---- events ----

// Job ids and session instances whose snapshot arrived through an event since the lists were last
// asked for: the listing does not overwrite them.
const fromEvents = new Set<string>();
const sessionsFromEvents = new Set<string>();

function nextFrame(run: () => void) {
  if (typeof document !== "undefined" && document.visibilityState === "visible" && typeof requestAnimationFrame === "function") {
    requestAnimationFrame(run);
  } else {
    setTimeout(run, 50);
  }
}

const jobQueue = coalescer<JobSnapshot>((j) => j.id, nextFrame, (batch) => {
  const { jobs, changes } = mergeJobs(useGame.getState().jobs, batch);
  useGame.setState({ jobs });
  for (const { before, after } of changes) reactToJob(before, after);
});

export function applyJobUpdate(job: JobSnapshot) {
  fromEvents.add(job.id);
  jobQueue.push(job);
}

function refreshLists() {
  void useGame.getState().refreshInstances();
  void useGame.getState().refreshRecent();
}

function bump(key: "contentVersion" | "backupsVersion") {
  useGame.setState((s) => ({ [key]: s[key] + 1 }) as Partial<GameStore>);
}

function reactToJob(before: JobSnapshot | undefined, job: JobSnapshot) {
  const wasRunning = before === undefined || before.state === "running";
  const ended = job.state === "succeeded" || job.state === "failed";
  const tasksOpen = useGame.getState().tasksOpen;
  if (job.key.startsWith("drop:") && wasRunning && ended) {
    const instanceId = dropInstance(job.key);
    if (job.state === "succeeded") {
      bump("contentVersion");
      if (!tasksOpen && instanceId) {
        useNotify.getState().push({
          kind: "success",
          text: i18n.t("drop.done"),
          action: { label: i18n.t("drop.play"), run: () => void useGame.getState().startGame({ instanceId, world: null, server: null }) },
        });
      }
    } else if (!tasksOpen) notify.error(i18n.t("drop.failed", { error: jobError(job) ?? "" }));
  }
  if (ended && before?.state !== job.state) reactToFinishedWork(job);
  if (!(wasRunning && before?.state !== job.state && job.state === "succeeded")) return;
  if (!job.key.startsWith("launch:")) playSound("complete");
  if (job.key.startsWith("instance-create:") || job.key.startsWith("modpack-import:")) refreshLists();
  if (job.key.startsWith("content:")) bump("contentVersion");
  if (job.key.startsWith("backup:")) bump("backupsVersion");
}

// Exports, copies, upgrades and modpack updates say how they ended.
const FINISHED_WORK: Array<[prefix: string, name: "export" | "copy" | "upgrade" | "packUpdate"]> = [
  ["instance-export:", "export"], ["instance-copy:", "copy"], ["instance-upgrade:", "upgrade"], ["modpack-update:", "packUpdate"],
];

function openInstance(id: string) {
  window.location.hash = `#/instances/${encodeURIComponent(id)}`;
}

function reactToFinishedWork(job: JobSnapshot) {
  const work = FINISHED_WORK.find(([prefix]) => job.key.startsWith(prefix));
  if (!work) return;
  const [prefix, name] = work;
  if (job.state === "failed") {
    notify.error(i18n.t(`${name}.failed`, { error: jobError(job) ?? "" }));
    return;
  }
  const push = useNotify.getState().push;
  if (name === "export") {
    push({
      kind: "success",
      text: i18n.t("export.done"),
      action: {
        label: i18n.t("export.reveal"),
        run: () => void call(commands.instancesRevealExport(job.id)).catch((e) => reportAndShow(e, "打开导出的整合包所在文件夹")),
      },
    }, 10000);
    return;
  }
  refreshLists();
  if (name === "packUpdate") {
    bump("contentVersion");
    notify.success(localText(i18n.t, job.progress.messageText, job.progress.message) ?? localText(i18n.t, job.titleText, job.title));
    return;
  }
  if (name === "upgrade") bump("contentVersion");
  const target = job.instanceId;
  const sameAsKey = name === "upgrade" && target !== null && job.key.slice(prefix.length).split(":")[0] === target;
  push({
    kind: "success",
    text: i18n.t(`${name}.done`),
    action: target && !sameAsKey ? { label: i18n.t("copy.open"), run: () => openInstance(target) } : undefined,
  });
}

function applySession(s: SessionSnapshot) {
  sessionsFromEvents.add(s.instanceId);
  useGame.setState((st) => ({ sessions: { ...st.sessions, [s.instanceId]: s } }));
  if (s.state.kind === "starting") void useGame.getState().refreshInstances();
  if (s.state.kind === "exited" || s.state.kind === "crashed") void useGame.getState().refreshRecent();
}

function appendLog(instanceId: string, lines: LogLine[]) {
  useGame.setState((st) => {
    const joined = (st.logs[instanceId] ?? []).concat(lines);
    return { logs: { ...st.logs, [instanceId]: joined.length > LOG_LIMIT ? joined.slice(-LOG_LIMIT) : joined } };
  });
}

// ---- a break ----

// After the event stream opened again every list is read afresh, and what the launcher no longer
// has goes: a job or a game that ended meanwhile. (A later run of the launcher is another page:
// transport.ts.)
export async function relistGame(): Promise<void> {
  fromEvents.clear();
  sessionsFromEvents.clear();
  const game = useGame.getState();
  void game.refreshInstances();
  void game.refreshRecent();
  const [jobs, sessions] = await Promise.all([
    call(commands.jobsList()).catch((e) => {
      report(e, "读取任务列表");
      return null;
    }),
    call(commands.launchSessions()).catch((e) => {
      report(e, "读取游戏会话");
      return null;
    }),
  ]);
  useGame.setState((s) => ({
    ...(jobs ? { jobs: relisted(s.jobs, jobs, (j) => j.id, fromEvents) } : {}),
    ...(sessions ? { sessions: relisted(s.sessions, sessions, (x) => x.instanceId, sessionsFromEvents) } : {}),
    // The pages read their content, backups and records again.
    contentVersion: s.contentVersion + 1,
    backupsVersion: s.backupsVersion + 1,
    recordsVersion: Object.fromEntries(
      [...new Set([...Object.keys(s.recordsVersion), ...s.instances.map((i) => i.id)])].map((id) => [id, (s.recordsVersion[id] ?? 0) + 1]),
    ),
  }));
}

// ---- the desktop-shortcut start ----

let listArrived = false;
let waitingShortcut: PlayRequest | null = null;

function firstListArrived() {
  listArrived = true;
  if (waitingShortcut) {
    const s = waitingShortcut;
    waitingShortcut = null;
    void playShortcut(s);
  }
}

function showWindow() {
  call(commands.windowShow()).catch((e) => report(e, "显示窗口"));
}

export async function playShortcut(s: PlayRequest) {
  if (!listArrived) {
    waitingShortcut = s;
    return;
  }
  const game = useGame.getState();
  const action = shortcutAction(s, game.instances, game.sessions);
  if (action !== "start") {
    showWindow();
    if (action === "missing") notify.error(`${i18n.t("shortcut.missing")} ${i18n.t("shortcut.missingHint")}`);
    return;
  }
  const started = await game.startGame({ instanceId: s.instanceId, world: s.world, server: null });
  if (!started) {
    showWindow();
    return;
  }
  const stop = useGame.subscribe((st, prev) => {
    const job = Object.values(st.jobs).find((j) => j.key === `launch:${s.instanceId}`);
    const prevJob = job ? prev.jobs[job.id] : undefined;
    const session = st.sessions[s.instanceId];
    if ((job?.state === "failed" && prevJob?.state === "running") || session?.state.kind === "crashed" || st.memoryShort || st.preflightAsk) {
      showWindow();
      stop();
    } else if (session && ["inWorld", "mainMenu", "exited"].includes(session.state.kind)) {
      stop();
    }
  });
}

// ---- subscription ----

let lastTaskbar: number | null | undefined;
function watchTaskbar() {
  return useGame.subscribe((st) => {
    const value = taskbarValue(Object.values(st.jobs), Object.values(st.sessions).map((s) => s.state.kind));
    if (value === lastTaskbar) return;
    lastTaskbar = value;
    call(commands.windowProgress(value)).catch((e) => report(e, "更新任务栏进度"));
  });
}

export async function subscribeGame(): Promise<() => void> {
  const offs: Array<() => void> = [];
  const game = useGame.getState();
  void game.refreshInstances();
  void game.refreshRecent();
  offs.push(await events.jobUpdated.listen(applyJobUpdate));
  offs.push(await events.instancesChanged.listen(() => refreshLists()));
  offs.push(await events.shortcutPlay.listen((p) => void playShortcut(p)));
  offs.push(await events.sessionUpdated.listen(applySession));
  offs.push(await events.backupAsk.listen((ask) => useBackupAsk.getState().push(ask)));
  offs.push(
    await events.launchAuthBlocked.listen((p) => {
      const req: StartRequest = { instanceId: p.instanceId, world: p.world, server: p.serverAddress };
      if (!reactToSignIn(p.code, p.message, () => useGame.getState().startGame(req, { memoryMb: p.memoryMb }))) {
        notify.error(codedMessage(p.code, p.message));
      }
    }),
  );
  offs.push(
    await events.launchRecordSaved.listen((p) =>
      useGame.setState((st) => ({ recordsVersion: { ...st.recordsVersion, [p.instanceId]: (st.recordsVersion[p.instanceId] ?? 0) + 1 } })),
    ),
  );
  offs.push(await events.gameLogBatch.listen((p) => appendLog(p.instanceId, p.lines)));

  try {
    const listed = await call(commands.jobsList());
    const jobs = { ...useGame.getState().jobs };
    for (const j of listed) if (!fromEvents.has(j.id)) jobs[j.id] = j;
    useGame.setState({ jobs });
  } catch (e) {
    report(e, "读取任务列表");
  }
  try {
    const sessions = await call(commands.launchSessions());
    const current = { ...useGame.getState().sessions };
    for (const s of sessions) if (!(s.instanceId in current)) current[s.instanceId] = s;
    useGame.setState({ sessions: current });
  } catch (e) {
    report(e, "读取游戏会话");
  }
  offs.push(watchTaskbar());
  try {
    const waiting = await call(commands.shortcutTake());
    if (waiting) void playShortcut(waiting);
  } catch (e) {
    report(e, "读取快捷方式的启动参数");
  }
  return () => offs.forEach((off) => off());
}
