// Which run of the launcher the page talks to: a count that goes up each time the page takes a new
// launcher's address. Whatever keeps a job id or a token notes the run it came from (runLogic.ts)
// and lets it go when the count moves.
import { useEffect, useRef } from "react";
import { create } from "zustand";

export const useLauncherRun = create<{ run: number }>(() => ({ run: 0 }));

export function currentRun(): number {
  return useLauncherRun.getState().run;
}

export function newLauncherRun(): void {
  useLauncherRun.setState((s) => ({ run: s.run + 1 }));
}

// Calls `onNewRun` each time the page takes a new launcher while the component is shown.
export function useNewRun(onNewRun: () => void): void {
  const latest = useRef(onNewRun);
  latest.current = onNewRun;
  useEffect(() => useLauncherRun.subscribe((s, prev) => {
    if (s.run !== prev.run) latest.current();
  }), []);
}
