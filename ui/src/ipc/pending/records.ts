// The launch records of an instance: the list, one launch's output, crash report and diagnosis.
import { invokeByName } from "./invoke";
import type { LogLine } from "./launch";

export type LaunchOutcome = "running" | "exited" | "crashed" | "stopped" | "failed" | "interrupted";
export interface RecordedMod {
  title: string;
  version: string | null;
  fileName: string;
  enabled: boolean;
  source: string | null;
}
export interface LaunchRecord {
  id: string;
  startedAt: number;
  endedAt?: number | null;
  gameVersion: string;
  loader?: string | null;
  mods?: RecordedMod[];
  outcome: LaunchOutcome;
  exitCode?: number | null;
  error?: string | null;
  errorCode?: string | null;
  hasCrashReport?: boolean;
  javaVersion?: string | null;
  memoryMb?: number | null;
  reachedWorld?: boolean;
  logLines?: number;
}
export interface RecordLog {
  lines: LogLine[];
  total: number;
  skipped: number;
}
// The diagnosis is shown as it comes: its kind, and a summary when the launcher gives one.
export type CrashKind = string | { kind: string; [key: string]: unknown };

export const records = {
  list: (instanceId: string) => invokeByName<LaunchRecord[]>("launch_records", { instanceId }),
  log: (instanceId: string, recordId: string) => invokeByName<RecordLog>("launch_record_log", { instanceId, recordId }),
  crash: (instanceId: string, recordId: string) => invokeByName<string | null>("launch_record_crash", { instanceId, recordId }),
  diagnosis: (instanceId: string, recordId: string) =>
    invokeByName<CrashKind>("launch_record_diagnosis", { instanceId, recordId }),
  reveal: (instanceId: string, recordId: string) => invokeByName<null>("launch_record_reveal", { instanceId, recordId }),
  exportDiagnostics: (instanceId: string, recordId: string) =>
    invokeByName<boolean>("launch_record_diagnostic_export", { instanceId, recordId }),
};
