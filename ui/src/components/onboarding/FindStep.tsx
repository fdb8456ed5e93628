// The guide's find step: the other launchers' game folders (mounted in place) and instances
// (copied) found on this computer, each with its outcome once tried; instances whose loader
// cannot be installed are shown unselectable with the reason. Names and paths are text only.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report } from "../../ipc/bindings";
import { foreignDetails, launcherLabel, rootName, unsupportedReason } from "../../i18n/folderText";
import { useApp } from "../../stores/app";
import { useOnboarding } from "../../stores/onboarding";
import { itemKey, type Item } from "../../stores/onboardingLogic";

function Outcome({ item }: { item: Item }) {
  const { t } = useTranslation();
  const outcome = useOnboarding((s) => s.sel.outcomes[itemKey(item)]);
  if (outcome === undefined) return null;
  if (outcome === null) return <span className="outcome-done" data-outcome="done">{t("onboarding.find.done")}</span>;
  return <span className="outcome-failed" data-outcome="failed" role="alert">{outcome}</span>;
}

export default function FindStep() {
  const { t } = useTranslation();
  const s = useOnboarding();
  const gameDir = useApp((a) => a.gameDir);
  useEffect(() => {
    if (useApp.getState().gameDir) return;
    call(commands.gameDirInfo())
      .then((info) => useApp.setState({ gameDir: useApp.getState().gameDir ?? info }))
      .catch((e) => report(e, "读取游戏目录"));
  }, []);
  const { mounted, found, foreign } = s.lists;
  return (
    <div className="stack" id="onboarding-find" data-loading={s.loading ? "1" : "0"} data-running={s.running ? "1" : "0"}>
      <p className="lead">{t("onboarding.find.body")}</p>
      {s.loading && <p className="muted" aria-busy="true">{t("onboarding.find.searching")}</p>}
      <section>
        <h3>{t("onboarding.find.folders")}</h3>
        {!s.loading && found.length === 0 && mounted.length === 0 && <p className="muted">{t("onboarding.find.noFolders")}</p>}
        <ul className="pick-list" id="onboarding-roots">
          {mounted.map((r) => (
            <li key={r.id} data-root={r.id} data-mounted="1">
              <span className="pick-main stack">
                <strong>{rootName(t, r)}</strong>
                <code className="path">{r.path}</code>
              </span>
              <span className="muted">{t("onboarding.find.mounted")}</span>
            </li>
          ))}
          {found.map((r) => (
            <li key={r.id} data-root={r.id}>
              <label className="pick-main">
                <input type="checkbox" checked={!s.sel.excluded.includes(r.id)} disabled={s.running}
                  onChange={(e) => s.setMount(r.id, e.target.checked)} />
                <span className="stack">
                  <strong>{rootName(t, r)}</strong>
                  <span className="muted">{launcherLabel(t, r.launcher)} · {t("linked.versions", { count: r.versions })}</span>
                  <code className="path">{r.path}</code>
                </span>
              </label>
              <Outcome item={{ kind: "root", id: r.id }} />
            </li>
          ))}
        </ul>
      </section>
      <section>
        <h3>{t("onboarding.find.instances")}</h3>
        {!s.loading && foreign.length === 0 && <p className="muted">{t("onboarding.find.noInstances")}</p>}
        <ul className="pick-list" id="onboarding-foreign">
          {foreign.map((f) => (
            <li key={f.id} data-foreign={f.id} data-supported={f.supported ? "1" : "0"}>
              <label className="pick-main">
                <input type="checkbox" checked={f.supported && s.sel.imports.includes(f.id)} disabled={!f.supported || s.running}
                  onChange={(e) => s.setImport(f, e.target.checked)} />
                <span className="stack">
                  <strong className="foreign-name">{f.name}</strong>
                  <span className="muted">{foreignDetails(t, f)}</span>
                  {!f.supported && <span className="unsupported-reason">{unsupportedReason(t, f)}</span>}
                </span>
              </label>
              <Outcome item={{ kind: "foreign", id: f.id }} />
            </li>
          ))}
        </ul>
      </section>
      <div className="inline-form">
        <button type="button" className="button small" id="onboarding-pick" disabled={s.running} onClick={() => void s.pick()}>
          {t("onboarding.find.pick")}
        </button>
        {!gameDir?.locked && (
          <button type="button" className="button small" id="onboarding-game-dir" disabled={s.running} onClick={() => void s.chooseGameDir()}>
            {t("settings.gameDirChoose")}
          </button>
        )}
        {gameDir && <code className="path muted">{gameDir.path}</code>}
      </div>
      {s.running && <p className="muted" aria-busy="true" id="onboarding-working">{t("onboarding.find.working")}</p>}
      {!s.running && s.sel.retry.length > 0 && (
        <p className="notice" id="onboarding-failed">{t("onboarding.find.failed", { count: s.sel.retry.length })}</p>
      )}
    </div>
  );
}

