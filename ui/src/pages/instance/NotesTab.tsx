// The instance's notes: a free text kept next to the instance, saved when the field is left.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow } from "../../ipc/bindings";
import { notify } from "../../stores/notify";

export default function NotesTab({ instanceId }: { instanceId: string }) {
  const { t } = useTranslation();
  const [text, setText] = useState<string | null>(null);
  const [saved, setSaved] = useState("");
  useEffect(() => {
    let live = true;
    call(commands.instancesNotesGet(instanceId))
      .then((n) => {
        if (!live) return;
        setText(n);
        setSaved(n);
      })
      .catch((e) => {
        if (live) setText("");
        reportAndShow(e, "读取实例笔记");
      });
    return () => {
      live = false;
    };
  }, [instanceId]);

  const save = async () => {
    if (text === null || text === saved) return;
    try {
      const normalised = await call(commands.instancesNotesSet(instanceId, text));
      setSaved(normalised);
      setText(normalised);
      notify.success(t("notes.saved"));
    } catch (e) {
      reportAndShow(e, "保存实例笔记");
    }
  };

  return (
    <div className="notes-tab">
      <textarea id="instance-notes" className="notes" value={text ?? ""} disabled={text === null} placeholder={t("notes.placeholder")}
        onChange={(e) => setText(e.target.value)} onBlur={() => void save()} />
      <div className="inline-form">
        <button type="button" className="button" id="notes-save" disabled={text === null || text === saved} onClick={() => void save()}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}
