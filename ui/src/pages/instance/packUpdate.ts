// The modpack update badge: for an instance that came from a platform modpack, the version a newer
// release offers. The versions are asked once per interface session and pack version; the
// candidate is the first release for the instance's game version, else the first recommended,
// else the first; a failure shows no badge.
import { useEffect, useState } from "react";
import { invokeNamed, type InstanceSummary } from "../../ipc/bindings";

export interface PackVersionLite {
  id: string;
  versionNumber: string;
  gameVersions: string[];
  release: boolean;
  recommended: boolean;
}

const asked = new Map<string, Promise<PackVersionLite[]>>();

export function packOffer(instance: InstanceSummary, versions: PackVersionLite[]): string | null {
  const pick = versions.find((v) => v.release && v.gameVersions.includes(instance.gameVersion)) ?? versions.find((v) => v.recommended) ?? versions[0];
  if (!pick || pick.id === instance.packVersionId || pick.versionNumber === instance.packVersion) return null;
  return pick.versionNumber;
}

export function usePackUpdate(instance: InstanceSummary): string | null {
  const [offer, setOffer] = useState<string | null>(null);
  const eligible = !instance.linked && !!instance.packSource && !!instance.packProjectId;
  const key = `${instance.id}:${instance.packVersionId ?? instance.packVersion ?? ""}`;
  useEffect(() => {
    setOffer(null);
    if (!eligible) return;
    let live = true;
    let p = asked.get(key);
    if (!p) {
      p = invokeNamed<PackVersionLite[]>("modpack_update_versions", { instanceId: instance.id });
      asked.set(key, p);
    }
    p.then((versions) => live && setOffer(packOffer(instance, versions))).catch(() => undefined);
    return () => {
      live = false;
    };
    // The instance record changes with every list refresh; its pack version is what counts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [eligible, key]);
  return eligible ? offer : null;
}
