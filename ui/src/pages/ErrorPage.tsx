import { isRouteErrorResponse, Link, useLocation, useRouteError } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { useEffect } from "react";
import { commands, describe, report } from "../ipc/bindings";

// What a route failure is, readable in the log: the address and the failure's own words (a
// minified class name says nothing).
function routeFailureText(error: unknown, path: string): string {
  if (isRouteErrorResponse(error)) return `${path}：${error.status} ${error.statusText}`;
  if (error instanceof Error) return `${path}：${error.message}\n${error.stack ?? ""}`;
  return `${path}：${describe(error)}`;
}

export default function ErrorPage() {
  const { t } = useTranslation();
  const error = useRouteError();
  const { pathname } = useLocation();
  useEffect(() => {
    if (error) report(routeFailureText(error, pathname), "页面路由错误");
  }, [error, pathname]);
  return (
    <main className="page error-page">
      <h1>{t("error.routeTitle")}</h1>
      <p>{t("error.routeBody")}</p>
      <Link className="button" to="/">{t("error.backHome")}</Link>
    </main>
  );
}

// An address that names no page: the shell stays, the address goes to the log.
export function NotFoundPage() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  useEffect(() => {
    commands.appLog("warn", `页面地址不存在：${pathname}`).catch(() => undefined);
  }, [pathname]);
  return (
    <section className="page error-page" id="not-found-page">
      <h1>{t("error.notFoundTitle")}</h1>
      <p>{t("error.notFoundBody", { path: pathname })}</p>
      <Link className="button" to="/">{t("error.backHome")}</Link>
    </section>
  );
}
