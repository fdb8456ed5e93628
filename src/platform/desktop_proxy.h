// The desktop's proxy settings, where a desktop provides them. Linux implementation: GIO's
// default proxy resolver (the GNOME settings, or libproxy's view of other desktops' settings),
// asked which proxy it would take for a plain and for a TLS address on the internet; the
// resolver works out automatic configuration itself. Without a desktop resolver (GIO's stand-in
// that supports nothing) there is no reading.
#pragma once

#include <optional>
#include <string>

namespace launcher_platform::desktop_proxy {

// The proxy URIs as the resolver gives them ("http://host:port", "socks5://host:port", ...);
// none where it would connect directly.
struct DesktopProxy {
  std::optional<std::string> http;
  std::optional<std::string> https;
  bool operator==(const DesktopProxy&) const = default;
};

// Nullopt when no desktop resolver is available. Blocks while the resolver works (a proxy
// auto-configuration script may take a moment); safe from any thread.
std::optional<DesktopProxy> read_desktop_proxy();

}  // namespace launcher_platform::desktop_proxy
