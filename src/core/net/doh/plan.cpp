#include "core/net/doh/plan.h"

#include "core/net/doh/address.h"
#include "core/net/doh/exchange.h"

namespace launcher_core::net::doh {

namespace {

// The loader sites, the two platforms and CurseForge's file CDN, the code-hosting service and its
// raw-file domain, Maven Central and Adoptium.
constexpr std::array<std::string_view, 13> kCommunityDomains{
    "neoforged.net",  "minecraftforge.net", "fabricmc.net",  "quiltmc.org",           "legacyfabric.net",
    "glass-launcher.net", "modrinth.com",   "curseforge.com", "forgecdn.net",         "github.com",
    "githubusercontent.com", "maven.org",   "adoptium.net"};
// The game's two web domains, the game services API, the Microsoft sign-in and Xbox Live.
constexpr std::array<std::string_view, 5> kOfficialDomains{"minecraft.net", "mojang.com", "minecraftservices.com",
                                                           "microsoftonline.com", "xboxlive.com"};
constexpr std::string_view kChinaLabel = "cn";
constexpr std::array<std::string_view, 2> kAlibabaCloudDomains{"aliyun.com", "aliyuncs.com"};

bool is_or_under(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

template <size_t N>
bool under_any(std::string_view host, const std::array<std::string_view, N>& domains) {
  for (auto d : domains)
    if (is_or_under(host, d)) return true;
  return false;
}

}  // namespace

HostClass classify_host(std::string_view host) {
  const std::string key = normalize_host(host);
  if (under_any(key, kCommunityDomains)) return HostClass::Community;
  if (under_any(key, kOfficialDomains)) return HostClass::Official;
  if (is_or_under(key, kChinaLabel) || under_any(key, kAlibabaCloudDomains)) return HostClass::Domestic;
  return HostClass::Other;
}

std::vector<PlanEntry> doh_server_plan(DohResolver& r, std::string_view host) {
  const Instant now = r.now();
  std::vector<PlanEntry> plan;
  std::lock_guard health_lock(r.health.mu);
  const auto& health = r.health.value;
  {
    std::shared_lock custom_lock(r.custom_url.mu);
    if (r.custom_url.value) {
      auto it = health.find(std::string(kCustomServerId));
      const bool cooling = it != health.end() && it->second.cooldown_until && *it->second.cooldown_until > now;
      if (!cooling) plan.push_back({*r.custom_url.value, kCustomServerId});
    }
  }
  const bool has_custom = !plan.empty();
  auto add = [&](std::vector<PlanEntry> more) { plan.insert(plan.end(), more.begin(), more.end()); };
  switch (classify_host(host)) {
    case HostClass::Community:
      add(doh_server_filter_sort(health, now, kOverseasServers, 3));
      break;
    case HostClass::Official: {
      auto overseas = doh_server_filter_sort(health, now, kOverseasServers, 3);
      const bool none = overseas.empty();
      add(std::move(overseas));
      if (none && !has_custom) add(doh_server_filter_sort(health, now, kDomesticServers, 1));
      break;
    }
    case HostClass::Domestic:
      add(doh_server_filter_sort(health, now, kDomesticServers, 2));
      add(doh_server_filter_sort(health, now, kOverseasServers, 3));
      break;
    case HostClass::Other:
      add(doh_server_filter_sort(health, now, kOverseasServers, 3));
      add(doh_server_filter_sort(health, now, kDomesticServers, 2));
      break;
  }
  return plan;
}

}  // namespace launcher_core::net::doh
