// The import-pack dialog: a pack file of this computer (picked, previewed, imported under a name;
// closing gives the preview back), or a platform modpack: its versions (the recommended one chosen first),
// its changelog (CurseForge's asked when first shown), what the chosen version's game needs on
// this computer, and the name of the new instance; the
// install runs as a job that the task center and the instance list follow.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, reportAndShow, userMessage, type PackChoice, type PackReadiness, type PackVersion } from "../../ipc/bindings";
import { safeHtml } from "../../pages/discover/richText";
import { formatBytes } from "../../stores/jobs";
import { useKinds, type PackRequest } from "../../stores/kindInstall";
import { defaultPackVersion } from "../../stores/kindLogic";
import { notify } from "../../stores/notify";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";
import PackFilePreview from "../modpack/PackFilePreview";

export default function ImportPackDialog() {
  const pack = useKinds((s) => s.pack);
  const file = useKinds((s) => s.packFile);
  if (file) return <ImportFile />;
  if (!pack) return null;
  return <ImportPack key={`${pack.source}:${pack.projectId}`} pack={pack} />;
}

function ImportFile() {
  const { t } = useTranslation();
  const [choice, setChoice] = useState<PackChoice | null>(null);
  const [name, setName] = useState("");
  const [busy, run] = useBusyAction();
  const discard = (c: PackChoice | null) => {
    if (c) void commands.modpackDiscard(c.token).catch((e) => report(e, "丢掉整合包预览"));
  };

  useEffect(() => {
    let live = true;
    call(commands.modpackPick())
      .then((c) => {
        if (!live) return discard(c);
        // A cancelled file dialog closes this one too.
        if (!c) return useKinds.getState().closePack();
        setChoice(c);
        setName(c.preview.name);
      })
      .catch((e) => {
        reportAndShow(e, "选择整合包文件");
        if (live) useKinds.getState().closePack();
      });
    return () => {
      live = false;
    };
  }, []);

  const close = () => {
    discard(choice);
    useKinds.getState().closePack();
  };
  const start = () =>
    run("导入整合包", async () => {
      if (!choice) return;
      await call(commands.modpackImport(choice.token, name.trim() || null));
      notify.success(t("discoverKinds.packStarted", { title: name.trim() || choice.preview.name }));
      useKinds.getState().closePack();
    });

  const p = choice?.preview;
  return (
    <Dialog id="import-pack-dialog" title={t("discoverKinds.fileTitle")} onClose={close}>
      {!p ? <p className="muted">{t("discoverKinds.picking")}</p> : (
        <PackFilePreview preview={p} headId="import-pack-preview" nameId="import-pack-name" name={name} onName={setName} busy={busy} />
      )}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={close}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="import-pack-import" disabled={!choice || busy} onClick={() => void start()}>
          {t("dropDialog.packImport")}
        </button>
      </div>
    </Dialog>
  );
}

function ImportPack({ pack }: { pack: PackRequest }) {
  const { t } = useTranslation();
  const [versions, setVersions] = useState<PackVersion[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [ready, setReady] = useState<PackReadiness | null>(null);
  const [name, setName] = useState("");
  const [logs, setLogs] = useState<Record<string, string>>({});
  const [busy, run] = useBusyAction();
  const close = () => useKinds.getState().closePack();

  useEffect(() => {
    let live = true;
    call(commands.modpackVersions(pack.projectId, pack.source))
      .then((list) => {
        if (!live) return;
        setVersions(list);
        setChosen(list.find((v) => v.id === pack.versionId)?.id ?? defaultPackVersion(list)?.id ?? null);
      })
      .catch((e) => {
        report(e, "读取整合包版本");
        if (live) {
          setVersions([]);
          setFailure(userMessage(e));
        }
      });
    return () => {
      live = false;
    };
  }, [pack]);

  const version = versions?.find((v) => v.id === chosen) ?? null;
  const gameVersion = version?.gameVersions[0] ?? null;
  useEffect(() => {
    setReady(null);
    if (!gameVersion) return;
    let live = true;
    call(commands.modpackReadiness(gameVersion))
      .then((r) => live && setReady(r))
      .catch((e) => report(e, "检查整合包的准备情况"));
    return () => {
      live = false;
    };
  }, [gameVersion]);

  useEffect(() => {
    if (!version || version.changelog !== null || pack.source !== "curseForge" || logs[version.id] !== undefined) return;
    let live = true;
    const id = version.id;
    call(commands.discoverVersionChangelog(pack.source, pack.projectId, id))
      .then((text) => live && setLogs((l) => ({ ...l, [id]: text })))
      .catch((e) => report(e, "读取更新日志"));
    return () => {
      live = false;
    };
  }, [version, pack, logs]);
  const changelog = version ? (version.changelog ?? logs[version.id] ?? null) : null;
  // A changelog fetched on its own is CurseForge's HTML.
  const logFormat = version && version.changelog !== null ? version.changelogFormat : "html";

  const start = () =>
    run("安装整合包", async () => {
      if (!version) return;
      await call(commands.modpackInstall(pack.projectId, version.id, pack.title, name.trim() || null, pack.source, pack.joinServer));
      notify.success(t("discoverKinds.packStarted", { title: pack.title }));
      close();
    });

  return (
    <Dialog id="import-pack-dialog" title={t("discoverKinds.packTitle", { title: pack.title })} onClose={close}>
      {!versions && <p className="muted">{t("common.loading")}</p>}
      {failure && <p className="notice" id="import-pack-failure">{failure}</p>}
      {versions && versions.length === 0 && !failure && <p className="muted">{t("discoverKinds.noVersions")}</p>}
      {versions && versions.length > 0 && (
        <>
          <div className="form-row">
            <label htmlFor="import-pack-version">{t("discoverKinds.packVersion")}</label>
            <select id="import-pack-version" value={chosen ?? ""} disabled={busy} onChange={(e) => setChosen(e.target.value)}>
              {versions.map((v) => (
                <option key={v.id} value={v.id}>
                  {[v.versionNumber, v.gameVersions[0], v.loaders.join("/"), v.recommended ? t("discoverKinds.recommended") : null].filter(Boolean).join(" · ")}
                </option>
              ))}
            </select>
          </div>
          {version && <p className="muted" id="import-pack-size">{t("discoverKinds.packSize", { size: formatBytes(version.size) })}</p>}
          {changelog && (
            <details id="import-pack-changelog">
              <summary>{t("discoverKinds.changelog")}</summary>
              <div className="rich-text" dangerouslySetInnerHTML={{ __html: safeHtml(changelog, logFormat) }} />
            </details>
          )}
          {ready && (
            <ul className="muted" id="import-pack-ready">
              <li>{ready.gameInstalled ? t("discoverKinds.gameReady", { version: gameVersion }) : t("discoverKinds.gameMissing", { version: gameVersion })}</li>
              {ready.javaRequired != null && (
                <li>{ready.javaFound ? t("discoverKinds.javaFound", { major: ready.javaRequired }) : t("discoverKinds.javaMissing", { major: ready.javaRequired })}</li>
              )}
            </ul>
          )}
          <div className="form-row">
            <label htmlFor="import-pack-name">{t("dropDialog.packName")}</label>
            <input id="import-pack-name" value={name} placeholder={pack.title} disabled={busy} onChange={(e) => setName(e.target.value)} />
          </div>
        </>
      )}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={close}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="import-pack-install" disabled={!version || busy} onClick={() => void start()}>
          {t("discover.install")}
        </button>
      </div>
    </Dialog>
  );
}
