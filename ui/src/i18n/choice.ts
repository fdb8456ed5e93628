// The player's choice of language (English, Chinese or the system's), kept as an interface
// preference: read before the first draw, written when the player changes it, and followed when
// the system's language changes while the choice is "system".
import i18next from "i18next";
import { PREF, readPref, writePref } from "../prefs";
import { ensureCatalogue, initI18n, resolveChoice, type LanguageChoice } from "./index";

export function storedChoice(): LanguageChoice {
  const v = readPref(PREF.language);
  return v === "en" || v === "zh-CN" ? v : "system";
}

let generation = 0;

// Loads the catalogue when missing and switches; a newer change wins over an older one.
export async function setLanguageChoice(choice: LanguageChoice): Promise<void> {
  const mine = ++generation;
  const lang = resolveChoice(choice);
  await ensureCatalogue(lang);
  if (mine !== generation) return;
  writePref(PREF.language, choice === "system" ? null : choice);
  await i18next.changeLanguage(lang);
}

// Settles the language of the stored choice before anything is drawn.
export async function initLanguage(): Promise<void> {
  await initI18n(resolveChoice(storedChoice()));
  window.addEventListener("languagechange", () => {
    if (storedChoice() === "system") void setLanguageChoice("system");
  });
}
