// The sync section below its switches: the overview, a sync by hand, and the editors of the
// shared library's parts. Every change made here reads the overview again.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, type SyncOverview } from "../../../ipc/bindings";
import SharedCommands from "./SharedCommands";
import SharedOptions from "./SharedOptions";
import SharedPacks from "./SharedPacks";
import SharedServers from "./SharedServers";
import SyncApplyCard from "./SyncApplyCard";
import SyncImportCard from "./SyncImportCard";
import SyncOverviewCard from "./SyncOverviewCard";

const TABS = ["options", "servers", "resourcePacks", "shaderPacks", "commands"] as const;
type Tab = (typeof TABS)[number];

export default function SyncPage() {
  const { t } = useTranslation();
  const [overview, setOverview] = useState<SyncOverview | null>(null);
  const [tab, setTab] = useState<Tab>("options");
  const reload = useCallback(() => {
    call(commands.syncOverview()).then(setOverview).catch((e) => report(e, "读取跨实例同步总览"));
  }, []);
  useEffect(reload, [reload]);
  return (
    <div className="sync-page" id="sync-page">
      <h4>{t("settings.syncPage.overview.title")}</h4>
      <SyncOverviewCard overview={overview} />
      <h4>{t("settings.syncPage.apply.title")}</h4>
      <SyncApplyCard onChanged={reload} />
      <h4>{t("settings.syncPage.library")}</h4>
      <nav className="tabs" role="tablist">
        {TABS.map((k) => (
          <button key={k} type="button" role="tab" id={`sync-tab-${k}`} aria-selected={tab === k} className={tab === k ? "active" : ""} onClick={() => setTab(k)}>
            {t(`settings.syncPage.tab.${k}`)}
          </button>
        ))}
      </nav>
      {tab === "options" && <SharedOptions onChanged={reload} />}
      {tab === "servers" && <SharedServers onChanged={reload} />}
      {tab === "resourcePacks" && <SharedPacks kind="resourcePacks" onChanged={reload} />}
      {tab === "shaderPacks" && <SharedPacks kind="shaderPacks" onChanged={reload} />}
      {tab === "commands" && <SharedCommands onChanged={reload} />}
      <h4>{t("settings.syncPage.import.title")}</h4>
      <SyncImportCard onChanged={reload} />
    </div>
  );
}
