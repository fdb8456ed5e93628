// A project's name as the interface's language shows it. The Chinese name (from the names table or
// the mod's own language files) belongs to the Chinese interface; the English one shows the
// platform's name only.
export interface Titled {
  title: string;
  titleZh?: string | null;
}

// The name alone: the Chinese one in the Chinese interface when there is one.
export function localTitle(item: Titled, language: string): string {
  return language === "zh-CN" && item.titleZh ? item.titleZh : item.title;
}

// The name of a card or a heading: in the Chinese interface the Chinese name with the platform's
// name after it, "钠（Sodium）".
export function pairedTitle(item: Titled, language: string): string {
  return language === "zh-CN" && item.titleZh ? `${item.titleZh}（${item.title}）` : item.title;
}
