// Which addresses of outside markup (a project's description, a changelog) stay: only https ones,
// and a link opens outside the launcher. A relative address or a fragment such as
// "#/discover/modrinth/…" would move the launcher's own page, so it goes like any other scheme.
export function isHttpsAddress(address: string): boolean {
  if (!/^https:/i.test(address.trim())) return false;
  try {
    return new URL(address.trim()).protocol === "https:";
  } catch {
    return false;
  }
}

// A `srcset` stays only when every candidate's address is https ("a.png 1x, b.png 2x").
export function isHttpsSrcset(srcset: string): boolean {
  const candidates = srcset.split(",").map((c) => c.trim().split(/\s+/)[0] ?? "").filter((a) => a !== "");
  return candidates.length > 0 && candidates.every(isHttpsAddress);
}

// The elements whose `href` navigates when clicked, in HTML and in SVG.
export function isLinkElement(localName: string): boolean {
  return localName === "a" || localName === "area";
}
