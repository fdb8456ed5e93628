// The instance's past launches: when, how they ended, and for one chosen launch its output,
// crash report and diagnosis.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { report, reportAndShow } from "../../ipc/bindings";
import { isUnavailable } from "../../ipc/pending/invoke";
import { records, type CrashKind, type LaunchRecord, type RecordLog } from "../../ipc/pending/records";
import { useGame } from "../../stores/game";
import { LogView } from "./LogTab";

function diagnosisKind(d: CrashKind): string {
  return typeof d === "string" ? d : d.kind;
}

function RecordDetail({ instanceId, record }: { instanceId: string; record: LaunchRecord }) {
  const { t } = useTranslation();
  const [log, setLog] = useState<RecordLog | null>(null);
  const [crash, setCrash] = useState<string | null>(null);
  const [diagnosis, setDiagnosis] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    records.log(instanceId, record.id).then((l) => live && setLog(l)).catch((e) => reportAndShow(e, "读取启动记录的日志"));
    if (record.hasCrashReport) records.crash(instanceId, record.id).then((c) => live && setCrash(c)).catch((e) => report(e, "读取崩溃报告"));
    if (record.outcome === "crashed" || record.outcome === "failed") {
      records.diagnosis(instanceId, record.id).then((d) => live && setDiagnosis(diagnosisKind(d))).catch((e) => report(e, "分析崩溃原因"));
    }
    return () => {
      live = false;
    };
  }, [instanceId, record]);
  return (
    <div className="record-detail" id="record-detail">
      {diagnosis && <p className="notice">{t(`records.diagnosis.${diagnosis}`, { defaultValue: diagnosis })}</p>}
      {record.error && <p className="error-text">{record.error}</p>}
      <div className="inline-form">
        <button type="button" className="button small" onClick={() => records.reveal(instanceId, record.id).catch((e) => reportAndShow(e, "打开启动记录的输出文件"))}>
          {t("records.reveal")}
        </button>
        <button type="button" className="button small" onClick={() => records.exportDiagnostics(instanceId, record.id).catch((e) => reportAndShow(e, "导出诊断包"))}>
          {t("records.export")}
        </button>
      </div>
      {log && log.skipped > 0 && <p className="muted">{t("records.skipped", { count: log.skipped })}</p>}
      {log && <LogView lines={log.lines} />}
      {crash && (
        <details>
          <summary>{t("records.crashReport")}</summary>
          <pre className="crash-report">{crash}</pre>
        </details>
      )}
    </div>
  );
}

export default function RecordsPanel({ instanceId }: { instanceId: string }) {
  const { t, i18n } = useTranslation();
  const version = useGame((s) => s.recordsVersion[instanceId] ?? 0);
  const [list, setList] = useState<LaunchRecord[] | null>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [open, setOpen] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    records
      .list(instanceId)
      .then((l) => live && setList(l))
      .catch((e) => {
        if (!live) return;
        setList([]);
        if (isUnavailable(e)) setUnavailable(true);
        else reportAndShow(e, "读取启动记录");
      });
    return () => {
      live = false;
    };
  }, [instanceId, version]);

  if (unavailable) return null;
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
            </button>
            {open === r.id && <RecordDetail instanceId={instanceId} record={r} />}
          </li>
        ))}
      </ul>
    </section>
  );
}
