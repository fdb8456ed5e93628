// Arranging one instance in the library: pinning it, its group, its cover, copying, exporting and
// switching its game version and deleting it.
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type InstanceSummary } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { CopyDialog, DeleteDialog } from "./CopyDeleteDialogs";
import InstanceSettingsDialog from "./InstanceSettingsDialog";
import ExportDialog from "../../components/export/ExportDialog";
import UpgradeVersionDialog from "../../components/upgrade/UpgradeVersionDialog";
import CoverPresetDialog from "../../components/instances/CoverPresetDialog";

export default function InstanceActions({ instance }: { instance: InstanceSummary }) {
  const { t } = useTranslation();
  const game = useGame.getState();
  const pinned = instance.pinnedAt !== null;
  const [dialog, setDialog] = useState<"settings" | "copy" | "export" | "upgrade" | "delete" | "cover" | null>(null);
  const closeDialog = useCallback(() => setDialog(null), []);
  const cover = async (work: () => Promise<unknown>, context: string) => {
    try {
      await work();
      await useGame.getState().refreshInstances();
    } catch (e) {
      reportAndShow(e, context);
    }
  };
  return (
    <>
      <button type="button" className="button small" id="instance-pin" aria-pressed={pinned} onClick={() => void game.setPinned(instance.id, !pinned)}>
        {t(pinned ? "instance.unpin" : "instance.pin")}
      </button>
      <button type="button" className="button small" id="instance-group" onClick={() => useGame.setState({ groupAsk: instance.id })}>
        {instance.group ? `${t("instance.group")} ${instance.group}` : t("instance.group")}
      </button>
      <button type="button" className="button small" id="instance-cover-pick"
        onClick={() => void cover(() => call(commands.instancesCoverPick(instance.id)), "选择实例封面")}>
        {t("instance.coverPick")}
      </button>
      <button type="button" className="button small" id="instance-cover-preset" onClick={() => setDialog("cover")}>{t("coverPreset.open")}</button>
      {(instance.coverUrl || instance.coverPreset) && (
        <button type="button" className="button small" onClick={() => void cover(() => call(commands.instancesCoverClear(instance.id)), "清除实例封面")}>
          {t("instance.coverClear")}
        </button>
      )}
      <button type="button" className="button small" id="instance-settings-open" onClick={() => setDialog("settings")}>{t("instance.settings.open")}</button>
      <button type="button" className="button small" id="instance-copy" onClick={() => setDialog("copy")}>{t("instance.copy.open")}</button>
      <button type="button" className="button small" id="instance-export" onClick={() => setDialog("export")}>{t("export.open")}</button>
      <button type="button" className="button small" id="instance-upgrade" onClick={() => setDialog("upgrade")}>{t("upgradeDialog.open")}</button>
      <button type="button" className="button small danger" id="instance-delete" onClick={() => setDialog("delete")}>{t("instance.delete.open")}</button>
      {dialog === "settings" && <InstanceSettingsDialog instanceId={instance.id} onClose={closeDialog} />}
      {dialog === "copy" && <CopyDialog instance={instance} onClose={closeDialog} />}
      {dialog === "export" && <ExportDialog instanceId={instance.id} onClose={closeDialog} />}
      {dialog === "upgrade" && <UpgradeVersionDialog instance={instance} onClose={closeDialog} />}
      {dialog === "cover" && <CoverPresetDialog instance={instance} onClose={closeDialog} />}
      {dialog === "delete" && <DeleteDialog instance={instance} onClose={closeDialog} />}
    </>
  );
}
