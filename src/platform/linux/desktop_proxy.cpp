// The resolver is asked on a thread of the launcher's own ("desktop-proxy", started through
// `start_thread`), never on the caller's: a resolver may wait on a GLib worker thread, for ever when
// the system refuses it one (a process limit). A caller waits `kPatience` at most, then goes on
// without the desktop's reading (logged); a caller that comes while a look-up is still under way
// waits for that one instead of starting another, so a stuck resolver holds one thread at most.
// Without a thread for the look-up there is no reading either.
#include "platform/desktop_proxy.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "base/thread_start.h"

namespace launcher_platform::desktop_proxy {

namespace {

constexpr std::string_view kProxyLogTarget = "launcher_platform::desktop_proxy";
constexpr std::chrono::seconds kPatience{5};

// The first proxy the resolver offers for `uri`; none when it would connect directly or gives
// no answer.
std::optional<std::string> desktop_proxy_for(GProxyResolver* resolver, const char* uri) {
  gchar** proxies = g_proxy_resolver_lookup(resolver, uri, nullptr, nullptr);
  if (proxies == nullptr) return std::nullopt;
  std::optional<std::string> first;
  if (proxies[0] != nullptr && g_strcmp0(proxies[0], "direct://") != 0) first = proxies[0];
  g_strfreev(proxies);
  return first;
}

// The resolver's answer, asked on the calling thread: it may wait for a GLib worker thread of its
// own, and for ever when the system refuses that thread.
std::optional<DesktopProxy> ask_resolver() {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (resolver == nullptr || !g_proxy_resolver_is_supported(resolver)) return std::nullopt;
  // Addresses of the reserved example domain stand for "somewhere on the internet".
  DesktopProxy reading;
  reading.http = desktop_proxy_for(resolver, "http://example.com/");
  reading.https = desktop_proxy_for(resolver, "https://example.com/");
  return reading;
}

// One look-up on a thread of its own; every caller meanwhile waits for the same one.
struct Lookup {
  std::mutex mutex;  // guards: done, reading
  std::condition_variable ended;
  bool done = false;
  std::optional<DesktopProxy> reading;
};

struct Lookups {
  std::mutex mutex;  // guards: current
  std::shared_ptr<Lookup> current;  // the look-up under way; none between look-ups
};

// Never destroyed: a look-up that never answers keeps its thread to the process's end.
Lookups& lookups() {
  static auto* all = new Lookups;
  return *all;
}

// The look-up under way, or a new one on its own thread; none when no thread could start.
std::shared_ptr<Lookup> current_lookup() {
  Lookups& all = lookups();
  std::lock_guard lock(all.mutex);
  if (all.current) return all.current;
  auto fresh = std::make_shared<Lookup>();
  auto started = launcher_core::start_thread("desktop-proxy", [fresh] {
    auto reading = ask_resolver();
    {
      std::lock_guard done_lock(fresh->mutex);
      fresh->reading = std::move(reading);
      fresh->done = true;
    }
    fresh->ended.notify_all();
    Lookups& own = lookups();
    std::lock_guard own_lock(own.mutex);
    if (own.current == fresh) own.current.reset();
  });
  if (!started) return nullptr;
  // It holds nothing but its own record, and a resolver stuck on a thread GLib cannot start would
  // keep any join waiting: it ends by itself, or with the process.
  started.value().detach();
  all.current = fresh;
  return fresh;
}

}  // namespace

std::optional<DesktopProxy> read_desktop_proxy() {
  auto lookup = current_lookup();
  if (!lookup) return std::nullopt;  // the refusal is logged
  std::unique_lock lock(lookup->mutex);
  if (!lookup->ended.wait_for(lock, kPatience, [&] { return lookup->done; })) {
    launcher_core::log::warn(kProxyLogTarget, "桌面的代理设置没有及时读到，这次不用它",
                             {{"waited_s", std::to_string(kPatience.count())}});
    return std::nullopt;
  }
  return lookup->reading;
}

}  // namespace launcher_platform::desktop_proxy
