// The seam between the event emitter and the browser bridge: events go to the bridge once it
// serves; before that (and after it stopped) nobody listens, which is no failure. A page that
// could not take an event is a failure, which the emitter logs ("推送事件失败").
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>

#include "app/events.h"
#include "app/shell/bridge.h"

namespace launcher_app::shell {

class BridgeSink final : public events::EventSink, public shell::EventSink {
 public:
  // Detaching waits for deliveries in progress, so the bridge can go right after it.
  void attach(BridgeServer* bridge) {
    std::unique_lock lock(mutex_);
    bridge_ = bridge;
  }
  launcher_core::Status<std::string> deliver(std::string_view name, std::string_view payload) override {
    auto sent = emit(name, payload);
    if (!sent) return launcher_core::err(std::move(sent).error());
    return launcher_core::ok_unit();
  }
  launcher_core::Result<bool, std::string> emit(std::string_view name, std::string_view payload) override {
    std::shared_lock lock(mutex_);
    if (bridge_ == nullptr) return false;
    return bridge_->emit(name, payload);  // never waits: the bridge queues the frame
  }

 private:
  std::shared_mutex mutex_;  // guards: bridge_ (deliveries share it, attaching takes it alone)
  BridgeServer* bridge_ = nullptr;
};

}  // namespace launcher_app::shell
