// The proxy being edited in the download settings: the port typed (a decimal number from 1 to
// 65535, else the stored port, else 7890) and the proxy that a save or a test uses.
import type { ProxyMode, ProxyScheme, ProxySettings } from "../ipc/bindings";

export function typedPort(given: string, stored: number): { port: number; valid: boolean } {
  const text = given.trim();
  const n = Number(text);
  const valid = /^[0-9]+$/.test(text) && n >= 1 && n <= 65535;
  return { port: valid ? n : stored || 7890, valid };
}

// A custom proxy as typed; any other mode is the stored proxy with that mode.
export function editedProxy(mode: ProxyMode, scheme: ProxyScheme, host: string, port: string, stored: ProxySettings): ProxySettings {
  if (mode !== "custom") return { ...stored, mode };
  return { mode: "custom", scheme, host: host.trim(), port: typedPort(port, stored.port).port };
}
