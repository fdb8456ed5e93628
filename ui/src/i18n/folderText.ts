// How other launchers' folders and instances are named in the interface: launcher labels, the
// official launcher's folder in the interface's language, an instance's details, and why an
// instance cannot be imported (the launcher's refusal, worded before anything is tried).
import type { TFunction } from "i18next";
import type { ForeignView, LinkedRootView } from "../ipc/bindings";
import { loaderName } from "../stores/onboardingLogic";

export function launcherLabel(t: TFunction, launcher: string): string {
  return t(`linked.launcher.${launcher}`, { defaultValue: launcher });
}

// A folder's name as the player knows it: the official launcher's in the interface's language.
export function rootName(t: TFunction, root: LinkedRootView): string {
  return root.launcher === "official" ? launcherLabel(t, "official") : root.name;
}

// Why an instance cannot be imported: the launcher's refusal, worded here before anything is tried.
export function unsupportedReason(t: TFunction, f: ForeignView): string {
  return t("onboarding.find.unsupported", { version: f.gameVersion, loader: loaderName(f.loader) });
}

export function foreignDetails(t: TFunction, f: ForeignView): string {
  return [launcherLabel(t, f.launcher), f.gameVersion, f.loader ?? t("linked.vanilla")].join(" · ");
}

