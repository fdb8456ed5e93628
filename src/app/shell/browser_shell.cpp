#include "app/shell/browser_shell.h"

#include <charconv>
#include <cstdio>

#include "app/logging.h"
#include "core/fs/atomic.h"
#include "core/fs/remove_tree.h"
#include "core/fs/read_file.h"

namespace launcher_app::shell {

std::string bridge_address_line(const BridgeServer& bridge) { return "Orvi 界面：" + bridge.url(); }

std::optional<std::uint16_t> read_kept_port(const std::filesystem::path& file) {
  // Placed by anyone who can write the data folder: read only as a small regular file.
  const auto bytes = launcher_core::fs::read_regular_file(file, 16);
  if (!bytes) return std::nullopt;
  const char* text = bytes.value().data();
  const char* end = text + bytes.value().size();
  while (end > text && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ')) --end;
  unsigned value = 0;
  auto [last, ec] = std::from_chars(text, end, value);
  if (ec != std::errc{} || last != end || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void keep_port(const std::filesystem::path& file, std::uint16_t port) {
  auto written = launcher_core::fs::atomic::write_private_file(file, std::to_string(port) + "\n");
  if (!written) log_warn("launcher_app_lib::shell", "记不下这次的界面端口", {{"error", written.error().to_string()}});
}

int run_browser_shell(const BrowserShellOptions& options) {
  auto port = bridge_port_from_env();
  if (!port) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  const auto start = [&](std::uint16_t on) {
    BridgeOptions bridge_options;
    bridge_options.port = on;
    bridge_options.assets = options.assets;
    bridge_options.gateway = options.gateway;
    bridge_options.on_page_load = options.on_page_load;
    return BridgeServer::start(std::move(bridge_options));
  };
  // Each run its own origin: a port the system chooses, never the last run's, so nothing an
  // earlier origin holds in the browser (its cache, a worker, its storage, connections it kept
  // open) reaches this run's page. Asked for again while the first one is still held, the system
  // gives another.
  std::optional<std::uint16_t> last;
  if (!port->has_value() && !options.port_file.empty()) last = read_kept_port(options.port_file);
  auto started = start(port->value_or(0));
  if (started && last && started.value()->port() == *last) started = start(0);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  BridgeServer& bridge = *started.value();
  if (!port->has_value() && !options.port_file.empty()) keep_port(options.port_file, bridge.port());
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
  if (!redirect_dir.empty()) (void)launcher_core::fs::remove_tree(redirect_dir);
  return code;
}

}  // namespace launcher_app::shell
