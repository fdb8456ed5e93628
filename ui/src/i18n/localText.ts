// Texts the launcher sends with a key: worded in the interface's language from the catalogue, or
// shown as the launcher's own words when the catalogue has no wording for the key.
import type { TFunction } from "i18next";
import i18n from "./index";

export interface KeyedText {
  key: string;
  args?: Partial<Record<string, string>> | null;
}

// The values of a key's wording: an argument "<name>Key" names another key, worded with the same
// values and put in as "<name>" (kept as it stands when that key is unknown).
function wordingValues(t: TFunction, args: Partial<Record<string, string>>): Record<string, string> {
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(args)) if (value !== undefined) values[name] = value;
  for (const [name, value] of Object.entries(values)) {
    if (!name.endsWith("Key") || name.length === 3) continue;
    const inner = name.slice(0, -3);
    if (i18n.exists(value)) values[inner] = t(value, { ...values });
  }
  return values;
}

export function localText(t: TFunction, text: KeyedText | null | undefined, words: string): string;
export function localText(t: TFunction, text: KeyedText | null | undefined, words: string | null | undefined): string | null;
export function localText(t: TFunction, text: KeyedText | null | undefined, words: string | null | undefined): string | null {
  if (!text || !text.key || !i18n.exists(text.key)) return words ?? null;
  return t(text.key, wordingValues(t, text.args ?? {}));
}
