// The Storage page's rules: what the unused-versions list shows for the answer of a look, and when
// the end of a job asks for another look (a job may have held the versions folder, or made or
// freed a version).
import type { JobSnapshot, UnusedVersion } from "../ipc/bindings";

export type UnusedVersionsView =
  | { kind: "loading" }
  | { kind: "listed"; versions: UnusedVersion[] }
  // The folder cannot be looked into now (a job holds it, or it is a link): told in place of the list.
  | { kind: "unlisted"; why: string }
  // The look itself failed: told, with a way to look again.
  | { kind: "failed"; why: string };

const UNLISTED = new Set(["storage.versions_busy", "storage.versions_linked"]);

// The view of a failed look: its error code (none for a failure that is no command error) and the
// text the player reads.
export function failedLookView(code: string | null, why: string): UnusedVersionsView {
  return code !== null && UNLISTED.has(code) ? { kind: "unlisted", why } : { kind: "failed", why };
}

// The jobs that have not ended, as one key ("a b c", ids sorted): what a page follows to hear a
// job end.
export function unfinishedJobs(jobs: Record<string, JobSnapshot>): string {
  return Object.values(jobs)
    .filter((j) => j.state === "running" || j.state === "paused")
    .map((j) => j.id)
    .sort()
    .join(" ");
}

// Whether a job unfinished in `before` is no longer so in `after` (ended, or gone from the list).
export function aJobEnded(before: string, after: string): boolean {
  const still = new Set(after.split(" ").filter(Boolean));
  return before.split(" ").filter(Boolean).some((id) => !still.has(id));
}
