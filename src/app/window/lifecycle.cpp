/*
 * Takes the interface window down while a game runs and brings a new one back, as a state machine
 * over one phase. `release` moves Shown to Releasing and asks the host to destroy the window;
 * `on_destroyed` completes that step, or starts a rebuild if `restore` came in between. The phase
 * changes under the lock and the host is called after it is dropped, since the host may call back
 * into this object and the mutex is not recursive.
 */
#include "app/window/lifecycle.h"

#include "app/logging.h"

namespace launcher_app::window {

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::window";

}  // namespace

MainWindow::MainWindow(WindowHost& host, std::atomic<bool>& ui_ready, std::function<void(bool)> set_listening)
    : host_(host), ui_ready_(ui_ready), set_listening_(std::move(set_listening)) {}

Phase MainWindow::phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

std::uint64_t MainWindow::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool MainWindow::state_is_set() const { return phase() != Phase::Shown; }

void MainWindow::release(std::uint64_t owner) {
  if (!host_.has_window()) return;
  if (phase() != Phase::Shown) return;
  // An interface that has not reported ready is never released.
  if (!ui_ready_.load()) return;
  // The tray icon comes first: without it the player would have no icon to bring the interface
  // back from, so a failure here keeps the window.
  if (auto tray = host_.show_tray(); !tray) {
    log_warn(kTarget, "托盘图标无法显示，保留启动器界面", {debug_field("error", tray.error())});
    return;
  }
  if (auto saved = host_.save_window_state(); !saved) {
    log_warn(kTarget, "释放界面前保存窗口状态失败", {debug_field("error", saved.error())});
  }
  {
    std::lock_guard lock(mutex_);
    // Checked again because the lock was not held during the host calls above.
    if (phase_ != Phase::Shown) return;
    owner_ = owner;
    // Must precede `destroy_window`, which may report through `on_destroyed` before it returns; in
    // phase Shown that report would be ignored.
    phase_ = Phase::Releasing;
  }
  // What arrives for the interface now waits until a new interface listens.
  if (set_listening_) set_listening_(false);
  auto destroyed = host_.destroy_window();
  if (destroyed) {
    log_info(kTarget, "启动器界面已释放，托盘图标代替窗口", {{"owner", std::to_string(owner)}});
    return;
  }
  // Undo: the window stays, the tray icon goes, the queues listen again and replay.
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Shown;
  }
  if (auto hidden = host_.hide_tray(); !hidden) {
    log_warn(kTarget, "隐藏托盘图标失败", {debug_field("error", hidden.error())});
  }
  if (set_listening_) set_listening_(true);
  log_warn(kTarget, "释放启动器界面失败", {debug_field("error", destroyed.error())});
}

void MainWindow::on_destroyed() {
  bool rebuild = false;
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::Releasing) {
      phase_ = Phase::Released;
    } else if (phase_ == Phase::RestorePending) {
      phase_ = Phase::Rebuilding;
      ++generation_;
      rebuild = true;
    }
  }
  if (rebuild) start_rebuild();
}

void MainWindow::restore(bool only_if_owner, std::uint64_t owner) {
  enum class Then { Nothing, Show, Rebuild } then = Then::Nothing;
  {
    std::lock_guard lock(mutex_);
    // If session 7 released the window, the exit of session 8 changes nothing, while the exit of 7
    // restores it.
    if (only_if_owner && (phase_ == Phase::Shown || owner_ != owner)) return;
    switch (phase_) {
      case Phase::Shown: then = Then::Show; break;
      case Phase::Releasing: phase_ = Phase::RestorePending; break;
      case Phase::RestorePending:
      case Phase::Rebuilding: break;
      case Phase::Released:
        phase_ = Phase::Rebuilding;
        ++generation_;
        then = Then::Rebuild;
        break;
    }
  }
  if (then == Then::Show) host_.show_window();
  if (then == Then::Rebuild) start_rebuild();
}

void MainWindow::start_rebuild() {
  // Cleared before the build, or the old window's ready report would silence the new window's
  // timer.
  ui_ready_.store(false);
  host_.build_window([this](launcher_core::Status<std::string> outcome) { finish_rebuild(std::move(outcome)); });
}

void MainWindow::finish_rebuild(launcher_core::Status<std::string> outcome) {
  if (outcome) {
    {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Shown;
    }
    if (auto hidden = host_.hide_tray(); !hidden) {
      log_warn(kTarget, "隐藏托盘图标失败", {debug_field("error", hidden.error())});
    }
    arm_ready_timeout();
    log_info(kTarget, "启动器界面已重建");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Back to Released, with the tray icon still up, so a later `restore` can try again; in
    // Rebuilding it would be ignored.
    if (phase_ != Phase::Shown) phase_ = Phase::Released;
  }
  log_error(kTarget, "重建启动器界面失败，可从托盘再试", {debug_field("error", outcome.error())});
}

void MainWindow::arm_ready_timeout() {
  const std::uint64_t armed = generation();
  host_.after(kReadyTimeout, [this, armed] { force_show_if_not_ready(armed); });
}

void MainWindow::force_show_if_not_ready(std::uint64_t armed_generation) {
  if (ui_ready_.load()) return;
  // A timer armed at generation 1 does nothing once a rebuild has made it 2.
  if (generation() != armed_generation) return;
  log_warn(kTarget, "界面没有在规定时间内报告就绪，强制显示窗口（前端可能加载失败）");
  host_.show_window();
}

bool MainWindow::allow_exit(std::optional<int> code) const {
  // Tests presence, not value: exit code 0 passes too.
  if (code) return true;
  return !state_is_set();
}

}  // namespace launcher_app::window
