// The desktop's proxy settings, where a desktop provides them. Linux implementation: GIO's
// default proxy resolver (the GNOME settings, or libproxy's view of other desktops' settings),
// asked which proxy it would take for a plain and for a TLS address on the internet; the
// resolver works out automatic configuration itself. Without a desktop resolver (GIO's stand-in
// that supports nothing) there is no reading.
// The resolver is asked on a thread of the launcher's own ("desktop-proxy", started through
// `start_thread`), never on the caller's: a resolver may wait on a GLib worker thread, for ever when
// the system refuses it one (a process limit), and a caller's wait is bounded.
#pragma once

#include <chrono>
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

// Nullopt when no desktop resolver is available, when no thread could be started for the
// look-up, or when it gave no answer within `patience` (logged). Waits while the resolver works (a
// proxy auto-configuration script may take a moment); a caller that comes while a look-up is still
// under way waits for that one instead of starting another, so a stuck resolver holds one thread
// at most. Safe from any thread.
std::optional<DesktopProxy> read_desktop_proxy(std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace launcher_platform::desktop_proxy
