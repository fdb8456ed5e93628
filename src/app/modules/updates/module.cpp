// Self-update: the kind of copy is decided once (portable, or installed with the build's update
// configuration, or neither); the feed and the download go through the network stack's API
// client (looked up when used), which follows the proxy settings.
#include "app/services/self_update.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/setup/test_seams.h"
#include "core/net/net_state.h"
#include "platform/folders.h"

namespace launcher_app::modules::updates {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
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
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "updates", .setup = &setup, .needs = {"launcher"}}; }

}  // namespace launcher_app::modules::updates
