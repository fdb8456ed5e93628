import { useEffect } from "react";
import { createHashRouter, RouterProvider } from "react-router-dom";
import { useTranslation } from "react-i18next";
import Shell from "./components/Shell";
import HomeHero from "./pages/HomeHero";
import ErrorPage, { NotFoundPage } from "./pages/ErrorPage";
import { runStartup } from "./startup";

// Every page is in the one script the page loads at its start: a page opened later fetches no
// code, so nothing that answers on this address while the launcher is away can hand it any.
import InstancesPage from "./pages/instances/InstancesPage";
import InstanceDetailPage from "./pages/instance/InstanceDetailPage";
import DiscoverPage from "./pages/discover/DiscoverPage";
import ProjectPage from "./pages/discover/ProjectPage";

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
          { path: "instances", element: <InstancesPage /> },
          { path: "instances/:id", element: <InstanceDetailPage /> },
          { path: "discover", element: <DiscoverPage /> },
          { path: "discover/:source/:projectId", element: <ProjectPage /> },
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
