// What a game session's state means for the pages.
import type { GameState, InstanceSummary, PlayRequest, SessionSnapshot } from "../ipc/bindings";

// A session counts as running in its first five states (not exited, not crashed).
export function isRunning(state: GameState | undefined): boolean {
  return state !== undefined && state.kind !== "exited" && state.kind !== "crashed";
}

// What a desktop-shortcut start does: an instance that is gone only shows the window and says so,
// a running one only shows the window, any other is started.
export function shortcutAction(
  req: PlayRequest, instances: Pick<InstanceSummary, "id">[], sessions: Partial<Record<string, SessionSnapshot>>,
): "missing" | "running" | "start" {
  if (!instances.some((i) => i.id === req.instanceId)) return "missing";
  return isRunning(sessions[req.instanceId]?.state) ? "running" : "start";
}
