// The questions before a large world's first automatic backup (the `backup-ask` event), one open
// at a time in the order they came; the answer goes back through `backups_decide`.
import { create } from "zustand";
import type { BackupAsk } from "../ipc/bindings";

interface BackupAskStore {
  queue: BackupAsk[];
  push: (ask: BackupAsk) => void;
  // Takes the open question off the queue (answered or put aside).
  settle: () => void;
}

export const useBackupAsk = create<BackupAskStore>((set) => ({
  queue: [],
  push: (ask) =>
    set((s) => (s.queue.some((q) => q.instanceId === ask.instanceId && q.folder === ask.folder) ? s : { queue: [...s.queue, ask] })),
  settle: () => set((s) => ({ queue: s.queue.slice(1) })),
}));
