/*
 * Runs the player's hook commands through the shell and turns each way a run can end into an error
 * kind with its own sentence. The facts of the instance are gathered into a HookEnv, which becomes
 * the ORVI_* variables and the working directory of the process. The post-exit entry uses the same
 * runner but logs a failure instead of returning it.
 */
#include "core/launch/hooks.h"

#include "base/log.h"
#include "core/launch/args.h"
#include "core/redact.h"
#include "core/text/unicode.h"
#include "platform/process.h"

namespace launcher_core::launch {

namespace proc = launcher_platform::process;

std::string HookError::to_string() const {
  switch (kind) {
    case Kind::CannotStart: return "无法启动钩子命令：" + io_error;
    case Kind::TimedOut: return "钩子命令执行超时（超过 30 秒）";
    case Kind::NonZeroExit: return "钩子命令执行失败（退出码 " + std::to_string(code) + "）" + output;
    case Kind::Stopped: return "钩子命令没等它执行完就停了";
  }
  return {};
}

HookEnv hook_env_for(const instance::Instance& inst, const std::filesystem::path& game_dir) {
  HookEnv env{inst.id, inst.config.name, inst.config.game_version, game_dir, std::nullopt};
  if (inst.config.loader) {
    env.loader = std::string(instance::loader_display_name(inst.config.loader->kind)) + " " + inst.config.loader->version;
  }
  return env;
}

std::vector<std::pair<std::string, std::string>> hook_variables(const HookEnv& env) {
  return {{"ORVI_INSTANCE_ID", env.instance_id},
          {"ORVI_INSTANCE_NAME", env.instance_name},
          {"ORVI_GAME_VERSION", env.game_version},
          {"ORVI_LOADER", env.loader.value_or("")},
          {"ORVI_GAME_DIR", path_text(env.game_dir)}};
}

Status<HookError> run_hook_command(std::string_view command, const HookEnv& env, std::chrono::milliseconds limit,
                                   const std::function<bool()>& stopping) {
  const std::string whole = text::from_utf8_lossy(command);
  std::string line(text::trim(whole));
  // A blank command means no hook is set, so it succeeds before any process is started.
  if (line.empty()) return ok_unit();
  proc::Command cmd;
  cmd.program = "/bin/sh";
  cmd.args = {"-c", line};
  cmd.cwd = env.game_dir;
  cmd.env = hook_variables(env);
  auto ran = proc::run(std::move(cmd), {}, limit, stopping);
  // The order matters: a start failure has no result to look at, and a run that was stopped or
  // timed out must be told apart before the exit status is read, or it would be reported as a
  // plain failed exit.
  if (!ran) return err(HookError{HookError::Kind::CannotStart, ran.error().code.message(), 0, {}});
  const auto& out = *ran;
  if (out.stopped) return err(HookError{HookError::Kind::Stopped, {}, 0, {}});
  if (out.timed_out) return err(HookError{HookError::Kind::TimedOut, {}, 0, {}});
  if (out.status.success()) return ok_unit();
  HookError e{HookError::Kind::NonZeroExit, {}, 0, {}};
  // A shell ended by a signal reports 128 + the signal, as the shell itself would.
  e.code = out.status.code ? *out.status.code : 128 + out.status.signal.value_or(0);
  std::string err_text(text::trim(text::from_utf8_lossy(out.err)));
  std::string out_text(text::trim(text::from_utf8_lossy(out.out)));
  // Error output wins, and standard output is used when the former is blank. Exit code 3 with "no
  // such file" on stderr reads "钩子命令执行失败（退出码 3）：no such file".
  const std::string& source = err_text.empty() ? out_text : err_text;
  if (!source.empty()) e.output = "：" + redact::take_chars(source, 200);
  return err(std::move(e));
}

void run_post_exit_hook(std::string command, HookEnv env, const std::function<bool()>& stopping) {
  auto ran = run_hook_command(command, env, kHookTimeLimit, stopping);
  // The result goes no further than the log, as this function returns nothing to its caller.
  if (!ran) launcher_core::log::warn("launcher_app_lib::game", "退出后钩子执行失败", {{"error", ran.error().to_string()}});
}

}  // namespace launcher_core::launch
