// The account in the title bar: its skin's face and name, a menu to switch or remove accounts,
// and the dialog that signs in with Microsoft.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { skinFaceStyle, useAccounts } from "../../stores/accounts";
import Dialog from "../Dialog";
import SkinPanel from "./SkinPanel";
import { useApp } from "../../stores/app";

function Face({ hash, size }: { hash: string | null | undefined; size: number }) {
  const url = useAccounts((s) => (hash ? s.skins[hash] : ""));
  if (!url) return <span className="skin-face placeholder" style={{ width: size, height: size }} aria-hidden="true" />;
  return <span className="skin-face" style={skinFaceStyle(url, size)} aria-hidden="true" />;
}

// Why the launcher cannot sign in, and where the client id is set: without one no game starts.
export function ClientIdMissing() {
  const { t } = useTranslation();
  const environmentInvalid = useAccounts((s) => s.clientIdEnvironmentInvalid);
  const openSettings = useApp((s) => s.openSettings);
  return (
    <div className="notice client-id-missing" id="client-id-missing" role="alert">
      <p><strong>{t("account.clientId.missingTitle")}</strong></p>
      <p>{t("account.clientId.missingBody")}</p>
      {environmentInvalid && <p>{t("account.clientId.environmentInvalid")}</p>}
      <p className="muted">{t("account.clientId.howTo")}</p>
      <button type="button" className="button small" id="client-id-open-settings" onClick={() => {
        useAccounts.getState().closeAdd();
        openSettings("accounts", "clientId");
      }}>
        {t("account.clientId.openSettings")}
      </button>
    </div>
  );
}

function AddAccountDialog() {
  const { t } = useTranslation();
  const s = useAccounts();
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!s.authExpiresAt) return;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [s.authExpiresAt]);
  if (!s.addOpen) return null;
  const left = s.authExpiresAt ? Math.max(0, Math.round((s.authExpiresAt - now) / 1000)) : null;
  return (
    <Dialog id="add-account" title={t("account.add")} onClose={() => !s.loginPending && s.closeAdd()}>
      {s.loginReason && !(s.loginReason === "auth.app_unavailable" && !s.microsoftAvailable) && <p className="notice">{t(`account.reason.${s.loginReason}`, { defaultValue: t("account.reason.generic") })}</p>}
      {!s.microsoftAvailable && <ClientIdMissing />}
      {s.loginPending ? (
        <div className="signin-progress" id="signin-progress">
          <p>{t(`account.stage.${s.authStage ?? "waitingBrowser"}`)}</p>
          {left !== null && <p className="muted">{t("account.expiresIn", { seconds: left })}</p>}
          <div className="inline-form">
            <button type="button" className="button small" id="signin-reopen" onClick={() => void s.reopenBrowser()}>{t("account.microsoft.reopen")}</button>
            <button type="button" className="button small" id="signin-copy" onClick={() => void s.copySignInLink()}>{t("account.microsoft.copyLink")}</button>
            <button type="button" className="button small" disabled={s.loginCancelling} onClick={() => void s.cancelSignIn()}>
              {t("common.cancel")}
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className="button primary" id="signin-microsoft" disabled={!s.microsoftAvailable} onClick={() => void s.signIn()}>
          {t("account.microsoft.signIn")}
        </button>
      )}
      {s.security && (
        <p className="muted" id="account-security">
          {t(`account.security.${s.security.credentialStore}`)}
          {s.security.readOnly && ` ${t("account.security.readOnly")}`}
        </p>
      )}
    </Dialog>
  );
}

export default function AccountMenu() {
  const { t } = useTranslation();
  const s = useAccounts();
  const current = s.accounts.find((a) => a.id === s.selected) ?? null;
  return (
    <div className="account-menu">
      <button type="button" className="account-button" id="open-accounts" aria-expanded={s.menuOpen}
        title={current ? current.name : t("account.none")} aria-label={current ? current.name : t("account.none")}
        onClick={() => s.setMenuOpen(!s.menuOpen)}>
        <Face hash={current?.skin?.hash} size={20} />
        <span className="account-name">{current ? current.name : t("account.none")}</span>
      </button>
      {s.menuOpen && (
        <div className="menu" role="menu" id="account-list">
          {s.accounts.map((a) => {
            const health = s.health[a.id]?.status;
            return (
              <div key={a.id} className={a.id === s.selected ? "menu-item active" : "menu-item"}>
                <button type="button" className="menu-main" role="menuitem" onClick={() => void s.select(a.id)}>
                  <Face hash={a.skin?.hash} size={24} />
                  <span>{a.name}</span>
                  {health && health !== "unknown" && <span className={`health health-${health}`}>{t(`account.health.${health}`)}</span>}
                </button>
                <button type="button" className="link-button" onClick={() => useAccounts.setState({ skinFor: a.id, menuOpen: false })}>
                  {t("account.skin.open")}
                </button>
                <button type="button" className="icon-button" aria-label={t("account.remove")} title={t("account.remove")}
                  onClick={() => void s.remove(a.id)}>×</button>
              </div>
            );
          })}
          <button type="button" className="menu-item menu-add" id="add-account-open" onClick={() => s.openAdd()}>
            {t("account.add")}
          </button>
        </div>
      )}
      <AddAccountDialog />
      <SkinPanel />
    </div>
  );
}
