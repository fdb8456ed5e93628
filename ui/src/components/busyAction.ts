// A button's work: `busy` while it runs; a failure is reported and shown to the player
// with the context it happened in.
import { useCallback, useState } from "react";
import { reportAndShow } from "../ipc/bindings";

export type RunBusy = (context: string, work: () => Promise<void>) => Promise<void>;

export function useBusyAction(): [boolean, RunBusy] {
  const [busy, setBusy] = useState(false);
  const run = useCallback<RunBusy>(async (context, work) => {
    setBusy(true);
    try {
      await work();
    } catch (e) {
      reportAndShow(e, context);
    } finally {
      setBusy(false);
    }
  }, []);
  return [busy, run];
}
