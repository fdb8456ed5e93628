#include "core/net/network_change.h"

namespace launcher_core::net {

bool hot_rebuild_on_network_change(NetState& net, const std::function<SystemProxy()>& read) {
  return net.rebuild_on_network_change(read);
}

}  // namespace launcher_core::net
