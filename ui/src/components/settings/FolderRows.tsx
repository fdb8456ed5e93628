// The folders of the settings: the game directory (where instances and game files live) and
// the folder watched for files that must be downloaded by hand.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, reportAndShow, type ClaimFolderInfo } from "../../ipc/bindings";
import { useApp } from "../../stores/app";
import { useGame } from "../../stores/game";

export function GameDirRow() {
  const { t } = useTranslation();
  const gameDir = useApp((s) => s.gameDir);
  return (
    <div className="stack" id="game-dir">
      <code className="path">{gameDir?.path ?? t("common.loading")}</code>
      {gameDir?.locked ? (
        <small className="muted">{t("settings.gameDirLocked")}</small>
      ) : (
        <button type="button" className="button small" id="game-dir-choose"
          onClick={async () => {
            await useApp.getState().chooseGameDir();
            void useGame.getState().refreshInstances();
          }}>
          {t("settings.gameDirChoose")}
        </button>
      )}
    </div>
  );
}

export function ClaimFolderRow() {
  const { t } = useTranslation();
  const [info, setInfo] = useState<ClaimFolderInfo | null>(null);
  useEffect(() => {
    call(commands.claimFolderInfo()).then(setInfo).catch((e) => report(e, "读取补件文件夹"));
  }, []);
  const change = async (run: () => Promise<ClaimFolderInfo | null>, context: string) => {
    try {
      const next = await run();
      if (next) {
        setInfo(next);
        // The folder is a setting: the dialog's copy must not write the old one back.
        await useApp.getState().reloadSettings();
      }
    } catch (e) {
      reportAndShow(e, context);
    }
  };
  return (
    <div className="stack" id="claim-folder">
      <code className="path">{info ? (info.path ?? t("settings.claimFolderNone")) : t("common.loading")}</code>
      <div className="inline-form">
        <button type="button" className="button small" onClick={() => void change(() => call(commands.claimFolderChoose()), "更换补件文件夹")}>
          {t("settings.claimFolderChoose")}
        </button>
        {info?.custom && (
          <button type="button" className="button small" onClick={() => void change(() => call(commands.claimFolderReset()), "恢复默认补件文件夹")}>
            {t("settings.claimFolderReset")}
          </button>
        )}
      </div>
    </div>
  );
}
