// Desktop shortcuts: creating one, and the start a shortcut asked for (also sent as the
// generated `shortcut-play` event).
import { invokeByName } from "./invoke";

export interface ShortcutPlay {
  instanceId: string;
  world: string | null;
}

export const shortcuts = {
  // The name the shortcut was given (a numbered one when the name was taken).
  create: (instanceId: string, world: string | null) => invokeByName<string>("shortcut_create", { instanceId, world }),
  take: () => invokeByName<ShortcutPlay | null>("shortcut_take"),
};
