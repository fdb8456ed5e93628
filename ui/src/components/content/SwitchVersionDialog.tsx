// Switches one installed item to another version of its project: the versions that fit the
// instance's game version (and loader, for mods), the chosen one's changelog as text, and the
// switch as a job (kept in the change history, undoable there).
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type ContentItem, type ContentSource, type ContentVersion } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { loaderIdOf } from "../../stores/discoverLogic";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";
import i18next from "../../i18n";
import { localTitle } from "../../i18n/titles";

// Starts the switch of an installed item to `to` as a job and opens it in the task center.
export async function switchItemVersion(instanceId: string, item: ContentItem, to: ContentVersion): Promise<void> {
  const job = await call(commands.contentSwitchVersion(instanceId, {
    kind: item.kind, fileName: item.fileName, title: localTitle(item, i18next.language), currentVersion: item.versionNumber,
    versionId: to.id, versionNumber: to.versionNumber, source: to.source, projectId: item.projectId,
    delivery: to.delivery, pageUrl: to.pageUrl,
  }));
  useGame.getState().setTasksOpen(true, job);
}

export default function SwitchVersionDialog({ instanceId, item, onClose }: { instanceId: string; item: ContentItem; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const instance = useGame((s) => s.instances.find((i) => i.id === instanceId));
  const [versions, setVersions] = useState<ContentVersion[] | null>(null);
  const [pick, setPick] = useState("");
  const [busy, run] = useBusyAction();
  const source = item.source as ContentSource;

  useEffect(() => {
    if (!item.projectId) return;
    const loader = item.kind === "mod" ? loaderIdOf(instance?.loader) : null;
    call(commands.discoverVersions(source, item.projectId, instance?.gameVersion ?? null, loader))
      .then((list) => {
        setVersions(list);
        setPick(list.find((v) => v.id !== item.versionId)?.id ?? "");
      })
      .catch((e) => {
        setVersions([]);
        reportAndShow(e, "读取版本列表");
      });
  }, [item.projectId, item.kind, item.versionId, source, instance?.gameVersion, instance?.loader]);

  const chosen = useMemo(() => versions?.find((v) => v.id === pick) ?? null, [versions, pick]);
  const switchTo = () =>
    run("切换内容版本", async () => {
      if (!chosen) return;
      await switchItemVersion(instanceId, item, chosen);
      onClose();
    });

  return (
    <Dialog id="switch-version-dialog" title={t("switchVersion.title", { title: localTitle(item, i18n.language) })} onClose={onClose} wide>
      {!versions && <div className="page-loading" aria-busy="true" />}
      {versions && versions.length === 0 && <p className="muted" id="switch-version-empty">{t("switchVersion.none")}</p>}
      {versions && versions.length > 0 && (
        <>
          <p className="muted">{t("switchVersion.current", { version: item.versionNumber ?? "?" })}</p>
          <select id="switch-version-pick" value={pick} onChange={(e) => setPick(e.target.value)}>
            {versions.map((v) => (
              <option key={v.id} value={v.id} disabled={v.id === item.versionId}>{v.versionNumber} · {v.gameVersions.join(", ")}</option>
            ))}
          </select>
          {chosen?.changelog && <pre className="changelog-text" id="switch-version-changelog">{chosen.changelog}</pre>}
        </>
      )}
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="switch-version-go" disabled={!chosen || busy} onClick={() => void switchTo()}>{t("switchVersion.go")}</button>
      </footer>
    </Dialog>
  );
}
