// The instance's past launches: when, how they ended, and one chosen launch opened below it.
// The list is read again whenever the launcher saves a new record of this instance.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type LaunchRecord } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import RecordDetail from "./RecordDetail";

export default function RecordsPanel({ instanceId }: { instanceId: string }) {
  const { t, i18n } = useTranslation();
  const version = useGame((s) => s.recordsVersion[instanceId] ?? 0);
  const [list, setList] = useState<LaunchRecord[] | null>(null);
  const [open, setOpen] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    call(commands.launchRecords(instanceId))
      .then((l) => live && setList(l))
      .catch((e) => {
        if (!live) return;
        setList([]);
        reportAndShow(e, "读取启动记录");
      });
    return () => {
      live = false;
    };
  }, [instanceId, version]);

  const fmt = new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" });
  return (
    <section className="records" id="launch-records">
      <h3>{t("records.title")}</h3>
      {list && list.length === 0 && <p className="muted">{t("records.empty")}</p>}
      <ul className="record-list">
        {(list ?? []).map((r) => (
          <li key={r.id} className={open === r.id ? "record open" : "record"} data-record={r.id}>
            <button type="button" className="record-head" onClick={() => setOpen(open === r.id ? null : r.id)}>
              <span>{fmt.format(new Date(r.startedAt))}</span>
              <span className={`outcome outcome-${r.outcome}`}>{t(`records.outcome.${r.outcome}`)}</span>
              {r.endedAt && <span className="muted">{t("records.duration", { minutes: Math.max(1, Math.round((r.endedAt - r.startedAt) / 60000)) })}</span>}
              <span className="muted">{[r.gameVersion, r.loader].filter(Boolean).join(" · ")}</span>
              {r.memoryMb !== null && <span className="muted">{r.memoryMb} MB</span>}
            </button>
            {open === r.id && <RecordDetail instanceId={instanceId} record={r} />}
          </li>
        ))}
      </ul>
    </section>
  );
}
