// The launch commands: start a game, stop it, the sessions, and the in-memory log of a run.
// The work lives in services/sessions (the checks and the launch job) and core/launch.
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/sessions.h"
#include "app/state.h"
#include "core/launch/session.h"

namespace launcher_app::registry {

// The game state is an object tagged by "kind", with the exit code and crash report of the final states.
template <>
struct Describe<launcher_core::launch::session::GameState> {
  static TypeDesc describe(TypeMap& map) {
    return map.register_named(full_name(), "GameState", "launcher_core::launch::session", "", {}, [](TypeMap& m) {
      Field code = named_field("code", TypeDesc::nullable(TypeDesc::prim(Primitive::I32)));
      code.optional = true;
      Field report = named_field("crash_report", TypeDesc::nullable(registry::describe<std::string>(m)));
      report.optional = true;
      return record_struct({named_field("kind", string_enum({"starting", "loading", "mainMenu", "connecting", "inWorld",
                                                             "exited", "crashed"},
                                                            false)),
                            code, report},
                           false);
    });
  }
  static std::string full_name() { return "launcher_core::launch::session::GameState"; }
};

}  // namespace launcher_app::registry

namespace launcher_app::commands::sessions {

using launcher_core::Result;
using launcher_core::launch::log::LogLine;
using launcher_core::launch::session::SessionSnapshot;
using registry::ExecMode;
using registry::make_command;

void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("launch_start", ExecMode::Inline, {"instanceId", "world", "server", "memoryMb"},
                       "启动游戏：先联网核验账户，再准备文件、Java 和参数，然后启动（进度看任务和会话事件）",
                       [](CommandContext& ctx, std::string instance_id, std::optional<std::string> world,
                          std::optional<std::string> server,
                          std::optional<uint32_t> memory_mb) -> Result<launcher_core::Unit, AppError> {
                         return services::start_launch(
                             ctx.state, services::LaunchRequest{std::move(instance_id), std::move(world),
                                                                std::move(server), memory_mb});
                       }));
  reg.add(make_command("launch_stop", ExecMode::Inline, {"instanceId"}, "结束这个实例正在运行的游戏",
                       [](CommandContext& ctx, std::string instance_id) {
                         return ctx.state.sessions && ctx.state.sessions->table.stop(instance_id);
                       }));
  reg.add(make_command("launch_sessions", ExecMode::Inline, {}, "每个实例最近一次运行的会话",
                       [](CommandContext& ctx) {
                         return ctx.state.sessions ? ctx.state.sessions->table.snapshots()
                                                   : std::vector<SessionSnapshot>{};
                       }));
  reg.add(make_command("launch_log", ExecMode::Inline, {"instanceId"}, "这个实例最近一次运行留在内存里的日志（最多 5000 行）",
                       [](CommandContext& ctx, std::string instance_id) {
                         return ctx.state.sessions ? ctx.state.sessions->table.log_copy(instance_id)
                                                   : std::vector<LogLine>{};
                       }));
}

}  // namespace launcher_app::commands::sessions
