// The main window's lifecycle: the ready handshake with the interface and the forced show after
// five seconds, the release of the interface while a game runs (the window and its webview are
// destroyed and a tray icon stands in), the rebuild of a fresh window when the game ends or the
// player asks from the tray, and the exit rule that keeps the process alive while the interface
// is released.
//
// Every operation runs on the main thread (the window toolkit's loop); the only exception is
// `state_is_set`, which any thread may call. The lock guards the three fields only: it is never
// held while the host is called or while logging. The host does the window work (tray icon,
// destroy, build, timers); the lifecycle decides when.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace launcher_app::window {

enum class Phase {
  Shown,           // the interface window exists
  Releasing,       // the window was asked to go; its destruction has not been reported yet
  RestorePending,  // a restore came while releasing; the rebuild starts once the window is gone
  Released,        // no window; the tray icon stands in
  Rebuilding,      // a new window is being built
};

// What the lifecycle asks of the shell. Called on the main thread only.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has_window() = 0;
  // Makes the tray icon visible, creating it the first time.
  virtual launcher_core::Status<std::string> show_tray() = 0;
  virtual launcher_core::Status<std::string> hide_tray() = 0;
  // Saves the window's size, place, maximised, decorated and full-screen state (not visibility).
  virtual launcher_core::Status<std::string> save_window_state() = 0;
  // Destroys the window with its webview; the destruction is reported through
  // MainWindow::on_destroyed (possibly before this returns).
  virtual launcher_core::Status<std::string> destroy_window() = 0;
  // Builds a new window from the configuration entry "main" (hidden until shown); `done` gets the
  // outcome on the main thread.
  virtual void build_window(std::function<void(launcher_core::Status<std::string>)> done) = 0;
  // Brings the window to the front (unminimise, show, focus).
  virtual void show_window() = 0;
  // Runs `fn` on the main thread after `delay`.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

class MainWindow {
 public:
  static constexpr std::chrono::milliseconds kReadyTimeout{5000};

  // `ui_ready` is the application's flag that the current interface reported ready.
  // `set_listening(false)` pauses the hand-over queues (modpack file, shortcut starts, backup
  // prompts) while the interface is gone; `set_listening(true)` resumes them and replays what
  // waited. Both must outlive this object.
  MainWindow(WindowHost& host, std::atomic<bool>& ui_ready, std::function<void(bool)> set_listening);

  Phase phase() const;
  std::uint64_t generation() const;
  // True while the interface is released or in transition (any thread).
  bool state_is_set() const;

  // The release on behalf of the game session holding `owner`.
  void release(std::uint64_t owner);
  // The restore request: a game's exit (only_if_owner with its token) or a tray click, a
  // shortcut hand-over, a sign-in (only_if_owner false).
  void restore(bool only_if_owner, std::uint64_t owner);
  // The window "main" reported its destruction.
  void on_destroyed();
  // Starts the five-second ready timer for the current generation.
  void arm_ready_timeout();
  // The timer's step: shows the window unless the interface reported ready or a rebuild began.
  void force_show_if_not_ready(std::uint64_t armed_generation);
  // The exit rule: a request without an exit code (the last window went) is refused while the
  // interface is released or in transition; one with a code always goes through.
  bool allow_exit(std::optional<int> code) const;

 private:
  void start_rebuild();
  void finish_rebuild(launcher_core::Status<std::string> outcome);

  WindowHost& host_;
  std::atomic<bool>& ui_ready_;
  std::function<void(bool)> set_listening_;
  mutable std::mutex mutex_;  // guards: generation_, owner_, phase_
  std::uint64_t generation_ = 0;
  std::uint64_t owner_ = 0;
  Phase phase_ = Phase::Shown;
};

}  // namespace launcher_app::window
