import { Link } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { useApp } from "../stores/app";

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
      </div>
      <aside className="status-card" aria-label={t("home.statusTitle")}>
        <h2>{t("home.statusTitle")}</h2>
        <ul>
          <li><span className="dot ok" />{t("home.connected")}</li>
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
