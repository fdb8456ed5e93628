// The live log of the instance's latest run, and the records of its past launches below it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useGame } from "../../stores/game";
import type { LogLine } from "../../ipc/pending/launch";
import RecordsPanel from "./RecordsPanel";

const LEVELS = ["all", "info", "warn", "error"] as const;
const EMPTY: LogLine[] = [];

export function LogView({ lines, id }: { lines: LogLine[]; id?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  useLayoutEffect(() => {
    if (ref.current && stick.current) ref.current.scrollTop = ref.current.scrollHeight;
  }, [lines]);
  return (
    <div className="log-view" id={id} ref={ref}
      onScroll={(e) => {
        const el = e.currentTarget;
        stick.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
      }}>
      {lines.map((l, i) => (
        <div key={i} className={`log-line level-${l.level ?? "none"}`}>
          {l.thread && <span className="log-thread">[{l.thread}] </span>}
          {l.message}
        </div>
      ))}
    </div>
  );
}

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
