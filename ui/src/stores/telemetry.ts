// The telemetry store: the last transfer snapshot and the speed samples of the task center. It
// publishes at most once per frame, and not while the page is hidden.
import { create } from "zustand";
import { events, report, type TransferTelemetry } from "../ipc/bindings";
import { addReading, emptySamples, type Samples } from "./telemetryLogic";

interface TelemetryStore extends Samples {
  current: TransferTelemetry | null;
  peakSpeed: number;
  put(t: TransferTelemetry): void;
}

let latest: { current: TransferTelemetry | null } & Samples = { current: null, ...emptySamples() };
let scheduled = false;

function publish() {
  scheduled = false;
  if (document.visibilityState !== "visible") return;
  useTelemetry.setState({ current: latest.current, samples: latest.samples, peak: latest.peak, peakSpeed: latest.peak, lastActivityAt: latest.lastActivityAt });
}

export const useTelemetry = create<TelemetryStore>(() => ({
  current: null,
  ...emptySamples(),
  peakSpeed: 0,
  put(t) {
    latest = { current: t, ...addReading(latest, t, Date.now()) };
    if (!scheduled && document.visibilityState === "visible") {
      scheduled = true;
      requestAnimationFrame(publish);
    }
  },
}));

export async function subscribeTelemetry(): Promise<() => void> {
  const onVisible = () => {
    if (document.visibilityState === "visible") publish();
  };
  document.addEventListener("visibilitychange", onVisible);
  try {
    const off = await events.transferTelemetryUpdated.listen((p) => useTelemetry.getState().put(p));
    return () => {
      off();
      document.removeEventListener("visibilitychange", onVisible);
    };
  } catch (e) {
    report(e, "订阅遥测事件");
    return () => document.removeEventListener("visibilitychange", onVisible);
  }
}
