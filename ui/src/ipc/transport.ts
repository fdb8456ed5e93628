// The channel to the launcher. In the launcher's own window (the page is served from the orvi:
// scheme) commands and events travel through the window's shell: a call is the DOM event
// "orvi:invoke", its answer "orvi:reply", an event "orvi:event". In a browser tab, commands go over
// POST /invoke/<command> and events over one server-sent-event stream; the session token arrives in
// the address fragment once and is kept for this tab only. The state of the channel (stream open, reconnecting, launcher stopped; the
// last command's outcome) is published for the status card, and a stream that opens again after
// a break tells its listeners, so pages read their lists afresh (events sent meanwhile are lost).
import type { EventAccessor, Outcome, Transport } from "@orvi/generated-bindings";

const inWindow = window.location.protocol === "orvi:";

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

const token = inWindow ? "" : takeToken();

export function hasSessionToken(): boolean {
  return inWindow || token.length > 0;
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

// ---- the channel's state ----

export type StreamState = "connecting" | "open" | "reconnecting" | "stopped";
export interface Connection {
  stream: StreamState;
  // The last command: answered by the launcher (whatever the answer), or not reached at all.
  lastCall: "answered" | "unreachable" | null;
  lastCallAt: number | null;
}

// In the window the shell carries every message: the channel is open for the page's whole life.
let connection: Connection = { stream: inWindow ? "open" : "connecting", lastCall: null, lastCallAt: null };
const connectionListeners = new Set<(c: Connection) => void>();
const reconnectListeners = new Set<() => void>();

function setConnection(change: Partial<Connection>) {
  connection = { ...connection, ...change };
  for (const l of [...connectionListeners]) l(connection);
}

export function currentConnection(): Connection {
  return connection;
}
export function onConnectionChange(listener: (c: Connection) => void): () => void {
  connectionListeners.add(listener);
  return () => connectionListeners.delete(listener);
}
// Runs each time the event stream opens again after a break.
export function onReconnect(listener: () => void): () => void {
  reconnectListeners.add(listener);
  return () => reconnectListeners.delete(listener);
}

type WindowReply = { id: number; kind: string; json: string };
const pending = new Map<number, (reply: WindowReply) => void>();
let nextCall = 1;

if (inWindow) {
  document.addEventListener("orvi:reply", (e) => {
    let reply: WindowReply;
    try {
      reply = JSON.parse(String((e as CustomEvent).detail)) as WindowReply;
    } catch {
      return;
    }
    const settle = pending.get(reply.id);
    if (!settle) return;
    pending.delete(reply.id);
    settle(reply);
  });
}

function invokeInWindow<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const id = nextCall++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, (reply) => {
      let value: unknown = null;
      try {
        value = reply.json.length ? JSON.parse(reply.json) : null;
      } catch {
        reject(new BridgeError(`命令 ${command} 的回复不是 JSON`, 0));
        return;
      }
      if (reply.kind === "ok") resolve(value as T);
      else if (reply.kind === "rejected" || reply.kind === "notfound") reject(value);
      else reject(new BridgeError("启动器拒绝了请求", 403));
    });
    const detail = JSON.stringify({ id, command, args: JSON.stringify(args ?? {}) });
    document.dispatchEvent(new CustomEvent("orvi:invoke", { detail }));
  });
}

async function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  if (inWindow) return invokeInWindow<T>(command, args);
  let response: Response;
  try {
    response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Orvi-Token": token },
      body: JSON.stringify(args ?? {}),
      cache: "no-store",
      credentials: "omit",
    });
  } catch (e) {
    setConnection({ lastCall: "unreachable", lastCallAt: Date.now() });
    if (connection.stream !== "open") void probe();
    throw new BridgeError(`无法连接启动器（命令 ${command}）`, 0);
  }
  setConnection({ lastCall: response.status === 401 ? "unreachable" : "answered", lastCallAt: Date.now() });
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
let everOpened = false;
let probing = false;

// Is the launcher still there? Asked when the stream breaks: a refused connection (or a launcher
// that no longer knows this page's token) means it has stopped.
async function probe() {
  if (probing) return;
  probing = true;
  try {
    const r = await fetch("/invoke/app_info", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Orvi-Token": token },
      body: "{}",
      cache: "no-store",
      credentials: "omit",
    }).catch(() => null);
    if (r === null || r.status === 401) setConnection({ stream: "stopped" });
  } finally {
    probing = false;
  }
}

function listenTo(es: EventSource) {
  for (const name of attached) es.addEventListener(name, (e) => deliver(name, e as MessageEvent<string>));
  es.addEventListener("open", () => {
    const again = everOpened;
    everOpened = true;
    setConnection({ stream: "open" });
    if (again) for (const l of [...reconnectListeners]) l();
  });
  es.addEventListener("error", () => {
    if (es.readyState === EventSource.CLOSED) {
      setConnection({ stream: "stopped" });
      return;
    }
    setConnection({ stream: everOpened ? "reconnecting" : "connecting" });
    void probe();
  });
}

function stream(): EventSource {
  if (!source) {
    source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
    listenTo(source);
  }
  return source;
}

// Opens the event stream again (after the launcher was started again on the same address).
export function reconnect(): void {
  if (inWindow) return;
  source?.close();
  source = null;
  setConnection({ stream: everOpened ? "reconnecting" : "connecting" });
  stream();
}

function deliver(name: string, e: MessageEvent<string>) {
  let payload: unknown = null;
  try {
    payload = JSON.parse(e.data);
  } catch {
    return;
  }
  dispatch(name, payload);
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

if (inWindow) {
  document.addEventListener("orvi:event", (e) => {
    let name = "";
    let payload: unknown = null;
    try {
      const event = JSON.parse(String((e as CustomEvent).detail)) as { name: string; payload: string };
      name = event.name;
      payload = JSON.parse(event.payload);
    } catch {
      return;
    }
    dispatch(name, payload);
  });
}

function subscribe(name: string, handler: Handler): () => void {
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(handler);
  if (!inWindow && !attached.has(name)) {
    attached.add(name);
    stream().addEventListener(name, (e) => deliver(name, e as MessageEvent<string>));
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
    // One page per launcher: every target is this page.
    emitTo: async (_target, payload) => dispatch(name, payload),
  };
}

export const transport: Transport = { invoke, wrap, event };

// Which channel carries the messages: the window's message handler or the bridge's HTTP requests
// and event stream.
export function channelKind(): "window" | "bridge" {
  return inWindow ? "window" : "bridge";
}

// The event stream opens with the page, so its state is known before any event is listened to. In
// the window there is no stream to open: the shell delivers the events, and the channel is open.
export function openEventStream(): void {
  if (inWindow) return;
  stream();
}

// Window requests of the shell (the browser stand-in for the desktop window; the desktop window
// handles them itself and never sends them).
export function onShellEvent(name: "shell-window-show" | "shell-window-progress", handler: Handler) {
  return subscribe(name, handler);
}

// Browser mode only: files the player chose or dropped on the page, uploaded to the launcher in
// pieces of at most 8 MiB, then handed to the drop intake as if dropped on the window. The
// launcher answers the rows through "files-dropped" like any drop.
const UPLOAD_PIECE = 8 * 1024 * 1024;

async function uploadStep(target: string, body?: Blob): Promise<Response> {
  const r = await fetch(target, { method: "POST", headers: { "X-Orvi-Token": token }, body: body ?? null });
  if (!r.ok) {
    let text = `HTTP ${r.status}`;
    try {
      const answer = await r.json();
      if (typeof answer === "string") text = answer;
    } catch {
      /* the status says enough */
    }
    throw new BridgeError(text, r.status);
  }
  return r;
}

export async function uploadDroppedFiles(files: File[]): Promise<void> {
  if (inWindow) throw new BridgeError("only in browser mode", 400);
  const started = (await (await uploadStep("/drop-upload/start")).json()) as { batch: string };
  const batch = encodeURIComponent(started.batch);
  for (let index = 0; index < files.length; index++) {
    const file = files[index];
    let offset = 0;
    do {
      const piece = file.slice(offset, offset + UPLOAD_PIECE);
      const query = `name=${encodeURIComponent(file.name)}&index=${index}&offset=${offset}`;
      await uploadStep(`/drop-upload/${batch}?${query}`, piece);
      offset += piece.size;
    } while (offset < file.size);
  }
  await uploadStep(`/drop-upload/${batch}/done`);
}
