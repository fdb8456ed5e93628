// The first-run guide: language, account, the other launchers' folders and instances found on
// this computer (mounted and imported in one go, failed items retried), the look, a summary with
// the most recent world, then the welcome screen. Names and paths read from other launchers'
// files are drawn as text only.
import { useEffect, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useNavigate } from "react-router-dom";
import { useTranslation } from "react-i18next";
import type { Settings } from "../../ipc/bindings";
import FindStep from "./FindStep";
import { setLanguageChoice, storedChoice } from "../../i18n/choice";
import { useAccounts } from "../../stores/accounts";
import { useApp } from "../../stores/app";
import { useGame } from "../../stores/game";
import { finishGuide, useOnboarding } from "../../stores/onboarding";
import { STEPS, type Step } from "../../stores/onboardingLogic";

function LanguageStep() {
  const { t, i18n } = useTranslation();
  const choice = storedChoice();
  const options = [
    { value: "zh-CN", label: "简体中文" },
    { value: "en", label: "English" },
  ] as const;
  return (
    <div className="stack">
      <p className="lead">{t("onboarding.language.body")}</p>
      <div className="choice-row" id="onboarding-languages">
        {options.map((o) => (
          <button key={o.value} type="button" data-lang={o.value} lang={o.value}
            className={choice === o.value || (choice === "system" && i18n.language === o.value) ? "button primary" : "button"}
            onClick={() => void setLanguageChoice(o.value)}>
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

function AccountStep() {
  const { t } = useTranslation();
  const accounts = useAccounts((s) => s.accounts);
  const available = useAccounts((s) => s.microsoftAvailable);
  return (
    <div className="stack">
      <p className="lead">{t("onboarding.account.body")}</p>
      {accounts.length > 0 ? (
        <ul className="plain-list" id="onboarding-accounts">
          {accounts.map((a) => <li key={a.id}>{a.name}</li>)}
        </ul>
      ) : (
        <p className="muted">{t("onboarding.account.none")}</p>
      )}
      {available ? (
        <button type="button" className="button" id="onboarding-add-account" onClick={() => useAccounts.getState().openAdd()}>
          {t("account.add")}
        </button>
      ) : (
        <>
          <p className="muted">{t("onboarding.account.unavailable")}</p>
          <p className="muted" id="onboarding-client-id">{t("account.clientId.howTo")}</p>
        </>
      )}
      <p className="muted">{t("onboarding.account.later")}</p>
    </div>
  );
}

function LookStep() {
  const { t } = useTranslation();
  const settings = useApp((s) => s.settings);
  if (!settings) return <p className="muted">{t("common.loading")}</p>;
  const save = (change: (a: Settings["appearance"]) => void) => {
    void useApp.getState().saveSettings((draft) => change(draft.appearance));
  };
  return (
    <div className="stack">
      <p className="lead">{t("onboarding.look.body")}</p>
      <h3>{t("settings.theme")}</h3>
      <div className="choice-row" id="onboarding-theme">
        {(["system", "light", "dark"] as const).map((v) => (
          <button key={v} type="button" data-theme={v} className={settings.appearance.theme === v ? "button primary" : "button"}
            onClick={() => save((a) => { a.theme = v; })}>
            {t(`theme.${v}`)}
          </button>
        ))}
      </div>
      <h3>{t("settings.effects")}</h3>
      <div className="choice-row" id="onboarding-effects">
        {(["auto", "lite", "rich"] as const).map((v) => (
          <button key={v} type="button" data-effects={v} className={settings.appearance.effects === v ? "button primary" : "button"}
            onClick={() => save((a) => { a.effects = v; })}>
            {t(`effects.${v}`)}
          </button>
        ))}
      </div>
    </div>
  );
}

function ReadyStep() {
  const { t } = useTranslation();
  const recent = useOnboarding((s) => s.recent);
  const outcomes = useOnboarding((s) => s.sel.outcomes);
  const instanceName = useGame((s) => s.instances.find((i) => i.id === recent?.instanceId)?.name ?? recent?.instanceId ?? "");
  useEffect(() => {
    void useOnboarding.getState().loadRecent();
  }, []);
  const done = Object.entries(outcomes).filter(([, e]) => e === null);
  const mounted = done.filter(([k]) => k.startsWith("root:")).length;
  const imported = done.filter(([k]) => k.startsWith("foreign:")).length;
  return (
    <div className="stack" id="onboarding-ready">
      <p className="lead">{t("onboarding.ready.body")}</p>
      <ul className="plain-list">
        <li id="onboarding-summary">{t("onboarding.ready.summary", { mounted, imported })}</li>
        <li id="onboarding-recent">
          {recent ? t("onboarding.ready.recent", { world: recent.world.name, instance: instanceName }) : t("onboarding.ready.noRecent")}
        </li>
      </ul>
    </div>
  );
}

// The welcome screen: a choice of where to go; a click anywhere else, or Enter, goes home.
function Welcome() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const recent = useOnboarding((s) => s.recent);
  const finish = () => void finishGuide(navigate);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Enter") return;
      const target = e.target as HTMLElement | null;
      if (target?.closest("button, a, input, select, textarea")) return;
      e.preventDefault();
      finish();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
  const choose = (ending: "continue" | "new" | "discover" | "library") => (e: React.MouseEvent) => {
    e.stopPropagation();
    useOnboarding.getState().setEnding(ending);
    finish();
  };
  return (
    <div className="welcome" id="onboarding-welcome" onClick={finish}>
      <h1>{t("onboarding.welcome.title")}</h1>
      <p className="lead">{t("onboarding.welcome.body")}</p>
      <div className="choice-row">
        <button type="button" className="button primary" id="welcome-continue" onClick={choose("continue")}>
          {recent ? t("onboarding.welcome.continueWorld", { world: recent.world.name }) : t("onboarding.welcome.continue")}
        </button>
        <button type="button" className="button" id="welcome-new" onClick={choose("new")}>{t("onboarding.welcome.new")}</button>
        <button type="button" className="button" id="welcome-discover" onClick={choose("discover")}>{t("onboarding.welcome.discover")}</button>
        <button type="button" className="button" id="welcome-library" onClick={choose("library")}>{t("onboarding.welcome.library")}</button>
      </div>
      <p className="muted">{t("onboarding.welcome.hint")}</p>
    </div>
  );
}

const BODY: Record<Exclude<Step, "welcome">, () => ReactNode> = {
  language: () => <LanguageStep />,
  account: () => <AccountStep />,
  find: () => <FindStep />,
  look: () => <LookStep />,
  ready: () => <ReadyStep />,
};

export default function Onboarding() {
  const { t, i18n } = useTranslation();
  const show = useAccounts((s) => s.onboarding);
  const step = useAccounts((s) => s.onboardingStep);
  const reached = useAccounts((s) => s.onboardingReached);
  const blocked = useAccounts((s) => s.onboardingFindBlocked);
  const running = useOnboarding((s) => s.running);
  const loading = useOnboarding((s) => s.loading);
  const failed = useOnboarding((s) => s.sel.retry.length);
  const setStep = useAccounts((s) => s.setOnboardingStep);

  // The lists are asked for once the guide has reached the find step.
  useEffect(() => {
    if (show && STEPS.indexOf(reached) >= STEPS.indexOf("find")) void useOnboarding.getState().load();
  }, [show, reached]);

  if (!show) return null;
  const at = STEPS.indexOf(step);
  const next = async () => {
    if (step === "find" && !(await useOnboarding.getState().carry(false))) return;
    setStep(STEPS[at + 1]);
  };
  return createPortal(
    <div className="onboarding" id="onboarding" data-step={step} role="dialog" aria-modal="true" aria-labelledby="onboarding-title" lang={i18n.language}>
      {step === "welcome" ? (
        <Welcome />
      ) : (
        <div className="onboarding-panel">
          <ol className="onboarding-steps" aria-label={t("onboarding.stepsLabel")}>
            {STEPS.slice(0, -1).map((s, i) => (
              <li key={s} className={s === step ? "active" : i <= STEPS.indexOf(reached) ? "reached" : ""}>{t(`onboarding.steps.${s}`)}</li>
            ))}
          </ol>
          <h2 id="onboarding-title">{t(`onboarding.${step}.title`)}</h2>
          <div className="onboarding-body">{BODY[step]()}</div>
          <footer className="onboarding-footer">
            <button type="button" className="button" id="onboarding-back" disabled={at === 0 || (step === "find" && blocked)}
              onClick={() => setStep(STEPS[at - 1])}>
              {t("onboarding.back")}
            </button>
            {step === "find" && failed > 0 && !running && (
              <button type="button" className="button" id="onboarding-retry" onClick={() => void useOnboarding.getState().carry(true)}>
                {t("onboarding.find.retry")}
              </button>
            )}
            <button type="button" className="button primary" id="onboarding-next" disabled={running || (step === "find" && (failed > 0 || loading))}
              onClick={() => void next()}>
              {step === "find" ? t("onboarding.find.next") : t("onboarding.next")}
            </button>
          </footer>
        </div>
      )}
    </div>,
    document.body,
  );
}
