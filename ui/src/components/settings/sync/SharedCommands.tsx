// The shared command history as one command per line.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow } from "../../../ipc/bindings";
import { notify } from "../../../stores/notify";
import { commandLines } from "../../../stores/syncLogic";

export default function SharedCommands({ onChanged }: { onChanged: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState<string | null>(null);
  const [saved, setSaved] = useState("");
  useEffect(() => {
    call(commands.syncSharedCommandsGet())
      .then((lines) => {
        setText(lines.join("\n"));
        setSaved(lines.join("\n"));
      })
      .catch((e) => {
        setText("");
        reportAndShow(e, "读取共享命令记录");
      });
  }, []);
  const save = async () => {
    if (text === null) return;
    try {
      const lines = await call(commands.syncSharedCommandsSet(commandLines(text)));
      setText(lines.join("\n"));
      setSaved(lines.join("\n"));
      notify.success(t("settings.syncPage.commandEditor.saved", { count: lines.length }));
      onChanged();
    } catch (e) {
      reportAndShow(e, "保存共享命令记录");
    }
  };
  return (
    <div className="stack" id="sync-commands">
      <textarea id="sync-commands-text" className="notes small" value={text ?? ""} disabled={text === null}
        placeholder={t("settings.syncPage.commandEditor.placeholder")} onChange={(e) => setText(e.target.value)} />
      <button type="button" className="button small" id="sync-commands-save" disabled={text === null || text === saved} onClick={() => void save()}>
        {t("common.save")}
      </button>
    </div>
  );
}
