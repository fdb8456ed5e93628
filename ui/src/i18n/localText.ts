// Texts the launcher sends with a key: worded in the interface's language from the catalogue, or
// shown as the launcher's own words when the catalogue has no wording for the key.
import type { TFunction } from "i18next";
import i18n from "./index";
import { wordedText, type KeyedText } from "./wording";

export { listedNames, type KeyedText } from "./wording";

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
  return wordedText(t, (key) => i18n.exists(key), text) ?? words ?? null;
}
