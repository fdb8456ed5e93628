// A new instance: a name, a game version from the version catalogue and, when wanted, a loader
// and its version from the loader catalogue. The install runs as a job of the task center.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, userMessage, type GameVersionEntry, type GameVersionList, type LoaderKind, type LoaderVersion } from "../../ipc/bindings";
import { loaderVersions } from "../../stores/loaderVersions";
import { useGame } from "../../stores/game";
import { notify } from "../../stores/notify";
import Dialog from "../../components/Dialog";
import KeptVersionsNotice from "../../components/KeptVersionsNotice";
import { useBusyAction } from "../../components/busyAction";

const LOADERS: LoaderKind[] = ["fabric", "neoforge", "forge", "quilt"];
type Category = GameVersionEntry["category"];

// The loader list of one choice: loading, not offered by this launcher, or the versions.
type LoaderList =
  | { state: "idle" | "loading" | "unsupported" }
  | { state: "failed"; reason: string }
  | { state: "ready"; versions: LoaderVersion[] };

function pickLatest(list: GameVersionEntry[]): string {
  return (list.find((e) => e.isLatestRelease) ?? list.find((e) => e.category === "release") ?? list[0])?.id ?? "";
}

export default function CreateInstanceDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<GameVersionEntry[] | null>(null);
  // Why the version list did not load; the time the launcher saved the list it answered offline.
  const [listError, setListError] = useState<string | null>(null);
  const [keptAt, setKeptAt] = useState<number | null>(null);
  const [listAttempt, setListAttempt] = useState(0);
  const [loaderAttempt, setLoaderAttempt] = useState(0);
  const [category, setCategory] = useState<Category>("release");
  const [version, setVersion] = useState("");
  const [name, setName] = useState("");
  const [loader, setLoader] = useState<LoaderKind | "">("");
  const [loaderList, setLoaderList] = useState<LoaderList>({ state: "idle" });
  const [loaderVersion, setLoaderVersion] = useState("");
  const [busy, run] = useBusyAction();

  useEffect(() => {
    let live = true;
    setListError(null);
    call(commands.catalogGameVersionEntries())
      .then(({ entries: list, keptAtMs }: GameVersionList) => {
        if (!live) return;
        setEntries(list);
        setKeptAt(keptAtMs ?? null);
        setVersion((v) => (v && list.some((e) => e.id === v) ? v : pickLatest(list)));
      })
      .catch((e) => {
        if (!live) return;
        report(e, "读取游戏版本列表");
        setListError(userMessage(e));
        setEntries([]);
        setKeptAt(null);
      });
    return () => {
      live = false;
    };
  }, [listAttempt]);

  useEffect(() => {
    setLoaderVersion("");
    if (!loader || !version) {
      setLoaderList({ state: "idle" });
      return;
    }
    let live = true;
    setLoaderList({ state: "loading" });
    loaderVersions(version, loader)
      .then((list) => {
        if (!live) return;
        if (list === null) return setLoaderList({ state: "unsupported" });
        setLoaderList({ state: "ready", versions: list });
        const pick = list.find((v) => v.stable) ?? list[0];
        if (pick) setLoaderVersion(pick.version);
      })
      .catch((e) => {
        if (!live) return;
        report(e, "读取加载器版本");
        setLoaderList({ state: "failed", reason: userMessage(e) });
      });
    return () => {
      live = false;
    };
  }, [loader, version, loaderAttempt]);

  const shown = useMemo(() => (entries ?? []).filter((e) => e.category === category), [entries, category]);
  const finalName = name.trim() || (version ? (loader ? `${version}-${loader}` : version) : "");
  const loaderReady = !loader || (loaderList.state === "ready" && loaderVersion !== "");
  const canCreate = !busy && version !== "" && finalName !== "" && loaderReady;
  // What keeps "Create and install" disabled, first cause first.
  const blocked = busy ? null
    : entries === null ? t("create.blocked.loadingVersions")
    : version === "" ? t(entries.length === 0 ? "create.blocked.noVersions" : "create.blocked.chooseVersion")
    : loader && loaderList.state === "loading" ? t("create.blocked.loadingLoader")
    : loader && loaderList.state === "failed" ? t("create.blocked.loaderFailed")
    : loader && loaderList.state === "unsupported" ? t("create.blocked.loaderUnsupported")
    : loader && !loaderReady ? t("create.blocked.noLoaderVersion")
    : null;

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
        {keptAt !== null && <KeptVersionsNotice prefix="create" keptAt={keptAt} onRefresh={() => setListAttempt((n) => n + 1)} />}
        {listError && (
          <div className="notice inline-error" id="create-versions-error" role="alert">
            <p>{t("create.versionsFailed", { reason: listError })}</p>
            <button type="button" className="button small" id="create-versions-retry" onClick={() => setListAttempt((n) => n + 1)}>
              {t("create.retry")}
            </button>
          </div>
        )}
        <div className="field">
          <span>{t("create.gameVersion")}</span>
          <div className="inline-form">
            <select id="create-category" aria-label={t("create.categoryLabel")} value={category} onChange={(e) => setCategory(e.target.value as Category)}>
              {(["release", "snapshot", "aprilFools", "ancient"] as Category[]).map((c) => (
                <option key={c} value={c}>{t(`create.category.${c}`)}</option>
              ))}
            </select>
            <select id="create-version" aria-label={t("create.gameVersion")} value={version} disabled={entries === null} onChange={(e) => setVersion(e.target.value)}>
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
            <select id="create-loader" aria-label={t("create.loader")} value={loader} onChange={(e) => setLoader(e.target.value as LoaderKind | "")}>
              <option value="">{t("create.vanilla")}</option>
              {LOADERS.map((l) => <option key={l} value={l}>{t(`loader.${l}`)}</option>)}
            </select>
            {loaderList.state === "ready" && loaderList.versions.length > 0 && (
              <select id="create-loader-version" aria-label={t("create.loaderVersion")} value={loaderVersion} onChange={(e) => setLoaderVersion(e.target.value)}>
                {loaderList.versions.map((v) => (
                  <option key={v.version} value={v.version}>{v.stable ? v.version : `${v.version} · ${t("create.unstable")}`}</option>
                ))}
              </select>
            )}
          </div>
          {loaderList.state === "loading" && <span className="muted">{t("common.loading")}</span>}
          {loaderList.state === "unsupported" && <span className="muted" id="create-loader-note">{t("create.loaderUnsupported")}</span>}
          {loaderList.state === "failed" && (
            <span className="muted inline-form" id="create-loader-note">
              {t("create.loaderFailed", { reason: loaderList.reason })}
              <button type="button" className="button small" id="create-loader-retry" onClick={() => setLoaderAttempt((n) => n + 1)}>
                {t("create.retry")}
              </button>
            </span>
          )}
          {loaderList.state === "ready" && loaderList.versions.length === 0 && (
            <span className="muted" id="create-loader-note">{t("create.noLoaderVersions", { loader: t(`loader.${loader}`), version })}</span>
          )}
        </div>
      </div>
      <footer className="dialog-actions">
        {blocked && <span className="muted dialog-why" id="create-blocked">{blocked}</span>}
        <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="create-confirm" disabled={!canCreate} onClick={() => void create()}>
          {t("create.confirm")}
        </button>
      </footer>
    </Dialog>
  );
}
