// The claim store: the claims of files the player fetches by hand in the browser, following
// "claim-updated" (and the claims already open at start), and which claim's dialog is open.
import { create } from "zustand";
import { call, commands, events, report, type ClaimSnapshot } from "../ipc/bindings";
import { applyClaim, emptyClaims, lastIncomplete, mergeListed, relistedClaims, type ClaimsState } from "./claimsLogic";

interface ClaimStore extends ClaimsState {
  open(id: string): void;
  openLast(): void;
  close(): void;
}

export const useClaims = create<ClaimStore>((set, get) => ({
  ...emptyClaims,
  open(id) {
    if (id in get().claims) set({ shown: id });
  },
  openLast() {
    const claim = lastIncomplete(get());
    if (claim) set({ shown: claim.id });
  },
  close() {
    set({ shown: null });
  },
}));

function current(): ClaimsState {
  const { claims, shown, completed } = useClaims.getState();
  return { claims, shown, completed };
}

// `onComplete` announces a claim that has just become complete (the caller words it).
export async function subscribeClaims(onComplete: (claim: ClaimSnapshot) => void): Promise<() => void> {
  const off = await events.claimUpdated.listen((claim) => {
    const step = applyClaim(current(), claim);
    useClaims.setState(step.state);
    if (step.announce) onComplete(step.announce);
  });
  await relistClaims(false);
  return off;
}

// The claims open now (at start, and after the event stream was broken).
export async function relistClaims(fresh = true): Promise<void> {
  try {
    const listed = await call(commands.claimList());
    // After a break the list is newer than what the store holds (events sent meanwhile are lost),
    // and a claim the launcher no longer has goes.
    useClaims.setState(fresh ? relistedClaims(current(), listed) : mergeListed(current(), listed));
  } catch (e) {
    report(e, "读取补件列表");
  }
}
