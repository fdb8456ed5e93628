// Texts the launcher sends with a key: worded in the interface's language from the catalogue, or
// shown as the launcher's own words when the catalogue has no wording for the key.
import type { TFunction } from "i18next";
import i18n from "./index";

export interface KeyedText {
  key: string;
  args?: Partial<Record<string, string>> | null;
}

// The values of a key's wording: an argument "<name>Key" names another key, worded with the same
// values and put in as "<name>" (kept as it stands when that key is unknown). A worded value may
// take another worded value (a joined text whose part names a cause), so the wording runs again
// until each sees the others' final words.
const kWordingDepth = 3;
function wordingValues(t: TFunction, args: Partial<Record<string, string>>): Record<string, string> {
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(args)) if (value !== undefined) values[name] = value;
  const keyed = Object.entries(values).filter(([name, value]) => name.endsWith("Key") && name.length > 3 && i18n.exists(value));
  for (let pass = 0; pass < kWordingDepth; ++pass) {
    for (const [name, value] of keyed) values[name.slice(0, -3)] = t(value, { ...values });
  }
  return values;
}

// A text the launcher sent as its words and wording: its own words in the Chinese interface (they
// name files and hosts as they are), else the wording.
export function shownText(t: TFunction, text: KeyedText | null | undefined, words: string): string {
  return i18n.language === "zh-CN" ? words : localText(t, text, words);
}

// Several such texts shown as one: the launcher's joined words in Chinese, else each wording.
export function shownTexts(t: TFunction, texts: readonly KeyedText[] | null | undefined, words: string): string {
  if (i18n.language === "zh-CN" || !texts || texts.length === 0) return words;
  return texts.map((text) => localText(t, text, "")).filter((s) => s !== "").join("; ") || words;
}

export function localText(t: TFunction, text: KeyedText | null | undefined, words: string): string;
export function localText(t: TFunction, text: KeyedText | null | undefined, words: string | null | undefined): string | null;
export function localText(t: TFunction, text: KeyedText | null | undefined, words: string | null | undefined): string | null {
  if (!text || !text.key || !i18n.exists(text.key)) return words ?? null;
  return t(text.key, wordingValues(t, text.args ?? {}));
}

// Names shown as one list, separated as the interface's language separates them ("、" or ", ").
export function listedNames(t: TFunction, names: readonly string[]): string {
  return names.join(t("common.listSeparator"));
}
