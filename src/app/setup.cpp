#include "app/setup.h"

#include <cstdlib>

#include "app/services/jobs.h"
#include "app/logging.h"
#include "core/config/settings_store.h"
#include "core/net/net_state.h"
#include "platform/folders.h"

namespace launcher_app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLib = "launcher_app_lib::lib";

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& in) {
  const AppContext& ctx = *in.context;
  auto state = std::make_unique<AppState>();
  state->version = in.version;
  state->events = in.events;
  state->shell_pack = ctx.shell_pack;

  // Shortcut request.
  state->pending_play = std::make_shared<PendingPlay>();
  const std::vector<std::string> rest(ctx.args.size() > 1 ? ctx.args.begin() + 1 : ctx.args.end(), ctx.args.end());
  if (auto instance = flag_value(rest, "--play")) {
    auto world = flag_value(rest, "--world");
    log_info("launcher_app_lib::shortcuts", "从桌面快捷方式启动",
             {debug_field("instance", *instance), debug_field("world", world.value_or(""))});
    state->pending_play->queue.push_back({*instance, world});
    state->pending_play->from_shortcut = true;
  }

  log_info(kLib, "启动器启动", {{"version", in.version}});

  // The main window; no Mica effect outside Windows 11.
  state->window = in.window;
  state->window_backdrop.set(Backdrop::Solid);

  state->data_dir = ctx.folders.data;

  // Settings: missing or damaged files give the defaults, which are not written here.
  const fs::path settings_path = state->data_dir / launcher_core::config::kSettingsFileName;
  state->settings = std::make_shared<launcher_core::config::SettingsStore>(
      settings_path, launcher_core::config::load_settings_file(settings_path));

  // Game directory: QORN_GAME_DIR (installed mode only), the setting, or "minecraft".
  fs::path game_dir;
  const char* from_env = ctx.portable ? nullptr : std::getenv("QORN_GAME_DIR");
  if (from_env != nullptr) {
    game_dir = from_env;
    state->game_dir_from_env = true;
  } else if (auto dir = state->settings->snapshot().game.directory) {
    game_dir = *dir;
  } else {
    game_dir = state->data_dir / "minecraft";
  }
  log_info(kLib, "游戏目录",
           {debug_field("dir", game_dir.string()), {"from_env", state->game_dir_from_env ? "true" : "false"}});
  state->game_dir.set(game_dir);

  if (env_set("QORN_IGNORE_SYSTEM_JAVA")) {
    log_warn(kLib, "QORN_IGNORE_SYSTEM_JAVA 已设置：不用电脑上的 Java，只用启动器下载的");
    state->ignore_system_java = true;
  }

  // Network stack: the saved proxy, or the system proxy for this run when the saved one cannot be
  // used; then the download settings it works with and the metered state.
  const auto download = state->settings->snapshot().download;
  auto net = launcher_core::net::start_network_state(download.proxy, state->data_dir, game_dir);
  if (!net) return launcher_core::err(net.error().display());
  state->net = std::move(net).value();
  state->net->replace_settings_copy(download);

  state->gpu_preferences = state->data_dir / "gpu-preferences.json";

  state->system_downloads_dir = launcher_platform::downloads_dir();

  // The job center with the download history of earlier runs.
  services::open_job_services(*state, state->data_dir, launcher_core::system_clock());
  return state;
}

}  // namespace launcher_app
