// Commands that this build's registry may not carry yet are called by name through the same
// channel as the generated ones. A name the launcher does not know is answered with the text
// "Command <name> not found"; that becomes `CommandUnavailable`, so a page can leave the feature
// out instead of reporting an error. Any other refusal is a command error as usual.
import { commandErrorFrom } from "../bindings";
import { transport } from "../transport";

export class CommandUnavailable extends Error {
  constructor(readonly command: string) {
    super(`命令 ${command} 不可用`);
    this.name = "CommandUnavailable";
  }
}

export function isUnavailable(e: unknown): e is CommandUnavailable {
  return e instanceof CommandUnavailable;
}

export async function invokeByName<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await transport.invoke<T>(command, args);
  } catch (e) {
    if (e instanceof Error) throw e;
    if (e === `Command ${command} not found`) throw new CommandUnavailable(command);
    throw commandErrorFrom(e);
  }
}
