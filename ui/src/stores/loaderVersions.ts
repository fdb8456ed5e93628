// The versions of a mod loader for a game version, as the create and switch dialogs offer them:
// NeoForge from its own catalogue (its versions carry their game version), the other loaders from
// the shared one. None: the launcher cannot install this loader for that game version.
import { call, commands, type LoaderKind, type LoaderVersion } from "../ipc/bindings";
import { neoforgeChoices } from "./loaderChoices";

export async function loaderVersions(gameVersion: string, kind: LoaderKind): Promise<LoaderVersion[] | null> {
  if (kind === "neoforge") return neoforgeChoices(await call(commands.catalogNeoforgeVersions(gameVersion)));
  return call(commands.catalogLoaderVersions(gameVersion, kind));
}
