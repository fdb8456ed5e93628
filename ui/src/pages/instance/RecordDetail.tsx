// One past launch opened in the records list: its diagnosis, its output, its crash report, and
// the ways to take them elsewhere (the output file, a diagnostic bundle, a shared log link).
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, codedMessage, commands, report, reportAndShow, type CrashKind, type LaunchRecord, type MclogsUpload, type RecordLog } from "../../ipc/bindings";
import { notify } from "../../stores/notify";
import { LogView } from "./LogView";

function RecordActions({ instanceId, record }: { instanceId: string; record: LaunchRecord }) {
  const { t } = useTranslation();
  const [uploading, setUploading] = useState(false);
  const [shared, setShared] = useState<MclogsUpload | null>(null);
  const upload = async () => {
    setUploading(true);
    try {
      setShared(await call(commands.launchRecordUploadLog(instanceId, record.id)));
    } catch (e) {
      reportAndShow(e, "上传游戏日志");
    } finally {
      setUploading(false);
    }
  };
  const exportBundle = async () => {
    try {
      if (await call(commands.launchRecordDiagnosticExport(instanceId, record.id))) notify.success(t("records.exported"));
    } catch (e) {
      reportAndShow(e, "导出诊断包");
    }
  };
  return (
    <>
      <div className="inline-form">
        <button type="button" className="button small" onClick={() => call(commands.launchRecordReveal(instanceId, record.id)).catch((e) => reportAndShow(e, "打开启动记录的输出文件"))}>
          {t("records.reveal")}
        </button>
        <button type="button" className="button small" id="record-export" onClick={() => void exportBundle()}>{t("records.export")}</button>
        <button type="button" className="button small" id="record-upload" disabled={uploading} onClick={() => void upload()}>
          {uploading ? t("records.uploading") : t("records.upload")}
        </button>
      </div>
      {shared && (
        <p className="notice" id="record-shared">
          {t("records.shared")} <a href={shared.url} target="_blank" rel="noreferrer noopener">{shared.url}</a>
        </p>
      )}
    </>
  );
}

export default function RecordDetail({ instanceId, record }: { instanceId: string; record: LaunchRecord }) {
  const { t } = useTranslation();
  const [log, setLog] = useState<RecordLog | null>(null);
  const [crash, setCrash] = useState<string | null>(null);
  const [diagnosis, setDiagnosis] = useState<CrashKind | null>(null);
  useEffect(() => {
    let live = true;
    call(commands.launchRecordLog(instanceId, record.id)).then((l) => live && setLog(l)).catch((e) => reportAndShow(e, "读取启动记录的日志"));
    if (record.hasCrashReport) {
      call(commands.launchRecordCrash(instanceId, record.id)).then((c) => live && setCrash(c)).catch((e) => report(e, "读取崩溃报告"));
    }
    if (record.outcome === "crashed" || record.outcome === "failed") {
      call(commands.launchRecordDiagnosis(instanceId, record.id)).then((d) => live && setDiagnosis(d)).catch((e) => report(e, "分析崩溃原因"));
    }
    return () => {
      live = false;
    };
  }, [instanceId, record]);
  return (
    <div className="record-detail" id="record-detail">
      {diagnosis && <p className="notice" id="record-diagnosis" data-kind={diagnosis}>{t(`records.diagnosis.${diagnosis}`)}</p>}
      {record.error && <p className="error-text">{record.errorCode ? codedMessage(record.errorCode, record.error, record.errorArgs) : record.error}</p>}
      <RecordActions instanceId={instanceId} record={record} />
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
