// Choosing an instance's drawn cover: a badge and a palette. Saving stores the pair and removes a
// picture the player had chosen, so the drawn cover shows.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, type InstanceSummary } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";
import { PresetArt } from "./InstanceCover";
import { COVER_BADGES, COVER_PALETTES, coverPresetOf, presetKey, type CoverPreset } from "./coverPresets";

// One row of choices: each badge (or palette) drawn with the other half of the current choice.
function PresetChoices({ id, field, keys, chosen, onChoose }: {
  id: string; field: keyof CoverPreset; keys: string[]; chosen: CoverPreset; onChoose: (p: CoverPreset) => void;
}) {
  const { t } = useTranslation();
  return (
    <>
      <h3>{t(`coverPreset.${field}`)}</h3>
      <div className="cover-presets" id={id}>
        {keys.map((key) => (
          <button key={key} type="button" {...{ [`data-${field}`]: key }} aria-pressed={chosen[field] === key}
            aria-label={t(`coverPreset.${field}s.${key}`)} onClick={() => onChoose({ ...chosen, [field]: key })}>
            <PresetArt preset={{ ...chosen, [field]: key }} />
          </button>
        ))}
      </div>
    </>
  );
}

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
      <PresetChoices id="cover-badges" field="badge" keys={Object.keys(COVER_BADGES)} chosen={chosen} onChoose={setChosen} />
      <PresetChoices id="cover-palettes" field="palette" keys={Object.keys(COVER_PALETTES)} chosen={chosen} onChoose={setChosen} />
      {instance.coverUrl && <p className="muted">{t("coverPreset.replacesPicture")}</p>}
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="cover-preset-save" disabled={busy} onClick={save}>{t("common.save")}</button>
      </footer>
    </Dialog>
  );
}
