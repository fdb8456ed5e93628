import { useEffect } from "react";
import { useSearchParams } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { notify } from "../stores/notify";

export default function InstancesPage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  useEffect(() => {
    // ?new=1 opens the new-instance flow once and leaves the address.
    if (params.get("new") === "1") {
      notify.info(t("instances.newInstanceSoon"));
      params.delete("new");
      setParams(params, { replace: true });
    }
  }, [params, setParams, t]);
  return (
    <section className="page" id="instances-page">
      <header className="page-header">
        <h1>{t("instances.title")}</h1>
        <button type="button" className="button primary" onClick={() => notify.info(t("instances.newInstanceSoon"))}>
          {t("instances.newInstance")}
        </button>
      </header>
      <div className="empty-state">
        <h2>{t("instances.empty")}</h2>
        <p>{t("instances.emptyBody")}</p>
      </div>
    </section>
  );
}
