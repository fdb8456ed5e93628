// The folder dialogs: mounting a recognised game folder of another launcher (it plays in place,
// nothing of that launcher's is changed), and the list of other launchers' instances to import
// by copying. Names and paths from other launchers' files are drawn as text only.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import Dialog from "../Dialog";
import { useFolders } from "../../stores/folders";
import { importable } from "../../stores/foldersLogic";
import { foreignDetails, launcherLabel, rootName, unsupportedReason } from "../../i18n/folderText";

function MountDialog() {
  const { t } = useTranslation();
  const waiting = useFolders((s) => s.gameRoot);
  const busy = useFolders((s) => s.busy);
  if (!waiting) return null;
  const root = waiting.root;
  return (
    <Dialog id="mount-dialog" title={t("folders.mount.title")} onClose={() => useFolders.getState().closeMount()}>
      <div className="stack">
        <p><strong id="mount-name">{rootName(t, root)}</strong> <span className="muted">{launcherLabel(t, root.launcher)}</span></p>
        <code className="path" id="mount-path">{root.path}</code>
        <p className="muted">{t("linked.versions", { count: root.versions })}</p>
        {root.hidden > 0 && <p className="muted">{t("linked.hiddenBack", { count: root.hidden })}</p>}
        <p className="muted">{t("folders.mount.body")}</p>
        <div className="inline-form dialog-actions">
          <button type="button" className="button" onClick={() => useFolders.getState().closeMount()}>{t("common.cancel")}</button>
          <button type="button" className="button primary" id="mount-confirm" disabled={busy} onClick={() => void useFolders.getState().mount()}>
            {t("folders.mount.confirm")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

function ImportDialog() {
  const { t } = useTranslation();
  const list = useFolders((s) => s.foreign);
  const busy = useFolders((s) => s.busy);
  const [chosen, setChosen] = useState<string[]>([]);
  // Instances that join the list start chosen when they can be imported.
  const ids = (list ?? []).map((f) => f.id).join("\n");
  useEffect(() => {
    setChosen((was) => {
      const known = new Set(was);
      return [...was.filter((id) => list?.some((f) => f.id === id)), ...importable(list ?? []).filter((id) => !known.has(id))];
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ids]);
  if (list === null) return null;
  const toggle = (id: string, on: boolean) => setChosen((c) => (on ? [...c.filter((x) => x !== id), id] : c.filter((x) => x !== id)));
  return (
    <Dialog id="import-dialog" title={t("folders.import.title")} onClose={() => useFolders.getState().closeImport()} wide>
      <div className="stack">
        <p className="muted">{t("folders.import.body")}</p>
        {list.length === 0 && <p className="muted" id="import-empty">{t("onboarding.find.noInstances")}</p>}
        <ul className="pick-list" id="import-list">
          {list.map((f) => (
            <li key={f.id} data-foreign={f.id} data-supported={f.supported ? "1" : "0"}>
              <label className="pick-main">
                <input type="checkbox" disabled={!f.supported || busy} checked={f.supported && chosen.includes(f.id)}
                  onChange={(e) => toggle(f.id, e.target.checked)} />
                <span className="stack">
                  <strong className="foreign-name">{f.name}</strong>
                  <span className="muted">{foreignDetails(t, f)}</span>
                  {!f.supported && <span className="unsupported-reason">{unsupportedReason(t, f)}</span>}
                </span>
              </label>
            </li>
          ))}
        </ul>
        <div className="inline-form dialog-actions">
          <button type="button" className="button" id="import-pick" disabled={busy} onClick={() => void useFolders.getState().pickForeign()}>
            {t("folders.import.pick")}
          </button>
          <span className="spacer" />
          <button type="button" className="button primary" id="import-confirm" disabled={busy || chosen.length === 0}
            onClick={() => void useFolders.getState().importChosen(chosen.filter((id) => list.some((f) => f.id === id && f.supported)))}>
            {t("folders.import.confirm", { count: chosen.length })}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export default function FolderDialogs() {
  return (
    <>
      <ImportDialog />
      <MountDialog />
    </>
  );
}
