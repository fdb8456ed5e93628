// Filling the shared library from one instance (the parts chosen), and clearing its hotbar.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow } from "../../../ipc/bindings";
import { useGame } from "../../../stores/game";
import { notify } from "../../../stores/notify";
import { useBusyAction } from "../../busyAction";

const PARTS = ["options", "servers", "commands", "hotbar"] as const;
type Part = (typeof PARTS)[number];

export default function SyncImportCard({ onChanged }: { onChanged: () => void }) {
  const { t } = useTranslation();
  const instances = useGame((s) => s.instances);
  const [source, setSource] = useState("");
  const [parts, setParts] = useState<Record<Part, boolean>>({ options: true, servers: true, commands: true, hotbar: false });
  const [busy, runBusy] = useBusyAction();
  const run = async (work: () => Promise<unknown>, done: string, context: string) => {
    await runBusy(context, async () => {
      await work();
      notify.success(done);
      onChanged();
    });
  };
  const anyPart = PARTS.some((p) => parts[p]);
  return (
    <div className="stack" id="sync-import">
      <div className="inline-form">
        <select id="sync-import-source" value={source} onChange={(e) => setSource(e.target.value)} aria-label={t("settings.syncPage.import.source")}>
          <option value="">{t("settings.syncPage.import.source")}</option>
          {instances.map((i) => <option key={i.id} value={i.id}>{i.name}</option>)}
        </select>
        {PARTS.map((p) => (
          <label key={p} className="check">
            <input type="checkbox" checked={parts[p]} onChange={(e) => setParts({ ...parts, [p]: e.target.checked })} />
            {t(`settings.syncPage.import.${p}`)}
          </label>
        ))}
        <button type="button" className="button small" id="sync-import-run" disabled={busy || !source || !anyPart}
          onClick={() => void run(() => call(commands.syncImportFromInstance(source, parts.options, parts.servers, parts.commands, parts.hotbar)),
            t("settings.syncPage.import.done"), "从实例导入到共享库")}>
          {t("settings.syncPage.import.run")}
        </button>
      </div>
      <div className="inline-form">
        <button type="button" className="button small danger" disabled={busy}
          onClick={() => void run(() => call(commands.syncSharedHotbarClear()), t("settings.syncPage.hotbarCleared"), "清空共享物品栏")}>
          {t("settings.syncPage.hotbarClear")}
        </button>
        <button type="button" className="button small" onClick={() => call(commands.syncOpenSharedFolder("root")).catch((e) => reportAndShow(e, "打开共享文件夹"))}>
          {t("settings.syncPage.openLibrary")}
        </button>
      </div>
    </div>
  );
}
