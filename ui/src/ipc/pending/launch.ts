// The launch commands: start, the pre-launch check, stop, the sessions and the log of the latest
// run, with the records their answers and events carry (the events themselves are generated).
import { invokeByName } from "./invoke";

export type LogLevel = "trace" | "debug" | "info" | "warn" | "error" | "fatal";
export interface LogLine {
  level: LogLevel | null;
  thread: string | null;
  message: string;
}

export type GameState =
  | { kind: "starting" | "loading" | "mainMenu" | "connecting" | "inWorld" }
  | { kind: "exited"; code: number | null }
  | { kind: "crashed"; code: number | null; crash_report: string | null };

export interface SessionSnapshot {
  instanceId: string;
  state: GameState;
  startedAt: number;
  error: string | null;
  recordId: string | null;
}

export type PreflightIssueKind = "javaTooOld" | "wrongLoader" | "duplicateModId" | "missingDependency";
export interface PreflightIssue {
  kind: PreflightIssueKind;
  modName: string | null;
  target: string;
  detail: string;
}
export interface PreflightReport {
  issues: PreflightIssue[];
  checkedMods: number;
  elapsedMs: number;
}

export interface GameLogBatch {
  instanceId: string;
  lines: LogLine[];
}
export interface LaunchAuthBlocked {
  instanceId: string;
  world: string | null;
  serverAddress: string | null;
  memoryMb: number | null;
  code: string;
  message: string;
}
export interface LaunchRecordSaved {
  instanceId: string;
  recordId: string;
}

export const launch = {
  start: (instanceId: string, world: string | null, server: string | null, memoryMb: number | null) =>
    invokeByName<null>("launch_start", { instanceId, world, server, memoryMb }),
  preflight: (instanceId: string) => invokeByName<PreflightReport>("launch_preflight", { instanceId }),
  stop: (instanceId: string) => invokeByName<boolean>("launch_stop", { instanceId }),
  sessions: () => invokeByName<SessionSnapshot[]>("launch_sessions"),
  log: (instanceId: string) => invokeByName<LogLine[]>("launch_log", { instanceId }),
};

// A session counts as running in its first five states.
export function isRunning(state: GameState | undefined): boolean {
  return state !== undefined && state.kind !== "exited" && state.kind !== "crashed";
}
