// A project's description or a changelog made safe to show: Modrinth's Markdown through
// markdown-it, then that and CurseForge's HTML through DOMPurify. Links (HTML, image-map and SVG
// ones) keep only https addresses and open in a new context, images and `srcset` only https ones;
// no script, handler or style survives, and no class or id either, so outside markup cannot take
// on the look or the place of the launcher's own parts (an overlay, a toast, a button found by its
// id). Nor does it keep any attribute that names another element (a label's `for`, `form`, `name`,
// the ARIA references, `url(#…)` paints), so a click on it can never reach a control of the
// launcher's page. The box itself is contained in the stylesheet (.rich-text).
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";
import { isHttpsAddress, isHttpsSrcset, isLinkElement } from "./outsideLinks";

const md = new MarkdownIt({ html: true, linkify: true });

const XLINK = "http://www.w3.org/1999/xlink";

// Every link, an HTML <a> or <area> or an SVG <a> (with `href` or `xlink:href`), keeps only an
// https address and opens in a new context, that is outside the launcher.
DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (!(node instanceof Element)) return;
  if (isLinkElement(node.localName)) {
    const href = node.getAttribute("href") ?? node.getAttributeNS(XLINK, "href") ?? "";
    node.removeAttributeNS(XLINK, "href");
    node.removeAttribute("href");
    if (isHttpsAddress(href)) {
      node.setAttribute("href", href);
      node.setAttribute("target", "_blank");
      node.setAttribute("rel", "noopener noreferrer");
    } else node.removeAttribute("target");
  }
  if (node instanceof HTMLImageElement && !isHttpsAddress(node.getAttribute("src") ?? "")) node.removeAttribute("src");
  const srcset = node.getAttribute("srcset");
  if (srcset !== null && !isHttpsSrcset(srcset)) node.removeAttribute("srcset");
});

// Chromium checks an inline handler against the page's content security policy as soon as any
// document of the page parses it, even the sanitizer's inert one, and reports a violation. Handler
// attributes inside tags are renamed before parsing (DOMPurify then drops them with every other
// data attribute); the text between tags is left as it is.
function renameHandlers(html: string): string {
  return html.replace(/<[^<>]*>/g, (tag) => tag.replace(/(\s|\/)on([a-z]+\s*=)/gi, "$1data-removed-on$2"));
}

// The attributes whose value names other elements of the document by id or by name.
const NAMING_ATTRS = [
  "id", "for", "form", "name", "usemap", "list", "headers", "itemref", "anchor", "popovertarget", "commandfor",
  "command", "aria-activedescendant", "aria-controls", "aria-describedby", "aria-details", "aria-errormessage",
  "aria-flowto", "aria-labelledby", "aria-owns",
];

// An SVG paint such as fill="url(#gradient)", and an SVG reference such as <textPath href="#p">,
// name an element of the whole page.
DOMPurify.addHook("uponSanitizeAttribute", (_node, data) => {
  const value = data.attrValue ?? "";
  const reference = (data.attrName === "href" || data.attrName === "xlink:href") && value.trim().startsWith("#");
  if (reference || /url\s*\(\s*['"]?\s*#/i.test(value)) data.keepAttr = false;
});

export function safeHtml(body: string, format: "markdown" | "html"): string {
  const html = renameHandlers(format === "markdown" ? md.render(body) : body);
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ["style", "form", "input", "button", "iframe", "object", "embed"],
    FORBID_ATTR: ["style", "class", ...NAMING_ATTRS],
    ALLOW_DATA_ATTR: false,
  });
}
