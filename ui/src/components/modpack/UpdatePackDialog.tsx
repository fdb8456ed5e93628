// Updates a modpack instance to another version of its pack (from its platform, or a pack file
// picked on this computer; a pack imported from a file only from a file): the three-way plan's
// summary and its files first, then the update as a job. The previous version is a confirmed
// button away while the update's rollback record is kept. A plan not started is given back when
// the dialog closes. The changelog is shown as text.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type InstanceSummary, type LoaderRef, type PackUpdateChoice, type PackVersion } from "../../ipc/bindings";
import { loaderText } from "../../i18n/words";
import { useGame } from "../../stores/game";
import { formatBytes } from "../../stores/jobs";
import { notify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";

export default function UpdatePackDialog({ instance, onClose }: { instance: InstanceSummary; onClose: () => void }) {
  const { t } = useTranslation();
  const [versions, setVersions] = useState<PackVersion[] | null>(null);
  const [pick, setPick] = useState("");
  const [choice, setChoice] = useState<PackUpdateChoice | null>(null);
  const [overwrite, setOverwrite] = useState(false);
  const [askRollback, setAskRollback] = useState(false);
  // The preview of the picked version failed: no spinner under the error.
  const [previewFailed, setPreviewFailed] = useState(false);
  const [busy, run] = useBusyAction();
  // A pack imported from a file has no platform versions: it is updated from a newer file.
  const remote = !!instance.packSource && !!instance.packProjectId;
  const token = useRef<string | null>(null);

  const hold = (next: PackUpdateChoice | null) => {
    if (token.current && token.current !== next?.token) void commands.modpackUpdateDiscard(token.current).catch(() => undefined);
    token.current = next?.token ?? null;
    setChoice(next);
  };
  useEffect(() => () => hold(null), []);  // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!remote) {
      setVersions([]);
      return;
    }
    call(commands.modpackUpdateVersions(instance.id))
      .then((list) => {
        setVersions(list);
        const other = list.filter((v) => v.id !== instance.packVersionId && v.versionNumber !== instance.packVersion);
        setPick((other.find((v) => v.recommended) ?? other[0] ?? list[0])?.id ?? "");
      })
      .catch((e) => {
        setVersions([]);
        reportAndShow(e, "读取整合包版本");
      });
  }, [instance.id, instance.packVersionId, instance.packVersion, remote]);

  useEffect(() => {
    if (!pick) return;
    let live = true;
    hold(null);
    setPreviewFailed(false);
    call(commands.modpackUpdatePreviewRemote(instance.id, pick))
      .then((c) => (live ? hold(c) : void commands.modpackUpdateDiscard(c.token).catch(() => undefined)))
      .catch((e) => {
        if (!live) return;
        setPreviewFailed(true);
        reportAndShow(e, "预览整合包更新");
      });
    return () => {
      live = false;
    };
  }, [instance.id, pick]);  // eslint-disable-line react-hooks/exhaustive-deps

  const fromFile = () =>
    run("预览整合包更新", async () => {
      const c = await call(commands.modpackUpdatePreviewFile(instance.id));
      if (c) hold(c);
    });
  const start = () =>
    run("更新整合包", async () => {
      if (!choice) return;
      const plan = token.current;
      if (!plan) return;
      const job = await call(commands.modpackUpdateStart(plan, { overwriteModifiedConfigs: overwrite }));
      token.current = null;  // the job owns the plan now
      useGame.getState().setTasksOpen(true, job);
      onClose();
    });
  const rollback = () =>
    run("回退整合包", async () => {
      const back = await call(commands.modpackUpdateRollback(instance.id));
      void useGame.getState().refreshInstances();
      notify.success(t("packUpdate.rolledBack", { version: back.restoredVersion }));
      onClose();
    });

  const p = choice?.preview;
  // Only edited config files the new version also has are replaced by the overwrite.
  const overwritable = (p?.items ?? []).filter((i) => i.kind === "playerModified" && i.category === "config" && i.hasTarget);
  const rollbackRecord = instance.packRollback;
  const waiting = !p && remote && pick !== "" && !previewFailed;
  // The loader by its name ("Fabric 0.16.0"), not its id.
  const loaderShown = (l: LoaderRef | null | undefined) => (l ? `${loaderText(t, l.kind)} ${l.version}` : "—");
  return (
    <Dialog id="update-pack-dialog" title={t("packUpdate.title", { name: instance.name })} onClose={onClose} wide>
      <div className="form-row">
        <label htmlFor="update-pack-version">{t("packUpdate.version")}</label>
        {remote && (
          <select id="update-pack-version" value={pick} disabled={!versions || busy} onChange={(e) => setPick(e.target.value)}>
            {(versions ?? []).map((v) => (
              <option key={v.id} value={v.id}>{v.versionNumber}{v.recommended ? ` (${t("packUpdate.recommended")})` : ""}</option>
            ))}
          </select>
        )}
        <button type="button" className="button small" id="update-pack-file" disabled={busy} onClick={() => void fromFile()}>{t("packUpdate.fromFile")}</button>
      </div>
      {!remote && !p && <p className="muted" id="update-pack-file-hint">{t("packUpdate.fileOnly")}</p>}
      {waiting && <div className="page-loading" aria-busy="true" />}
      {p && (
        <div id="update-pack-summary" data-target={p.targetPackVersion}>
          <p>{t("packUpdate.from", { from: p.currentPackVersion ?? "?", to: p.targetPackVersion })}</p>
          {p.isDowngrade && <p className="error-text" id="update-pack-downgrade">{t("packUpdate.downgrade")}</p>}
          {p.mcVersionChanged && <p>{t("packUpdate.gameVersion", { from: p.currentGameVersion, to: p.targetGameVersion })}</p>}
          {p.loaderChanged && <p>{t("packUpdate.loader", { from: loaderShown(p.currentLoader), to: loaderShown(p.targetLoader) })}</p>}
          <p className="muted" id="update-pack-counts">
            {t("packUpdate.counts", { added: p.addedCount, updated: p.updatedCount, removed: p.removedCount, unchanged: p.unchangedCount })}
            {" · "}{t("packUpdate.download", { size: formatBytes(p.downloadBytes) })}
          </p>
          {p.playerAddedCount > 0 && <p className="muted">{t("packUpdate.playerAdded", { count: p.playerAddedCount })}</p>}
          {overwritable.length > 0 && (
            <>
              <label className="check">
                <input type="checkbox" id="update-pack-overwrite" checked={overwrite} onChange={(e) => setOverwrite(e.target.checked)} />
                {t("packUpdate.overwrite", { count: overwritable.length })}
              </label>
              <ul className="muted" id="update-pack-overwrite-files">
                {overwritable.map((i) => <li key={i.path}>{i.path}</li>)}
              </ul>
            </>
          )}
          {p.manualFiles.length > 0 && (
            <>
              <p className="muted">{t("packUpdate.manual", { count: p.manualFiles.length })}</p>
              <ul className="muted" id="update-pack-manual-files">
                {p.manualFiles.map((m) => <li key={m.fileId}>{m.fileName}</li>)}
              </ul>
            </>
          )}
          {p.items.length > 0 && (
            <details id="update-pack-items">
              <summary>{t("packUpdate.files", { count: p.items.length })}</summary>
              <ul>
                {p.items.map((i) => (
                  <li key={`${i.kind}:${i.path}`} data-kind={i.kind}>{t(`packUpdate.kind.${i.kind}`)} · {i.path}</li>
                ))}
              </ul>
            </details>
          )}
          {p.hasWorlds && <p className="muted">{t("packUpdate.worlds")}</p>}
          {p.changelog && <pre className="changelog-text" id="update-pack-changelog">{p.changelog}</pre>}
        </div>
      )}
      {askRollback && rollbackRecord && (
        <div className="form-row" id="update-pack-rollback-ask">
          <p>{t("packUpdate.rollbackAsk", { from: rollbackRecord.toVersion, to: rollbackRecord.fromVersion })}</p>
          <button type="button" className="button" onClick={() => setAskRollback(false)}>{t("common.cancel")}</button>
          <button type="button" className="button primary" id="update-pack-rollback-confirm" disabled={busy} onClick={() => void rollback()}>{t("packUpdate.rollbackGo")}</button>
        </div>
      )}
      <footer className="dialog-actions">
        {rollbackRecord && (
          <button type="button" className="button" id="update-pack-rollback" disabled={busy || askRollback} onClick={() => setAskRollback(true)}>
            {t("packUpdate.rollbackTo", { version: rollbackRecord.fromVersion })}
          </button>
        )}
        <span className="spacer" />
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="update-pack-start" disabled={!choice || busy} onClick={() => void start()}>{t("packUpdate.start")}</button>
      </footer>
    </Dialog>
  );
}
