// The instance's worlds: each world with its mode, version, last play and play time; the chosen
// world's picture (background, automatic covers, share card), notes and backups below, with a
// backup made now, a restore (after a confirmation), a removal and the folder of a backup shown. A
// backup or restore is a job: its progress shows here from the job store, and the lists are read
// again when it ends.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type BackupInfo, type JobSnapshot, type WorldList } from "../../ipc/bindings";
import { useGame } from "../../stores/game";
import { backupJobKey, playTime, sortBackups, worldJob } from "../../stores/worldsLogic";
import { formatBytes, fraction } from "../../stores/jobs";
import { useBusyAction } from "../../components/busyAction";
import { jobError } from "../../i18n/jobError";
import { localText } from "../../i18n/localText";
import { notify } from "../../stores/notify";
import Dialog from "../../components/Dialog";
import WorldNotesDialog from "./WorldNotesDialog";
import WorldPicture from "./WorldPicture";

export default function WorldsTab({ instanceId }: { instanceId: string }) {
  const { t, i18n } = useTranslation();
  const version = useGame((s) => s.backupsVersion);
  const [list, setList] = useState<WorldList | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  // Bumped when the chosen world's picture changed: the list is read again for its image.
  const [pictureVersion, setPictureVersion] = useState(0);
  const pictureChanged = useCallback(() => setPictureVersion((v) => v + 1), []);

  useEffect(() => {
    let live = true;
    call(commands.worldsList(instanceId))
      .then((l) => {
        if (!live) return;
        setList(l);
        setChosen((c) => (c && l.worlds.some((w) => w.folder === c) ? c : (l.worlds[0]?.folder ?? null)));
      })
      .catch((e) => {
        if (!live) return;
        setList({ quickPlay: false, worlds: [] });
        reportAndShow(e, "读取世界列表");
      });
    return () => {
      live = false;
    };
  }, [instanceId, version, pictureVersion]);

  const fmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" }), [i18n.language]);
  if (!list) return <div className="page-loading" aria-busy="true" />;
  if (list.worlds.length === 0) return <p className="muted" id="worlds-empty">{t("worlds.empty")}</p>;
  const world = list.worlds.find((w) => w.folder === chosen) ?? null;

  return (
    <div className="worlds-tab" id="worlds-tab">
      <ul className="record-list world-list" id="world-list">
        {list.worlds.map((w) => {
          const played = playTime(w.playSeconds);
          return (
            <li key={w.folder} className={w.folder === chosen ? "record open" : "record"} data-world={w.folder}>
              <button type="button" className="record-head" onClick={() => setChosen(w.folder)}>
                <strong>{w.name}</strong>
                {w.gameMode && <span className="muted">{t(`worlds.mode.${w.gameMode}`)}{w.hardcore ? ` · ${t("worlds.hardcore")}` : ""}</span>}
                {w.version && <span className="muted">{w.version}</span>}
                <span className="muted">{t("worlds.lastPlayed", { time: fmt.format(new Date(w.lastPlayed)) })}</span>
                {played && <span className="muted">{t("worlds.playTime", played)}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      {world && <WorldPicture key={`picture-${world.folder}`} instanceId={instanceId} world={world} onChanged={pictureChanged} />}
      {world && <Backups key={world.folder} instanceId={instanceId} folder={world.folder} name={world.name} />}
    </div>
  );
}

function Backups({ instanceId, folder, name }: { instanceId: string; folder: string; name: string }) {
  const { t, i18n } = useTranslation();
  // With seconds: a backup before a restore is often made within the minute of the one restored.
  const fmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "medium" }), [i18n.language]);
  const version = useGame((s) => s.backupsVersion);
  const jobs = useGame((s) => s.jobs);
  const running = worldJob(Object.values(jobs), instanceId, folder);
  const lastEnded = useMemo(() => {
    const key = backupJobKey(instanceId, folder);
    return Object.values(jobs).filter((j) => j.key === key && j.state !== "running" && j.state !== "paused").sort((a, b) => b.startedAt - a.startedAt)[0] ?? null;
  }, [jobs, instanceId, folder]);
  const [list, setList] = useState<BackupInfo[] | null>(null);
  // Bumped when this tab's job ended without success: a restore that stopped after backing the
  // world up has added that backup (a success reads the list again through the job store).
  const [reread, setReread] = useState(0);
  const [busy, run] = useBusyAction();
  const [restoring, setRestoring] = useState<BackupInfo | null>(null);
  const [notesOpen, setNotesOpen] = useState(false);
  const closeNotes = useCallback(() => setNotesOpen(false), []);

  useEffect(() => {
    let live = true;
    call(commands.backupsList(instanceId, folder))
      .then((l) => live && setList(sortBackups(l)))
      .catch((e) => {
        if (!live) return;
        setList([]);
        reportAndShow(e, "读取世界备份");
      });
    return () => {
      live = false;
    };
  }, [instanceId, folder, version, reread]);

  // The job this tab started, to say when it is done (a failure shows in the line above the list).
  const [mine, setMine] = useState<{ job: string; kind: "create" | "restore" } | null>(null);
  const mineState = mine ? jobs[mine.job]?.state : undefined;
  useEffect(() => {
    if (!mine || !mineState || mineState === "running" || mineState === "paused") return;
    if (mineState === "succeeded") notify.success(t(mine.kind === "restore" ? "backups.restored" : "backups.created", { name }));
    else setReread((n) => n + 1);
    setMine(null);
  }, [mine, mineState, name, t]);

  const startJob = (context: string, kind: "create" | "restore", work: () => Promise<string>) =>
    run(context, async () => {
      setMine({ job: await work(), kind });
    });

  const [deleting, setDeleting] = useState<BackupInfo | null>(null);
  const remove = (b: BackupInfo) =>
    run("删除世界备份", async () => {
      setDeleting(null);
      await call(commands.backupsDelete(instanceId, folder, b.id));
      setList((l) => (l ? l.filter((x) => x.id !== b.id) : l));
      notify.success(t("backups.deleted"));
    });

  const idle = !running && !busy;
  return (
    <section className="records backups" id="world-backups" data-world={folder}>
      <div className="toolbar">
        <h3>{t("backups.title", { name })}</h3>
        <span className="spacer" />
        <button type="button" className="button small" id="world-folder-open"
          onClick={() => call(commands.worldsOpenFolder(instanceId, folder)).catch((e) => reportAndShow(e, "打开世界文件夹"))}>
          {t("worldNotes.openFolder")}
        </button>
        <button type="button" className="button small" id="world-notes-open" onClick={() => setNotesOpen(true)}>{t("worldNotes.open")}</button>
        <button type="button" className="button small" id="backup-create" disabled={!idle}
          onClick={() => void startJob("备份世界", "create", () => call(commands.backupsCreate(instanceId, folder)))}>
          {t("backups.create")}
        </button>
      </div>
      {running && <JobLine job={running} />}
      {!running && lastEnded?.state === "failed" && (
        <p className="error-text" id="backup-failed">{t("backups.failed", { error: jobError(lastEnded) ?? "" })}</p>
      )}
      {list && list.length === 0 && <p className="muted" id="backups-empty">{t("backups.empty")}</p>}
      <ul className="record-list" id="backup-list">
        {(list ?? []).map((b) => (
          <li key={b.id} className="record backup-row" data-backup={b.id}>
            <div className="record-head">
              <span>{fmt.format(new Date(b.at))}</span>
              <span className="muted">{t(`backups.reason.${b.reason}`)}</span>
              <span className="muted">{formatBytes(b.size)}</span>
              <span className="spacer" />
              <button type="button" className="button small" data-action="restore" disabled={!idle} onClick={() => setRestoring(b)}>
                {t("backups.restore")}
              </button>
              <button type="button" className="button small" data-action="reveal"
                onClick={() => void run("打开备份所在文件夹", async () => { await call(commands.backupsReveal(instanceId, folder, b.id)); })}>
                {t("backups.reveal")}
              </button>
              <button type="button" className="button small danger" data-action="delete" disabled={!idle} onClick={() => setDeleting(b)}>
                {t("backups.delete")}
              </button>
            </div>
          </li>
        ))}
      </ul>
      {notesOpen && <WorldNotesDialog instanceId={instanceId} folder={folder} name={name} onClose={closeNotes} />}
      {deleting && (
        <Dialog id="backup-delete" title={t("backups.deleteTitle")} onClose={() => setDeleting(null)}>
          <p>{t("backups.deleteBody", { time: fmt.format(new Date(deleting.at)), size: formatBytes(deleting.size) })}</p>
          <div className="dialog-actions">
            <button type="button" className="button" onClick={() => setDeleting(null)}>{t("common.cancel")}</button>
            <button type="button" className="button danger" id="backup-delete-confirm" disabled={!idle}
              onClick={() => void remove(deleting)}>
              {t("backups.deleteConfirm")}
            </button>
          </div>
        </Dialog>
      )}
      {restoring && (
        <Dialog id="backup-restore" title={t("backups.restoreTitle", { name })} onClose={() => setRestoring(null)}>
          <p>{t("backups.restoreBody", { time: fmt.format(new Date(restoring.at)) })}</p>
          <div className="dialog-actions">
            <button type="button" className="button" onClick={() => setRestoring(null)}>{t("common.cancel")}</button>
            <button type="button" className="button primary" id="backup-restore-confirm"
              onClick={() => {
                const b = restoring;
                setRestoring(null);
                void startJob("恢复世界备份", "restore", () => call(commands.backupsRestore(instanceId, folder, b.id)));
              }}>
              {t("backups.restoreConfirm")}
            </button>
          </div>
        </Dialog>
      )}
    </section>
  );
}

// A running backup or restore: its words and how far it is.
function JobLine({ job }: { job: JobSnapshot }) {
  const { t } = useTranslation();
  const f = fraction(job);
  const title = localText(t, job.titleText, job.title);
  const message = job.progress.message ? localText(t, job.progress.messageText, job.progress.message) : null;
  return (
    <div className="job-line" id="backup-job" data-state={job.state}>
      <span>{title}</span>
      {message && <span className="muted">{message}</span>}
      <progress max={1} value={f ?? undefined} />
    </div>
  );
}
