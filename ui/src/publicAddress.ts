// The public address rule for a user's own https endpoint (DNS-over-HTTPS address, mirror root):
// https only, no credentials, query, fragment or port other than 443, and a host that is public.
export function isPublicHttpsAddress(input: string): boolean {
  const text = input.trim();
  if (!text || text.length > 512 || /\s/.test(text)) return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.username || url.password || url.search || url.hash) return false;
  if (/[?#]/.test(text)) return false;
  if (url.port && url.port !== "443") return false;
  const host = url.hostname.replace(/^\[|\]$/g, "").toLowerCase();
  if (!host || host === "localhost" || host.endsWith(".localhost")) return false;
  const v4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (v4) {
    const [a, b] = [Number(v4[1]), Number(v4[2])];
    if (v4.slice(1).some((p) => Number(p) > 255)) return false;
    if (a === 0 || a === 10 || a === 127 || a >= 224) return false;
    if (a === 100 && b >= 64 && b <= 127) return false;
    if (a === 169 && b === 254) return false;
    if (a === 172 && b >= 16 && b <= 31) return false;
    if (a === 192 && b === 168) return false;
    if (a === 198 && (b === 18 || b === 19)) return false;
    return true;
  }
  if (host.includes(":")) {
    if (host === "::" || host === "::1") return false;
    return !(host.startsWith("fe80:") || host.startsWith("fc") || host.startsWith("fd") || host.startsWith("::ffff:"));
  }
  if (!host.includes(".") || host.startsWith(".") || host.endsWith(".") || host.includes("..")) return false;
  return ![".local", ".lan", ".internal", ".arpa"].some((s) => host.endsWith(s));
}
