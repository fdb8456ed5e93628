// The network stack: the saved proxy, or the system proxy for this run when the saved one cannot
// be used, with the one DNS-over-HTTPS resolver switched as the settings say; then the settings
// hook (switch, custom DoH server, limits, speed limit) and the metered state. The test build adds
// the seams that send the real host names to loopback fakes and replace the system look-up.
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/setup/test_seams.h"
#include "core/config/settings_store.h"
#include "core/net/net_state.h"
#include "core/net/profile.h"

namespace launcher_app::modules::network {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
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
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  namespace net = launcher_core::net;
  OwnFiles own{.data = {net::kProfilesFileName}};
  own.data.insert(own.data.end(), std::begin(net::kHashIndexFiles), std::end(net::kHashIndexFiles));
  return Module{.name = "network", .setup = &setup, .needs = {"settings", "game_directory"}, .own_files = std::move(own)};
}

}  // namespace launcher_app::modules::network
