// The channel to the launcher. In the launcher's own window (the page is served from the orvi:
// scheme) commands and events travel through the window's shell: a call is the DOM event
// "orvi:invoke", its answer "orvi:reply", an event "orvi:event". In a browser tab, commands go over
// POST /invoke/<command> and events over one server-sent-event stream; the session token arrives in
// the address fragment once and is kept for this tab only. The state of the channel (stream open, reconnecting, launcher stopped; the
// last command's outcome) is published for the status card, and a stream that opens again after
// a break tells its listeners, so pages read their lists afresh (events sent meanwhile are lost).
// Each run of the launcher serves the page under an origin of its own (a port of its own), so a
// page belongs to one run: the address of a later run is another page, loaded afresh.
import type { EventAccessor, Outcome, Transport } from "@orvi/generated-bindings";

const inWindow = window.location.protocol === "orvi:";

const TOKEN_KEY = "orvi.token";

function kept(key: string): string {
  try {
    return sessionStorage.getItem(key) ?? "";
  } catch {
    return "";
  }
}
function keep(key: string, value: string) {
  try {
    if (value) sessionStorage.setItem(key, value);
    else sessionStorage.removeItem(key);
  } catch {
    /* private mode: kept in memory only */
  }
}

// The token of an address the launcher printed ("#token=<hex>"), if the address bar holds one.
function tokenInAddress(): string | null {
  const match = /^#token=([0-9a-f]+)/.exec(window.location.hash);
  return match ? match[1] : null;
}

// The token leaves the address bar; the router starts at the home page.
function clearAddress() {
  history.replaceState(null, "", window.location.pathname + window.location.search + "#/");
}

function takeToken(): string {
  const given = tokenInAddress();
  if (given === null) return kept(TOKEN_KEY);
  keep(TOKEN_KEY, given);
  clearAddress();
  return given;
}

let token = inWindow ? "" : takeToken();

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

// "restarted": a launcher answers on this page's address but not this page's run (with a port
// fixed by ORVI_BRIDGE_PORT, a later run), so this page must be given the new address; "foreign":
// another program answers on this page's address. The page sends neither of them anything.
export type StreamState = "connecting" | "open" | "reconnecting" | "stopped" | "restarted" | "foreign";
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
// Runs each time the event stream opens again after a break (the same run of the launcher).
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
  // The token goes only to this page's launcher, proved since the last break (see "Whose answer").
  if (!(await proven())) {
    setConnection({ lastCall: "unreachable", lastCallAt: Date.now() });
    throw new BridgeError(`无法连接启动器（命令 ${command}）`, 0);
  }
  let response: Response;
  try {
    response = await tokenFetch(`/invoke/${encodeURIComponent(command)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args ?? {}),
    });
  } catch (e) {
    setConnection({ lastCall: "unreachable", lastCallAt: Date.now() });
    doubt();
    throw new BridgeError(`无法连接启动器（命令 ${command}）`, 0);
  }
  setConnection({ lastCall: response.status === 401 ? "unreachable" : "answered", lastCallAt: Date.now() });
  // The launcher no longer knows this page's token: it was started again (or this is not it).
  if (response.status === 401) doubt();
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
let everOpened = false;

// ---- Whose answer ----
// Whatever answers on this page's address may not be its launcher: once that run has stopped, any
// program can take its port. Before the token leaves, and again after every break, the page asks
// GET /hello with a fresh nonce; its run of the launcher answers the HMAC-SHA256, keyed with the
// token, of this page's origin and the nonce (app/shell/bridge_hello.h), which the page checks
// with the token it holds. Nothing secret is sent for it, and nothing is kept for it.
//
// Token requests leave without credentials, which the browser sends over connections of their
// own: a program that held the port and kept the browser's connections open (the proof, pictures)
// never receives one of them.

// "silent": something took the connection and gave no answer in time (a launcher too busy to
// answer, or a program that never answers): nothing is concluded.
type Identity = "ours" | "foreign" | "restarted" | "unreachable" | "silent";

const PROBE_TIME_MS = 10000;
// While the launcher is away the page asks again this often.
const RETRY_MS = 3000;

function timedOut(e: unknown): boolean {
  return e instanceof DOMException && (e.name === "TimeoutError" || e.name === "AbortError");
}

function hex(bytes: ArrayBuffer | Uint8Array): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

// The proof this page's launcher gives for `nonce`, or null where the browser cannot make it.
async function expectedProof(nonce: string): Promise<string | null> {
  try {
    const encoder = new TextEncoder();
    const key = await crypto.subtle.importKey("raw", encoder.encode(token), { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
    return hex(await crypto.subtle.sign("HMAC", key, encoder.encode(`orvi-bridge-hello\n${window.location.origin}\n${nonce}`)));
  } catch {
    return null;
  }
}

async function askIdentity(): Promise<Identity> {
  const nonceBytes = new Uint8Array(32);
  crypto.getRandomValues(nonceBytes);
  const nonce = hex(nonceBytes);
  let r: Response;
  try {
    // With the page's own credentials mode: not on the connections that carry the token.
    r = await fetch(`/hello?nonce=${nonce}`, {
      cache: "no-store",
      credentials: "same-origin",
      signal: AbortSignal.timeout(PROBE_TIME_MS),
    });
  } catch (e) {
    return timedOut(e) ? "silent" : "unreachable";  // unreachable: nothing listens on this address
  }
  // An answer that is not the launcher's JSON: something else listens.
  if (!r.ok) return "foreign";
  let answer: { proof?: unknown };
  try {
    answer = (await r.json()) as typeof answer;
  } catch (e) {
    return timedOut(e) ? "silent" : "foreign";
  }
  if (typeof answer?.proof !== "string" || !/^[0-9a-f]{64}$/.test(answer.proof)) return "foreign";
  const expected = await expectedProof(nonce);
  if (expected === null) return "foreign";
  // A launcher's answer made with another token: another run (or a program that answers alike).
  return answer.proof === expected ? "ours" : "restarted";
}

// Proved: the launcher answered the proof since the last break, and the token may be sent.
let trusted = false;
let proof: Promise<boolean> | null = null;
let retryTimer: number | null = null;

function scheduleRetry() {
  if (retryTimer !== null) return;
  retryTimer = window.setTimeout(() => {
    retryTimer = null;
    if (!trusted) void startProof();
  }, RETRY_MS);
}

// Is this page's launcher there? Asked before the first token leaves, after every break, and
// again every few seconds while it is away: nothing answering means it has stopped; whatever else
// answers is told apart from it. True once the token may be sent.
function proven(): Promise<boolean> {
  if (trusted) return Promise.resolve(true);
  // Calls meanwhile are not answered: the player sees that, and the page asks again by itself.
  if (connection.stream === "foreign" || connection.stream === "restarted") return Promise.resolve(false);
  return startProof();
}

function startProof(): Promise<boolean> {
  if (!proof) {
    proof = prove().finally(() => {
      proof = null;
    });
  }
  return proof;
}

async function prove(): Promise<boolean> {
  const who = await askIdentity();
  if (who === "silent" || who === "unreachable") {
    if (who === "unreachable" && everOpened) setConnection({ stream: "stopped" });
    scheduleRetry();
    return false;
  }
  if (who === "foreign" || who === "restarted") {
    closeStream();
    setConnection({ stream: who });
    scheduleRetry();
    return false;
  }
  trusted = true;
  // The launcher knows this page: the event stream opens (again).
  if (!source) openStream();
  return true;
}

// Something broke (the stream ended, a call was not answered or refused): the launcher is proved
// again before the token leaves once more.
function doubt() {
  trusted = false;
  closeStream();
  if (connection.stream === "open") setConnection({ stream: "reconnecting" });
  void proven();
}

// A request that carries the token: never stored, and without credentials (see above).
function tokenFetch(target: string, init: RequestInit): Promise<Response> {
  const headers = new Headers(init.headers);
  headers.set("X-Orvi-Token", token);
  return fetch(target, { ...init, headers, cache: "no-store", credentials: "omit" });
}

// ---- the event stream ----
// Read with fetch rather than EventSource, so that it travels as the other token requests do and
// is never opened again by the browser on its own: the page reopens it after a proof.

interface Stream {
  abort: AbortController;
}
let source: Stream | null = null;

function closeStream() {
  source?.abort.abort();
  source = null;
}

function openStream() {
  closeStream();
  const mine: Stream = { abort: new AbortController() };
  source = mine;
  void readStream(mine);
}

async function readStream(mine: Stream) {
  let body: ReadableStreamDefaultReader<Uint8Array>;
  try {
    const r = await tokenFetch(`/events?token=${encodeURIComponent(token)}`, { signal: mine.abort.signal });
    if (!r.ok || !r.body) throw new Error(`HTTP ${r.status}`);
    body = r.body.getReader();
  } catch {
    if (source === mine) doubt();
    return;
  }
  if (source !== mine) return;
  const again = everOpened;
  everOpened = true;
  setConnection({ stream: "open" });
  if (again) for (const l of [...reconnectListeners]) l();
  const decoder = new TextDecoder();
  let buffered = "";
  try {
    for (;;) {
      const { done, value } = await body.read();
      if (done || source !== mine) break;
      buffered += decoder.decode(value, { stream: true });
      let end: number;
      while ((end = buffered.indexOf("\n\n")) >= 0) {
        deliverFrame(buffered.slice(0, end));
        buffered = buffered.slice(end + 2);
      }
    }
  } catch {
    /* the stream broke */
  }
  if (source === mine) doubt();
}

// One frame of the stream: "event: <name>" and "data: <line>" lines; comments start with ":".
function deliverFrame(frame: string) {
  let name = "message";
  const data: string[] = [];
  for (const line of frame.split("\n")) {
    if (line.startsWith("event:")) name = line.slice(6).trim();
    else if (line.startsWith("data:")) data.push(line.slice(line.startsWith("data: ") ? 6 : 5));
  }
  if (data.length === 0) return;
  let payload: unknown = null;
  try {
    payload = JSON.parse(data.join("\n"));
  } catch {
    return;
  }
  dispatch(name, payload);
}

// Proves the launcher again and opens the event stream (the banner's button).
export function reconnect(): void {
  if (inWindow) return;
  trusted = false;
  closeStream();
  setConnection({ stream: everOpened ? "reconnecting" : "connecting" });
  void proven();
}

// The address the launcher printed, pasted into this tab. With a port of each run's own it is
// another origin, and the browser loads that run's page. With a fixed port only the fragment
// changes; the page is then loaded afresh from the launcher all the same, so a page that took a
// new address is a new page, started as every page is (startup.ts). One pasted address fires both
// events (popstate, then hashchange): the page is loaded afresh once.
let reloading = false;

function takeNewAddress() {
  if (reloading) return;
  const given = tokenInAddress();
  if (given === null) return;
  if (given === token) {
    // The same address again: the router reads the home page's address instead.
    clearAddress();
    window.dispatchEvent(new PopStateEvent("popstate"));
    return;
  }
  keep(TOKEN_KEY, given);
  reloading = true;
  window.location.reload();
}

if (!inWindow) {
  window.addEventListener("popstate", takeNewAddress);
  window.addEventListener("hashchange", takeNewAddress);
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
  void proven();
}

// Window requests of the shell (the browser stand-in for the desktop window; the desktop window
// handles them itself and never sends them).
export function onShellEvent(name: "shell-window-show" | "shell-window-progress", handler: Handler) {
  return subscribe(name, handler);
}

// Browser mode only: files the player chose or dropped on the page, uploaded to the launcher in
// chunks of at most 8 MiB, then handed to the drop intake as if dropped on the window. The
// launcher answers the rows through "files-dropped" like any drop.
const UPLOAD_CHUNK = 8 * 1024 * 1024;

async function uploadStep(target: string, body?: Blob): Promise<Response> {
  if (!(await proven())) throw new BridgeError("无法连接启动器", 0);
  const r = await tokenFetch(target, { method: "POST", body: body ?? null });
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
      const chunk = file.slice(offset, offset + UPLOAD_CHUNK);
      const query = `name=${encodeURIComponent(file.name)}&index=${index}&offset=${offset}`;
      await uploadStep(`/drop-upload/${batch}?${query}`, chunk);
      offset += chunk.size;
    } while (offset < file.size);
  }
  await uploadStep(`/drop-upload/${batch}/done`);
}
