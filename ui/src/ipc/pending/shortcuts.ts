// Desktop shortcuts: creating one, and the start a shortcut asked for (also sent as the
// generated `shortcut-play` event).
import { invokeByName } from "./invoke";

export interface ShortcutPlay {
  instanceId: string;
  world: string | null;
}
export interface ShortcutCreated {
  name: string;
}

export const shortcuts = {
  create: (instanceId: string, world: string | null) => invokeByName<ShortcutCreated>("shortcut_create", { instanceId, world }),
  take: () => invokeByName<ShortcutPlay | null>("shortcut_take"),
};
