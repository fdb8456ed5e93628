// The install module of the discover and project pages: a result is resolved into a plan; a plan
// of exactly one requested item that is not fetched by hand installs at once, any other waits for
// the plan dialog (its dependencies chosen as the setting says), one plan after another.
import { create } from "zustand";
import i18n from "../i18n";
import { call, commands, reportAndShow, type ContentKind, type ContentSource, type PlanItem } from "../ipc/bindings";
import { useApp } from "./app";
import { notify } from "./notify";

export interface QueuedPlan {
  instanceId: string;
  key: string;
  plan: PlanItem[];
  withDeps: boolean;
}

interface InstallStore {
  queue: QueuedPlan[];
  busy: Record<string, true>;
  jobs: Record<string, string>;
  resolve(instanceId: string, projectId: string, kind: ContentKind, source: ContentSource, versionId?: string | null): Promise<void>;
  confirm(chosen: PlanItem[]): Promise<void>;
  skip(): void;
}

export function planKey(instanceId: string, source: ContentSource, projectId: string): string {
  return `${instanceId}:${source}:${projectId}`;
}

export function installsAtOnce(plan: PlanItem[]): boolean {
  return plan.length === 1 && plan[0].reason === "requested" && plan[0].delivery !== "manual";
}

export const useInstall = create<InstallStore>((set, get) => ({
  queue: [],
  busy: {},
  jobs: {},
  async resolve(instanceId, projectId, kind, source, versionId = null) {
    const key = planKey(instanceId, source, projectId);
    if (get().busy[key] || get().queue.some((q) => q.key === key)) return;
    set((s) => ({ busy: { ...s.busy, [key]: true } }));
    try {
      let plan: PlanItem[];
      try {
        plan = versionId
          ? await call(commands.contentResolveVersion(instanceId, projectId, versionId, kind, source))
          : await call(commands.contentResolve(instanceId, projectId, kind, source));
      } catch (e) {
        reportAndShow(e, "解析安装内容");
        return;
      }
      if (installsAtOnce(plan)) {
        await install(instanceId, key, plan);
        return;
      }
      const withDeps = useApp.getState().settings?.download.autoDependencies ?? true;
      set((s) => ({ queue: [...s.queue, { instanceId, key, plan, withDeps }] }));
    } finally {
      set((s) => {
        const busy = { ...s.busy };
        delete busy[key];
        return { busy };
      });
    }
  },
  async confirm(chosen) {
    const first = get().queue[0];
    if (!first) return;
    set((s) => ({ queue: s.queue.slice(1) }));
    if (chosen.length > 0) await install(first.instanceId, first.key, chosen);
  },
  skip() {
    set((s) => ({ queue: s.queue.slice(1) }));
  },
}));

async function install(instanceId: string, key: string, plan: PlanItem[]): Promise<void> {
  try {
    const job = await call(commands.contentInstall(instanceId, plan));
    useInstall.setState((s) => ({ jobs: { ...s.jobs, [key]: job } }));
    notify.success(i18n.t("install.started", { title: plan[0]?.title ?? "" }));
  } catch (e) {
    reportAndShow(e, "安装资源");
  }
}
