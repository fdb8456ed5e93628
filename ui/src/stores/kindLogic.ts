// The rules of the discover cards that are no content: which job belongs to a modpack, a map or a
// server card, what a server card offers (join, the pack it asks for, add), the version the pack
// dialog preselects, and which server icon may be shown.
import type { ContentSource, JobSnapshot, PackVersion, ProjectHit } from "../ipc/bindings";

// Addresses compare trimmed and case-blind: "Play.Example.net " is "play.example.net".
export function sameAddress(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

export function holdsAddress(list: readonly string[], address: string): boolean {
  return list.some((a) => sameAddress(a, address));
}

export type ServerAction = "join" | "pack" | "add" | "pickTarget" | "none";

// With the server already in the target's list it is joined; a server that names a modpack
// version installs that pack as a new instance (no target needed); else it is added to the
// target's list.
export function serverAction(hit: ProjectHit, joined: readonly string[] | null, hasTarget: boolean): ServerAction {
  const s = hit.server;
  if (!s || !s.address.trim()) return "none";
  if (hasTarget && joined && holdsAddress(joined, s.address)) return "join";
  if (s.modpackVersion) return "pack";
  return hasTarget ? "add" : "pickTarget";
}

function platformWord(source: ContentSource): string {
  return source === "curseForge" ? "curseforge" : "modrinth";
}

// The key of the job a card follows; null when the card has none (a map or a server without a target).
export function cardJobKey(kind: string, hit: ProjectHit, instanceId: string | null): string | null {
  if (kind === "modpack") return `modpack-import:${platformWord(hit.source)}:${hit.projectId}`;
  if (kind === "server") return hit.server?.modpackVersion ? `modpack-import:modrinth:${hit.server.modpackProject ?? hit.projectId}` : null;
  if (kind === "map") return instanceId ? `map-install:${instanceId}:${hit.projectId}` : null;
  return null;
}

// The newest job under `key`.
export function newestJob(jobs: Record<string, JobSnapshot>, key: string | null): JobSnapshot | null {
  if (!key) return null;
  let out: JobSnapshot | null = null;
  for (const j of Object.values(jobs)) if (j.key === key && (!out || j.startedAt >= out.startedAt)) out = j;
  return out;
}

// The share of a running job done, when its total is known.
export function jobFraction(job: JobSnapshot): number | null {
  const total = job.progress.total;
  return total && total > 0 ? Math.min(1, job.progress.done / total) : null;
}

// The version the pack dialog starts on: the first recommended, else the newest.
export function defaultPackVersion(versions: readonly PackVersion[]): PackVersion | null {
  return versions.find((v) => v.recommended) ?? versions[0] ?? null;
}

const PNG_PREFIX = "data:image/png;base64,";
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

// A server's icon is shown only as a base64 PNG address; anything else (another type, a remote
// address, stray characters) shows no icon.
export function serverIcon(favicon: string | null | undefined): string | null {
  if (!favicon || !favicon.startsWith(PNG_PREFIX)) return null;
  const data = favicon.slice(PNG_PREFIX.length);
  return data.length > 0 && BASE64.test(data) ? favicon : null;
}
