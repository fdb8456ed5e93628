// The instance library: every instance as a card or a row, with a search, the running imports
// and the new-instance dialog (also opened by ?new=1).
import { useEffect, useMemo, useState } from "react";
import { Link } from "react-router-dom";
import { useAddressParams } from "../useAddressParams";
import { withParam } from "../../stores/address";
import { useTranslation } from "react-i18next";
import { PREF, readPref, writePref } from "../../prefs";
import { useGame } from "../../stores/game";
import { useKinds } from "../../stores/kindInstall";
import { isRunning } from "../../stores/sessions";
import { instanceSections } from "../../stores/instanceSections";
import CreateInstanceDialog from "./CreateInstanceDialog";
import SectionTitle from "./SectionTitle";
import PlayButton from "../instance/PlayButton";
import InstanceCover from "../../components/instances/InstanceCover";

export default function InstancesPage() {
  const { t } = useTranslation();
  const [params, writeParams] = useAddressParams();
  const instances = useGame((s) => s.instances);
  const loaded = useGame((s) => s.instancesLoaded);
  const sessions = useGame((s) => s.sessions);
  const [creating, setCreating] = useState(false);
  const [query, setQuery] = useState("");
  const [view, setView] = useState(readPref(PREF.instancesView) === "list" ? "list" : "grid");

  useEffect(() => {
    // ?new=1 opens the new-instance dialog once and leaves the address.
    if (params.get("new") === "1") {
      setCreating(true);
      writeParams((current) => withParam(current, "new", null));
    }
  }, [params, writeParams]);

  const q = query.trim().toLowerCase();
  const shown = useMemo(
    () => (q ? instances.filter((i) => [i.name, i.pack ?? "", i.group ?? ""].some((v) => v.toLowerCase().includes(q))) : instances),
    [instances, q],
  );
  const switchView = (v: "grid" | "list") => {
    setView(v);
    writePref(PREF.instancesView, v);
  };

  return (
    <section className="page" id="instances-page">
      <header className="page-header">
        <h1>{t("instances.title")}</h1>
        <input type="search" className="search" id="instances-search" placeholder={t("instances.search")} value={query}
          onChange={(e) => setQuery(e.target.value)} />
        <div className="segmented">
          <button type="button" className={view === "grid" ? "active" : ""} onClick={() => switchView("grid")}>{t("instances.grid")}</button>
          <button type="button" className={view === "list" ? "active" : ""} onClick={() => switchView("list")}>{t("instances.list")}</button>
        </div>
        <button type="button" className="button" id="import-pack-file" onClick={() => useKinds.getState().openPackFile()}>
          {t("discoverKinds.importFile")}
        </button>
        <button type="button" className="button primary" id="new-instance" onClick={() => setCreating(true)}>
          {t("instances.newInstance")}
        </button>
      </header>
      {loaded && instances.length === 0 ? (
        <div className="empty-state">
          <h2>{t("instances.empty")}</h2>
          <p>{t("instances.emptyBody")}</p>
        </div>
      ) : (
        instanceSections(shown).map((section) => (
          <div key={section.kind === "group" ? `group:${section.name}` : section.kind} className="instance-section">
            <SectionTitle section={section} />
            <ul className={view === "list" ? "instance-list rows" : "instance-list cards"}>
              {section.items.map((i) => (
                <li key={i.id} className="instance-card" data-instance={i.id}>
                  <Link to={`/instances/${encodeURIComponent(i.id)}`} className="instance-link">
                    <InstanceCover instance={i} />
                    <span className="instance-name">{i.name}</span>
                    <span className="muted">{[i.gameVersion, i.loader].filter(Boolean).join(" · ")}</span>
                    {isRunning(sessions[i.id]?.state) && <span className="badge running">{t("launch.running")}</span>}
                  </Link>
                  <PlayButton instanceId={i.id} compact />
                </li>
              ))}
            </ul>
          </div>
        ))
      )}
      {creating && <CreateInstanceDialog onClose={() => setCreating(false)} />}
    </section>
  );
}
