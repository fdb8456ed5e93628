#include "core/net/edge/mirror.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/net/doh/connect_failure.h"
#include "core/net/http_client.h"
#include "core/net/known_hosts.h"

namespace launcher_core::net::edge {

namespace {

struct TwinRow {
  std::string prefix;
  std::string twin_prefix;
  std::optional<std::string> first_when_troubled;  // the host whose trouble puts the twin first
};

const std::array<TwinRow, 4>& twin_table() {
  static const std::array<TwinRow, 4> rows = [] {
    auto https = [](std::string_view host, std::string_view path) { return "https://" + std::string(host) + std::string(path); };
    return std::array<TwinRow, 4>{{
        {https(hosts::kNeoForgeMaven, "/releases/"), https(hosts::kNeoForgeMirror, "/releases/"),
         std::string(hosts::kNeoForgeMaven)},
        {https(hosts::kNeoForgeMirror, "/releases/"), https(hosts::kNeoForgeMaven, "/releases/"), std::nullopt},
        {https(hosts::kCurseForgeMainFiles, "/"), https(hosts::kCurseForgeEdgeFiles, "/"),
         std::string(hosts::kCurseForgeMainFiles)},
        {https(hosts::kCurseForgeEdgeFiles, "/"), https(hosts::kCurseForgeMainFiles, "/"),
         std::string(hosts::kCurseForgeEdgeFiles)},
    }};
  }();
  return rows;
}

bool troubled_url(std::string_view url, doh::DohResolver& resolver) {
  auto host = https_url_host(url);
  return host && doh::is_host_troubled(resolver, *host);
}

}  // namespace

std::vector<std::string> rewrite_forge_mirror_url(std::string_view url, doh::DohResolver* resolver) {
  for (const auto& row : twin_table()) {
    if (url.substr(0, row.prefix.size()) != row.prefix) continue;
    std::string twin = row.twin_prefix + std::string(url.substr(row.prefix.size()));
    if (row.first_when_troubled && resolver && doh::is_host_troubled(*resolver, *row.first_when_troubled))
      return {std::move(twin), std::string(url)};
    return {std::string(url), std::move(twin)};
  }
  return {std::string(url)};
}

std::vector<std::string> collect_edge_candidates(const std::vector<std::string>& urls, doh::DohResolver* resolver) {
  std::vector<std::string> out;
  for (const auto& url : urls)
    for (auto& candidate : rewrite_forge_mirror_url(url, resolver))
      if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
  return out;
}

void order_candidates_by_host_marks(std::vector<std::string>& urls, doh::DohResolver& resolver) {
  std::vector<std::pair<bool, std::string>> marked;
  for (auto& u : urls) marked.emplace_back(troubled_url(u, resolver), std::move(u));
  std::stable_sort(marked.begin(), marked.end(), [](const auto& a, const auto& b) { return !a.first && b.first; });
  urls.clear();
  for (auto& [troubled, u] : marked) urls.push_back(std::move(u));
}

}  // namespace launcher_core::net::edge
