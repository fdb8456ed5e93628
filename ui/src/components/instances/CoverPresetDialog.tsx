// Choosing an instance's drawn cover: a badge and a palette. Saving stores the pair and removes a
// picture the player had chosen, so the drawn cover shows.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, type InstanceSummary } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";
import { PresetArt } from "./InstanceCover";
import { COVER_BADGES, COVER_PALETTES, coverPresetOf, presetKey } from "./coverPresets";

export default function CoverPresetDialog({ instance, onClose }: { instance: InstanceSummary; onClose: () => void }) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState(() => coverPresetOf(instance));
  const [busy, run] = useBusyAction();
  const save = () =>
    void run("设置实例封面", async () => {
      await call(commands.instancesCoverSetPreset(instance.id, presetKey(chosen)));
      await useGame.getState().refreshInstances();
      onClose();
    });
  return (
    <Dialog id="cover-preset-dialog" title={t("coverPreset.title", { name: instance.name })} onClose={onClose}>
      <h3>{t("coverPreset.badge")}</h3>
      <div className="cover-presets" id="cover-badges">
        {Object.keys(COVER_BADGES).map((badge) => (
          <button key={badge} type="button" data-badge={badge} aria-pressed={chosen.badge === badge} aria-label={t(`coverPreset.badges.${badge}`)}
            onClick={() => setChosen({ ...chosen, badge })}>
            <PresetArt preset={{ ...chosen, badge }} />
          </button>
        ))}
      </div>
      <h3>{t("coverPreset.palette")}</h3>
      <div className="cover-presets" id="cover-palettes">
        {Object.keys(COVER_PALETTES).map((palette) => (
          <button key={palette} type="button" data-palette={palette} aria-pressed={chosen.palette === palette} aria-label={t(`coverPreset.palettes.${palette}`)}
            onClick={() => setChosen({ ...chosen, palette })}>
            <PresetArt preset={{ ...chosen, palette }} />
          </button>
        ))}
      </div>
      {instance.coverUrl && <p className="muted">{t("coverPreset.replacesPicture")}</p>}
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="cover-preset-save" disabled={busy} onClick={save}>{t("common.save")}</button>
      </footer>
    </Dialog>
  );
}
