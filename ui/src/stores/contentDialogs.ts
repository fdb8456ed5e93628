// Which content dialog is open, and for which instance: the change history, the timeline, the
// dependency view and the offer to go back after a crash. A game that crashes asks the launcher
// what changed since its last playable state; when anything did, the offer opens.
import { create } from "zustand";
import { call, commands, report, type RollbackOffer } from "../ipc/bindings";
import { useGame } from "./game";

export interface CrashOffer {
  instanceId: string;
  offer: RollbackOffer;
}

interface ContentDialogs {
  history: string | null;
  timeline: string | null;
  deps: string | null;
  crash: CrashOffer | null;
  openHistory(instanceId: string | null): void;
  openTimeline(instanceId: string | null): void;
  openDeps(instanceId: string | null): void;
  askCrashOffer(instanceId: string): Promise<void>;
  closeCrash(): void;
}

export const useContentDialogs = create<ContentDialogs>((set) => ({
  history: null,
  timeline: null,
  deps: null,
  crash: null,
  openHistory: (history) => set({ history }),
  openTimeline: (timeline) => set({ timeline }),
  openDeps: (deps) => set({ deps }),
  async askCrashOffer(instanceId) {
    try {
      const offer = await call(commands.contentCrashOffer(instanceId));
      if (offer && offer.changes.length > 0) set({ crash: { instanceId, offer } });
    } catch (e) {
      report(e, "读取崩溃后的回退建议");
    }
  },
  closeCrash: () => set({ crash: null }),
}));

// Follows the game sessions: an instance whose game turns crashed is asked for its offer once.
export function watchCrashes(): () => void {
  return useGame.subscribe((st, prev) => {
    for (const [id, session] of Object.entries(st.sessions)) {
      if (session.state.kind === "crashed" && prev.sessions[id]?.state.kind !== "crashed") {
        void useContentDialogs.getState().askCrashOffer(id);
      }
    }
  });
}
