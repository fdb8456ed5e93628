// The shell's run loop on machines without a desktop window: starts the browser bridge on an
// address of this run's own (127.x.y.z drawn at random, drawn again when it cannot be bound, with
// a port the system chooses; with ORVI_BRIDGE_PORT that port on 127.0.0.1), prints the page's
// address (with this run's token) on standard output, opens it in the browser unless
// ORVI_BRIDGE_OPEN=0, and serves until `wait` returns (the process is asked to end).
#pragma once

#include <cstdint>
#include <functional>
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
};

// The line printed at start: "Orvi 界面：<url>".
std::string bridge_address_line(const BridgeServer& bridge);

// Returns the exit code of `wait`, or 1 when the bridge cannot start (the reason on stderr).
int run_browser_shell(const BrowserShellOptions& options);

}  // namespace launcher_app::shell
