// The interface's start sequence: what comes before the first draw (prepareStartup), then what
// follows it (runStartup). Every page runs it once, the launcher's window, a new tab and a tab
// that took a later run's address alike (transport.ts loads such a tab afresh): each run's
// recovery notes, its shortcut plays and backup questions and its lists reach every page.
import i18n from "./i18n";
import { initLanguage } from "./i18n/choice";
import { call, commands, report, reportAndShow } from "./ipc/bindings";
import { localText } from "./i18n/localText";
import { changeText } from "./i18n/wording";
import { channelKind, currentConnection, onConnectionChange, onReconnect, onShellEvent, openEventStream } from "./ipc/transport";
import { graphicsRenderer, judgeLowEnd, readLowEnd, useApp } from "./stores/app";
import { notify, useNotify } from "./stores/notify";
import { useUpdates } from "./stores/updates";
import { relistGame, subscribeGame, useGame } from "./stores/game";
import { loadPrefs } from "./prefs";
import { subscribeTelemetry } from "./stores/telemetry";
import { subscribeAccounts, useAccounts } from "./stores/accounts";
import { relistClaims, subscribeClaims } from "./stores/claims";
import { watchCrashes } from "./stores/contentDialogs";
import { subscribeDrops } from "./stores/drops";

function idle(timeoutMs: number, fn: () => void) {
  const w = window as Window & { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => number };
  if (w.requestIdleCallback) w.requestIdleCallback(fn, { timeout: timeoutMs });
  else window.setTimeout(fn, Math.min(timeoutMs, 200));
}

// After the first frame. A hidden page (the launcher's window stays hidden until this report)
// draws no frames at all, so there the report follows as soon as the content is in place; the
// window then shows that content at once.
function afterTwoFrames(fn: () => void) {
  if (document.visibilityState === "hidden") {
    window.setTimeout(fn, 0);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(fn));
}

let booted: Promise<void> | null = null;

// Before the first draw: the interface's preferences, then the language they choose, then the
// settings (the theme), so the first frame has the chosen language and theme (and a failure is
// told in that language).
export async function prepareStartup(): Promise<void> {
  await loadPrefs();
  useApp.setState({ lowEnd: readLowEnd() });
  await initLanguage();
  booted = useApp.getState().boot();
  await booted;
}

let started = false;

export function runStartup(): void {
  if (started) return;
  started = true;

  // Every change of the interface language is told to the launcher; a failure is ignored.
  const tellLanguage = (lang: string) => {
    commands.appSetUiLanguage(lang).catch(() => undefined);
  };
  tellLanguage(i18n.language);
  i18n.on("languageChanged", tellLanguage);

  // The channel's state for the status card; after a break the page reads its lists again,
  // since events sent meanwhile did not arrive.
  // Each state of the stream goes to the launcher's log with the channel that carries it.
  let logged = "";
  const logStream = (stream: string) => {
    if (stream === logged) return;
    logged = stream;
    const channel = channelKind() === "window" ? "窗口消息" : "事件流";
    commands.appLog("info", `与启动器的通道：${channel}，状态 ${stream}`).catch(() => undefined);
  };
  onConnectionChange((connection) => {
    useApp.setState({ connection });
    logStream(connection.stream);
  });
  // After a break every store reads what the launcher has again.
  onReconnect(() => {
    void useApp.getState().boot();
    void useApp.getState().loadDetails();
    void relistGame();
    void relistClaims();
    void useAccounts.getState().refresh();
  });
  openEventStream();
  logStream(currentConnection().stream);

  // The shell's window requests: come to the front, and the task progress of the window.
  onShellEvent("shell-window-show", () => window.focus());
  onShellEvent("shell-window-progress", (p) => {
    useApp.setState({ windowProgress: typeof p === "number" ? p : null });
  });

  // The game store follows the launcher's events, then the telemetry and the accounts.
  subscribeGame().catch((e) => reportAndShow(e, "订阅后端事件"));
  void subscribeTelemetry();
  subscribeAccounts().catch((e) => report(e, "读取账户"));
  // Claims open their dialog and announce when complete; a crashed game offers going back.
  subscribeClaims((claim) => notify.success(i18n.t("claim.complete", { title: localText(i18n.t, claim.titleText, claim.title) }))).catch((e) => report(e, "订阅补件事件"));
  subscribeDrops().catch((e) => report(e, "订阅拖放事件"));
  watchCrashes();

  void (booted ?? useApp.getState().boot()).then(() => {
    void showRecoveredChanges();
    afterTwoFrames(() => {
      commands
        .appReady()
        .then(() => {
          document.documentElement.dataset.orviReady = "1";
          window.setTimeout(() => {
            const s = useApp.getState().settings;
            if (s && s.autoCheckUpdates === false) return;
            void useUpdates.getState().check(false);
          }, 2500);
        })
        .catch((e) => reportAndShow(e, "显示窗口"));
      idle(1200, () => void useApp.getState().loadDetails().then(judgeEffects));
    });
  });
}

function judgeEffects() {
  const { info, settings, setLowEnd } = useApp.getState();
  if (!info || !settings || settings.appearance.effects !== "auto") return;
  idle(3000, () => {
    const threads = navigator.hardwareConcurrency || 4;
    const renderer = graphicsRenderer();
    const low = judgeLowEnd(threads, info.memoryMb, renderer);
    setLowEnd(low);
    const message =
      `画面效果自动判断：${low ? "流畅" : "精美"}（${threads} 线程，内存 ${info.memoryMb ?? "未知"} MB，显卡 ` +
      `${renderer ?? "没有 WebGL"}）`;
    commands.appLog("info", message).catch((e) => report(e, "写入启动器日志"));
  });
}

// The unfinished changes the start-up check rolled back (or could not): each once, by instance.
async function showRecoveredChanges() {
  try {
    const notes = await call(commands.contentRecovered());
    const name = (id: string, fallback: string) => useGame.getState().instances.find((i) => i.id === id)?.name ?? (fallback || id);
    for (const n of notes) {
      if (n.ok) showRecovered(i18n.t("safety.recovered", { name: name(n.instanceId, n.instanceName), summary: changeText(i18n.t, i18n.language, n.what, n.summary) }));
      else useNotify.getState().push({ kind: "error", text: i18n.t("safety.recoverFailed", { name: name(n.instanceId, n.instanceName), message: localText(i18n.t, n.messageText, n.message ?? "") }) }, null);
    }
  } catch (e) {
    reportAndShow(e, "查看上次没做完的改动");
  }
}

export function showRecovered(text: string) {
  notify.info(text, 12000);
}
