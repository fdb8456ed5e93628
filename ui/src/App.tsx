import { lazy, Suspense, useEffect } from "react";
import { createHashRouter, RouterProvider } from "react-router-dom";
import { useTranslation } from "react-i18next";
import Shell from "./components/Shell";
import HomeHero from "./pages/HomeHero";
import ErrorPage, { NotFoundPage } from "./pages/ErrorPage";
import { runStartup } from "./startup";

const InstancesPage = lazy(() => import("./pages/instances/InstancesPage"));
const InstanceDetailPage = lazy(() => import("./pages/instance/InstanceDetailPage"));
const DiscoverPage = lazy(() => import("./pages/discover/DiscoverPage"));
const ProjectPage = lazy(() => import("./pages/discover/ProjectPage"));

function Lazy({ children }: { children: React.ReactNode }) {
  return <Suspense fallback={<div className="page-loading" aria-busy="true" />}>{children}</Suspense>;
}

// A page that fails, and an address that names no page, are shown inside the shell, so the
// navigation stays; the shell itself failing falls back to the bare error page.
const router = createHashRouter([
  {
    path: "/",
    element: <Shell />,
    errorElement: <ErrorPage />,
    children: [
      {
        errorElement: <ErrorPage />,
        children: [
          { index: true, element: <HomeHero /> },
          { path: "instances", element: <Lazy><InstancesPage /></Lazy> },
          { path: "instances/:id", element: <Lazy><InstanceDetailPage /></Lazy> },
          { path: "discover", element: <Lazy><DiscoverPage /></Lazy> },
          { path: "discover/:source/:projectId", element: <Lazy><ProjectPage /></Lazy> },
          { path: "*", element: <NotFoundPage /> },
        ],
      },
    ],
  },
]);

export default function App({ tokenMissing }: { tokenMissing: boolean }) {
  const { t } = useTranslation();
  useEffect(() => {
    if (!tokenMissing) runStartup();
  }, [tokenMissing]);
  if (tokenMissing) {
    return (
      <main className="no-token">
        <h1>{t("app.name")}</h1>
        <p>{t("error.noToken")}</p>
      </main>
    );
  }
  return <RouterProvider router={router} />;
}
