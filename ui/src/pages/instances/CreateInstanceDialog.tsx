// A new instance: a name, a game version from the version catalogue and, when wanted, a loader
// and its version from the loader catalogue. The install runs as a job of the task center.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type GameVersionEntry, type LoaderKind, type LoaderVersion } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { notify } from "../../stores/notify";
import Dialog from "../../components/Dialog";
import { useBusyAction } from "../../components/busyAction";

const LOADERS: LoaderKind[] = ["fabric", "neoforge", "forge", "quilt"];
type Category = GameVersionEntry["category"];

// The loader list of one choice: loading, not offered by this launcher, or the versions.
type LoaderList = { state: "idle" | "loading" | "unsupported" | "failed" } | { state: "ready"; versions: LoaderVersion[] };

export default function CreateInstanceDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<GameVersionEntry[] | null>(null);
  const [category, setCategory] = useState<Category>("release");
  const [version, setVersion] = useState("");
  const [name, setName] = useState("");
  const [loader, setLoader] = useState<LoaderKind | "">("");
  const [loaderList, setLoaderList] = useState<LoaderList>({ state: "idle" });
  const [loaderVersion, setLoaderVersion] = useState("");
  const [busy, run] = useBusyAction();

  useEffect(() => {
    let live = true;
    call(commands.catalogGameVersionEntries())
      .then((list: GameVersionEntry[]) => {
        if (!live) return;
        setEntries(list);
        const latest = list.find((e) => e.isLatestRelease) ?? list.find((e) => e.category === "release") ?? list[0];
        if (latest) setVersion(latest.id);
      })
      .catch((e) => {
        if (!live) return;
        setEntries([]);
        reportAndShow(e, "读取游戏版本列表");
      });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    setLoaderVersion("");
    if (!loader || !version) {
      setLoaderList({ state: "idle" });
      return;
    }
    let live = true;
    setLoaderList({ state: "loading" });
    call(commands.catalogLoaderVersions(version, loader))
      .then((list) => {
        if (!live) return;
        if (list === null) return setLoaderList({ state: "unsupported" });
        setLoaderList({ state: "ready", versions: list });
        const pick = list.find((v) => v.stable) ?? list[0];
        if (pick) setLoaderVersion(pick.version);
      })
      .catch((e) => {
        if (!live) return;
        setLoaderList({ state: "failed" });
        reportAndShow(e, "读取加载器版本");
      });
    return () => {
      live = false;
    };
  }, [loader, version]);

  const shown = useMemo(() => (entries ?? []).filter((e) => e.category === category), [entries, category]);
  const finalName = name.trim() || (version ? (loader ? `${version}-${loader}` : version) : "");
  const loaderReady = !loader || (loaderList.state === "ready" && loaderVersion !== "");
  const canCreate = !busy && version !== "" && finalName !== "" && loaderReady;

  const create = async () => {
    if (!canCreate) return;
    await run("新建实例", async () => {
      const jobId = await call(commands.instancesCreate(finalName, version, loader ? { kind: loader, version: loaderVersion } : null));
      notify.info(t("create.started", { name: finalName }));
      useGame.getState().setTasksOpen(true, jobId);
      onClose();
    });
  };

  return (
    <Dialog id="create-instance" title={t("create.title")} onClose={onClose}>
      <div className="form">
        <label className="field">
          <span>{t("create.name")}</span>
          <input id="create-name" value={name} placeholder={finalName} maxLength={64} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="field">
          <span>{t("create.gameVersion")}</span>
          <div className="inline-form">
            <select id="create-category" value={category} onChange={(e) => setCategory(e.target.value as Category)}>
              {(["release", "snapshot", "aprilFools", "ancient"] as Category[]).map((c) => (
                <option key={c} value={c}>{t(`create.category.${c}`)}</option>
              ))}
            </select>
            <select id="create-version" value={version} disabled={entries === null} onChange={(e) => setVersion(e.target.value)}>
              {entries === null && <option value="">{t("common.loading")}</option>}
              {shown.map((e) => (
                <option key={e.id} value={e.id}>{e.isLatestRelease || e.isLatestSnapshot ? `${e.id} · ${t("create.latest")}` : e.id}</option>
              ))}
            </select>
          </div>
        </div>
        <div className="field">
          <span>{t("create.loader")}</span>
          <div className="inline-form">
            <select id="create-loader" value={loader} onChange={(e) => setLoader(e.target.value as LoaderKind | "")}>
              <option value="">{t("create.vanilla")}</option>
              {LOADERS.map((l) => <option key={l} value={l}>{t(`loader.${l}`)}</option>)}
            </select>
            {loaderList.state === "ready" && (
              <select id="create-loader-version" value={loaderVersion} onChange={(e) => setLoaderVersion(e.target.value)}>
                {loaderList.versions.map((v) => (
                  <option key={v.version} value={v.version}>{v.stable ? v.version : `${v.version} · ${t("create.unstable")}`}</option>
                ))}
              </select>
            )}
          </div>
          {loaderList.state === "loading" && <span className="muted">{t("common.loading")}</span>}
          {loaderList.state === "unsupported" && <span className="muted" id="create-loader-note">{t("create.loaderUnsupported")}</span>}
          {loaderList.state === "failed" && <span className="muted" id="create-loader-note">{t("create.loaderFailed")}</span>}
          {loaderList.state === "ready" && loaderList.versions.length === 0 && <span className="muted">{t("create.noLoaderVersions")}</span>}
        </div>
      </div>
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="create-confirm" disabled={!canCreate} onClick={() => void create()}>
          {t("create.confirm")}
        </button>
      </footer>
    </Dialog>
  );
}
