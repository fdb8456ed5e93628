// The self-update state of the running launcher: the kind of copy (decided once at start), the
// update lock that makes a check and an install exclusive (only ever tried, never waited for),
// the offer kept from the last check, and the shell's restart hook that ends the process so the
// new executable starts in its place.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "core/net/http_client.h"
#include "core/update/updater.h"

namespace launcher_app::services {

// The build's update configuration (CMake: ORVI_UPDATE_PACKAGE, ORVI_UPDATE_FEED,
// ORVI_UPDATE_PUBLIC_KEY); empty in an ordinary build, which therefore never updates itself.
launcher_core::update::UpdateSettings built_in_update_settings();

class SelfUpdateState {
 public:
  struct Config {
    launcher_core::update::UpdateSettings settings;
    std::string current_version;
    std::filesystem::path executable;  // the copy that is replaced
    // The client for the feed and the download (follows the proxy settings).
    std::function<launcher_core::net::ClientHandle()> client;
    const launcher_core::Clock* clock = nullptr;  // progress pacing; nullptr: the system clock
  };

  SelfUpdateState(launcher_core::update::UpdateMode mode, Config config);

  launcher_core::update::UpdateMode mode() const { return mode_; }
  const Config& config() const { return config_; }

  // The update lock: held for one check or one install.
  class Hold {
   public:
    explicit Hold(std::atomic<bool>& flag) : flag_(&flag) {}
    Hold(Hold&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (flag_) flag_->store(false);
    }

   private:
    std::atomic<bool>* flag_;
  };
  // None when another check or install holds it.
  std::optional<Hold> try_hold();

  std::optional<launcher_core::update::UpdateDescriptor> pending() const;
  void set_pending(std::optional<launcher_core::update::UpdateDescriptor> update);

  // The shell's way to end the process for a restart into the new executable.
  void set_restart(std::function<void()> restart);
  // False when no shell listens (the caller reports the failure).
  bool restart();

 private:
  const launcher_core::update::UpdateMode mode_;
  const Config config_;
  std::atomic<bool> held_{false};
  mutable std::mutex pending_mutex_;  // guards: pending_
  std::optional<launcher_core::update::UpdateDescriptor> pending_;
  std::mutex restart_mutex_;  // guards: restart_
  std::function<void()> restart_;
};

// Paces the progress events of one download: the first chunk, then at least 100 ms apart, and the
// chunk that reaches the announced total always.
class ProgressPacer {
 public:
  explicit ProgressPacer(const launcher_core::Clock& clock) : clock_(clock) {}
  bool should_emit(std::uint64_t downloaded, std::optional<std::uint64_t> total);

 private:
  const launcher_core::Clock& clock_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace launcher_app::services
