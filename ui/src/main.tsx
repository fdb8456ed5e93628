import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { channelKind, hasSessionToken } from "./ipc/transport";
import { installGlobalHandlers } from "./ipc/bindings";
import { initI18n } from "./i18n";
import App from "./App";
import "./styles.css";

// The launcher registers no service worker and keeps nothing in the browser's cache storage: any
// there was put by another program that held this address while the launcher was away. It goes
// before anything else runs (a page such a worker still watches sends no token: transport.ts).
async function removeForeignWorkers(): Promise<void> {
  if (channelKind() === "window") return;
  try {
    if ("serviceWorker" in navigator) for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
    if (typeof caches !== "undefined") for (const name of await caches.keys()) await caches.delete(name);
  } catch {
    /* nothing to remove where the browser offers neither */
  }
}

async function start() {
  await removeForeignWorkers();
  // The language is settled before anything is drawn.
  await initI18n();
  installGlobalHandlers();
  const root = createRoot(document.getElementById("root")!);
  root.render(
    <StrictMode>
      <App tokenMissing={!hasSessionToken()} />
    </StrictMode>,
  );
}

void start();
