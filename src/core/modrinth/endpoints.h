// Where Modrinth lives: the API's version 2 base, its version 3 search address, the host its files
// are served from and the website that prefixes every page the interface opens. The defaults are
// the public service; every address is https without a trailing '/'.
#pragma once

#include <string>

#include "core/net/known_hosts.h"

namespace launcher_core::modrinth {

struct ModrinthEndpoints {
  std::string api = "https://" + std::string(net::hosts::kModrinthApi) + "/v2";
  std::string search_v3 = "https://" + std::string(net::hosts::kModrinthApi) + "/v3/search";
  std::string cdn_host = std::string(net::hosts::kModrinthCdn);  // lower case, no port
  std::string site = "https://modrinth.com";
};

}  // namespace launcher_core::modrinth
