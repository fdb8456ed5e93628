// The worlds tab's rules: which job works on a world (one live backup or restore per world under
// "backup:<instance>:<folder>"), and how a world's play time and a backup's reason read,
// and the notes' typed coordinates.
import type { BackupInfo, JobSnapshot, WorldNotes } from "../ipc/bindings";

export function backupJobKey(instanceId: string, folder: string): string {
  return `backup:${instanceId}:${folder}`;
}

// The running backup or restore of a world, if any; the newest when several are known.
export function worldJob(jobs: Iterable<JobSnapshot>, instanceId: string, folder: string): JobSnapshot | null {
  const key = backupJobKey(instanceId, folder);
  let found: JobSnapshot | null = null;
  for (const job of jobs) {
    if (job.key !== key || (job.state !== "running" && job.state !== "paused")) continue;
    if (!found || job.startedAt > found.startedAt) found = job;
  }
  return found;
}

// Whether any backup or restore of the instance is running (deleting or clearing waits for it).
export function instanceBusy(jobs: Iterable<JobSnapshot>, instanceId: string): boolean {
  const prefix = `backup:${instanceId}:`;
  for (const job of jobs) if (job.key.startsWith(prefix) && (job.state === "running" || job.state === "paused")) return true;
  return false;
}

// Hours and minutes of play; none under a minute or when unknown.
export function playTime(seconds: number | null): { hours: number; minutes: number } | null {
  if (seconds == null || !Number.isFinite(seconds) || seconds < 60) return null;
  const minutes = Math.floor(seconds / 60);
  return { hours: Math.floor(minutes / 60), minutes: minutes % 60 };
}

// Newest first, whatever order the list came in.
export function sortBackups(list: BackupInfo[]): BackupInfo[] {
  return [...list].sort((a, b) => b.at - a.at);
}

// A typed coordinate: a whole number the game can hold (32 bits), or null for anything else.
export function coordinate(text: string): number | null {
  const s = text.trim();
  if (!/^[+-]?\d{1,10}$/.test(s)) return null;
  const n = Number(s);
  return n >= -2147483648 && n <= 2147483647 ? n : null;
}

// Whether the notes on screen differ from the ones saved.
export function notesChanged(a: WorldNotes, b: WorldNotes): boolean {
  return JSON.stringify(a) !== JSON.stringify(b);
}
