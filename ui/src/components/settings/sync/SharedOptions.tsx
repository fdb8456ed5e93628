// The shared game options as key and value rows: change a value, add a key, remove a key, then
// save them all at once.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow } from "../../../ipc/bindings";
import { notify } from "../../../stores/notify";
import { optionEntries, type OptionRow } from "../../../stores/syncLogic";

function rowsOf(map: Partial<Record<string, string>>): OptionRow[] {
  return Object.entries(map).map(([key, value]) => ({ key, value: value ?? "" }));
}

export default function SharedOptions({ onChanged }: { onChanged: () => void }) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<OptionRow[] | null>(null);
  const [dirty, setDirty] = useState(false);
  useEffect(() => {
    call(commands.syncSharedOptionsGet()).then((m) => setRows(rowsOf(m))).catch((e) => {
      setRows([]);
      reportAndShow(e, "读取共享游戏设置");
    });
  }, []);
  const edit = (next: OptionRow[]) => {
    setRows(next);
    setDirty(true);
  };
  const save = async () => {
    if (!rows) return;
    const made = optionEntries(rows);
    if ("badKey" in made) {
      notify.error(t("settings.syncPage.optionEditor.badKey", { key: made.badKey }));
      return;
    }
    try {
      setRows(rowsOf(await call(commands.syncSharedOptionsSet(made.entries))));
      setDirty(false);
      notify.success(t("settings.syncPage.optionEditor.saved"));
      onChanged();
    } catch (e) {
      reportAndShow(e, "保存共享游戏设置");
    }
  };
  if (!rows) return <p className="muted">{t("common.loading")}</p>;
  return (
    <div className="stack" id="sync-options">
      {rows.length === 0 && <p className="muted">{t("settings.syncPage.optionEditor.empty")}</p>}
      <div className="option-rows">
        {rows.map((r, i) => (
          <div key={i} className="inline-form">
            <input className="option-key" value={r.key} aria-label={t("settings.syncPage.optionEditor.key")}
              onChange={(e) => edit(rows.map((x, j) => (j === i ? { ...x, key: e.target.value } : x)))} />
            <input className="option-value" value={r.value} aria-label={t("settings.syncPage.optionEditor.value")}
              onChange={(e) => edit(rows.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)))} />
            <button type="button" className="link-button" onClick={() => edit(rows.filter((_, j) => j !== i))}>{t("settings.syncPage.remove")}</button>
          </div>
        ))}
      </div>
      <div className="inline-form">
        <button type="button" className="button small" onClick={() => edit([...rows, { key: "", value: "" }])}>{t("settings.syncPage.optionEditor.add")}</button>
        <button type="button" className="button small primary" id="sync-options-save" disabled={!dirty} onClick={() => void save()}>{t("common.save")}</button>
      </div>
    </div>
  );
}
