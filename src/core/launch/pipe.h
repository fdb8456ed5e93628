// The launch pipe: the game's Java is started with the bootstrap class first on its class path and
// as its main class, and the real main class and game arguments (the access token among them)
// reach it over standard input as one frame: a big-endian count of arguments, then the main class
// and each argument as a big-endian byte length and UTF-8 bytes. Nothing of it stands on the
// command line. The bootstrap class lives in a fresh private folder for each launch, removed when
// the launch ends.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/launch/prepared_launch.h"
#include "platform/process.h"

namespace launcher_core::launch {

inline constexpr size_t kMaxPipeArguments = 4096;
inline constexpr size_t kMaxPipeBytes = 1048576;
inline constexpr std::string_view kBootstrapMainClass = "com.devaduzezavo.bootstrap.SessionPipe";

// The class file, embedded at build time.
std::span<const unsigned char> bootstrap_class_bytes();

// The frame; none when there are more than 4096 arguments or more than 1 MiB of frame.
std::optional<std::string> build_launch_frame(std::string_view main_class, const std::vector<std::string>& args);

// Puts `folder` first on the class path: the last class-path option gets it in front of its value
// (joined with `separator`); without one, "-cp" and the folder followed by the separator and "."
// are appended. A last "-cp" without a value changes nothing.
void put_bootstrap_first(std::vector<std::string>& jvm_args, const std::string& folder, char separator);
// For the module-path launcher main class: opens its package to the bootstrap class when the
// module path holds its jar.
void add_bootstrap_exports(std::vector<std::string>& jvm_args, std::string_view main_class, char separator);

// The per-launch folder holding the class; removed with its contents when this goes.
class BootstrapFolder {
 public:
  BootstrapFolder() = default;
  explicit BootstrapFolder(std::filesystem::path p) : path_(std::move(p)) {}
  BootstrapFolder(BootstrapFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  BootstrapFolder& operator=(BootstrapFolder&& o) noexcept;
  ~BootstrapFolder() { remove(); }
  const std::filesystem::path& path() const { return path_; }
  void remove();
  // Leaves the folder where it is (for a game that goes on after the launcher).
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};
Result<BootstrapFolder, std::string> write_bootstrap_folder();

struct StartedGame {
  launcher_platform::process::Child child;
  BootstrapFolder folder;
  std::string frame;
  std::vector<std::string> command_line;  // Java and its arguments as started
};

// Steps up to the process start: frame, folder, class path, module exports, environment, the last
// authorisation test under the accounts generation's lock, and the start itself.
Result<StartedGame, LaunchError> start_game_process(const PreparedLaunch& prepared, const jobs::CancelToken& stop,
                                                    const Clock& clock, char class_path_separator);

// Writes the frame (15 seconds at most, racing `stop`). On failure the process is killed and
// awaited; `stopped` tells whether the user stopped it meanwhile.
struct FrameWriteFailure {
  bool stopped = false;
  std::string error;
};
Result<Unit, FrameWriteFailure> write_launch_frame(StartedGame& game, const jobs::CancelToken& stop,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace launcher_core::launch
