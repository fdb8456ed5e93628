// Notifications shown in the corner of the window.
import { create } from "zustand";

export interface Note {
  id: number;
  kind: "info" | "success" | "error";
  text: string;
  // The error's detail, shown only when asked for.
  detail?: string | null;
  action?: { label: string; run: () => void };
}

interface NotifyState {
  notes: Note[];
  push(note: Omit<Note, "id">, ttlMs?: number | null): number;
  dismiss(id: number): void;
}

let nextId = 1;

export const useNotify = create<NotifyState>((set, get) => ({
  notes: [],
  push(note, ttlMs = 5000) {
    const id = nextId++;
    // A few at a time, so that they never stand in a tall pile over the page.
    set({ notes: [...get().notes, { ...note, id }].slice(-3) });
    if (ttlMs !== null) window.setTimeout(() => get().dismiss(id), ttlMs);
    return id;
  },
  dismiss(id) {
    set({ notes: get().notes.filter((n) => n.id !== id) });
  },
}));

export const notify = {
  info: (text: string, ttlMs?: number | null) => useNotify.getState().push({ kind: "info", text }, ttlMs),
  success: (text: string) => useNotify.getState().push({ kind: "success", text }),
  error: (text: string, detail?: string | null) => useNotify.getState().push({ kind: "error", text, detail }, detail ? 15000 : 8000),
};
