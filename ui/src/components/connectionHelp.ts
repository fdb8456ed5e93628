import type { StreamState } from "../ipc/transport";

// The help shown for a channel the player must act on: the launcher stopped, started again at a
// new address, or another program answering on the page's address. None while it works.
export function connectionHelpKey(stream: StreamState): string | null {
  switch (stream) {
    case "stopped":
      return "home.stoppedHelp";
    case "restarted":
      return "home.restartedHelp";
    case "foreign":
      return "home.foreignHelp";
    default:
      return null;
  }
}
