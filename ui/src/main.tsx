import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { hasSessionToken } from "./ipc/transport";
import { installGlobalHandlers } from "./ipc/bindings";
import { initI18n } from "./i18n";
import App from "./App";
import "./styles.css";

async function start() {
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
