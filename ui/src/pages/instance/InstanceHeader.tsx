// The instance page's header: cover, name, version and loader, the game's state and the button
// that starts or stops it; a modpack instance shows the newer version its platform offers and
// opens the pack's update dialog.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { InstanceSummary } from "../../ipc/bindings";
import { shownText } from "../../i18n/localText";
import { useGame } from "../../stores/game";
import PlayButton from "./PlayButton";
import UpdatePackDialog from "../../components/modpack/UpdatePackDialog";
import { usePackUpdate } from "./packUpdate";
import { PresetArt } from "../../components/instances/InstanceCover";
import { coverPresetOf } from "../../components/instances/coverPresets";

export default function InstanceHeader({ instance }: { instance: InstanceSummary }) {
  const { t } = useTranslation();
  const session = useGame((s) => s.sessions[instance.id]);
  const packUpdate = usePackUpdate(instance);
  const [updating, setUpdating] = useState(false);
  const packInstance = !instance.linked && !!instance.packSource && !!instance.packProjectId;
  return (
    <header className="instance-header" style={instance.coverUrl ? { backgroundImage: `url("${instance.coverUrl}")` } : undefined}>
      {!instance.coverUrl && <PresetArt preset={coverPresetOf(instance)} className="header-cover" />}
      <div className="instance-header-text">
        <h1 id="instance-title">{instance.name}</h1>
        <p className="muted">
          {[instance.gameVersion, instance.loader, instance.pack && `${instance.pack} ${instance.packVersion ?? ""}`.trim()].filter(Boolean).join(" · ")}
        </p>
        {packUpdate && (
          <button type="button" className="badge" id="pack-update-badge" onClick={() => setUpdating(true)}>{t("instance.packUpdate", { version: packUpdate })}</button>
        )}
        {packInstance && !packUpdate && (
          <button type="button" className="button small" id="pack-update-open" onClick={() => setUpdating(true)}>{t("packUpdate.open")}</button>
        )}
        {updating && <UpdatePackDialog instance={instance} onClose={() => setUpdating(false)} />}
        {session && (
          <p className="game-state" id="game-state" data-state={session.state.kind}>
            {t(`launch.state.${session.state.kind}`)}
            {session.error && <span className="error-text"> · {shownText(t, session.errorText, session.error)}</span>}
          </p>
        )}
      </div>
      <PlayButton instanceId={instance.id} />
    </header>
  );
}
