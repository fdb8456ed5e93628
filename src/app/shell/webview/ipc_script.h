// The script of the shell's isolated world, injected at document start into the top frame only.
// It alone holds the message handler "orvi": the page (main world) asks it for a command with the
// DOM event "orvi:invoke" (detail: JSON {id, command, args}, args being the arguments' JSON text)
// and hears the answer as "orvi:reply" (detail: JSON {id, kind, json}); events arrive through
// __orviEvent (called by the native side in this world) as "orvi:event" (detail: JSON {name,
// payload}, payload being the payload's JSON text). A frame other than the top one, or a page of
// another origin, never gets this script and so never reaches the handler.
#pragma once

namespace launcher_app::shell::webview {

inline constexpr const char* kIsolatedWorld = "orvi-shell";
inline constexpr const char* kMessageHandler = "orvi";

inline constexpr const char* kIpcScript = R"JS((() => {
  "use strict";
  if (window.top !== window || location.protocol !== "orvi:" || location.host !== "app") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.orvi;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const send = (type, detail) => document.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(detail) }));
  document.addEventListener("orvi:invoke", (e) => {
    let call = null;
    try {
      call = JSON.parse(String(e.detail));
    } catch {
      return;
    }
    if (!call || typeof call.id !== "number" || typeof call.command !== "string" || typeof call.args !== "string") return;
    post(call.command + "\n" + call.args).then(
      (answer) => {
        const text = String(answer);
        const cut = text.indexOf("\n");
        send("orvi:reply", { id: call.id, kind: text.slice(0, cut), json: text.slice(cut + 1) });
      },
      () => send("orvi:reply", { id: call.id, kind: "refused", json: "null" }),
    );
  });
  globalThis.__orviEvent = (name, payload) => send("orvi:event", { name: String(name), payload: String(payload) });
})();)JS";

}  // namespace launcher_app::shell::webview
