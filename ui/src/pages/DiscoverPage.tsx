import { useSearchParams } from "react-router-dom";
import { useTranslation } from "react-i18next";

export default function DiscoverPage() {
  const { t } = useTranslation();
  const [params] = useSearchParams();
  const q = params.get("q");
  return (
    <section className="page" id="discover-page">
      <header className="page-header">
        <h1>{t("discover.title")}</h1>
      </header>
      {q && <p className="muted">{t("discover.query", { q })}</p>}
      <div className="empty-state">
        <h2>{t("discover.empty")}</h2>
        <p>{t("discover.emptyBody")}</p>
      </div>
    </section>
  );
}
