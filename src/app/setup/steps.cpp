// The ordered list of setup steps and the sequence that runs them. Each step is one function; a
// subsystem adds its step in the place the start-up order gives it.
#include <cstdlib>

#include "app/logging.h"
#include "app/services/java.h"
#include "app/services/accounts.h"
#include "app/services/jobs.h"
#include "app/services/shortcuts.h"
#include "app/setup/game_directory.h"
#include "app/services/self_update.h"
#include "app/setup/setup.h"
#include "app/setup/test_seams.h"
#include "app/services/open_in_browser.h"
#include "app/services/launch_hooks.h"
#include "app/services/launch_prepare.h"
#include "app/services/main_window.h"
#include "app/services/records.h"
#include "app/services/sync.h"
#include "app/services/sessions.h"
#include "core/auth/vault.h"
#include "core/config/settings_store.h"
#include "core/launch/gpu.h"
#include "core/meta/catalog.h"
#include "core/net/net_state.h"
#include "platform/folders.h"

namespace launcher_app {

namespace stdfs = std::filesystem;
using launcher_core::ok_unit;
using launcher_core::Status;

namespace {

constexpr std::string_view kStepsLib = "launcher_app_lib::lib";

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// A start from a desktop shortcut: "--play <instance>" and optionally "--world <folder>".
Status<std::string> shortcut_request(SetupContext& s) {
  s.state.version = s.in.version;
  s.state.events = s.in.events;
  s.state.shell_pack = s.app.shell_pack;
  s.state.pending_play = std::make_shared<PendingPlay>();
  const auto& args = s.app.args;
  const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  if (auto instance = flag_value(rest, "--play")) {
    auto world = flag_value(rest, "--world");
    log_info("launcher_app_lib::shortcuts", "从桌面快捷方式启动",
             {debug_field("instance", *instance), debug_field("world", world.value_or(""))});
    s.state.pending_play->queue.push_back({*instance, world});
    s.state.pending_play->from_shortcut = true;
  }

  log_info(kStepsLib, "启动器启动", {{"version", s.in.version}});
  return ok_unit();
}

// Self-update: the kind of copy is decided once (portable, or installed with the build's update
// configuration, or neither); the feed and the download go through the network stack's API
// client, which follows the proxy settings.
Status<std::string> self_update(SetupContext& s) {
  auto settings = services::built_in_update_settings();
  auto seams = test_update_seams();
  if (!seams) return launcher_core::err(seams.error());
  if (*seams) settings = std::move(**seams);
  services::SelfUpdateState::Config config;
  config.settings = std::move(settings);
  config.current_version = s.in.version;
  if (auto exe = launcher_platform::executable_path()) config.executable = *exe;
  config.client = [&state = s.state]() -> launcher_core::net::ClientHandle {
    return state.net ? state.net->api_client() : nullptr;
  };
  const auto mode = launcher_core::update::decide_update_mode(s.app.portable, config.settings);
  s.state.updates = std::make_shared<services::SelfUpdateState>(mode, std::move(config));
  return ok_unit();
}

// The main window; no Mica effect outside Windows 11.
Status<std::string> main_window(SetupContext& s) {
  s.state.window = s.in.window;
  s.state.window_backdrop.set(Backdrop::Solid);
  s.state.data_dir = s.app.folders.data;
  return ok_unit();
}

// The job center with the download history of earlier runs.
Status<std::string> job_center(SetupContext& s) {
  services::open_job_services(s.state, s.state.data_dir, launcher_core::system_clock());
  return ok_unit();
}

// Settings: missing or damaged files give the defaults, which are not written here; what cannot
// be read is moved aside first, or, when that fails, never saved over.
Status<std::string> settings(SetupContext& s) {
  const stdfs::path path = s.state.data_dir / launcher_core::config::kSettingsFileName;
  s.state.settings = launcher_core::config::SettingsStore::open(path);
  return ok_unit();
}

Status<std::string> system_java_flag(SetupContext& s) {
  if (env_set("QORN_IGNORE_SYSTEM_JAVA")) {
    log_warn(kStepsLib, "QORN_IGNORE_SYSTEM_JAVA 已设置：不用电脑上的 Java，只用启动器下载的");
    s.state.ignore_system_java = true;
  }
  return ok_unit();
}

// Network stack: the saved proxy, or the system proxy for this run when the saved one cannot be
// used, with the one DNS-over-HTTPS resolver switched as the settings say; then the settings hook
// (switch, custom DoH server, limits, speed limit) and the metered state. The test build adds the
// seams that send the real host names to loopback fakes and replace the system look-up.
Status<std::string> network_stack(SetupContext& s) {
  const auto download = s.state.settings->snapshot().download;
  launcher_core::net::NetStateOptions options;
  auto seams = test_network_seams();
  if (!seams) return launcher_core::err(seams.error());
  options.base.connect_to = std::move(seams.value().connect_to);
  options.base.extra_ca_pem = std::move(seams.value().extra_ca_pem);
  options.doh_options.system_lookup = std::move(seams.value().system_lookup);
  options.doh_options.enabled = download.doh_enabled;
  auto net = launcher_core::net::start_network_state(download.proxy, s.state.data_dir, s.state.game_dir.get(),
                                                     std::move(options));
  if (!net) return launcher_core::err(net.error().display());
  s.state.net = std::move(net).value();
  s.state.net->apply_doh_settings(download);
  return ok_unit();
}

// The Java choices of java.json (read once), the install gate and the retry of Java jobs.
Status<std::string> java_choices(SetupContext& s) {
  services::open_java_services(s.state);
  return ok_unit();
}

// The game version catalogue: empty until the first catalogue command loads it.
Status<std::string> version_catalog(SetupContext& s) {
  s.state.version_catalog = std::make_shared<launcher_core::meta::manifest::GameVersionCatalog>();
  return ok_unit();
}

// The path of gpu-preferences.json (read only when a preference is applied) and the Downloads
// folder.
Status<std::string> local_paths(SetupContext& s) {
  s.state.gpu_preferences = std::make_shared<launcher_core::launch::gpu::GpuLedger>(s.state.data_dir / "gpu-preferences.json");
  s.state.system_downloads_dir = launcher_platform::downloads_dir();
  return ok_unit();
}

// The accounts: accounts.json, the credential vault of this run (memory in portable mode or when
// no Secret Service answers) and the first-run inputs.
Status<std::string> accounts(SetupContext& s) {
  launcher_core::auth::AccountsOptions options;
  options.data_dir = s.state.data_dir;
  std::error_code ec;
  options.settings_existed = stdfs::is_regular_file(s.state.data_dir / launcher_core::config::kSettingsFileName, ec);
  options.portable = s.app.portable;
  options.force_onboarding = env_set("QORN_FORCE_ONBOARDING");
  options.vault = launcher_core::auth::open_vault(s.app.portable);
  options.open_url = [](const std::string& url) { return services::open_in_browser(url); };
  s.state.accounts = services::open_accounts_service(s.state, std::move(options));
  return ok_unit();
}

// Later starts (the single-instance guard) reach the shortcut hand-over from here on; those that
// came during the setup follow in order.
Status<std::string> second_starts(SetupContext& s) {
  if (s.app.second_starts) {
    s.app.second_starts->install([&app = s.state](launcher_platform::SecondStart start) {
      services::forward_second_start(app, start.args);
    });
  }
  return ok_unit();
}

Status<std::string> game_sessions(SetupContext& s) {
  services::open_game_sessions(s.state);
  // Each subsystem of the launch adds its steps; the order of the calls places steps that share
  // an anchor (the post-exit hook before the window in the run phase).
  for (auto add : {&services::add_record_steps, &services::add_hook_steps, &services::add_window_steps,
                   &services::add_sync_steps, &services::add_preparation_step}) {
    auto added = add(s.state);
    if (!added) return added;
  }
  return ok_unit();
}

constexpr SetupStep kSteps[] = {
    {"shortcut request", &shortcut_request},
    {"self-update", &self_update},
    {"main window", &main_window},
    {"download history and job center", &job_center},
    {"settings", &settings},
    {"installer game directory", &setup::installer_marker_step},
    {"game directory", &setup::game_directory_step},
    {"instance layout", &setup::instance_layout_step},
    {"system Java", &system_java_flag},
    {"network stack", &network_stack},
    {"accounts", &accounts},
    {"version catalogue", &version_catalog},
    {"local paths", &local_paths},
    {"Java choices", &java_choices},
    {"instance services", &setup::instance_services_step},
    {"game sessions", &game_sessions},
    {"second starts", &second_starts},
};

}  // namespace

std::span<const SetupStep> setup_steps() { return kSteps; }

launcher_core::Result<std::unique_ptr<AppState>, std::string> run_setup(const SetupInputs& in) {
  auto state = std::make_unique<AppState>();
  SetupContext context{in, *in.context, *state};
  for (const SetupStep& step : setup_steps()) {
    if (auto done = step.run(context); !done) {
      log_error(kStepsLib, "启动步骤失败", {{"step", step.name}, debug_field("error", done.error())});
      return launcher_core::err(std::move(done).error());
    }
  }
  return state;
}

}  // namespace launcher_app
