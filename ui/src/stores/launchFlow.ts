// Starting a game: the pre-launch check, the memory check, then the start itself. The flow is
// written against a small set of effects so that the game store and the tests drive it alike.
import type { MemoryCheck, PreflightReport } from "../ipc/bindings";

export interface StartOptions {
  skipPreflight?: boolean;
  skipChecks?: boolean;
  memoryMb?: number | null;
}

export interface StartRequest {
  instanceId: string;
  world: string | null;
  server: string | null;
}

export interface PendingSet {
  has(id: string): boolean;
  add(id: string): void;
  delete(id: string): void;
}

export interface LaunchEffects {
  pending: PendingSet;
  preflight(instanceId: string): Promise<PreflightReport>;
  memoryCheck(instanceId: string): Promise<MemoryCheck | null>;
  start(instanceId: string, world: string | null, server: string | null, memoryMb: number | null): Promise<unknown>;
  askPreflight(req: StartRequest, report: PreflightReport): void;
  askMemory(req: StartRequest, check: MemoryCheck): void;
  // The log is emptied and both prompts close just before the start.
  beforeStart(instanceId: string): void;
  // A failed start: true when it was a sign-in failure that has been taken care of.
  signInFailure(req: StartRequest, memoryMb: number | null, error: unknown): boolean;
  report(error: unknown, context: string, show: boolean): void;
}

export async function startGame(fx: LaunchEffects, req: StartRequest, opts: StartOptions = {}): Promise<boolean> {
  const { instanceId } = req;
  if (fx.pending.has(instanceId)) return false;
  fx.pending.add(instanceId);
  try {
    if (!opts.skipChecks && !opts.skipPreflight) {
      try {
        // The check decides what stops Play: problems found. A cut reading alone starts the game.
        const report = await fx.preflight(instanceId);
        if (report.hasProblems) {
          fx.askPreflight(req, report);
          return false;
        }
      } catch (e) {
        fx.report(e, "启动前预检", false);
      }
    }
    if (!opts.skipChecks && opts.memoryMb == null) {
      try {
        const check = await fx.memoryCheck(instanceId);
        if (check && !check.enough) {
          fx.askMemory(req, check);
          return false;
        }
      } catch (e) {
        fx.report(e, "启动前检查内存", false);
      }
    }
    fx.beforeStart(instanceId);
    const memoryMb = opts.memoryMb ?? null;
    try {
      // With a world the server is not sent: the world wins.
      await fx.start(instanceId, req.world, req.world ? null : req.server, memoryMb);
      return true;
    } catch (e) {
      if (!fx.signInFailure(req, memoryMb, e)) fx.report(e, "启动游戏", true);
      return false;
    }
  } finally {
    fx.pending.delete(instanceId);
  }
}

// The programs the memory prompt lists: in the order given, until at least one is listed and
// their memory reaches the amount to free (wanted less spare, never below zero).
export function programsToClose<T extends { memoryMb: number }>(programs: T[], check: MemoryCheck): T[] {
  const need = Math.max(0, check.wantedMb - check.spareMb);
  const out: T[] = [];
  let sum = 0;
  for (const p of programs) {
    if (out.length > 0 && sum >= need) break;
    out.push(p);
    sum += p.memoryMb;
  }
  return out;
}

// The choices of the memory prompt; each starts again with all checks skipped.
export interface MemoryChoice {
  id: "start" | "fallback" | "anyway";
  memoryMb: number | null;
}
export function memoryChoices(check: MemoryCheck): MemoryChoice[] {
  if (check.enough) return [{ id: "start", memoryMb: null }];
  if (check.auto) return [{ id: "fallback", memoryMb: null }];
  const out: MemoryChoice[] = [];
  if (check.fallbackMb < check.wantedMb) out.push({ id: "fallback", memoryMb: check.fallbackMb });
  out.push({ id: "anyway", memoryMb: check.wantedMb });
  return out;
}

// The line of the pre-launch prompt that says what the check left out, one for each cut it made:
// more jars than it checks (`unreadMods`), ids past what it reads (`idsCut`: no missing
// dependency checked), or both. None without a cut.
export function preflightCutLine(report: PreflightReport): { key: string; args: Record<string, number> } | null {
  if (!report.readingCut) return null;
  const args = { count: report.unreadMods, checked: report.checkedMods };
  if (report.unreadMods > 0) return { key: report.idsCut ? "launch.preflight.unreadAndCut" : "launch.preflight.unread", args };
  return { key: "launch.preflight.cut", args: {} };
}
