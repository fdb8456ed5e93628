// Switching an instance to another game version or loader: the target from the catalogues, then
// the pre-check (what happens to every mod, with warnings for downgrades, patches, custom Java,
// modpacks and worlds) before anything changes, a choice per mod, and the start in place or as a
// copy. A pre-check runs under its own request id and is cancelled when the target changes or the
// dialog closes; its token is given back on close and never sent twice.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  call, commands, report, reportAndShow, userMessage, type GameVersionEntry, type InstanceSummary, type LoaderKind, type LoaderVersion,
  type ModUpgradeAction, type UpgradePreview,
} from "../../ipc/bindings";
import {
  answerPrecheck, beginPrecheck, choicesFor, closePrecheck, currentTarget, defaultAction, failPrecheck, newRequestId, noPrecheck,
  sameTarget, startOptions, startWith, targetLoader, type PrecheckState, type Target,
} from "../../stores/upgradeLogic";
import { loaderVersions } from "../../stores/loaderVersions";
import { notify } from "../../stores/notify";
import Dialog from "../Dialog";
import KeptVersionsNotice from "../KeptVersionsNotice";
import { loaderText, loaderWithVersion } from "../../i18n/words";

const LOADERS: LoaderKind[] = ["fabric", "quilt", "forge", "neoforge"];

function cancelRequest(id: string | null) {
  if (id) commands.instancesUpgradeCancelPreview(id).catch((e) => report(e, "取消版本预检"));
}
function discardToken(token: string | null) {
  if (token) commands.instancesUpgradeDiscard(token).catch((e) => report(e, "丢掉版本预检"));
}

export default function UpgradeVersionDialog({ instance, onClose }: { instance: InstanceSummary; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const [versions, setVersions] = useState<GameVersionEntry[] | null>(null);
  // The time the launcher saved the version list it answered offline; asking again bumps the attempt.
  const [keptAt, setKeptAt] = useState<number | null>(null);
  const [listAttempt, setListAttempt] = useState(0);
  const [loaders, setLoaders] = useState<LoaderVersion[] | null>(null);
  // The dialog opens on the instance's own version; the pre-check runs once the target differs.
  const [current] = useState(() => currentTarget(instance.gameVersion, instance.loader));
  const [target, setTarget] = useState<Target>(current);
  const [preview, setPreview] = useState<UpgradePreview | null>(null);
  const [checking, setChecking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Record<string, ModUpgradeAction>>({});
  const [mode, setMode] = useState<"inPlace" | "clone">(instance.linked ? "clone" : "inPlace");
  const [cloneName, setCloneName] = useState("");
  const [includeWorlds, setIncludeWorlds] = useState(true);
  const [starting, setStarting] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const pre = useRef<PrecheckState>(noPrecheck);

  useEffect(() => {
    let live = true;
    call(commands.catalogGameVersionEntries())
      .then((list) => {
        if (!live) return;
        setVersions(list.entries);
        setKeptAt(list.keptAtMs ?? null);
      })
      .catch((e) => {
        if (!live) return;
        reportAndShow(e, "读取游戏版本列表");
        setVersions((v) => v ?? []);
        setKeptAt(null);
      });
    return () => {
      live = false;
    };
  }, [listAttempt]);

  useEffect(() => {
    setLoaders(null);
    if (!target.loader || !target.gameVersion) return;
    let live = true;
    loaderVersions(target.gameVersion, target.loader)
      .then((list) => {
        if (!live) return;
        setLoaders(list ?? []);
        const pick = list?.find((v) => v.stable) ?? list?.[0];
        // The version already chosen stays when the list has it.
        setTarget((tg) => (list?.some((v) => v.version === tg.loaderVersion) ? tg : { ...tg, loaderVersion: pick?.version ?? "" }));
      })
      .catch((e) => {
        if (!live) return;
        report(e, "读取加载器版本");
        setLoaders([]);
      });
    return () => {
      live = false;
    };
  }, [target.gameVersion, target.loader]);

  // The pre-check of the current target; a change of target (or closing) cancels it.
  useEffect(() => {
    const loader = targetLoader(target);
    if (!target.gameVersion || loader === undefined) return;
    if (sameTarget(target, current)) {
      setPreview(null);
      setFailure(null);
      setChecking(false);
      return;
    }
    const requestId = newRequestId();
    const begun = beginPrecheck(pre.current, requestId);
    pre.current = begun.state;
    cancelRequest(begun.cancel);
    discardToken(begun.discard);
    setPreview(null);
    setFailure(null);
    setChosen({});
    setChecking(true);
    call(commands.instancesUpgradePreview(instance.id, target.gameVersion, loader, requestId))
      .then((choice) => {
        const answered = answerPrecheck(pre.current, requestId, choice.token);
        pre.current = answered.state;
        discardToken(answered.discard);
        if (!answered.take) return;
        setPreview(choice.preview);
        setChecking(false);
      })
      .catch((e) => {
        const failed = failPrecheck(pre.current, requestId);
        pre.current = failed.state;
        if (!failed.current) return;
        setChecking(false);
        report(e, "预检切换版本");
        setFailure(userMessage(e));
      });
    return () => {
      // Superseded or closed: cancelled here; the next run (or the close) gives the token back.
      if (pre.current.requestId === requestId) {
        cancelRequest(requestId);
        pre.current = { ...pre.current, requestId: null };
      }
    };
  }, [instance.id, target, current, attempt]);

  const close = () => {
    const closing = closePrecheck(pre.current);
    pre.current = noPrecheck;
    cancelRequest(closing.cancel);
    discardToken(closing.discard);
    onClose();
  };

  const start = async () => {
    if (!preview) return;
    const used = startWith(pre.current);
    pre.current = used.state;
    if (!used.token) return;
    setStarting(true);
    try {
      await call(commands.instancesUpgradeStart(used.token, startOptions(preview, mode, chosen, cloneName, includeWorlds)));
      notify.info(t("upgradeDialog.started"));
      onClose();
    } catch (e) {
      // The token is spent: a fresh pre-check gives a new one.
      reportAndShow(e, "开始切换版本");
      setAttempt((a) => a + 1);
    } finally {
      setStarting(false);
    }
  };

  const title = (m: { title: string; titleZh: string | null }) => (i18n.language === "zh-CN" && m.titleZh ? m.titleZh : m.title);
  const shownVersions = (versions ?? []).filter((v) => v.category === "release" || v.id === target.gameVersion);

  return (
    <Dialog id="upgrade-dialog" title={t("upgradeDialog.title", { name: instance.name })} onClose={close} wide>
      <p className="muted" id="upgrade-current">{t("upgradeDialog.current", { version: [instance.gameVersion, instance.loader && loaderWithVersion(t, instance.loader)].filter(Boolean).join(" · ") })}</p>
      {keptAt !== null && <KeptVersionsNotice prefix="upgrade" keptAt={keptAt} onRefresh={() => setListAttempt((n) => n + 1)} />}
      <div className="form-row">
        <label htmlFor="upgrade-version">{t("upgradeDialog.version")}</label>
        <select id="upgrade-version" value={target.gameVersion} disabled={!versions || starting}
          onChange={(e) => setTarget((tg) => ({ ...tg, gameVersion: e.target.value, loaderVersion: "" }))}>
          {shownVersions.map((v) => <option key={v.id} value={v.id}>{v.id}</option>)}
        </select>
        <label htmlFor="upgrade-loader">{t("upgradeDialog.loader")}</label>
        <select id="upgrade-loader" value={target.loader} disabled={starting}
          onChange={(e) => setTarget((tg) => ({ ...tg, loader: e.target.value as LoaderKind | "", loaderVersion: "" }))}>
          <option value="">{t("upgradeDialog.vanilla")}</option>
          {(current.loader && !LOADERS.includes(current.loader) ? [...LOADERS, current.loader] : LOADERS).map((l) => <option key={l} value={l}>{loaderText(t, l)}</option>)}
        </select>
        {target.loader && loaders && loaders.length > 0 && (
          <select id="upgrade-loader-version" value={target.loaderVersion} disabled={starting} aria-label={t("upgradeDialog.loaderVersion")}
            onChange={(e) => setTarget((tg) => ({ ...tg, loaderVersion: e.target.value }))}>
            {loaders.map((v) => <option key={v.version} value={v.version}>{v.version}</option>)}
          </select>
        )}
        {target.loader && loaders && loaders.length === 0 && <span className="error-text" id="upgrade-no-loader">{t("upgradeDialog.noLoader")}</span>}
      </div>
      {checking && (
        <p className="muted" id="upgrade-checking">
          {t("upgradeDialog.checking")}{" "}
          <button type="button" className="button small" id="upgrade-cancel-check"
            onClick={() => {
              // Stopped at once: a late answer's token goes back (answerPrecheck no longer takes it).
              const id = pre.current.requestId;
              if (!id) return;
              pre.current = failPrecheck(pre.current, id).state;
              cancelRequest(id);
              setChecking(false);
              setFailure(t("upgradeDialog.cancelled"));
            }}>{t("upgradeDialog.cancelCheck")}</button>
        </p>
      )}
      {sameTarget(target, current) && <p className="muted" id="upgrade-choose">{t("upgradeDialog.choose")}</p>}
      {failure && <p className="error-text" id="upgrade-failure">{failure} <button type="button" className="button small" id="upgrade-again" onClick={() => setAttempt((a) => a + 1)}>{t("upgradeDialog.again")}</button></p>}
      {preview && (
        <div id="upgrade-preview" data-target={preview.targetGameVersion}>
          <ul className="upgrade-warnings">
            {preview.isDowngrade && <li className="error-text" id="upgrade-warn-downgrade">{t("upgradeDialog.warn.downgrade")}</li>}
            {preview.hasPatches && <li className="error-text">{t("upgradeDialog.warn.patches", { names: preview.patchNames.join(", ") })}</li>}
            {preview.hasCustomJava && <li className="error-text">{t("upgradeDialog.warn.java")}</li>}
            {preview.managedPackName && <li className="error-text">{t("upgradeDialog.warn.pack", { name: preview.managedPackName })}</li>}
            {preview.hasWorlds && mode === "inPlace" && <li className="error-text">{t("upgradeDialog.warn.worlds")}</li>}
            {preview.lookupFailed && <li className="error-text">{t("upgradeDialog.warn.lookup")}</li>}
            {preview.manualCount > 0 && <li className="muted">{t("upgradeDialog.warn.manual", { count: preview.manualCount })}</li>}
            {preview.isLinked && <li className="muted">{t("upgradeDialog.warn.linked")}</li>}
          </ul>
          <p className="muted" id="upgrade-counts">{(Object.entries(preview.counts) as Array<[string, number]>).filter(([, n]) => n > 0)
            .map(([k, n]) => t(`upgradeDialog.status.${k}`) + ` ${n}`).join(" · ") || t("upgradeDialog.noMods")}</p>
          <ul className="record-list" id="upgrade-mods">
            {preview.mods.map((m) => {
              const options = choicesFor(m);
              const action = chosen[m.fileName] ?? defaultAction(m);
              return (
                <li key={m.fileName} className="record" data-file={m.fileName} data-status={m.status}>
                  <div className="record-head">
                    <span>{title(m)}</span>
                    <span className="muted">{[m.currentVersion, m.targetVersion].filter(Boolean).join(" → ")}</span>
                    <span className={`upgrade-status upgrade-${m.status}`}>{t(`upgradeDialog.status.${m.status}`)}</span>
                    <span className="spacer" />
                    {options.length > 1 ? (
                      <select aria-label={m.fileName} data-action-for={m.fileName} value={action} disabled={starting}
                        onChange={(e) => setChosen((c) => ({ ...c, [m.fileName]: e.target.value as ModUpgradeAction }))}>
                        {options.map((o) => <option key={o} value={o}>{t(`upgradeDialog.action.${o}`)}</option>)}
                      </select>
                    ) : <span className="muted">{t(`upgradeDialog.action.${action}`)}</span>}
                  </div>
                  <p className="muted">{m.fileName}</p>
                </li>
              );
            })}
          </ul>
          <fieldset className="form-row" id="upgrade-mode">
            <label><input type="radio" name="upgrade-mode" value="inPlace" checked={mode === "inPlace"} disabled={preview.isLinked || starting}
              onChange={() => setMode("inPlace")} /> {t("upgradeDialog.inPlace")}</label>
            <label><input type="radio" name="upgrade-mode" value="clone" checked={mode === "clone"} disabled={starting}
              onChange={() => setMode("clone")} /> {t("upgradeDialog.clone")}</label>
          </fieldset>
          {mode === "clone" && (
            <div className="form-row">
              <label htmlFor="upgrade-clone-name">{t("upgradeDialog.cloneName")}</label>
              <input id="upgrade-clone-name" value={cloneName} placeholder={`${preview.instanceName} (${preview.targetGameVersion})`}
                disabled={starting} onChange={(e) => setCloneName(e.target.value)} />
              <label><input type="checkbox" checked={includeWorlds} disabled={starting} onChange={(e) => setIncludeWorlds(e.target.checked)} /> {t("upgradeDialog.includeWorlds")}</label>
            </div>
          )}
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="button" id="upgrade-close" onClick={close}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="upgrade-start" disabled={!preview || starting || (mode === "inPlace" && preview.isLinked)}
          onClick={() => void start()}>
          {t(mode === "clone" ? "upgradeDialog.startClone" : "upgradeDialog.startInPlace")}
        </button>
      </div>
    </Dialog>
  );
}
