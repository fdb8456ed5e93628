// The instance's notes: a free text kept next to the instance, saved when the field is left.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow } from "../../ipc/bindings";
import { notify } from "../../stores/notify";

export default function NotesTab({ instanceId }: { instanceId: string }) {
  const { t } = useTranslation();
  const [text, setText] = useState<string | null>(null);
  const [saved, setSaved] = useState("");
  // The text last saved (or being saved): leaving the field and pressing save do not both save it.
  const savedRef = useRef("");
  useEffect(() => {
    let live = true;
    call(commands.instancesNotesGet(instanceId))
      .then((n) => {
        if (!live) return;
        setText(n);
        setSaved(n);
        savedRef.current = n;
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
    if (text === null || text === savedRef.current) return;
    const before = savedRef.current;
    savedRef.current = text;
    try {
      const normalised = await call(commands.instancesNotesSet(instanceId, text));
      savedRef.current = normalised;
      setSaved(normalised);
      setText((current) => (current === text ? normalised : current));
      notify.success(t("notes.saved"));
    } catch (e) {
      savedRef.current = before;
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
