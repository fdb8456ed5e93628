/*
 * Starts the elevated trim as a child process and turns the way it ended into the command's
 * answer, in two separate steps. run_elevated_trim folds each ending of the child into one
 * ElevatedRun value, and memory_clean_answer maps that value to an error code or to the freed and
 * available figures. The second step reads no memory itself, so the caller has to take one reading
 * before the run and one after it.
 */
#include "app/commands/memory/memory_commands.h"

#include <algorithm>
#include <limits>

#include "app/logging.h"
#include "platform/process.h"

namespace launcher_app::commands::memory {

namespace proc = launcher_platform::process;
using launcher_core::err;

namespace {
constexpr std::string_view kSystem = "launcher_app_lib::system";
// Saturates instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704.
uint32_t cap32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max())); }
}  // namespace

ElevatedRun run_elevated_trim(const std::string& exe, const std::function<bool()>& stopping) {
  proc::Command cmd;
  cmd.program = "pkexec";
  cmd.args = {exe, "--clean-memory"};
  auto ran = proc::run(std::move(cmd), {}, std::chrono::milliseconds(120000), stopping);
  if (!ran) return {ElevatedRun::Kind::Failed, 0, ran.error().to_string()};
  // Tested before the exit status, so a run cut short by the quit or the time limit is not judged
  // by whatever status the child was left with.
  if (ran->stopped) return {ElevatedRun::Kind::Cancelled, 0, {}};
  if (ran->timed_out) return {ElevatedRun::Kind::Timeout, 0, {}};
  const auto& st = ran->status;
  // A child without an exit code is reported by its signal number; returning here is also what
  // makes the dereferences of `st.code` below valid.
  if (!st.code) return {ElevatedRun::Kind::Failed, 0, "信号 " + std::to_string(st.signal.value_or(0))};
  if (*st.code == 126) return {ElevatedRun::Kind::Cancelled, 0, {}};
  if (*st.code == 127) return {ElevatedRun::Kind::Failed, 127, "pkexec 没有得到授权（退出码 127）"};
  return {ElevatedRun::Kind::Exited, *st.code, {}};
}

launcher_core::Result<MemoryCleanResult, AppError> memory_clean_answer(const ElevatedRun& run, uint64_t before,
                                                                       std::optional<uint64_t> after_reading) {
  switch (run.kind) {
    case ElevatedRun::Kind::Cancelled:
      log_info(kSystem, "用户没给管理员权限，没做内存优化", {});
      return err(AppError::make("memory.clean_cancelled", "没给管理员权限，已取消内存优化"));
    case ElevatedRun::Kind::Timeout:
      return err(AppError::make("memory.clean_failed", "内存优化太久没结束，先不等了"));
    case ElevatedRun::Kind::Failed:
      return err(AppError::make("memory.clean_failed", "内存优化失败").with_detail(run.failure));
    case ElevatedRun::Kind::Exited: break;
  }
  if (run.exit_code == 2) return err(AppError::make("memory.clean_not_admin", "没拿到管理员权限，没能优化"));
  if (run.exit_code != 0)
    return err(AppError::make("memory.clean_failed", "内存优化失败").with_detail("退出码 " + std::to_string(run.exit_code)));
  uint64_t after = after_reading.value_or(0);
  // The values are unsigned, so the comparison has to come before the subtraction: 6000 before and
  // 7500 after give 1500, while 7500 before and 6000 after give 0 instead of a huge wrapped
  // number.
  uint64_t freed = after > before ? after - before : 0;
  log_info(kSystem, "内存优化完成",
           {{"before", std::to_string(before)}, {"after", std::to_string(after)}, {"freed", std::to_string(freed)}});
  return MemoryCleanResult{cap32(freed), cap32(after)};
}

}  // namespace launcher_app::commands::memory
