// The prompts of a start: the pre-launch check's findings, too little free memory, and the
// question before a running game is ended.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { call, commands, report, type MemoryCheck, type ProgramMemory } from "../../ipc/bindings";
import { useApp } from "../../stores/app";
import { useGame, type MemoryShort } from "../../stores/game";
import { memoryChoices, preflightCutLine, programsToClose } from "../../stores/launchFlow";
import Dialog from "../Dialog";

function PreflightPrompt() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const ask = useGame((s) => s.preflightAsk);
  if (!ask) return null;
  const cutLine = preflightCutLine(ask.report);
  const close = () => useGame.setState({ preflightAsk: null });
  return (
    <Dialog id="preflight-prompt" title={t("launch.preflight.title")} onClose={close}>
      {cutLine && <p className="muted" id="preflight-cut">{t(cutLine.key, cutLine.args)}</p>}
      {ask.report.unlistedIssues > 0 && (
        <p className="muted" id="preflight-unlisted">{t("launch.preflight.unlisted", { count: ask.report.unlistedIssues, listed: ask.report.issues.length })}</p>
      )}
      <ul className="issue-list">
        {ask.report.issues.map((issue, i) => (
          <li key={i}>
            <strong>{t(`launch.preflight.kind.${issue.kind}`)}</strong>
            {issue.modName && <span> · {issue.modName}</span>}
            <span className="muted"> {issue.target}</span>
            {issue.detail && <p className="muted">{issue.detail}</p>}
          </li>
        ))}
      </ul>
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={() => { close(); useApp.getState().openSettings("java"); }}>
          {t("launch.preflight.openJava")}
        </button>
        <button type="button" className="button" onClick={() => { close(); navigate(`/instances/${encodeURIComponent(ask.instanceId)}?tab=content`); }}>
          {t("launch.preflight.openContent")}
        </button>
        <button type="button" className="button primary" id="preflight-start-anyway"
          onClick={() => { close(); void useGame.getState().startGame(ask, { skipPreflight: true }); }}>
          {t("launch.startAnyway")}
        </button>
      </footer>
    </Dialog>
  );
}

function MemoryPrompt({ ask }: { ask: MemoryShort }) {
  const { t } = useTranslation();
  const [check, setCheck] = useState<MemoryCheck>(ask.check);
  const [programs, setPrograms] = useState<ProgramMemory[]>([]);
  const [cleaning, setCleaning] = useState(false);

  useEffect(() => {
    const recheck = () =>
      call(commands.memoryCheck(ask.instanceId)).then((c) => c && setCheck(c)).catch((e) => report(e, "重新检查内存"));
    const list = () =>
      call(commands.memoryPrograms()).then(setPrograms).catch((e) => {
        report(e, "列出占内存的程序");
        setPrograms([]);
      });
    void list();
    const a = window.setInterval(recheck, 2000);
    const b = window.setInterval(list, 5000);
    return () => {
      window.clearInterval(a);
      window.clearInterval(b);
    };
  }, [ask.instanceId]);

  const close = () => useGame.setState({ memoryShort: null });
  const start = (memoryMb: number | null) => {
    close();
    void useGame.getState().startGame(ask, { skipChecks: true, memoryMb });
  };
  const clean = async () => {
    setCleaning(true);
    try {
      await call(commands.memoryClean());
      const [c, p] = await Promise.all([call(commands.memoryCheck(ask.instanceId)), call(commands.memoryPrograms())]);
      if (c) setCheck(c);
      setPrograms(p);
    } catch (e) {
      report(e, "整理后重新检查内存");
    } finally {
      setCleaning(false);
    }
  };
  const shown = programsToClose(programs, check);
  return (
    <Dialog id="memory-prompt" title={t(check.enough ? "launch.memory.enoughTitle" : "launch.memory.title")} onClose={close}>
      <p>{t("launch.memory.body", { wanted: check.wantedMb, spare: check.spareMb, available: check.availableMb })}</p>
      {!check.enough && shown.length > 0 && (
        <>
          <p className="muted">{t("launch.memory.closeThese")}</p>
          <ul className="program-list">
            {shown.map((p) => (
              <li key={p.name}>{p.name} <span className="muted">{p.memoryMb} MB</span></li>
            ))}
          </ul>
        </>
      )}
      <footer className="dialog-actions">
        {!check.enough && (
          <button type="button" className="button" disabled={cleaning} onClick={() => void clean()}>{t("launch.memory.clean")}</button>
        )}
        {memoryChoices(check).map((c) => (
          <button key={c.id} type="button" className={c.id === "anyway" ? "button" : "button primary"} onClick={() => start(c.memoryMb)}>
            {c.id === "start" ? t("launch.play") : c.id === "fallback" ? t("launch.memory.fallback", { mb: check.fallbackMb }) : t("launch.startAnyway")}
          </button>
        ))}
      </footer>
    </Dialog>
  );
}

function StopPrompt() {
  const { t } = useTranslation();
  const id = useGame((s) => s.stopAsk);
  if (!id) return null;
  return (
    <Dialog id="stop-prompt" title={t("launch.stop.title")} onClose={() => useGame.setState({ stopAsk: null })}>
      <p>{t("launch.stop.body")}</p>
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={() => useGame.setState({ stopAsk: null })}>{t("common.cancel")}</button>
        <button type="button" className="button danger" id="stop-confirm" onClick={() => void useGame.getState().stopGame(id)}>
          {t("launch.stop.confirm")}
        </button>
      </footer>
    </Dialog>
  );
}

export default function LaunchPrompts() {
  const memoryShort = useGame((s) => s.memoryShort);
  return (
    <>
      <PreflightPrompt />
      {memoryShort && <MemoryPrompt key={memoryShort.instanceId} ask={memoryShort} />}
      <StopPrompt />
    </>
  );
}
