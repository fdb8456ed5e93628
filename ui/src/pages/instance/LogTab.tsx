// The live log of the instance's latest run, and the records of its past launches below it.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useGame } from "../../stores/game";
import type { LogLine } from "../../ipc/bindings";
import RecordsPanel from "./RecordsPanel";
import { LogView } from "./LogView";

const LEVELS = ["all", "info", "warn", "error"] as const;
const EMPTY: LogLine[] = [];

export default function LogTab({ instanceId }: { instanceId: string }) {
  const { t } = useTranslation();
  const lines = useGame((s) => s.logs[instanceId] ?? EMPTY);
  const [level, setLevel] = useState<(typeof LEVELS)[number]>("all");
  const [query, setQuery] = useState("");

  useEffect(() => {
    void useGame.getState().loadLog(instanceId);
    return () => useGame.setState({ logInstance: null });
  }, [instanceId]);

  const q = query.trim().toLowerCase();
  const shown = useMemo(
    () =>
      lines.filter((l) => {
        if (level === "warn" && l.level !== "warn" && l.level !== "error" && l.level !== "fatal") return false;
        if (level === "error" && l.level !== "error" && l.level !== "fatal") return false;
        if (level === "info" && (l.level === "debug" || l.level === "trace")) return false;
        return !q || l.message.toLowerCase().includes(q);
      }),
    [lines, level, q],
  );

  return (
    <div className="log-tab">
      <div className="toolbar">
        <select id="log-level" value={level} onChange={(e) => setLevel(e.target.value as typeof level)}>
          {LEVELS.map((l) => <option key={l} value={l}>{t(`log.level.${l}`)}</option>)}
        </select>
        <input type="search" className="search" placeholder={t("log.search")} value={query} onChange={(e) => setQuery(e.target.value)} />
        <span className="muted">{t("log.count", { count: lines.length })}</span>
      </div>
      {lines.length === 0 ? <p className="muted" id="log-empty">{t("log.empty")}</p> : <LogView lines={shown} id="game-log" />}
      <RecordsPanel instanceId={instanceId} />
    </div>
  );
}
