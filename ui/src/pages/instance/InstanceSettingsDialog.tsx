// One instance's own settings over the global ones: its name, memory, Java, extra JVM
// arguments and whether it takes part in the cross-instance sync. Saved as a whole; the launcher
// answers with the normalised record.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type InstanceOverrides, type InstanceSettingsView, type JavaEntry, type LaunchOverride } from "../../ipc/bindings";
import Dialog from "../../components/Dialog";
import { useApp } from "../../stores/app";
import { useGame } from "../../stores/game";
import { notify } from "../../stores/notify";

const EXCLUSIONS = ["options", "servers", "resourcePacks", "shaderPacks", "commandHistory", "hotbar"] as const;

function MemoryFields({ o, set }: { o: InstanceOverrides; set: (o: InstanceOverrides) => void }) {
  const { t } = useTranslation();
  const mode = o.memory === null ? "global" : o.memory.auto ? "auto" : "manual";
  return (
    <div className="inline-form">
      <select id="instance-memory-mode" value={mode}
        onChange={(e) => set({ ...o, memory: e.target.value === "global" ? null : { auto: e.target.value === "auto", maxMemoryMb: o.memory?.maxMemoryMb ?? 4096 } })}>
        {(["global", "auto", "manual"] as const).map((m) => <option key={m} value={m}>{t(`instance.settings.memory.${m}`)}</option>)}
      </select>
      {o.memory && !o.memory.auto && (
        <input type="number" id="instance-memory-mb" min={256} step={256} style={{ width: "7em" }} value={o.memory.maxMemoryMb}
          onChange={(e) => set({ ...o, memory: { auto: false, maxMemoryMb: Math.max(0, Math.round(Number(e.target.value) || 0)) } })} />
      )}
    </div>
  );
}

function JavaField({ view, o, set, runtimes }: { view: InstanceSettingsView; o: InstanceOverrides; set: (o: InstanceOverrides) => void; runtimes: JavaEntry[] }) {
  const { t } = useTranslation();
  return (
    <div className="stack">
      <select id="instance-java" value={o.javaId ?? ""} onChange={(e) => set({ ...o, javaId: e.target.value || null })}>
        <option value="">{t("instance.settings.javaAuto")}</option>
        {runtimes.map((j) => <option key={j.id} value={j.id}>{`Java ${j.major} · ${j.version}${j.vendor ? ` · ${j.vendor}` : ""}`}</option>)}
      </select>
      {view.requiredJava !== null && <small className="muted">{t("instance.settings.javaRequired", { major: view.requiredJava })}</small>}
    </div>
  );
}

function SyncFields({ o, set }: { o: InstanceOverrides; set: (o: InstanceOverrides) => void }) {
  const { t } = useTranslation();
  return (
    <div className="stack">
      <label className="check">
        <input type="checkbox" id="instance-sync" checked={!o.syncDisabled} onChange={(e) => set({ ...o, syncDisabled: !e.target.checked })} />
        {t("instance.settings.syncTakesPart")}
      </label>
      {!o.syncDisabled && (
        <div className="inline-form">
          {EXCLUSIONS.map((k) => (
            <label key={k} className="check">
              <input type="checkbox" checked={!o.syncExclusions[k]} onChange={(e) => set({ ...o, syncExclusions: { ...o.syncExclusions, [k]: !e.target.checked } })} />
              {t(`settings.syncPage.${k}`)}
            </label>
          ))}
        </div>
      )}
    </div>
  );
}

// The launch group overrides the global one as a whole: a new one starts from the global garbage
// collector and game arguments; an override left with nothing of its own goes away.
function withJvmArgs(launch: LaunchOverride | null, jvmArgs: string): LaunchOverride | null {
  const global = useApp.getState().settings?.game;
  const base = launch ?? { gcPreset: global?.gcPreset ?? "auto", gameArgs: global?.gameArgs ?? "", jvmArgs: "" };
  if (!jvmArgs && !launch?.gameArgs && launch?.gcPreset === (global?.gcPreset ?? "auto")) return null;
  return { ...base, jvmArgs };
}

export default function InstanceSettingsDialog({ instanceId, onClose }: { instanceId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [view, setView] = useState<InstanceSettingsView | null>(null);
  const [name, setName] = useState("");
  const [o, setO] = useState<InstanceOverrides | null>(null);
  const [runtimes, setRuntimes] = useState<JavaEntry[]>([]);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    call(commands.instancesSettingsGet(instanceId))
      .then((v) => {
        setView(v);
        setName(v.name);
        setO(v.overrides);
      })
      .catch((e) => {
        reportAndShow(e, "读取实例设置");
        onClose();
      });
    call(commands.javaList()).then((j) => setRuntimes(j.entries)).catch((e) => reportAndShow(e, "读取 Java 列表"));
  }, [instanceId, onClose]);
  const save = async () => {
    if (!o) return;
    setBusy(true);
    try {
      const saved = await call(commands.instancesSettingsSet(instanceId, name.trim(), o));
      setView(saved);
      setName(saved.name);
      setO(saved.overrides);
      notify.success(t("instance.settings.saved"));
      void useGame.getState().refreshInstances();
    } catch (e) {
      reportAndShow(e, "保存实例设置");
    } finally {
      setBusy(false);
    }
  };
  const launch = o?.launch ?? null;
  return (
    <Dialog id="instance-settings" title={t("instance.settings.title")} onClose={onClose} wide>
      {!view || !o ? <p className="muted">{t("common.loading")}</p> : (
        <div className="form">
          <label className="field"><span>{t("instance.settings.name")}</span>
            <input id="instance-name" value={name} maxLength={64} onChange={(e) => setName(e.target.value)} />
          </label>
          <div className="field"><span>{t("instance.settings.memoryLabel")}</span><MemoryFields o={o} set={setO} /></div>
          <div className="field"><span>{t("instance.settings.java")}</span><JavaField view={view} o={o} set={setO} runtimes={runtimes} /></div>
          <label className="field"><span>{t("instance.settings.jvmArgs")}</span>
            <input id="instance-jvm-args" value={launch?.jvmArgs ?? ""} placeholder={t("instance.settings.followGlobal")}
              onChange={(e) => setO({ ...o, launch: withJvmArgs(launch, e.target.value) })} />
          </label>
          <div className="field"><span>{t("instance.settings.sync")}</span><SyncFields o={o} set={setO} /></div>
        </div>
      )}
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.close")}</button>
        <button type="button" className="button primary" id="instance-settings-save" disabled={busy || !o || !name.trim()} onClick={() => void save()}>
          {t("common.save")}
        </button>
      </footer>
    </Dialog>
  );
}
