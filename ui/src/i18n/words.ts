// Platform ids shown as words: Modrinth's category slugs and the loader ids of versions and
// instances. An id the catalogues do not know is shown as it is.
import type { TFunction } from "i18next";

// A category chip of a search hit: Modrinth sends slugs ("worldgen"), CurseForge names.
export function categoryText(t: TFunction, source: string, category: string): string {
  if (source !== "modrinth") return category;
  return t(`discover.cat.${category}`, { defaultValue: loaderText(t, category) });
}

export function loaderText(t: TFunction, loader: string): string {
  return t(`loader.${loader}`, { defaultValue: loader });
}

export function loaderList(t: TFunction, loaders: readonly string[]): string {
  return loaders.map((l) => loaderText(t, l)).join(", ");
}

// An instance's loader as it is stored ("fabric 0.16.10"): the loader's word, then its version.
export function loaderWithVersion(t: TFunction, loader: string): string {
  const [name = "", ...rest] = loader.trim().split(/\s+/);
  return [loaderText(t, name.toLowerCase()), ...rest].join(" ");
}
