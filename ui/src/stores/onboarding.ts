// The first-run guide's find step and its ending: the three lists asked at once, the player's
// selection, carrying it out one item at a time (mount, or import and wait for the job), retries
// of the failed items, the most recent world for "ready", and the welcome screen's way out.
import { create } from "zustand";
import i18n from "../i18n";
import { call, commands, report, reportAndShow, userMessage, type RecentWorld } from "../ipc/bindings";
import { notify } from "./notify";
import { useGame } from "./game";
import { useAccounts } from "./accounts";
import { useApp } from "./app";
import {
  addPicked, carryOut, emptyLists, emptySelection, endingAction, findBlocked, findLists, importVerdict, selectSupported,
  toggleImport, toggleRoot, type Ending, type FindLists, type JobVerdict, type Selection,
} from "./onboardingLogic";
import type { ForeignView, JobSnapshot } from "../ipc/bindings";
import { jobError } from "../i18n/jobError";
import { rootName } from "../i18n/folderText";

interface OnboardingStore {
  lists: FindLists;
  sel: Selection;
  // The lists were asked for (once the guide reached "find").
  asked: boolean;
  loading: boolean;
  running: boolean;
  // Something was tried at least once.
  tried: boolean;
  recent: RecentWorld | null;
  ending: Ending;

  load(): Promise<void>;
  setMount(id: string, mount: boolean): void;
  setImport(instance: ForeignView, on: boolean): void;
  pick(): Promise<void>;
  chooseGameDir(): Promise<void>;
  carry(retrying: boolean): Promise<boolean>;
  loadRecent(): Promise<void>;
  setEnding(ending: Ending): void;
  reset(): void;
}

async function listed<T>(p: Promise<T>, context: string, empty: T): Promise<T> {
  try {
    return await p;
  } catch (e) {
    report(e, context);
    return empty;
  }
}

const JOB_POLL_MS = 5000;

// Waits for an import job: on every change of the game store, and every 5 seconds from the list.
function awaitImport(jobId: string): Promise<JobVerdict & { done: true }> {
  const verdict = (job: JobSnapshot | undefined) => importVerdict(job, i18n.t("onboarding.find.importStopped"), jobError);
  return new Promise((resolve) => {
    let timer = 0;
    let off = () => undefined as void;
    const settle = (v: JobVerdict) => {
      if (!v.done) return false;
      off();
      window.clearInterval(timer);
      resolve(v);
      return true;
    };
    off = useGame.subscribe((s) => void settle(verdict(s.jobs[jobId])));
    timer = window.setInterval(() => {
      call(commands.jobsList())
        .then((jobs) => settle(verdict(jobs.find((j) => j.id === jobId))))
        .catch((e) => report(e, "确认引导导入任务进度"));
    }, JOB_POLL_MS);
    settle(verdict(useGame.getState().jobs[jobId]));
  });
}

export const useOnboarding = create<OnboardingStore>((set, get) => ({
  lists: emptyLists,
  sel: emptySelection,
  asked: false,
  loading: false,
  running: false,
  tried: false,
  recent: null,
  ending: null,

  async load() {
    if (get().asked) return;
    set({ asked: true, loading: true });
    const [mounted, found, foreign] = await Promise.all([
      listed(call(commands.linkedRootsList()), "读取挂上的目录", []),
      listed(call(commands.linkedRootsDiscover()), "找别的启动器的目录", []),
      listed(call(commands.foreignList()), "找别的启动器的实例", []),
    ]);
    const lists = findLists(mounted, found, foreign);
    set({ lists, loading: false, sel: selectSupported(get().sel, lists.foreign) });
  },

  setMount: (id, mount) => choose(toggleRoot(get().sel, id, mount)),
  setImport: (instance, on) => choose(toggleImport(get().sel, instance, on)),

  async pick() {
    try {
      const found = await call(commands.linkedRootsPick());
      if (!found) return;
      const r = addPicked(get().lists, get().sel, found);
      if (r.already) {
        notify.info(i18n.t("linked.already", { name: found.kind === "gameRoot" ? rootName(i18n.t, found.root) : "" }));
        return;
      }
      set({ lists: r.lists, sel: r.sel });
    } catch (e) {
      reportAndShow(e, "添加别的启动器的目录");
    }
  },

  async chooseGameDir() {
    try {
      const info = await call(commands.gameDirChoose());
      if (!info) return;
      useApp.setState({ gameDir: info });
      void useGame.getState().refreshInstances();
      // The game directory is a setting: the record is read again.
      useApp.setState({ settings: await call(commands.settingsGet()) });
    } catch (e) {
      reportAndShow(e, "换游戏目录");
    }
  },

  // Goes on from "find" (or retries its failed items); answers whether the step may be left.
  async carry(retrying) {
    if (get().running) return false;
    const { lists, sel } = get();
    const accounts = useAccounts.getState();
    set({ running: true });
    accounts.setFindBlocked(true);
    let tried = false;
    const done = await carryOut(lists, sel, retrying, {
      mount: async (id) => {
        tried = true;
        await call(commands.linkedRootsAdd(id));
      },
      startImport: (id) => {
        tried = true;
        return call(commands.foreignImport(id));
      },
      awaitJob: awaitImport,
      failed: (item, e) => {
        report(e, item.kind === "root" ? "挂上别的启动器的目录" : "导入别的启动器的实例");
        return userMessage(e);
      },
      progress: (next) => set({ sel: next }),
    });
    if (tried) void useGame.getState().refreshInstances();
    const blocked = findBlocked(done);
    set({ sel: done, running: false, tried: get().tried || tried });
    useAccounts.getState().setFindBlocked(blocked);
    return !blocked;
  },

  async loadRecent() {
    try {
      const worlds = await call(commands.worldsRecent());
      set({ recent: worlds[0] ?? null });
    } catch (e) {
      report(e, "找最近玩的世界");
      set({ recent: null });
    }
  },

  setEnding: (ending) => set({ ending }),
  reset: () => set({ lists: emptyLists, sel: emptySelection, asked: false, loading: false, running: false, tried: false, recent: null, ending: null }),
}));

// A changed choice; leaving out a failed item may free the step.
function choose(sel: Selection) {
  useOnboarding.setState({ sel });
  if (!useOnboarding.getState().running) useAccounts.getState().setFindBlocked(findBlocked(sel));
}

let finishing = false;

// The welcome screen's end: the guide is finished once, then the chosen ending is followed.
export async function finishGuide(navigate: (path: string) => void): Promise<void> {
  if (finishing) return;
  finishing = true;
  try {
    const { ending, recent } = useOnboarding.getState();
    await useAccounts.getState().finishOnboarding();
    const accounts = useAccounts.getState();
    const account = accounts.selected ?? accounts.accounts[0]?.id ?? null;
    const action = endingAction(ending, recent, account !== null);
    navigate(action.path);
    if (action.start) {
      if (!accounts.selected && account) await accounts.select(account);
      void useGame.getState().startGame({ instanceId: action.start.instanceId, world: action.start.world, server: null });
    }
  } finally {
    finishing = false;
    useOnboarding.getState().reset();
  }
}
