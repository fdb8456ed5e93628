// The channel to the launcher: commands over POST /invoke/<command>, events over one
// server-sent-event stream. The session token arrives in the address fragment once and is kept
// for this tab only.
import type { EventAccessor, Outcome, Transport } from "@orvi/generated-bindings";

const TOKEN_KEY = "orvi.token";

function takeToken(): string {
  let token = "";
  const match = /^#token=([0-9a-f]+)/.exec(window.location.hash);
  if (match) {
    token = match[1];
    try {
      sessionStorage.setItem(TOKEN_KEY, token);
    } catch {
      /* private mode: kept in memory only */
    }
    // The token leaves the address bar; the router starts at the home page.
    history.replaceState(null, "", window.location.pathname + window.location.search + "#/");
  } else {
    try {
      token = sessionStorage.getItem(TOKEN_KEY) ?? "";
    } catch {
      token = "";
    }
  }
  return token;
}

const token = takeToken();

export function hasSessionToken(): boolean {
  return token.length > 0;
}

export class BridgeError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "BridgeError";
  }
}

async function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Orvi-Token": token },
    body: JSON.stringify(args ?? {}),
    cache: "no-store",
    credentials: "omit",
  });
  const text = await response.text();
  let value: unknown = null;
  try {
    value = text.length ? JSON.parse(text) : null;
  } catch {
    throw new BridgeError(`命令 ${command} 的回复不是 JSON`, response.status);
  }
  if (response.status === 200) return value as T;
  if (response.status === 400 || response.status === 404) throw value;
  throw new BridgeError(`启动器拒绝了请求（${response.status}）`, response.status);
}

async function wrap<T>(call: Promise<T>): Promise<Outcome<T>> {
  try {
    return { status: "ok", data: await call };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e };
  }
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();
let source: EventSource | null = null;
const attached = new Set<string>();

function stream(): EventSource {
  if (!source) source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
  return source;
}

function dispatch(name: string, payload: unknown) {
  for (const h of [...(handlers.get(name) ?? [])]) {
    try {
      h(payload);
    } catch (e) {
      console.error(`事件 ${name} 的处理出错`, e);
    }
  }
}

function subscribe(name: string, handler: Handler): () => void {
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(handler);
  if (!attached.has(name)) {
    attached.add(name);
    stream().addEventListener(name, (e) => {
      let payload: unknown = null;
      try {
        payload = JSON.parse((e as MessageEvent<string>).data);
      } catch {
        return;
      }
      dispatch(name, payload);
    });
  }
  return () => set!.delete(handler);
}

function event<T>(name: string): EventAccessor<T> {
  return {
    listen: async (handler) => subscribe(name, handler as Handler),
    once: async (handler) => {
      const stop = subscribe(name, (p) => {
        stop();
        (handler as Handler)(p);
      });
      return stop;
    },
    emit: async (payload) => dispatch(name, payload),
    // One page per launcher in the browser: every target is this page.
    emitTo: async (_target, payload) => dispatch(name, payload),
  };
}

export const transport: Transport = { invoke, wrap, event };

// Window requests of the shell (the browser stand-in for the desktop window).
export function onShellEvent(name: "shell-window-show" | "shell-window-progress", handler: Handler) {
  return subscribe(name, handler);
}
