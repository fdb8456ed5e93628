// A scrolling view of log lines that follows the end while the player has not scrolled away.
import { useLayoutEffect, useRef } from "react";
import type { LogLine } from "../../ipc/bindings";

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
