// How the network diagnostics name what they show: an endpoint by its stable id, and the recent
// automatic decisions of the transfers by their kind (the launcher's own words in Chinese).
import type { TFunction } from "i18next";
import type { TelemetryEvent } from "../../ipc/bindings";

// The endpoint's name in the interface's language; its host when the id is one this page does not know.
export function endpointName(t: TFunction, id: string, host: string): string {
  return t(`net.endpoint.${id}`, { defaultValue: host });
}

export interface DecisionLine {
  atMs: number;
  text: string;
}

// The decisions, newest first: the launcher's words in Chinese, else the wording of their kind.
export function decisionLines(t: TFunction, language: string, events: readonly TelemetryEvent[]): DecisionLine[] {
  return [...events].reverse().map((e) => ({
    atMs: e.atMs,
    text: language === "zh-CN" ? e.message : t(`net.event.${e.kind}`, { defaultValue: t("net.event.other") }),
  }));
}
