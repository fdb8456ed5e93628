// One shared pack folder (resource packs or shader packs): its packs, removing one, and opening
// the folder to put new ones in.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type SharedFolderKind, type SharedPackEntry } from "../../../ipc/bindings";
import { formatBytes } from "../../../stores/jobs";

export default function SharedPacks({ kind, onChanged }: { kind: Exclude<SharedFolderKind, "root">; onChanged: () => void }) {
  const { t } = useTranslation();
  const [packs, setPacks] = useState<SharedPackEntry[] | null>(null);
  const load = () =>
    call(commands.syncSharedPacksList(kind)).then(setPacks).catch((e) => {
      setPacks([]);
      reportAndShow(e, "读取共享包");
    });
  useEffect(() => {
    void load();
  }, [kind]);
  const remove = async (name: string) => {
    try {
      setPacks(await call(commands.syncSharedPacksRemove(kind, name)));
      onChanged();
    } catch (e) {
      reportAndShow(e, "删除共享包");
    }
  };
  return (
    <div className="stack" id={`sync-packs-${kind}`}>
      {packs && packs.length === 0 && <p className="muted">{t("settings.syncPage.packs.empty")}</p>}
      <ul className="plain-list">
        {(packs ?? []).map((p) => (
          <li key={p.name} className="inline-form">
            <span>{p.name}</span>
            <span className="muted">{p.isDir ? t("settings.syncPage.packs.folder") : formatBytes(p.bytes)}</span>
            <button type="button" className="link-button" onClick={() => void remove(p.name)}>{t("settings.syncPage.remove")}</button>
          </li>
        ))}
      </ul>
      <div className="inline-form">
        <button type="button" className="button small" onClick={() => call(commands.syncOpenSharedFolder(kind)).catch((e) => reportAndShow(e, "打开共享文件夹"))}>
          {t("settings.syncPage.openFolder")}
        </button>
        <button type="button" className="button small" onClick={() => void load()}>{t("settings.syncPage.reload")}</button>
      </div>
    </div>
  );
}
