// The actions of a discover card that is a modpack, a map or a server: the pack opens the import
// dialog; a map installs into the target instance and follows its job; a server shows its live
// state (its message as plain text, its icon only as a checked base64 PNG) and is joined, brings the
// modpack it asks for, or is added to the target's list. Failures show through the busy hook.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands, type InstanceSummary, type JobSnapshot, type ProjectHit, type ServerStatus } from "../../ipc/bindings";
import { useBusyAction } from "../../components/busyAction";
import { jobError } from "../../i18n/jobError";
import { useGame } from "../../stores/game";
import { useKinds } from "../../stores/kindInstall";
import { cardJobKey, jobFraction, newestJob, serverAction, serverIcon } from "../../stores/kindLogic";

export const CARD_KINDS: readonly string[] = ["modpack", "map", "server"];

// The target's multiplayer list, read again whenever the target changes.
export function useTargetServers(instanceId: string | null): void {
  useEffect(() => {
    if (instanceId) void useKinds.getState().loadJoined(instanceId);
  }, [instanceId]);
}

interface Props {
  kind: string;
  hit: ProjectHit;
  target: InstanceSummary | null;
}

export default function KindActions({ kind, hit, target }: Props) {
  const { t } = useTranslation();
  const jobKey = cardJobKey(kind, hit, target?.id ?? null);
  const job = useGame((s) => newestJob(s.jobs, jobKey));
  if (job && (job.state === "running" || job.state === "paused")) return <JobLine job={job} />;
  if (kind === "modpack") {
    return (
      <>
        {job?.state === "succeeded" && <span className="muted" data-state="done">{t("discoverKinds.packInstalled")}</span>}
        {job?.state === "failed" && <Failed job={job} />}
        <button type="button" className="button small primary" data-action="install-pack" onClick={() => useKinds.getState().openPack(hit)}>
          {t("discover.install")}
        </button>
      </>
    );
  }
  if (kind === "map") return <MapAction hit={hit} target={target} job={job} />;
  if (kind === "server") return <ServerAction hit={hit} target={target} job={job} />;
  return null;
}

function JobLine({ job }: { job: JobSnapshot }) {
  const { t } = useTranslation();
  const part = jobFraction(job);
  return (
    <span className="muted" data-state="running">
      {t("discover.installing")}
      {part !== null && <progress max={1} value={part} aria-label={t("discover.installing")} />}
    </span>
  );
}

// The last job failed: why shows on hover, and in full in the task center.
function Failed({ job }: { job: JobSnapshot }) {
  const { t } = useTranslation();
  return <span className="muted" data-state="failed" title={jobError(job) ?? undefined}>{t("discoverKinds.failed")}</span>;
}

function MapAction({ hit, target, job }: { hit: ProjectHit; target: InstanceSummary | null; job: JobSnapshot | null }) {
  const { t } = useTranslation();
  const [busy, run] = useBusyAction();
  const manual = useKinds((s) => !!s.manual[`${hit.source}:${hit.projectId}`]);
  if (!target) return <span className="muted">{t("discover.pickTarget")}</span>;
  if (manual) return <span className="muted" data-state="manual">{t("discoverKinds.mapManual")}</span>;
  if (job?.state === "succeeded") return <span className="muted" data-state="done">{t("discover.installed")}</span>;
  return (
    <>
      {job?.state === "failed" && <Failed job={job} />}
      <button type="button" className="button small primary" data-action="install-map" disabled={busy}
        onClick={() => void run(hit.manualOnly ? "打开地图页面" : "安装地图", () => useKinds.getState().installMap(target.id, hit))}>
        {hit.manualOnly ? t("discoverKinds.mapOpenPage") : t("discover.install")}
      </button>
    </>
  );
}

function ServerAction({ hit, target, job }: { hit: ProjectHit; target: InstanceSummary | null; job: JobSnapshot | null }) {
  const { t } = useTranslation();
  const [busy, run] = useBusyAction();
  const joined = useKinds((s) => (target ? s.joined[target.id] ?? null : null));
  const action = serverAction(hit, joined, !!target);
  const go = () => void run("加入服务器", () => useKinds.getState().server(target?.id ?? null, hit));
  return (
    <div className="server-actions">
      {hit.server && <ServerLine address={hit.server.address} />}
      {action === "join" && (
        <>
          <span className="muted" data-state="joined">{t("discoverKinds.joined")}</span>
          <button type="button" className="button small primary" data-action="join" disabled={busy} onClick={go}>{t("discoverKinds.join")}</button>
        </>
      )}
      {action === "pack" && (job?.state === "succeeded"
        ? <span className="muted" data-state="done">{t("discoverKinds.packInstalled")}</span>
        : <button type="button" className="button small primary" data-action="server-pack" disabled={busy} onClick={go}>{t("discoverKinds.serverPack")}</button>)}
      {action === "add" && <button type="button" className="button small primary" data-action="add-server" disabled={busy} onClick={go}>{t("discoverKinds.addServer")}</button>}
      {action === "pickTarget" && <span className="muted">{t("discoverKinds.pickServerTarget")}</span>}
    </div>
  );
}

// The server's state as it answers now: players, latency, its message (text only) and icon.
function ServerLine({ address }: { address: string }) {
  const { t } = useTranslation();
  const [status, setStatus] = useState<ServerStatus | null>(null);
  useEffect(() => {
    let live = true;
    commands.serversStatus(address, false).then((s) => live && setStatus(s)).catch(() => live && setStatus(null));
    return () => {
      live = false;
    };
  }, [address]);
  if (!status) return null;
  if (status.kind !== "online") return <p className="muted server-status" data-online="0">{t("discoverKinds.offline")}</p>;
  const icon = serverIcon(status.favicon);
  return (
    <div className="server-status" data-online="1">
      {icon && <img className="content-icon" src={icon} alt="" />}
      <span className="muted">
        {[status.playersOnline != null ? t("discoverKinds.players", { online: status.playersOnline, max: status.playersMax ?? "?" }) : null,
          status.latencyMs != null ? t("discoverKinds.latency", { ms: status.latencyMs }) : null].filter(Boolean).join(" · ")}
      </span>
      {status.motd && <span className="server-motd">{status.motd}</span>}
    </div>
  );
}
