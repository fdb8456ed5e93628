import { Link } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { useApp } from "../stores/app";
import { reconnect } from "../ipc/transport";
import { connectionHelpKey } from "../components/connectionHelp";
import HomeRecent from "./home/HomeRecent";

// The real state of the channel to the launcher: the event stream and the last command.
function ConnectionStatus() {
  const { t } = useTranslation();
  const connection = useApp((s) => s.connection);
  const dot = { open: "ok", connecting: "busy", reconnecting: "warn", stopped: "bad", restarted: "bad", foreign: "bad" }[
    connection.stream
  ];
  const help = connectionHelpKey(connection.stream);
  return (
    <>
      <li id="connection-state" data-state={connection.stream}>
        <span className={`dot ${dot}`} />
        {t(`home.connection.${connection.stream}`)}
      </li>
      {connection.lastCall && <li id="connection-last-call">{t(`home.lastCall.${connection.lastCall}`)}</li>}
      {help && (
        <li className="stopped-help">
          <p id="connection-help">{t(help)}</p>
          <button type="button" className="button" id="connection-retry" onClick={() => reconnect()}>
            {t("home.reconnect")}
          </button>
        </li>
      )}
    </>
  );
}

export default function HomeHero() {
  const { t } = useTranslation();
  const info = useApp((s) => s.info);
  const progress = useApp((s) => s.windowProgress);
  return (
    <section className="hero" id="home-hero">
      <div className="hero-text">
        <p className="eyebrow">{t("app.tagline")}</p>
        <h1>{t("home.greeting")}</h1>
        <p className="lead">{t("home.subtitle")}</p>
        <div className="hero-actions">
          <Link className="button primary" to="/instances">{t("home.openInstances")}</Link>
          <Link className="button" to="/discover">{t("home.discover")}</Link>
        </div>
        <HomeRecent />
      </div>
      <aside className="status-card" aria-label={t("home.statusTitle")}>
        <h2>{t("home.statusTitle")}</h2>
        <ul>
          <ConnectionStatus />
          {info && <li>{t("home.version", { version: info.version })}</li>}
          {info && <li>{info.memoryMb !== null ? t("home.memory", { mb: info.memoryMb }) : t("home.memoryUnknown")}</li>}
          {progress !== null && (
            <li>{progress < 0 ? t("home.windowProgressBusy") : t("home.windowProgress", { percent: progress })}</li>
          )}
        </ul>
      </aside>
    </section>
  );
}
