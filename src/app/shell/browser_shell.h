// The shell's run loop on machines without a desktop window: starts the browser bridge, prints
// the page's address (with this run's token) on standard output, opens it in the browser unless
// ORVI_BRIDGE_OPEN=0, and serves until `wait` returns (the process is asked to end).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "app/shell/bridge.h"

namespace launcher_app::shell {

struct BrowserShellOptions {
  AssetTable assets;
  CommandGateway* gateway = nullptr;
  // Runs with the bridge serving (hook events and windows to it); may be empty.
  std::function<void(BridgeServer&)> on_started;
  // Runs before the bridge stops and goes away (unhook what on_started hooked); may be empty.
  std::function<void()> on_stopping;
  // Each new load of the interface page.
  std::function<void()> on_page_load;
  // Blocks until the program should end; returns the exit code.
  std::function<int()> wait;
  // Where the port of the last start is kept (empty: nowhere). Without ORVI_BRIDGE_PORT the bridge
  // takes that port again when it is free, so the page's origin, and with it everything the page
  // keeps in its own storage (language, views), stays the same from one start to the next.
  std::filesystem::path port_file;
  // Where the bridge's identity key is kept (bridge_identity.h; empty: a key for this run only),
  // so that a page left open knows this launcher again after a restart.
  std::filesystem::path identity_file;
};

// The port kept in `file`, if it holds one.
std::optional<std::uint16_t> read_kept_port(const std::filesystem::path& file);
void keep_port(const std::filesystem::path& file, std::uint16_t port);

// The line printed at start: "Orvi 界面：<url>".
std::string bridge_address_line(const BridgeServer& bridge);

// The lines printed when the kept port was taken and the page moved to another one: its pages
// open elsewhere, with the preferences kept by the page of the old address left behind.
std::string bridge_moved_lines(std::uint16_t kept, std::uint16_t now);

// Returns the exit code of `wait`, or 1 when the bridge cannot start (the reason on stderr).
int run_browser_shell(const BrowserShellOptions& options);

}  // namespace launcher_app::shell
