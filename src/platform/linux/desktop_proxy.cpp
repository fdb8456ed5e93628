// The resolver is asked on a thread of the launcher's own ("desktop-proxy", started through
// `start_thread`), never on the caller's: a resolver may wait on a GLib worker thread, for ever when
// the system refuses it one (a process limit). A caller waits `kPatience` at most, then goes on
// without the desktop's reading (logged); a caller that comes while a look-up is still under way
// waits for that one instead of starting another, so a stuck resolver holds one thread at most.
// Without a thread for the look-up there is no reading either. GLib ends the whole process when the
// system refuses one of its own threads (its D-Bus thread, started by the first look-up), so under
// a process limit that leaves too few threads the resolver is not asked at all.
#include "platform/desktop_proxy.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "base/thread_start.h"

namespace launcher_platform::desktop_proxy {

namespace {

constexpr std::string_view kProxyLogTarget = "launcher_platform::desktop_proxy";
constexpr std::chrono::seconds kPatience{5};
// Threads GLib may start for its first look-up (its D-Bus and main-context threads, the settings
// backend's), with one to spare, and the launcher's own that may start beside the look-up while
// the launcher starts (its pools, timers, bridge and start-up work): GLib ends the process when it
// cannot start one of its threads, so the look-up is asked only with room for both.
constexpr long kGlibThreads = 4;
constexpr long kOwnThreadsBeside = 16;

// The threads of every process of the real user `uid` (what RLIMIT_NPROC counts).
long threads_of_user(uid_t uid) {
  long threads = 0;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/status";
    FILE* status = std::fopen(path.c_str(), "re");
    if (status == nullptr) continue;  // ended meanwhile
    char line[256];
    bool mine = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned real = 0;
      long count = 0;
      if (std::sscanf(line, "Uid: %u", &real) == 1) {
        mine = real == uid;
        if (!mine) break;
      } else if (mine && std::sscanf(line, "Threads: %ld", &count) == 1) {
        threads += count;
        break;
      }
    }
    std::fclose(status);
  }
  ::closedir(dir);
  return threads;
}

// Whether the system leaves room for GLib's own threads: no process limit (or one the superuser
// is not held to), or one with room left under it for GLib's threads and the launcher's own.
bool room_for_glib_threads() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const uid_t uid = ::getuid();
  if (uid == 0) return true;
  const long left = static_cast<long>(limit.rlim_cur) - threads_of_user(uid);
  if (left >= kGlibThreads + kOwnThreadsBeside) return true;
  launcher_core::log::warn(kProxyLogTarget, "进程数的上限留下的线程太少，不读桌面的代理设置",
                           {{"threads_left", std::to_string(left)}});
  return false;
}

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
  if (!room_for_glib_threads()) return std::nullopt;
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
