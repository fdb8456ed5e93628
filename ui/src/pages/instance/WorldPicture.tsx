// A world's picture on the worlds tab: the background the player chose, else the automatic cover,
// the screenshot or the world's icon, with the choice of a background (picked in the launcher's own
// chooser), its fit and its removal, the automatic covers and the share card.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, type WorldView } from "../../ipc/bindings";
import { useBusyAction } from "../../components/busyAction";
import { notify } from "../../stores/notify";
import AutoCoverDialog from "./AutoCoverDialog";
import ShareCardDialog from "./ShareCardDialog";

export default function WorldPicture({ instanceId, world, onChanged }: { instanceId: string; world: WorldView; onChanged: () => void }) {
  const { t } = useTranslation();
  const [busy, run] = useBusyAction();
  const [dialog, setDialog] = useState<"covers" | "share" | null>(null);
  const folder = world.folder;
  const custom = world.imageKind === "custom";

  const pick = () =>
    run("设置世界背景图", async () => {
      if (await call(commands.worldsBackgroundPick(instanceId, folder))) {
        notify.success(t("worldPicture.picked"));
        onChanged();
      }
    });
  const fit = () =>
    run("修改背景图显示方式", async () => {
      await call(commands.worldsBackgroundFit(instanceId, folder, world.imageFit === "cover" ? "contain" : "cover"));
      onChanged();
    });
  const clear = () =>
    run("恢复默认背景", async () => {
      await call(commands.worldsBackgroundClear(instanceId, folder));
      notify.success(t("worldPicture.cleared"));
      onChanged();
    });

  return (
    <section className="world-picture" id="world-picture" data-world={folder} data-kind={world.imageKind ?? "none"}>
      <div className="world-picture-frame">
        {world.imageUrl
          ? <img id="world-picture-image" src={world.imageUrl} alt={world.name} style={{ objectFit: world.imageFit }} data-fit={world.imageFit} />
          : <p className="muted" id="world-picture-none">{t("worldPicture.none")}</p>}
      </div>
      <div className="toolbar">
        {world.imageKind && <span className="muted" id="world-picture-kind">{t(`worldPicture.kind.${world.imageKind}`)}</span>}
        <span className="spacer" />
        <button type="button" className="button small" id="world-background-pick" disabled={busy} onClick={() => void pick()}>{t("worldPicture.pick")}</button>
        {custom && (
          <button type="button" className="button small" id="world-background-fit" disabled={busy} onClick={() => void fit()}>
            {t(world.imageFit === "cover" ? "worldPicture.showWhole" : "worldPicture.fill")}
          </button>
        )}
        {custom && <button type="button" className="button small" id="world-background-clear" disabled={busy} onClick={() => void clear()}>{t("worldPicture.clear")}</button>}
        <button type="button" className="button small" id="world-auto-covers-open" onClick={() => setDialog("covers")}>{t("autoCovers.open")}</button>
        <button type="button" className="button small" id="world-share-open" onClick={() => setDialog("share")}>{t("shareCard.open")}</button>
      </div>
      {dialog === "covers" && <AutoCoverDialog instanceId={instanceId} folder={folder} name={world.name} onChanged={onChanged} onClose={() => setDialog(null)} />}
      {dialog === "share" && <ShareCardDialog instanceId={instanceId} world={world} onClose={() => setDialog(null)} />}
    </section>
  );
}
