// Sharing an instance as a modpack: a quick scan shows what the instance holds, grouped and
// pre-selected (private files left out); links to the platforms are looked for in the background,
// so files they serve are referenced rather than carried. The export itself is a job: the save
// dialog opens on the launcher's side, the job's progress shows here, and the written file can be
// shown in its folder. Closing the dialog before the export releases the scan.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import i18n from "../../i18n";
import { call, commands, reportAndShow, type ExportChoice, type ExportFormat, type ExportMatchReport, type JobSnapshot } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { fraction, formatBytes } from "../../stores/jobs";
import {
  EXPORT_FORMATS, exportOptions, groupExportItems, groupState, initialSelection, linkedCount, setGroup, withLinks,
  type ExportForm,
} from "../../stores/exportLogic";
import { jobError } from "../../i18n/jobError";
import { localText } from "../../i18n/localText";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";

type Match = { state: "running" } | { state: "done"; report: ExportMatchReport } | { state: "failed" };

export default function ExportDialog({ instanceId, onClose }: { instanceId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [choice, setChoice] = useState<ExportChoice | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [match, setMatch] = useState<Match>({ state: "running" });
  const [form, setForm] = useState<ExportForm>({ format: "modrinth", name: "", version: "1.0.0", author: "" });
  const [exporting, setExporting] = useState<string | null>(null);
  const [busy, run] = useBusyAction();
  // The scan's token while it is ours to release (the export takes it over).
  const token = useRef<string | null>(null);
  // Only the export's own job: the dialog does not draw again on every other job's progress.
  const job = useGame((s) => (exporting ? s.jobs[exporting] : undefined));

  useEffect(() => {
    let live = true;
    // A scan read again (another instance): the earlier scan and its match are not shown meanwhile.
    setChoice(null);
    setMatch({ state: "running" });
    call(commands.instancesExportPreview(instanceId))
      .then((c) => {
        if (!live) {
          void commands.instancesExportDiscard(c.token).catch(() => undefined);
          return;
        }
        token.current = c.token;
        setChoice(c);
        setSelected(initialSelection(c.preview.items));
        setForm((f) => ({ ...f, name: c.preview.name }));
        call(commands.instancesExportMatch(c.token))
          .then((report) => live && setMatch({ state: "done", report }))
          .catch((e) => {
            if (!live) return;
            setMatch({ state: "failed" });
            reportAndShow(e, "匹配整合包外链");
          });
      })
      .catch((e) => {
        if (!live) return;
        reportAndShow(e, "读取导出预览");
        onClose();
      });
    return () => {
      live = false;
      if (token.current) void commands.instancesExportDiscard(token.current).catch(() => undefined);
      token.current = null;
    };
  }, [instanceId, onClose]);

  const items = useMemo(() => {
    if (!choice) return [];
    return match.state === "done" ? withLinks(choice.preview.items, match.report) : choice.preview.items;
  }, [choice, match]);
  const groups = useMemo(() => groupExportItems(items), [items]);

  const start = () =>
    run("导出整合包", async () => {
      if (!choice) return;
      const options = exportOptions(form, items, selected, choice.preview.recommendedMemoryMb);
      const id = await call(commands.instancesExport(instanceId, token.current, options));
      if (id === null) return; // the save dialog was cancelled: the scan stays for another try
      token.current = null;
      setExporting(id);
    });

  const set = (patch: Partial<ExportForm>) => setForm((f) => ({ ...f, ...patch }));
  const preview = choice?.preview;
  return (
    <Dialog id="export-dialog" title={t("export.title")} onClose={onClose} wide>
      {!preview && <div className="page-loading" id="export-loading" aria-busy="true">{t("export.scanning")}</div>}
      {preview && !exporting && (
        <>
          <p className="muted" id="export-summary">
            {[preview.gameVersion, preview.loader, preview.hasNotes ? t("export.hasNotes") : null,
              preview.patchCount > 0 ? t("export.patches", { count: preview.patchCount }) : null].filter(Boolean).join(" · ")}
          </p>
          <fieldset className="export-formats" id="export-format">
            <legend>{t("export.format")}</legend>
            {EXPORT_FORMATS.map((f) => (
              <label key={f} className="check">
                <input type="radio" name="export-format" value={f} checked={form.format === f} onChange={() => set({ format: f })} />
                {t(`export.formats.${f}`)}
              </label>
            ))}
          </fieldset>
          {preview.linkedFolders.length > 0 && (
            <p className="muted" id="export-linked-folders">{t("export.linkedFolders", { folders: preview.linkedFolders.join(", "), count: preview.linkedFolders.length })}</p>
          )}
          {form.format === "curseForge" && !preview.curseforgeAvailable && <p className="muted" id="export-no-cf-key">{t("export.noCurseforgeKey")}</p>}
          <div className="form export-fields">
            <label className="field"><span>{t("export.name")}</span>
              <input id="export-name" value={form.name} maxLength={100} onChange={(e) => set({ name: e.target.value })} /></label>
            <label className="field"><span>{t("export.version")}</span>
              <input id="export-version" value={form.version} maxLength={40} onChange={(e) => set({ version: e.target.value })} /></label>
            <label className="field"><span>{t("export.author")}</span>
              <input id="export-author" value={form.author} maxLength={100} onChange={(e) => set({ author: e.target.value })} /></label>
          </div>
          <MatchLine match={match} linked={linkedCount(items, selected, form.format)} format={form.format} />
          <ul className="record-list export-groups" id="export-groups">
            {groups.map(({ group, items: rows }) => {
              const state = groupState(selected, rows);
              const size = rows.filter((r) => selected.has(r.key)).reduce((n, r) => n + r.size, 0);
              return (
                <li key={group} className="record export-group" data-group={group}>
                  <details>
                    <summary className="record-head">
                      <input type="checkbox" aria-label={t(`export.groups.${group}`)} checked={state === "all"}
                        ref={(el) => { if (el) el.indeterminate = state === "some"; }}
                        onChange={(e) => setSelected((s) => setGroup(s, rows, e.target.checked))} onClick={(e) => e.stopPropagation()} />
                      <strong>{t(`export.groups.${group}`)}</strong>
                      <span className="muted">{t("export.groupCount", { chosen: rows.filter((r) => selected.has(r.key)).length, total: rows.length })}</span>
                      <span className="muted">{formatBytes(size)}</span>
                    </summary>
                    {group === "privacy" && <p className="muted">{t("export.privacyNote")}</p>}
                    <ul className="export-items">
                      {rows.map((r) => (
                        <li key={r.key} data-key={r.key}>
                          <label className="check">
                            <input type="checkbox" checked={selected.has(r.key)}
                              onChange={(e) => setSelected((s) => setGroup(s, [r], e.target.checked))} />
                            <span className="own-name">{r.label}</span>
                            <span className="muted">{formatBytes(r.size)}</span>
                            {r.modrinthLinked && <span className="tag" data-link="modrinth">Modrinth</span>}
                            {r.curseforgeLinked && <span className="tag" data-link="curseforge">CurseForge</span>}
                          </label>
                        </li>
                      ))}
                    </ul>
                  </details>
                </li>
              );
            })}
          </ul>
          <footer className="dialog-actions">
            <button type="button" className="button" onClick={onClose}>{t("common.cancel")}</button>
            <button type="button" className="button primary" id="export-confirm" disabled={busy || selected.size === 0} onClick={() => void start()}>
              {t("export.confirm")}
            </button>
          </footer>
        </>
      )}
      {exporting && <ExportJob jobId={exporting} job={job} onClose={onClose} />}
    </Dialog>
  );
}

function MatchLine({ match, linked, format }: { match: Match; linked: number; format: ExportFormat }) {
  const { t } = useTranslation();
  if (match.state === "running") return <p className="muted" id="export-match" data-state="running" aria-busy="true">{t("export.matching")}</p>;
  if (match.state === "failed") return <p className="error-text" id="export-match" data-state="failed">{t("export.matchFailed")}</p>;
  const { report } = match;
  const errors = [report.modrinthError && ["Modrinth", report.modrinthError], report.curseforgeError && ["CurseForge", report.curseforgeError]]
    .filter((e): e is [string, string] => !!e);
  return (
    <div id="export-match" data-state="done">
      <p className="muted">{format === "modrinth" || format === "curseForge" ? t("export.linked", { count: linked }) : t("export.embedsAll")}</p>
      {errors.map(([platform, text]) => (
        <p key={platform} className="error-text">
          {t("export.platformFailed", { platform })}
          {i18n.language === "zh-CN" && <span> {text}</span>}
        </p>
      ))}
    </div>
  );
}

// The running export from the job store; once written, the file can be shown in its folder.
function ExportJob({ jobId, job, onClose }: { jobId: string; job: JobSnapshot | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const [busy, run] = useBusyAction();
  const state = job?.state ?? "running";
  const f = job ? fraction(job) : null;
  const message = job?.progress.message ? localText(t, job.progress.messageText, job.progress.message) : null;
  return (
    <div className="export-job" id="export-job" data-state={state}>
      {(state === "running" || state === "paused") && (
        <div className="job-line">
          <span>{job ? localText(t, job.titleText, job.title) : t("export.starting")}</span>
          {message && <span className="muted">{message}</span>}
          <progress max={1} value={f ?? undefined} />
        </div>
      )}
      {state === "succeeded" && <p id="export-done">{message ?? t("export.done")}</p>}
      {state === "failed" && job && <p className="error-text" id="export-failed">{t("export.failed", { error: jobError(job) ?? "" })}</p>}
      {state === "cancelled" && <p className="muted" id="export-cancelled">{t("export.cancelled")}</p>}
      {state === "interrupted" && <p className="error-text" id="export-interrupted">{t("export.interrupted")}</p>}
      <footer className="dialog-actions">
        {(state === "running" || state === "paused") && (
          <button type="button" className="button" id="export-cancel"
            onClick={() => void run("取消导出", async () => { await call(commands.jobsCancel(jobId)); })}>
            {t("export.cancel")}
          </button>
        )}
        {state === "succeeded" && (
          <button type="button" className="button" id="export-reveal" disabled={busy}
            onClick={() => void run("打开导出文件所在文件夹", async () => { await call(commands.instancesRevealExport(jobId)); })}>
            {t("export.reveal")}
          </button>
        )}
        <button type="button" className="button primary" onClick={onClose}>{t("common.close")}</button>
      </footer>
    </div>
  );
}
