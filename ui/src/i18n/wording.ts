// How a keyed text from the launcher is worded, given a catalogue's lookup: a key with its values,
// where a value may name another key ("<name>Key") or be a list of names.
import type { TFunction } from "i18next";

export interface KeyedText {
  key: string;
  args?: Partial<Record<string, string>> | null;
  // Values that are lists of names, joined as the interface's language joins them (they take the
  // place of the same name in `args`, which an older launcher sent joined in Chinese).
  lists?: Partial<Record<string, readonly string[]>> | null;
}

// Names shown as one list, separated as the interface's language separates them ("、" or ", ").
export function listedNames(t: TFunction, names: readonly string[]): string {
  return names.join(t("common.listSeparator"));
}

// The values of a key's wording: an argument "<name>Key" names another key, worded with the same
// values and put in as "<name>" (kept as it stands when that key is unknown). A worded value may
// take another worded value (a joined text whose part names a cause), so the wording runs again
// until each sees the others' final words.
const kWordingDepth = 3;
function wordingValues(t: TFunction, exists: (key: string) => boolean, text: KeyedText): Record<string, string> {
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(text.args ?? {})) if (value !== undefined) values[name] = value;
  for (const [name, list] of Object.entries(text.lists ?? {})) if (list) values[name] = listedNames(t, list);
  const keyed = Object.entries(values).filter(([name, value]) => name.endsWith("Key") && name.length > 3 && exists(value));
  for (let pass = 0; pass < kWordingDepth; ++pass) {
    for (const [name, value] of keyed) values[name.slice(0, -3)] = t(value, { ...values });
  }
  return values;
}

// The text's wording, or none when the catalogue has no wording for its key.
export function wordedText(t: TFunction, exists: (key: string) => boolean, text: KeyedText | null | undefined): string | null {
  if (!text || !text.key || !exists(text.key)) return null;
  return t(text.key, wordingValues(t, exists, text));
}

export interface ChangeWhatText {
  kind: string;
  names: readonly string[];
  count: number;
}

// A content change as the start-up recovery tells it: the launcher's own summary in Chinese (and
// from a launcher that sent no `what`), else worded by its kind with its first names.
export function changeText(t: TFunction, language: string, what: ChangeWhatText | null | undefined, summary: string): string {
  if (language === "zh-CN" || !what) return summary;
  const more = what.count - what.names.length;
  const names = more > 0 ? t("safety.more", { names: listedNames(t, what.names), count: more }) : listedNames(t, what.names);
  return t(`safety.change.${what.kind}`, { names, count: what.count, defaultValue: summary });
}
