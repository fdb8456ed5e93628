// A dropped modpack: its preview (drops_modpack), then the import under a name the player may
// change. Closing without importing gives the preview back.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, type PackChoice } from "../../ipc/bindings";
import { useDrops } from "../../stores/drops";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";
import PackFilePreview from "../modpack/PackFilePreview";

export default function PackDropDialog() {
  const pack = useDrops((s) => s.pack);
  if (!pack) return null;
  return <PackDrop key={pack} token={pack} />;
}

function PackDrop({ token }: { token: string }) {
  const { t } = useTranslation();
  const [choice, setChoice] = useState<PackChoice | null>(null);
  const [name, setName] = useState("");
  const [busy, run] = useBusyAction();

  useEffect(() => {
    let live = true;
    call(commands.dropsModpack(token))
      .then((c) => {
        if (!live) {
          void commands.modpackDiscard(c.token).catch((e) => report(e, "丢掉整合包预览"));
          return;
        }
        setChoice(c);
        setName(c.preview.name);
      })
      .catch((e) => {
        report(e, "读取拖进来的整合包");
        if (live) useDrops.getState().takePack();
      });
    return () => {
      live = false;
    };
  }, [token]);

  const close = () => {
    if (choice) void commands.modpackDiscard(choice.token).catch((e) => report(e, "丢掉整合包预览"));
    useDrops.getState().takePack();
  };
  const start = () =>
    run("导入整合包", async () => {
      if (!choice) return;
      await call(commands.modpackImport(choice.token, name.trim() || null));
      useDrops.getState().takePack();
    });

  const p = choice?.preview;
  return (
    <Dialog id="pack-drop-dialog" title={t("dropDialog.packTitle")} onClose={close}>
      {!p ? <p className="muted">{t("dropDialog.reading")}</p> : (
        <PackFilePreview preview={p} headId="pack-drop-name" nameId="pack-drop-instance-name" name={name} onName={setName} busy={busy} />
      )}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={close}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="pack-drop-import" disabled={!choice || busy} onClick={() => void start()}>
          {t("dropDialog.packImport")}
        </button>
      </div>
    </Dialog>
  );
}
