// A sync by hand: the differences each instance has with the shared library, the strategy, and
// for "take from one instance" the instance to take from.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, type SyncPreview, type SyncStrategy } from "../../../ipc/bindings";
import { useGame } from "../../../stores/game";
import { notify } from "../../../stores/notify";
import { applyArgs, STRATEGIES } from "../../../stores/syncLogic";
import { useBusyAction } from "../../busyAction";

export default function SyncApplyCard({ onChanged }: { onChanged: () => void }) {
  const { t } = useTranslation();
  const instances = useGame((s) => s.instances);
  const [preview, setPreview] = useState<SyncPreview | null>(null);
  const [strategy, setStrategy] = useState<SyncStrategy>("merge");
  const [source, setSource] = useState<string>("");
  const [busy, run] = useBusyAction();
  const args = applyArgs(strategy, source || null);

  const loadPreview = async () => {
    await run("预览同步差异", async () => {
      setPreview(await call(commands.syncPreview()));
    });
  };
  const apply = async () => {
    if (!args) return;
    await run("执行跨实例同步", async () => {
      const r = await call(commands.syncApply(...args));
      notify.success(t("settings.syncPage.apply.done", { ...r }));
      setPreview(null);
      onChanged();
    });
  };

  return (
    <div className="stack sync-card" id="sync-apply">
      <div className="inline-form">
        <select id="sync-strategy" aria-label={t("settings.syncPage.strategyLabel")} value={strategy} onChange={(e) => setStrategy(e.target.value as SyncStrategy)}>
          {STRATEGIES.map((s) => <option key={s} value={s}>{t(`settings.syncPage.strategy.${s}`)}</option>)}
        </select>
        {strategy === "pullFromInstance" && (
          <select id="sync-source" value={source} onChange={(e) => setSource(e.target.value)} aria-label={t("settings.syncPage.apply.source")}>
            <option value="">{t("settings.syncPage.apply.source")}</option>
            {instances.map((i) => <option key={i.id} value={i.id}>{i.name}</option>)}
          </select>
        )}
        <button type="button" className="button small" disabled={busy} onClick={() => void loadPreview()}>{t("settings.syncPage.apply.preview")}</button>
        <button type="button" className="button primary small" id="sync-apply-run" disabled={busy || !args} onClick={() => void apply()}>
          {t("settings.syncPage.apply.run")}
        </button>
      </div>
      <small className="muted">{t(`settings.syncPage.strategyHint.${strategy}`)}</small>
      {preview && <PreviewTable preview={preview} />}
    </div>
  );
}

function PreviewTable({ preview }: { preview: SyncPreview }) {
  const { t } = useTranslation();
  if (preview.instances.length === 0) return <p className="muted">{t("settings.syncPage.apply.noInstances")}</p>;
  return (
    <table className="probe-table" id="sync-preview">
      <thead>
        <tr>
          {["instance", "options", "servers", "packs", "commands", "hotbar"].map((k) => <th key={k}>{t(`settings.syncPage.diff.${k}`)}</th>)}
        </tr>
      </thead>
      <tbody>
        {preview.instances.map((d) => (
          <tr key={d.instanceId}>
            <td>{d.instanceName}{d.willBackupFirst && <span className="muted"> · {t("settings.syncPage.diff.backupFirst")}</span>}</td>
            <td>{d.optionsConflicts}</td>
            <td>{d.serversDiff}</td>
            <td>{d.packsPending}</td>
            <td>{d.commandsDiff}</td>
            <td>{d.hotbarDiff ? t("settings.syncPage.diff.differs") : "–"}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
