// AppState: the long-lived services of the running application, handed to every command.
// Each subsystem adds its service here when it lands; commands take what they need from it.
#pragma once

#include <memory>
#include <string>

namespace launcher_core::net {
class NetState;
}

namespace launcher_app {

namespace events {
class EventEmitter;
}

struct AppState {
  // The program's version in dotted form.
  std::string version;
  // The one way to push events to the interface.
  std::shared_ptr<events::EventEmitter> events;
  // The network stack: shared clients, proxy state, disks, network profiles.
  std::shared_ptr<launcher_core::net::NetState> net;
};

}  // namespace launcher_app
