// The memory commands: `memory_status` (the memory bar, polled every two seconds), `memory_check`
// (before a launch), `memory_programs` (what to close) and `memory_clean` (the elevated trim).
#include <unistd.h>

#include <atomic>

#include "app/commands/memory/memory_commands.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/instance/config.h"
#include "core/instance/overrides.h"
#include "core/launch/memory.h"
#include "core/paths.h"

namespace launcher_app::commands::memory {

namespace mem = launcher_core::launch::memory;
namespace instance = launcher_core::instance;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kRegisterSystem = "launcher_app_lib::system";

// Set while a trim runs; cleared by whoever set it, on every way out.
std::atomic<bool> memory_clean_busy{false};

// A failed reading gives an empty value, not an error, so a caller that polls has no failure to
// handle.
std::optional<mem::MemoryStatus> memory_status() {
  auto m = mem::system_memory_status();
  if (!m) return std::nullopt;
  return mem::memory_status_of(*m);
}

// Collects the folder, the overrides and the recommendation of one instance, lays the overrides
// over the global settings, and leaves the verdict to compute_memory_check. Bad ids and unreadable
// configs are errors; an unreadable system memory is an empty answer.
Result<std::optional<mem::MemoryCheck>, AppError> memory_check(CommandContext& ctx, const std::string& id) {
  const auto root = services::current_game_dir(ctx.state);
  // Used only as a check: the id comes from the interface and goes into the config lookup below,
  // so it must first prove to be a single safe path segment.
  auto safe = launcher_core::paths::push_safe_segment(id);
  if (!safe) return err(AppError::from_error("path.unsafe", safe.error()));
  auto loaded = instance::load_instance_config(root, id);
  if (!loaded) return err(services::instance_failed(loaded.error()));
  const auto global = ctx.state.settings->snapshot().game;
  std::filesystem::path dir = root;
  instance::InstanceOverrides overrides;
  std::optional<uint32_t> recommended;
  // Loading can succeed and still find no config. The check then goes on with the game root as the
  // folder whose mods are counted, the global settings unchanged and no recommendation.
  if (loaded.value()) {
    auto game_dir = instance::instance_game_dir(*loaded.value(), root);
    if (!game_dir) return err(AppError::from_error("path.unsafe", game_dir.error()));
    dir = std::move(game_dir).value();
    overrides = loaded.value()->config.overrides;
    recommended = loaded.value()->config.recommended_memory_mb;
  }
  const auto effective = instance::effective_game_settings(global, overrides);
  auto m = mem::system_memory_status();
  if (!m) return std::optional<mem::MemoryCheck>();
  return std::optional<mem::MemoryCheck>(mem::compute_memory_check(
      *m, mem::count_enabled_mods(dir), effective.memory_auto, effective.max_memory_mb, recommended, id));
}

// A scan that never ends lists nothing.
std::vector<mem::ProgramMemory> memory_programs(CommandContext& ctx) {
  // A scan that ends abnormally comes back as an error value; it is logged and turned into an
  // empty list, so this command itself does not report a failure.
  auto found = ctx.run_blocking_or(AppError{}, [] { return mem::scan_program_memory(mem::system_process_source()); });
  if (found) return std::move(found).value();
  log_warn(kRegisterSystem, "读进程列表的任务异常结束", {{"error", found.error().detail.value_or("")}});
  return {};
}

Result<MemoryCleanResult, AppError> memory_clean(CommandContext& ctx) {
  // exchange tests and sets the flag in one step, so of two calls arriving together just one goes
  // on. The refused call returns before `release` exists and therefore cannot clear the flag of
  // the running trim.
  if (memory_clean_busy.exchange(true)) return err(AppError::make("memory.clean_busy", "正在优化内存，请稍等"));
  struct Release {
    ~Release() { memory_clean_busy.store(false); }
  } release;
  std::error_code ec;
  // On Linux this link names the running executable, so the elevated child is this same program
  // started with another argument. The error_code overload lets a failure return as an error
  // instead of throwing.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(AppError::make("memory.clean_failed", "内存优化失败").with_detail(ec.message()));
  auto reading = mem::system_memory_status();
  uint64_t before = reading ? reading->available_mb : 0;
  log_info(kRegisterSystem, "开始内存优化（等管理员确认）", {{"available_mb", std::to_string(before)}});
  // `stop` is built here, before the work is handed over, and is owned by the lambda; `exe` is
  // taken by reference and stays alive because this function waits for the result.
  const ElevatedRun run = ctx.run_blocking([&, stop = services::quitting(ctx.state)] { return run_elevated_trim(exe.string(), stop); });
  std::optional<uint64_t> after;
  // The second reading matters only after exit code 0; for any other outcome memory_clean_answer
  // returns an error before it looks at `after`.
  if (run.kind == ElevatedRun::Kind::Exited && run.exit_code == 0) {
    if (auto m = mem::system_memory_status()) after = m->available_mb;
  }
  return memory_clean_answer(run, before, after);
}

}  // namespace

void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("memory_status", ExecMode::Inline, {},
                       " 设置里内存条的数字（每隔两秒读一次）。读不到电脑内存时为空。",
                       [](CommandContext&) { return memory_status(); }));
  // The listed name is what the interface sends and stands for the lambda's parameter after `ctx`;
  // the two need not be spelled alike, as `instanceId` and `id` show.
  reg.add(make_command("memory_check", ExecMode::Inline, {"instanceId"},
                       " 启动前检查：这次想给游戏的内存现在空得出来吗。读不到电脑内存时为空（不拦）。",
                       [](CommandContext& ctx, std::string id) { return memory_check(ctx, id); }));
  reg.add(make_command("memory_programs", ExecMode::Task, {},
                       " 占内存最多的、带窗口的程序（只在内存不够的提示里用）。",
                       [](CommandContext& ctx) { return memory_programs(ctx); }));
  // Registered as a Task because the handler can wait up to two minutes for the child to end.
  reg.add(registry::fails_as("memory.clean_failed", "内存优化失败", make_command("memory_clean", ExecMode::Task, {}, " 内存优化：以管理员身份再开一次启动器（Windows 会弹出管理员确认，每次都问），整理完对比前后的「可用」。",
                       [](CommandContext& ctx) { return memory_clean(ctx); })));
}

}  // namespace launcher_app::commands::memory
