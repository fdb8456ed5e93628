// The one module through which pages and stores reach the launcher: the generated command methods
// and event accessors, plus the common handling of failed commands.
import { createCommands, createEvents, type AppError, type Outcome } from "@orvi/generated-bindings";
import i18n from "../i18n";
import { localText } from "../i18n/localText";
import { notify } from "../stores/notify";
import { BridgeError, transport } from "./transport";

export type { AppError, Outcome } from "@orvi/generated-bindings";
export * from "@orvi/generated-bindings";

export const commands = createCommands(transport);
export const events = createEvents(transport);

function failedCallText(): string {
  return i18n.t("error.failedCall");
}
function unexpectedText(): string {
  return i18n.t("error.unexpected");
}

// The values of a code's wording as the launcher sent them (none when it sent none).
function wordingArgs(args: Partial<Record<string, unknown>> | null | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(args ?? {})) if (value !== undefined && value !== null) out[name] = String(value);
  return out;
}

export class CommandError extends Error {
  readonly code: string;
  readonly rawMessage: string;
  readonly detail: string | null;
  // The values the code's wording fills in ("count", "folder"): every place that words the code
  // shows them.
  readonly args: Record<string, string>;
  constructor(record: AppError) {
    const code = record.code;
    const args = wordingArgs(record.args);
    let message: string;
    if (code === "ipc.rejected") message = failedCallText();
    else if (i18n.language === "zh-CN") message = record.message;
    else {
      const key = `error.backend.${code}`;
      // Worded as every keyed text is: a value "<name>Key" is worded first and put in as "<name>".
      message = i18n.exists(key) ? localText(i18n.t, { key, args }, unexpectedText()) : unexpectedText();
    }
    super(message);
    this.name = "CommandError";
    this.code = code;
    this.rawMessage = record.message;
    this.detail = record.detail ?? null;
    this.args = args;
  }
}

// The text for the user of a coded failure that arrives outside a command's answer (an event, a
// session's end, a launch record): worded as a command error with that code, message and values
// would be.
export function codedMessage(code: string, message: string, args?: Partial<Record<string, string>> | null): string {
  return new CommandError({ code, message, detail: null, args: wordingArgs(args) }).message;
}

export function commandErrorFrom(value: unknown): CommandError {
  if (value && typeof value === "object" && "code" in value && "message" in value) {
    const r = value as { code: unknown; message: unknown; detail?: unknown; args?: unknown };
    const args = r.args && typeof r.args === "object" ? wordingArgs(r.args as Record<string, unknown>) : {};
    return new CommandError({
      code: String(r.code),
      message: String(r.message),
      detail: r.detail == null ? null : String(r.detail),
      args,
    });
  }
  return new CommandError({
    code: "ipc.rejected",
    message: failedCallText(),
    detail: typeof value === "string" ? value : JSON.stringify(value),
    args: {},
  });
}

export function unwrap<T>(outcome: Outcome<T>): T {
  if (outcome.status === "ok") return outcome.data;
  throw commandErrorFrom(outcome.error);
}

export function describe(failure: unknown): string {
  if (failure instanceof CommandError) {
    const base = `[${failure.code}] ${failure.rawMessage}`;
    return failure.detail ? `${base}（${failure.detail}）` : base;
  }
  if (failure instanceof Error) return `${failure.name}: ${failure.message}\n${failure.stack ?? ""}`;
  return typeof failure === "string" ? failure : JSON.stringify(failure);
}

export function userMessage(failure: unknown): string {
  // A call that never reached the launcher: it has stopped, which is no fault of the page.
  if (failure instanceof BridgeError && failure.status === 0) return i18n.t("home.connection.stopped");
  return failure instanceof CommandError ? failure.message : unexpectedText();
}

export function report(failure: unknown, context: string): void {
  console.error(context, failure);
  commands.appLog("error", `${context}：${describe(failure)}`).catch((e) => {
    console.error("写入启动器日志失败", e);
  });
}

export function reportAndShow(failure: unknown, context: string): void {
  report(failure, context);
  notify.error(userMessage(failure), failure instanceof CommandError ? failure.detail : null);
}

function isOutcome(v: unknown): v is Outcome<unknown> {
  if (!v || typeof v !== "object" || !("status" in v)) return false;
  const o = v as { status: unknown };
  return (o.status === "ok" && "data" in v) || (o.status === "error" && "error" in v);
}

// Commands rejected with a plain value (an argument failure) become command errors too; the
// answer of a command that can fail is unwrapped, its failure thrown as a command error.
export async function call<T>(p: Promise<Outcome<T>>): Promise<T>;
export async function call<T>(p: Promise<T>): Promise<T>;
export async function call<T>(p: Promise<T | Outcome<T>>): Promise<T> {
  let value: T | Outcome<T>;
  try {
    value = await p;
  } catch (e) {
    if (e instanceof Error) throw e;
    throw commandErrorFrom(e);
  }
  return isOutcome(value) ? unwrap(value as Outcome<T>) : (value as T);
}

export function installGlobalHandlers(): void {
  window.addEventListener("error", (e) => reportAndShow(e.error ?? e.message, "页面脚本错误"));
  window.addEventListener("unhandledrejection", (e) => reportAndShow(e.reason, "未处理的异步错误"));
}

// A command called by its registered name, for one this interface may meet before its launcher
// registers it: the launcher then answers "not found", which arrives as a command error.
export function invokeNamed<T>(name: string, args: Record<string, unknown>): Promise<T> {
  return call<T>(transport.invoke<T>(name, args));
}
