// Which failures of a start are sign-in failures, and what the interface does about each.
export type SignInReaction =
  | { kind: "addAccount"; reason: string }
  | { kind: "notify"; key: string; message?: string }
  | { kind: "none" };

const NEEDS_ACCOUNT = new Set([
  "auth.no_account", "auth.relogin", "auth.app_unavailable", "auth.app_denied", "auth.no_entitlement",
  "auth.no_profile", "auth.xbox_profile", "auth.xbox_banned", "auth.xbox_region", "auth.xbox_child",
  "auth.account_restricted",
]);

// `accountChangedMessage` is the launcher's own sentence for "auth.account_changed", which the
// "authorization changed" case shows as well.
export function signInReaction(code: string, message: string, accountChangedMessage: string): SignInReaction {
  if (NEEDS_ACCOUNT.has(code)) return { kind: "addAccount", reason: code };
  if (code === "auth.expired" || code === "auth.verify_failed") return { kind: "notify", key: "account.microsoft.verifyFailed" };
  if (code === "auth.timeout") return { kind: "notify", key: "account.microsoft.verifyTimeout" };
  if (code === "auth.authorization_changed") return { kind: "notify", key: "", message: accountChangedMessage };
  if (code === "auth.account_changed") return { kind: "notify", key: "", message };
  return { kind: "none" };
}
