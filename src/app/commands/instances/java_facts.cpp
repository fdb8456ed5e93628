/*
 * Resolves the instance's version JSON with the shared HTTP client, takes the Java major from it,
 * then matches that major against the saved per-major defaults and the Javas a scan finds. Each
 * step needs the result of the one before, so an early return hands back whatever has been filled
 * in so far.
 */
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
  // A linked instance is resolved against the root it was mounted from, not the launcher's own
  // game directory.
  const stdfs::path root = config.link ? stdfs::path(config.link->root) : services::current_game_dir(state);
  const std::string vid = launcher_core::instance::instance_version_id(config);
  auto client = state.net ? state.net->client_pool_handles().general : nullptr;
  if (!client) return facts;
  // Work that never ends leaves the automatic Java unknown; the view is shown all the same.
  auto resolved = ctx.run_blocking_or(AppError{}, [&] {
    return launcher_core::install::vanilla::resolve_version_json(root, vid, *client);
  });
  // This outer result is about the blocking run; the inner one, checked next, is about the
  // resolving itself.
  if (!resolved) return facts;
  auto version = std::move(resolved).value();
  if (!version) {
    log_warn("launcher_app_lib::instances", "读不到版本描述，不知道要哪个 Java",
             {{"instance", id}, debug_field("error", version.error().to_string())});
    return facts;
  }
  const uint32_t major = version->java_version ? version->java_version->major_version : 8;
  facts.required_java = major;
  // A scan that never ends finds nothing: no automatic Java then.
  const auto installs = services::scan_javas(ctx);
  const auto defaults = state.java_prefs ? state.java_prefs->snapshot().defaults : std::map<uint32_t, stdfs::path>{};
  // A null pick leaves auto_java_id empty while required_java stays set.
  if (const auto* picked = launcher_core::java::prefs::pick_java_for_major(defaults, installs, major)) {
    facts.auto_java_id = launcher_core::java::java_id(picked->home);
  }
  return facts;
}

}  // namespace launcher_app::commands::instances
