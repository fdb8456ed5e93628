// The loader catalogue of the create-instance dialog.
import type { LoaderKind } from "../bindings";
import { invokeByName } from "./invoke";

export interface LoaderVersion {
  version: string;
  stable: boolean;
}

// Null: the launcher cannot install this pair of game version and loader yet.
export function loaderVersions(gameVersion: string, kind: LoaderKind): Promise<LoaderVersion[] | null> {
  return invokeByName<LoaderVersion[] | null>("catalog_loader_versions", { gameVersion, kind });
}
