// Copying an instance (a job of the task center, worlds optional) and moving it to the recycle
// bin after a question.
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { call, commands, type InstanceSummary } from "../../ipc/bindings";
import Dialog from "../../components/Dialog";
import { useGame } from "../../stores/game";
import { useBusyAction } from "../../components/busyAction";

export function CopyDialog({ instance, onClose }: { instance: InstanceSummary; onClose: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState(t("instance.copy.defaultName", { name: instance.name }));
  const [worlds, setWorlds] = useState(true);
  const [busy, run] = useBusyAction();
  const copy = async () => {
    await run("复制实例", async () => {
      const started = await call(commands.instancesCopy(instance.id, name.trim(), worlds));
      useGame.getState().setTasksOpen(true, started.jobId);
      onClose();
    });
  };
  return (
    <Dialog id="copy-dialog" title={t("instance.copy.title")} onClose={onClose}>
      <div className="form">
        <input id="copy-name" value={name} maxLength={64} onChange={(e) => setName(e.target.value)} />
        <label className="check">
          <input type="checkbox" id="copy-worlds" checked={worlds} onChange={(e) => setWorlds(e.target.checked)} />
          {t("instance.copy.worlds")}
        </label>
      </div>
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="copy-confirm" disabled={busy || !name.trim()} onClick={() => void copy()}>
          {t("instance.copy.confirm")}
        </button>
      </footer>
    </Dialog>
  );
}

export function DeleteDialog({ instance, onClose }: { instance: InstanceSummary; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [busy, run] = useBusyAction();
  const remove = async () => {
    await run("删除实例", async () => {
      await call(commands.instancesDelete(instance.id));
      onClose();
      navigate("/instances");
      await useGame.getState().refreshInstances();
    });
  };
  return (
    <Dialog id="delete-dialog" title={t("instance.delete.title", { name: instance.name })} onClose={onClose}>
      <p>{t(instance.linked ? "instance.delete.bodyLinked" : "instance.delete.body")}</p>
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button danger" id="delete-confirm" disabled={busy} onClick={() => void remove()}>
          {t("instance.delete.confirm")}
        </button>
      </footer>
    </Dialog>
  );
}
