#include "app/commands/instances/java_facts.h"

#include "app/logging.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "core/install/vanilla/resolve.h"
#include "core/java/java.h"
#include "core/java/prefs/prefs.h"
#include "core/net/net_state.h"

namespace launcher_app::commands::instances {

namespace stdfs = std::filesystem;

JavaFacts java_facts(CommandContext& ctx, const std::string& id, const launcher_core::instance::InstanceConfig& config) {
  JavaFacts facts;
  const AppState& state = ctx.state;
  const stdfs::path root = config.link ? stdfs::path(config.link->root) : services::current_game_dir(state);
  const std::string vid = launcher_core::instance::instance_version_id(config);
  auto client = state.net ? state.net->client_pool_handles().general : nullptr;
  if (!client) return facts;
  auto version = ctx.run_blocking([&] { return launcher_core::install::vanilla::resolve_version_json(root, vid, *client); });
  if (!version) {
    log_warn("launcher_app_lib::instances", "读不到版本描述，不知道要哪个 Java",
             {{"instance", id}, debug_field("error", version.error().to_string())});
    return facts;
  }
  const uint32_t major = version->java_version ? version->java_version->major_version : 8;
  facts.required_java = major;
  const auto installs = ctx.run_blocking([&] { return services::scan_javas(state); });
  const auto defaults = state.java_prefs ? state.java_prefs->snapshot().defaults : std::map<uint32_t, stdfs::path>{};
  if (const auto* picked = launcher_core::java::prefs::pick_java_for_major(defaults, installs, major)) {
    facts.auto_java_id = launcher_core::java::java_id(picked->home);
  }
  return facts;
}

}  // namespace launcher_app::commands::instances
