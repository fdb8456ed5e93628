#include "app/shell/browser_shell.h"

#include <cstdio>

namespace launcher_app::shell {

std::string bridge_address_line(const BridgeServer& bridge) { return "Orvi 界面：" + bridge.url(); }

int run_browser_shell(const BrowserShellOptions& options) {
  auto port = bridge_port_from_env();
  if (!port) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  auto started = BridgeServer::start({port->value_or(0), options.assets, options.gateway, "", options.on_page_load});
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  BridgeServer& bridge = *started.value();
  if (options.on_started) options.on_started(bridge);
  std::printf("%s\n", bridge_address_line(bridge).c_str());
  std::fflush(stdout);
  std::filesystem::path redirect_dir;
  if (bridge_should_open_browser() && !open_in_browser(bridge.url(), &redirect_dir)) {
    std::fprintf(stderr, "无法打开浏览器，请手动打开上面的地址\n");
  }
  const int code = options.wait ? options.wait() : 0;
  if (options.on_stopping) options.on_stopping();
  bridge.stop();
  if (!redirect_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(redirect_dir, ec);
  }
  return code;
}

}  // namespace launcher_app::shell
