// One account's look on its official profile: the skin (read again, a new file with its body
// model, or back to the default) and the active cape.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { SkinModel } from "../../ipc/bindings";
import { skinFaceStyle, useAccounts } from "../../stores/accounts";
import Dialog from "../Dialog";

export default function SkinPanel() {
  const { t } = useTranslation();
  const s = useAccounts();
  const [model, setModel] = useState<SkinModel>("classic");
  const account = s.accounts.find((a) => a.id === s.skinFor);
  if (!account) return null;
  const skin = account.skin ? s.skins[account.skin.hash] : "";
  const active = account.capes.find((c) => c.active)?.id ?? null;
  return (
    <Dialog id="skin-panel" title={t("account.skin.title", { name: account.name })} onClose={() => useAccounts.setState({ skinFor: null })}>
      <div className="skin-panel">
        {skin ? <span className="skin-face" style={skinFaceStyle(skin, 64)} aria-hidden="true" /> : <span className="skin-face placeholder" style={{ width: 64, height: 64 }} />}
        <div className="stack">
          <div className="inline-form">
            <select id="skin-model" value={model} onChange={(e) => setModel(e.target.value as SkinModel)} aria-label={t("account.skin.model")}>
              {(["classic", "slim"] as const).map((m) => <option key={m} value={m}>{t(`account.skin.modelName.${m}`)}</option>)}
            </select>
            <button type="button" className="button small primary" id="skin-upload" disabled={s.skinBusy} onClick={() => void s.uploadSkin(account.id, model)}>
              {t("account.skin.upload")}
            </button>
            <button type="button" className="button small" disabled={s.skinBusy} onClick={() => void s.resetSkin(account.id)}>{t("account.skin.reset")}</button>
            <button type="button" className="button small" disabled={s.skinBusy} onClick={() => void s.refreshProfile(account.id)}>{t("account.skin.refresh")}</button>
          </div>
          <div className="inline-form" id="cape-list">
            <span className="muted">{t("account.skin.cape")}</span>
            <button type="button" className={`chip${active === null ? " active" : ""}`} disabled={s.skinBusy} onClick={() => void s.setCape(account.id, null)}>
              {t("account.skin.noCape")}
            </button>
            {account.capes.map((c) => (
              <button key={c.id} type="button" className={`chip${c.active ? " active" : ""}`} disabled={s.skinBusy} title={c.alias}
                onClick={() => void s.setCape(account.id, c.id)}>
                {s.capes[c.id] ? <img className="cape-thumb" src={s.capes[c.id]} alt="" /> : null}
                {c.alias}
              </button>
            ))}
          </div>
        </div>
      </div>
    </Dialog>
  );
}
