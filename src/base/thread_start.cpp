#include "base/thread_start.h"

#include <exception>
#include <memory>
#include <utility>

#include "base/faults.h"
#include "base/log.h"

namespace launcher_core {

namespace {
constexpr std::string_view kThreadTarget = "launcher_core::threads";
}  // namespace

std::string thread_start_fault_place(std::string_view place) { return "thread-start:" + std::string(place); }

Result<std::thread, ThreadNotStarted> start_thread(std::string_view place, std::function<void()> work) {
  // The thread gets a handle to the work, not the work: a start that fails may already have taken
  // what it was given, and the caller gets the work back whole.
  auto held = std::make_shared<std::function<void()>>(std::move(work));
  std::string what;
  try {
    barrier::step_fault_point(thread_start_fault_place(place));
    return std::thread([held, name = std::string(place)] {
      try {
        (*held)();
      } catch (...) {
        (void)barrier::log_fault(kThreadTarget, name, barrier::exception_text(std::current_exception()));
      }
      *held = nullptr;  // what the work captured goes on this thread
    });
  } catch (const std::exception& e) {
    what = e.what();
  }
  log::warn(kThreadTarget, "无法启动新线程", {{"place", std::string(place)}, {"error", what}});
  return err(ThreadNotStarted{std::move(what), std::move(*held)});
}

}  // namespace launcher_core
