// The download engine's view of the program's DNS-over-HTTPS resolver: a host is avoided while the
// resolver marks it troubled or SNI-blocked, an answer clears the host's failure record, a failed
// connection is classified by the resolver's rules (and so changes which address the next
// connection gets), and a file's candidates gain their mirror twins (the twin first while the
// original host is troubled). The network state installs one at start, so every download reports
// to the same resolver that hands out the addresses.
#pragma once

#include <memory>

#include "core/net/doh/resolver.h"
#include "core/net/download_resolver.h"

namespace launcher_core::net {

std::shared_ptr<DownloadResolver> make_download_resolver(std::shared_ptr<doh::DohResolver> resolver);

}  // namespace launcher_core::net
