#include "app/shell/browser_shell.h"

#include <charconv>
#include <cstdio>

#include "app/logging.h"
#include "core/fs/atomic.h"
#include "core/fs/remove_tree.h"
#include "core/fs/read_file.h"

namespace launcher_app::shell {

std::string bridge_address_line(const BridgeServer& bridge) { return "Orvi 界面：" + bridge.url(); }

std::string bridge_moved_lines(std::uint16_t kept, std::uint16_t now) {
  const std::string from = std::to_string(kept);
  const std::string to = std::to_string(now);
  return "上次的界面端口 " + from + " 被别的程序占用，界面换到了端口 " + to +
         "：请在浏览器里打开下面的新地址（旧地址页面里的语言等偏好不会带过来）。\n"
         "The interface's port " + from + " is taken by another program, so it moved to port " + to +
         ": open the new address below in the browser (preferences such as the language stay with the old address).";
}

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
  if (!written) log_warn("launcher_app_lib::shell", "记不下界面端口", {{"error", written.error().to_string()}});
}

int run_browser_shell(const BrowserShellOptions& options) {
  auto port = bridge_port_from_env();
  if (!port) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  std::shared_ptr<const BridgeIdentity> identity;
  if (!options.identity_file.empty()) identity = BridgeIdentity::load_or_create(options.identity_file);
  const auto start = [&](std::uint16_t on) {
    BridgeOptions bridge_options;
    bridge_options.port = on;
    bridge_options.assets = options.assets;
    bridge_options.gateway = options.gateway;
    bridge_options.on_page_load = options.on_page_load;
    bridge_options.identity = identity;
    return BridgeServer::start(std::move(bridge_options));
  };
  std::optional<std::uint16_t> kept;
  if (!port->has_value() && !options.port_file.empty()) kept = read_kept_port(options.port_file);
  auto started = start(port->value_or(kept.value_or(0)));
  // The last start's port is taken by now: any free one will do.
  if (!started && kept) started = start(0);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  BridgeServer& bridge = *started.value();
  if (!port->has_value() && !options.port_file.empty() && kept != bridge.port()) keep_port(options.port_file, bridge.port());
  if (options.on_started) options.on_started(bridge);
  if (kept && *kept != bridge.port()) {
    log_warn("launcher_app_lib::shell", "上次的界面端口被占用，换了端口",
             {{"kept", std::to_string(*kept)}, {"port", std::to_string(bridge.port())}});
    std::printf("%s\n", bridge_moved_lines(*kept, bridge.port()).c_str());
  }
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
