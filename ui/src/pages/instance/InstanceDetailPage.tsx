// One instance (route instances/:id): the header, and the content, worlds, screenshots, log and
// notes tabs, with the content history, timeline and dependency view a button away. The tab and
// the content kind live in the address (?tab=, ?kind=; a default value leaves its key out),
// replaced rather than pushed; ?timeline=1 opens the timeline once and is removed.
import { useEffect } from "react";
import { Link, useParams } from "react-router-dom";
import { useAddressParams } from "../useAddressParams";
import { withParam } from "../../stores/address";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow } from "../../ipc/bindings";
import { useApp } from "../../stores/app";
import { useGame } from "../../stores/game";
import InstanceActions from "./InstanceActions";
import InstanceHeader from "./InstanceHeader";
import LogTab from "./LogTab";
import NotesTab from "./NotesTab";
import WorldsTab from "./WorldsTab";
import ScreenshotsTab from "./ScreenshotsTab";
import ContentTab from "./ContentTab";
import { CONTENT_KINDS, type TabKind } from "../../stores/contentTabLogic";
import { useContentDialogs } from "../../stores/contentDialogs";

const TABS = ["content", "worlds", "screenshots", "log", "notes"] as const;
type Tab = (typeof TABS)[number];
const DEFAULT_TAB: Tab = "content";
const DEFAULT_KIND: TabKind = "mod";

export default function InstanceDetailPage() {
  const { t } = useTranslation();
  const { id = "" } = useParams();
  const [params, writeParams] = useAddressParams();
  const instance = useGame((s) => s.instances.find((i) => i.id === id));
  const loaded = useGame((s) => s.instancesLoaded);
  const raw = params.get("tab");
  const tab: Tab = (TABS as readonly string[]).includes(raw ?? "") ? (raw as Tab) : DEFAULT_TAB;
  const rawKind = params.get("kind");
  const kind: TabKind = (CONTENT_KINDS as readonly string[]).includes(rawKind ?? "") ? (rawKind as TabKind) : DEFAULT_KIND;

  useEffect(() => {
    if (instance) useApp.getState().setPageTitle(instance.name);
  }, [instance]);

  const wantsTimeline = params.get("timeline") === "1";
  useEffect(() => {
    if (!wantsTimeline || !instance) return;
    useContentDialogs.getState().openTimeline(instance.id);
    writeParams((current) => withParam(current, "timeline", null));
  }, [wantsTimeline, instance, writeParams]);

  const setQueryKey = (key: string, value: string, fallback: string) =>
    writeParams((current) => withParam(current, key, value, fallback));
  const setTab = (next: Tab) => setQueryKey("tab", next, DEFAULT_TAB);
  const setKind = (next: TabKind) => setQueryKey("kind", next, DEFAULT_KIND);

  if (!instance) {
    if (!loaded) return <div className="page-loading" aria-busy="true" />;
    return (
      <section className="page" id="instance-missing">
        <h1>{t("instance.missing")}</h1>
        <p className="muted">{t("instance.missingBody")}</p>
        <Link to="/instances" className="button">{t("instance.backToList")}</Link>
      </section>
    );
  }

  return (
    <section className="page instance-page" id="instance-page" data-instance={instance.id}>
      <InstanceHeader instance={instance} />
      <div className="toolbar">
        <nav className="tabs" role="tablist">
          {TABS.map((k) => (
            <button key={k} type="button" role="tab" id={`tab-${k}`} aria-selected={tab === k} className={tab === k ? "active" : ""} onClick={() => setTab(k)}>
              {t(`instance.tab.${k}`)}
            </button>
          ))}
        </nav>
        <span className="spacer" />
        <InstanceActions instance={instance} />
        <button type="button" className="button small" onClick={() => call(commands.instancesOpenFolder(instance.id)).catch((e) => reportAndShow(e, "打开实例文件夹"))}>
          {t("instance.openFolder")}
        </button>
        <button type="button" className="button small" onClick={() => void useGame.getState().createShortcut(instance.id, null)}>
          {t("instance.shortcut")}
        </button>
        <button type="button" className="button small" id="open-content-history" onClick={() => useContentDialogs.getState().openHistory(instance.id)}>
          {t("contentHistory.open")}
        </button>
        <button type="button" className="button small" id="open-timeline" onClick={() => useContentDialogs.getState().openTimeline(instance.id)}>
          {t("timeline.open")}
        </button>
        <button type="button" className="button small" id="open-deps" onClick={() => useContentDialogs.getState().openDeps(instance.id)}>
          {t("deps.open")}
        </button>
        <button type="button" className="button small" id="instance-repair"
          onClick={() => call(commands.instancesRepairFiles(instance.id)).then((job) => useGame.getState().setTasksOpen(true, job)).catch((e) => reportAndShow(e, "修复游戏文件"))}>
          {t("instance.repair")}
        </button>
      </div>
      {tab === "content" && <ContentTab instanceId={instance.id} kind={kind} hasLoader={!!instance.loader} onKind={setKind} />}
      {tab === "worlds" && <WorldsTab instanceId={instance.id} />}
      {tab === "screenshots" && <ScreenshotsTab instanceId={instance.id} />}
      {tab === "log" && <LogTab instanceId={instance.id} />}
      {tab === "notes" && <NotesTab instanceId={instance.id} />}
    </section>
  );
}
