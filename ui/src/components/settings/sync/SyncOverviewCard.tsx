// What the sync covers on this computer: how many instances take part, and what the shared
// library holds. Read when the section opens and after every change made on the page.
import { useTranslation } from "react-i18next";
import type { SyncOverview } from "../../../ipc/bindings";
import { formatBytes } from "../../../stores/jobs";

export default function SyncOverviewCard({ overview }: { overview: SyncOverview | null }) {
  const { t } = useTranslation();
  if (!overview) return <p className="muted">{t("common.loading")}</p>;
  const figures: Array<[string, string | number]> = [
    ["participating", overview.participatingInstances],
    ["detached", overview.detachedInstances],
    ["linked", overview.linkedInstances],
    ["optionsKeys", overview.sharedOptionsKeys],
    ["servers", overview.sharedServers],
    ["resourcePacks", overview.sharedResourcePacks],
    ["shaderPacks", overview.sharedShaderPacks],
    ["commands", overview.sharedCommands],
    ["hotbar", overview.sharedHotbarBytes === null ? t("settings.syncPage.overview.none") : formatBytes(overview.sharedHotbarBytes)],
  ];
  return (
    <dl className="sync-figures" id="sync-overview">
      {figures.map(([k, v]) => (
        <div key={k} className="sync-figure">
          <dt className="muted">{t(`settings.syncPage.overview.${k}`)}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}
