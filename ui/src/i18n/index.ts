// Interface texts: Chinese and English catalogues, one loaded at start and the other on demand.
// Which language the player chose, and keeping that choice, is ./choice's: this module leans on
// nothing of the page's own, so the commands and the preferences can word their texts through it.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";

export type Language = "zh-CN" | "en";
export type LanguageChoice = Language | "system";

type Catalogue = Record<string, unknown>;

// The texts of the launcher's error codes live in their own files and read as `error.backend.<code>`.
function withErrors(texts: Catalogue, errors: Catalogue): Catalogue {
  const error = (texts.error ?? {}) as Catalogue;
  return { ...texts, error: { ...error, backend: errors } };
}

const loaders: Record<Language, () => Promise<{ default: Catalogue }>> = {
  "zh-CN": async () => {
    const [texts, errors] = await Promise.all([import("./locales/zh-CN.json"), import("./locales/errors.zh-CN.json")]);
    return { default: withErrors(texts.default, errors.default) };
  },
  en: async () => {
    const [texts, errors] = await Promise.all([import("./locales/en.json"), import("./locales/errors.en.json")]);
    return { default: withErrors(texts.default, errors.default) };
  },
};

// The first preferred system language that is English or simplified Chinese decides; else English.
export function systemLanguage(preferred: readonly string[] = navigator.languages ?? [navigator.language]): Language {
  for (const raw of preferred) {
    const tag = raw.toLowerCase().replace(/_/g, "-");
    if (tag === "en" || tag.startsWith("en-")) return "en";
    if (tag === "zh" || tag.startsWith("zh-hans") || tag === "zh-cn" || tag === "zh-sg") return "zh-CN";
  }
  return "en";
}

export function resolveChoice(choice: LanguageChoice): Language {
  return choice === "system" ? systemLanguage() : choice;
}

// Loads the catalogue of `lang` when it is not loaded yet.
export async function ensureCatalogue(lang: Language): Promise<void> {
  if (!i18next.hasResourceBundle(lang, "translation")) {
    const mod = await loaders[lang]();
    i18next.addResourceBundle(lang, "translation", mod.default, true, true);
  }
}

// Settles the language before anything is drawn.
export async function initI18n(lang: Language): Promise<void> {
  const mod = await loaders[lang]();
  await i18next.use(initReactI18next).init({
    lng: lang,
    fallbackLng: false,
    resources: { [lang]: { translation: mod.default } },
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  document.documentElement.lang = lang;
  i18next.on("languageChanged", (l) => {
    document.documentElement.lang = l;
  });
}

export default i18next;
