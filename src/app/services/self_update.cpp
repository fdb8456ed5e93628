#include "app/services/self_update.h"

#include <sstream>

namespace launcher_app::services {

#ifndef ORVI_UPDATE_PACKAGE
#define ORVI_UPDATE_PACKAGE ""
#endif
#ifndef ORVI_UPDATE_FEED
#define ORVI_UPDATE_FEED ""
#endif
#ifndef ORVI_UPDATE_PUBLIC_KEY
#define ORVI_UPDATE_PUBLIC_KEY ""
#endif

launcher_core::update::UpdateSettings built_in_update_settings() {
  launcher_core::update::UpdateSettings s;
  s.package = ORVI_UPDATE_PACKAGE;
  s.public_key = ORVI_UPDATE_PUBLIC_KEY;
  s.official_feed = ORVI_UPDATE_FEED;
  if (!s.official_feed.empty()) s.endpoints.push_back(s.official_feed);
  return s;
}

SelfUpdateState::SelfUpdateState(launcher_core::update::UpdateMode mode, Config config)
    : mode_(mode), config_(std::move(config)) {}

std::optional<SelfUpdateState::Hold> SelfUpdateState::try_hold() {
  bool expected = false;
  if (!held_.compare_exchange_strong(expected, true)) return std::nullopt;
  return Hold(held_);
}

std::optional<launcher_core::update::UpdateDescriptor> SelfUpdateState::pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

void SelfUpdateState::set_pending(std::optional<launcher_core::update::UpdateDescriptor> update) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(update);
}

void SelfUpdateState::set_restart(std::function<void()> restart) {
  std::lock_guard lock(restart_mutex_);
  restart_ = std::move(restart);
}

bool SelfUpdateState::restart() {
  std::function<void()> hook;
  {
    std::lock_guard lock(restart_mutex_);
    hook = restart_;
  }
  if (!hook) return false;
  hook();
  return true;
}

bool ProgressPacer::should_emit(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  const auto now = clock_.now_steady();
  const bool due = !last_ || now - *last_ >= std::chrono::milliseconds(100);
  const bool complete = total && downloaded >= *total;
  if (!due && !complete) return false;
  last_ = now;
  return true;
}

}  // namespace launcher_app::services
