// What a caller lends its loader installs: the game directory, the shared HTTP client, the
// download engine's context, the Java that runs installer processors, the folder under which an
// install makes its work folder (reached through a held stage folder, fs/stage.h), the job's
// cancellation token, the loader services' addresses, and how install progress reaches the
// caller's job; and the install locks every install into the same version folder takes in turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/spawn.h"
#include "core/install/progress.h"
#include "core/jobs/cancel.h"
#include "core/loaders/endpoints.h"
#include "core/net/download/records.h"
#include "core/net/http_client.h"

namespace launcher_core::fs {
class OwnWork;
}

namespace launcher_core::net::doh {
class DohResolver;
}

namespace launcher_core::loaders {

// One lock per version folder, shared by every install that asks for it while someone holds it.
// The application keeps one for the whole run (AppState::loader_install_locks).
class InstallLocks {
 public:
  std::shared_ptr<std::timed_mutex> lock_for(const std::filesystem::path& version_folder);

 private:
  std::mutex mu_;  // guards: locks_
  std::map<std::string, std::weak_ptr<std::timed_mutex>> locks_;
};

struct InstallContext {
  std::filesystem::path game_dir;
  net::ClientHandle client;
  net::download::DownloadContext downloads;
  std::filesystem::path java;       // runs the installer processors
  std::filesystem::path temp_root;  // an install works in <temp_root>/<id>
  // The descriptor of the held stage folder `temp_root` is reached through (/proc/self/fd/<n>/…,
  // fs/stage.h), kept open at its number in the installer's Java processes so that the same paths
  // name the same folder there; -1: `temp_root` is a plain path.
  int stage_fd = -1;
  jobs::CancelToken cancel;
  // Asked between the entries of the work folder's removal: true (the launcher quits) leaves the
  // rest to the next start's sweep of <temp_root>.
  std::function<bool()> stopping;
  LoaderEndpoints endpoints;
  net::doh::DohResolver* resolver = nullptr;  // orders mirror candidates; may be none
  // The locks shared with the other installs into this game directory (none: this install waits
  // for no other).
  std::shared_ptr<InstallLocks> locks;
  // Where the install's parallel look-ups run (the application's task pool; none: one after
  // another on the install's thread).
  Spawner spawn;
  // Where the processors' staged outputs are recorded as the launcher's own work (none: nowhere;
  // a kill's leftovers then wait for the age rule).
  std::shared_ptr<fs::OwnWork> own_work;
};

// Receives the install's progress on the install's own thread; must return quickly.
using InstallProgressSink = std::function<void(const install::InstallProgress&)>;

// What the Forge/NeoForge installer job installs.
struct LoaderInstallRequest {
  std::string id;  // the version id
  std::string game_version;
  std::string installer_url;
  std::optional<std::string> legacy_id;  // "1.20.1-forge-<v>" for the old NeoForge line
};

}  // namespace launcher_core::loaders
