// A project's description or a changelog made safe to show: Modrinth's Markdown through
// markdown-it, then that and CurseForge's HTML through DOMPurify. Links keep only https addresses
// and open in a new context; no script, handler or style survives.
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";

const md = new MarkdownIt({ html: true, linkify: true });

DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (node instanceof HTMLAnchorElement) {
    const href = node.getAttribute("href") ?? "";
    let ok = false;
    try {
      ok = new URL(href, "https://invalid.example").protocol === "https:" && /^https:/i.test(href);
    } catch {
      ok = false;
    }
    if (ok) {
      node.setAttribute("target", "_blank");
      node.setAttribute("rel", "noopener noreferrer");
    } else node.removeAttribute("href");
  }
  if (node instanceof HTMLImageElement && !/^https:/i.test(node.getAttribute("src") ?? "")) node.removeAttribute("src");
});

export function safeHtml(body: string, format: "markdown" | "html"): string {
  const html = format === "markdown" ? md.render(body) : body;
  return DOMPurify.sanitize(html, { FORBID_TAGS: ["style", "form", "input", "button", "iframe", "object", "embed"], FORBID_ATTR: ["style"] });
}
