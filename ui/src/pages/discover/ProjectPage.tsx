// One project (route discover/:source/:projectId): its header, the description made safe to show,
// its https links, and its versions with their changelogs (CurseForge's loaded when opened), each
// installed into the target instance of the address (?instance=) through the install module.
import { useEffect, useState } from "react";
import { Link, useParams, useSearchParams } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type ContentItem, type ContentKind, type ContentSource, type ContentVersion, type ProjectDetail } from "../../ipc/bindings";
import { switchItemVersion } from "../../components/content/SwitchVersionDialog";
import { useBusyAction } from "../../components/busyAction";
import { displayTitle, loaderIdOf, safeLink } from "../../stores/discoverLogic";
import { useGame } from "../../stores/game";
import { useInstall } from "../../stores/install";
import { formatBytes } from "../../stores/jobs";
import { safeHtml } from "./richText";
import { useKinds } from "../../stores/kindInstall";
import KindActions, { CARD_KINDS } from "./KindActions";
import { loaderList } from "../../i18n/words";


export default function ProjectPage() {
  const { t, i18n } = useTranslation();
  const { source: rawSource = "", projectId = "" } = useParams();
  const [params] = useSearchParams();
  const source: ContentSource = rawSource === "curseForge" ? "curseForge" : "modrinth";
  // A modpack, map or server acts as its discover card does; the rest installs as content.
  const cardKind = CARD_KINDS.find((k) => k === params.get("kind")) ?? null;
  const kind = (["mod", "shader", "resourcePack"].includes(params.get("kind") ?? "") ? params.get("kind") : "mod") as ContentKind;
  const instanceId = params.get("instance");
  const target = useGame((s) => s.instances.find((i) => i.id === instanceId) ?? null);
  const [detail, setDetail] = useState<ProjectDetail | null>(null);
  const [failed, setFailed] = useState(false);
  const [tab, setTab] = useState<"about" | "versions">("about");
  const [versions, setVersions] = useState<ContentVersion[] | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  const [logs, setLogs] = useState<Record<string, string>>({});

  useEffect(() => {
    let live = true;
    setDetail(null);
    setFailed(false);
    call(commands.discoverProject(source, projectId))
      .then((d) => live && setDetail(d))
      .catch((e) => {
        if (!live) return;
        setFailed(true);
        reportAndShow(e, "读取项目详情");
      });
    return () => {
      live = false;
    };
  }, [source, projectId]);

  useEffect(() => {
    if (tab !== "versions" || versions) return;
    call(commands.discoverVersions(source, projectId, target?.gameVersion ?? null, loaderIdOf(target?.loader)))
      .then(setVersions)
      .catch((e) => {
        setVersions([]);
        reportAndShow(e, "读取项目版本");
      });
  }, [tab, versions, source, projectId, target]);

  // With the project in the target already, a version row switches the installed file to it.
  const [installed, setInstalled] = useState<ContentItem | null>(null);
  const [switching, runSwitch] = useBusyAction();
  useEffect(() => {
    setInstalled(null);
    if (tab !== "versions" || !target || cardKind) return;
    let live = true;
    call(commands.contentList(target.id, kind))
      .then((items) => live && setInstalled(items.find((i) => i.projectId === projectId && i.source === source) ?? null))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [tab, target, cardKind, kind, projectId, source]);

  const openLog = (v: ContentVersion) => {
    setOpen(open === v.id ? null : v.id);
    if (v.changelog !== null || logs[v.id] !== undefined || source !== "curseForge") return;
    call(commands.discoverVersionChangelog(source, projectId, v.id))
      .then((text) => setLogs((l) => ({ ...l, [v.id]: text })))
      .catch((e) => reportAndShow(e, "读取更新日志"));
  };

  const back = `/discover?${new URLSearchParams(params).toString()}`;
  if (failed) {
    return (
      <section className="page" id="project-page" data-state="failed">
        <p className="muted">{t("project.failed")}</p>
        <Link to={back} className="button">{t("project.back")}</Link>
      </section>
    );
  }
  if (!detail) return <div className="page-loading" aria-busy="true" />;
  const hit = detail.hit;
  const icon = safeLink(hit.iconUrl);
  return (
    <section className="page project-page" id="project-page" data-project={hit.projectId}>
      <Link to={back} className="link-button">← {t("project.back")}</Link>
      <header className="project-header">
        {icon ? <img className="project-icon" src={icon} alt="" /> : <span className="project-icon blank" aria-hidden="true" />}
        <div>
          <h1 id="project-title">{displayTitle(hit, i18n.language)}</h1>
          <p className="muted">{t("discover.by", { author: hit.author })} · {t("discover.downloads", { count: hit.downloads })} · {t(`discover.source.${hit.source}`)}</p>
          <p>{hit.description}</p>
        </div>
        <span className="spacer" />
        {cardKind ? <div className="discover-actions" id="project-kind-actions"><KindActions kind={cardKind} hit={hit} target={target ?? null} /></div> : target && (
          <button type="button" className="button primary" id="project-install" onClick={() => void useInstall.getState().resolve(target.id, hit.projectId, kind, source)}>
            {t("project.installInto", { name: target.name })}
          </button>
        )}
      </header>
      <ul className="project-links">
        {detail.links.map((l) => {
          const href = safeLink(l.url);
          return <li key={l.kind + l.url}>{href ? <a href={href} target="_blank" rel="noopener noreferrer">{t(`project.link.${l.kind}`)}</a> : <span>{t(`project.link.${l.kind}`)}: {l.url}</span>}</li>;
        })}
      </ul>
      <nav className="tabs" role="tablist">
        {(["about", "versions"] as const).map((k) => (
          <button key={k} type="button" role="tab" id={`project-tab-${k}`} aria-selected={tab === k} className={tab === k ? "active" : ""} onClick={() => setTab(k)}>{t(`project.tab.${k}`)}</button>
        ))}
      </nav>
      {tab === "about" && <div className="rich-text" id="project-body" dangerouslySetInnerHTML={{ __html: safeHtml(detail.body, detail.bodyFormat) }} />}
      {tab === "versions" && (
        <>
          {!versions && <div className="page-loading" aria-busy="true" />}
          {versions && versions.length === 0 && <p className="muted" id="project-versions-empty">{t("project.noVersions")}</p>}
          <ul className="record-list" id="project-versions">
            {(versions ?? []).map((v) => {
              const log = v.changelog ?? logs[v.id] ?? null;
              return (
                <li key={v.id} className={open === v.id ? "record open" : "record"} data-version={v.id}>
                  <div className="record-head">
                    <button type="button" className="link-button" onClick={() => openLog(v)}>{v.name || v.versionNumber}</button>
                    <span className="badge">{t(`project.release.${v.releaseType}`)}</span>
                    <span className="muted">{[v.gameVersions.slice(0, 4).join(", "), loaderList(t, v.loaders), formatBytes(v.fileSize)].filter(Boolean).join(" · ")}</span>
                    <span className="spacer" />
                    {cardKind === "modpack" ? (
                      <button type="button" className="button small" data-action="install-pack"
                        onClick={() => useKinds.getState().openPack(hit, v.id)}>{t("discover.install")}</button>
                    ) : !cardKind && target && installed ? (
                      installed.versionId === v.id ? <span className="muted" data-state="installed">{t("discover.installed")}</span> : (
                        <button type="button" className="button small" data-action="switch" disabled={switching}
                          onClick={() => void runSwitch("切换内容版本", () => switchItemVersion(target.id, installed, v))}>{t("switchVersion.go")}</button>
                      )
                    ) : !cardKind && target && (
                      <button type="button" className="button small" data-action="install"
                        onClick={() => void useInstall.getState().resolve(target.id, v.projectId, kind, source, v.id)}>{t("discover.install")}</button>
                    )}
                  </div>
                  {open === v.id && (log
                    ? <div className="rich-text record-detail" dangerouslySetInnerHTML={{ __html: safeHtml(log, v.changelog !== null ? v.changelogFormat : "html") }} />
                    : <p className="muted record-detail">{t("project.noChangelog")}</p>)}
                </li>
              );
            })}
          </ul>
        </>
      )}
    </section>
  );
}
