// The computer's memory as a bar: used, free and what the automatic mode would give the game,
// read again every two seconds while the settings are open.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, reportAndShow, type MemoryStatus } from "../../ipc/bindings";

export default function MemoryBar() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<MemoryStatus | null>(null);
  const [cleaning, setCleaning] = useState(false);
  useEffect(() => {
    let live = true;
    const read = () =>
      call(commands.memoryStatus()).then((s) => live && setStatus(s)).catch((e) => report(e, "读取内存状态"));
    void read();
    const timer = window.setInterval(read, 2000);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, []);
  if (!status || status.totalMb === 0) return null;
  const used = status.totalMb - status.availableMb;
  const pct = (v: number) => `${Math.min(100, (v / status.totalMb) * 100)}%`;
  const gb = (mb: number) => (mb / 1024).toFixed(1);
  return (
    <div className="memory-bar" id="memory-bar">
      <div className="bar">
        <span className="bar-used" style={{ width: pct(used) }} />
        <span className="bar-auto" style={{ left: pct(used), width: pct(Math.min(status.autoMaxMb, status.availableMb)) }} />
      </div>
      <div className="muted bar-legend">
        <span>{t("memory.bar.used", { gb: gb(used) })}</span>
        <span>{t("memory.bar.free", { gb: gb(status.availableMb) })}</span>
        <span>{t("memory.bar.auto", { gb: gb(status.autoMaxMb) })}</span>
        <span>{t("memory.bar.total", { gb: gb(status.totalMb) })}</span>
      </div>
      <button type="button" className="button small" disabled={cleaning}
        onClick={async () => {
          setCleaning(true);
          try {
            await call(commands.memoryClean());
            setStatus(await call(commands.memoryStatus()));
          } catch (e) {
            reportAndShow(e, "内存优化");
          } finally {
            setCleaning(false);
          }
        }}>
        {t("memory.bar.clean")}
      </button>
    </div>
  );
}
