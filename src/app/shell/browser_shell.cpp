#include "app/shell/browser_shell.h"

#include <cstdio>

#include "core/fs/remove_tree.h"

namespace launcher_app::shell {

namespace {

// Addresses tried before the start gives up (one that cannot be bound is drawn again).
constexpr int kAddressDraws = 5;

}  // namespace

std::string bridge_address_line(const BridgeServer& bridge) { return "Orvi 界面：" + bridge.url(); }

int run_browser_shell(const BrowserShellOptions& options) {
  auto port = bridge_port_from_env();
  if (!port) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  // 0 asks for any port: not a fixed one.
  const bool fixed = port->value_or(0) != 0;
  const auto start = [&](std::string address) {
    BridgeOptions bridge_options;
    bridge_options.address = std::move(address);
    bridge_options.port = port->value_or(0);
    bridge_options.assets = options.assets;
    bridge_options.gateway = options.gateway;
    bridge_options.on_page_load = options.on_page_load;
    return BridgeServer::start(std::move(bridge_options));
  };
  // Each run its own origin: an address of 127.0.0.0/8 drawn at random, with a port the system
  // chooses there. No other program can know it before the run, so nothing it left in the browser
  // under an address of its choosing (a cached page, a worker, storage, kept connections) applies
  // to this run's page, whichever port the system hands out. A fixed port keeps 127.0.0.1, and
  // with it one origin from run to run.
  auto started = start(fixed ? "127.0.0.1" : new_bridge_address());
  const auto no_thread = [&] { return !started && started.error().starts_with(kBridgeNoThread); };
  for (int draw = 1; !started && !fixed && !no_thread() && draw < kAddressDraws; ++draw) started = start(new_bridge_address());
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    // Without a thread nothing can be served: the start ends as every other refused thread ends it.
    if (no_thread()) std::fprintf(stderr, "启动器无法运行：无法启动新线程\n");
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
  if (!redirect_dir.empty())
    (void)launcher_core::fs::remove_tree(redirect_dir, {.within = redirect_dir.parent_path(), .stopping = {}});
  return code;
}

}  // namespace launcher_app::shell
