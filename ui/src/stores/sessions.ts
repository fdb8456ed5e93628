// What a game session's state means for the pages.
import type { GameState } from "../ipc/bindings";

// A session counts as running in its first five states (not exited, not crashed).
export function isRunning(state: GameState | undefined): boolean {
  return state !== undefined && state.kind !== "exited" && state.kind !== "crashed";
}
