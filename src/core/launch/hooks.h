// Launch hooks: one command line the player runs before each launch and one after the game has
// exited. A hook runs through the shell (`/bin/sh -c`) in the game directory, in its own process
// group, with the launcher's environment plus the ORVI_* facts of the launch, and at most 30
// seconds (the whole group is killed at the limit, or at once when its stop, a cancel or the
// quit, answers true). Blocking: run it on the blocking pool.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/instance/config.h"
#include "core/launch/prepared.h"

namespace launcher_core::launch {

inline constexpr std::chrono::seconds kHookTimeLimit{30};

struct HookError {
  enum class Kind { CannotStart, TimedOut, NonZeroExit, Stopped };
  Kind kind = Kind::CannotStart;
  std::string io_error;  // CannotStart: the system's text
  int code = 0;          // NonZeroExit
  std::string output;    // NonZeroExit: empty, or "：" and the first 200 characters printed

  // "无法启动钩子命令：…", "钩子命令执行超时（超过 30 秒）", "钩子命令执行失败（退出码 N）…",
  // "钩子命令没等它执行完就停了".
  std::string to_string() const;
};

// The facts of an instance for its hooks; `loader` as "<display name> <version>".
HookEnv hook_env_for(const instance::Instance& inst, const std::filesystem::path& game_dir);

// ORVI_INSTANCE_ID, ORVI_INSTANCE_NAME, ORVI_GAME_VERSION, ORVI_LOADER (empty without a loader),
// ORVI_GAME_DIR, in this order.
std::vector<std::pair<std::string, std::string>> hook_variables(const HookEnv& env);

// Runs one hook text (trimmed; blank succeeds without a process); `stopping` ends it (Stopped).
Status<HookError> run_hook_command(std::string_view command, const HookEnv& env,
                                   std::chrono::milliseconds limit = kHookTimeLimit,
                                   const std::function<bool()>& stopping = {});

// The post-exit task's body: runs the hook and only logs a failure ("退出后钩子执行失败"); a quit
// (`stopping`) ends it.
void run_post_exit_hook(std::string command, HookEnv env, const std::function<bool()>& stopping = {});

}  // namespace launcher_core::launch
