import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { hasSessionToken } from "./ipc/transport";
import { installGlobalHandlers } from "./ipc/bindings";
import { initLanguage } from "./i18n/choice";
import { prepareStartup } from "./startup";
import App from "./App";
import "./styles.css";

async function start() {
  const tokenMissing = !hasSessionToken();
  // What the launcher keeps for the page (its preferences with the language, the settings with
  // the theme) comes first, and only then is anything drawn.
  if (tokenMissing) await initLanguage();
  else await prepareStartup();
  installGlobalHandlers();
  const root = createRoot(document.getElementById("root")!);
  root.render(
    <StrictMode>
      <App tokenMissing={tokenMissing} />
    </StrictMode>,
  );
}

void start();
