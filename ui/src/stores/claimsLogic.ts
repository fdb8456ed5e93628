// What a claim update does to the claim store: a closed claim goes (and its dialog with it), a new
// incomplete claim opens its dialog, and the first time a known claim becomes complete it is
// announced once and its dialog closes. A claim is complete when every file is claimed or skipped.
import type { ClaimSnapshot } from "../ipc/bindings";

export interface ClaimsState {
  claims: Record<string, ClaimSnapshot>;
  // The claim whose dialog is open.
  shown: string | null;
  // Claims already seen complete: announced (or remembered) once.
  completed: Record<string, true>;
}

export const emptyClaims: ClaimsState = { claims: {}, shown: null, completed: {} };

export function isComplete(claim: ClaimSnapshot): boolean {
  return claim.entries.every((e) => e.state.kind === "claimed" || e.state.kind === "skipped");
}

// The files still to fetch by hand (waiting or wrong), and how many there are in all.
export function claimProgress(claim: ClaimSnapshot): { done: number; total: number } {
  const done = claim.entries.filter((e) => e.state.kind === "claimed" || e.state.kind === "skipped").length;
  return { done, total: claim.entries.length };
}

export interface ClaimStep {
  state: ClaimsState;
  // The claim that has just become complete, to announce.
  announce: ClaimSnapshot | null;
}

export function applyClaim(state: ClaimsState, claim: ClaimSnapshot): ClaimStep {
  const known = claim.id in state.claims;
  if (claim.closed) {
    const { [claim.id]: _gone, ...claims } = state.claims;
    const { [claim.id]: _done, ...completed } = state.completed;
    return { state: { claims, completed, shown: state.shown === claim.id ? null : state.shown }, announce: null };
  }
  const claims = { ...state.claims, [claim.id]: claim };
  if (isComplete(claim)) {
    if (state.completed[claim.id]) return { state: { ...state, claims }, announce: null };
    const completed: Record<string, true> = { ...state.completed, [claim.id]: true };
    const shown = state.shown === claim.id ? null : state.shown;
    // One that arrives already complete is only remembered.
    return { state: { claims, completed, shown }, announce: known ? claim : null };
  }
  const shown = !known && state.shown === null ? claim.id : state.shown;
  return { state: { ...state, claims, shown }, announce: null };
}

// The listed claims at start: one already set by an event wins over the listed one.
export function mergeListed(state: ClaimsState, listed: ClaimSnapshot[]): ClaimsState {
  let next = state;
  for (const claim of listed) {
    if (claim.id in next.claims) continue;
    next = applyClaim(next, claim).state;
  }
  return next;
}

// The claims listed again after a break: a claim the list lacks is closed (its dialog with it),
// the listed ones are applied as updates.
export function relistedClaims(state: ClaimsState, listed: ClaimSnapshot[]): ClaimsState {
  const present = new Set(listed.map((c) => c.id));
  let next = state;
  for (const claim of Object.values(state.claims)) {
    if (!present.has(claim.id)) next = applyClaim(next, { ...claim, closed: true }).state;
  }
  return listed.reduce((st, c) => applyClaim(st, c).state, next);
}

// The last incomplete claim, for reopening its dialog.
export function lastIncomplete(state: ClaimsState): ClaimSnapshot | null {
  const open = Object.values(state.claims).filter((c) => !isComplete(c));
  return open.length ? open[open.length - 1] : null;
}
