import { Link, useRouteError } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { useEffect } from "react";
import { report } from "../ipc/bindings";

export default function ErrorPage() {
  const { t } = useTranslation();
  const error = useRouteError();
  useEffect(() => {
    if (error) report(error, "页面路由错误");
  }, [error]);
  return (
    <main className="page error-page">
      <h1>{t("error.routeTitle")}</h1>
      <p>{t("error.routeBody")}</p>
      <Link className="button" to="/">{t("error.backHome")}</Link>
    </main>
  );
}
