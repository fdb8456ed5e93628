/*
 * Remembers how well transfers went per network and host, and works out the key that names the
 * current network. ProfileStore loads the file once and then answers from memory; each recording
 * updates the memory under one lock and writes a full copy of it under another. The same pruning
 * runs on load, look-up and recording, so stale entries are dropped whichever comes first. The key
 * is a shortened digest of a text built from the route, the metered flag and what two connected
 * UDP sockets reveal.
 */
#include "core/net/profile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <type_traits>
#include <fstream>
#include <iterator>

#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/json/json.h"
#include "core/net/ascii.h"
#include "base/log.h"
#include "base/hex.h"

namespace launcher_core::net {

ORVI_JSON_RECORD(HostPerfProfile, "HostPerfProfile", ORVI_FIELD(k_opt, "kOpt"),
                 ORVI_FIELD(peak_bps, "peakBps"), ORVI_FIELD(updated_at_ms, "updatedAtMs"))
ORVI_JSON_RECORD(ProfileEntry, "ProfileEntry", ORVI_FIELD(last_used_ms, "lastUsedMs"),
                 ORVI_FIELD(hosts, "hosts"))
ORVI_JSON_RECORD(ProfilesFile, "ProfilesFile", ORVI_FIELD(format, "format"),
                 ORVI_FIELD(profiles, "profiles"))

namespace {

constexpr uint64_t kMaxAgeMs = 604'800'000;  // 7 days
constexpr size_t kMaxNetworks = 24;
constexpr size_t kMaxHosts = 32;

// A time ahead of now, as after the clock was set back, counts as age 0. Plain unsigned
// subtraction would wrap: 1000 - 1500 would give a huge age and drop a fresh entry.
uint64_t age(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

std::string write_profiles_file(const ProfilesFile& file) { return json::to_json_pretty(file) + "\n"; }

std::optional<ProfilesFile> read_profiles_file(std::string_view text) {
  auto parsed = json::from_json<ProfilesFile>(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

void prune_profiles(ProfilesFile& file, uint64_t now_ms) {
  for (auto it = file.profiles.begin(); it != file.profiles.end();) {
    auto& hosts = it->second.hosts;
    // Hosts go first, so a network that loses its last host here is erased in the same pass. An
    // age of exactly kMaxAgeMs is still kept.
    std::erase_if(hosts, [&](const auto& h) { return age(now_ms, h.second.updated_at_ms) > kMaxAgeMs; });
    if (hosts.empty() || age(now_ms, it->second.last_used_ms) > kMaxAgeMs) it = file.profiles.erase(it);
    else ++it;
  }
  // Runs after the age check, so networks that are stale anyway do not push out live ones.
  while (file.profiles.size() > kMaxNetworks) {
    auto oldest = file.profiles.begin();
    for (auto it = file.profiles.begin(); it != file.profiles.end(); ++it)
      if (it->second.last_used_ms < oldest->second.last_used_ms) oldest = it;
    file.profiles.erase(oldest);
  }
}

std::string_view to_string(TransferRoute route) {
  switch (route) {
    case TransferRoute::Direct: return "Direct";
    case TransferRoute::SystemProxy: return "SystemProxy";
    case TransferRoute::TunFakeIp: return "TunFakeIp";
    case TransferRoute::CustomHttp: return "CustomHttp";
    case TransferRoute::CustomSocks5: return "CustomSocks5";
  }
  return "Direct";
}

ProfileStore::ProfileStore(std::filesystem::path path, ProfilesFile file, const Clock& clock)
    : path_(std::move(path)), clock_(clock), file_(std::move(file)) {}

std::unique_ptr<ProfileStore> ProfileStore::load(const std::filesystem::path& data_dir, const Clock& clock) {
  auto path = data_dir / std::string(kProfilesFileName);
  ProfilesFile file;
  // A measurement cache: anything unusable in its place is simply measured again.
  if (auto text = fs::read_regular_file(path, 8u << 20)) {
    // A format above 1 leaves the store empty rather than reading fields whose meaning may have
    // changed.
    if (auto parsed = read_profiles_file(*text); parsed && parsed->format <= 1) file = std::move(*parsed);
  }
  prune_profiles(file, clock.now_unix_ms());
  return std::unique_ptr<ProfileStore>(new ProfileStore(std::move(path), std::move(file), clock));
}

std::optional<HostPerfProfile> ProfileStore::lookup(std::string_view network_key, std::string_view host) {
  uint64_t now = clock_.now_unix_ms();
  std::string h = ascii_lower(host);
  std::lock_guard lock(mu_);
  // Pruning before the search keeps a measurement older than seven days from being returned.
  prune_profiles(file_, now);
  auto net = file_.profiles.find(std::string(network_key));
  if (net == file_.profiles.end()) return std::nullopt;
  auto found = net->second.hosts.find(h);
  if (found == net->second.hosts.end()) return std::nullopt;
  // Marks the network as recently used, which protects it from the limit on networks. The new time
  // reaches the disk with the next recording.
  net->second.last_used_ms = now;
  return found->second;
}

void ProfileStore::record(std::string_view network_key, std::string_view host, uint8_t k, double peak_bps) {
  uint64_t now = clock_.now_unix_ms();
  std::string h = ascii_lower(host);
  // Counts above 32 are stored as 32: 40 becomes 32, while 8 stays 8.
  uint8_t k_opt = std::min<uint8_t>(k, 32);
  ProfilesFile copy;
  uint64_t generation;
  {
    std::lock_guard lock(mu_);
    ProfileEntry& net = file_.profiles[std::string(network_key)];
    net.last_used_ms = now;
    // NaN, infinite and negative speeds become 0, so they cannot spoil the average below or the
    // saved number.
    double s = std::isfinite(peak_bps) ? std::max(peak_bps, 0.0) : 0.0;
    // The new speed weighs more than the old one: an old peak of 100 and a new one of 200 give 40
    // + 120 = 160. An old peak of 0 is no measurement, so the new value is taken as it is.
    if (auto old = net.hosts.find(h); old != net.hosts.end() && old->second.peak_bps > 0)
      s = old->second.peak_bps * 0.4 + s * 0.6;
    net.hosts[h] = HostPerfProfile{k_opt, s, now};
    // A recording adds at most one host, so a single erase brings a map that was within the limit
    // back to it.
    if (net.hosts.size() > kMaxHosts) {
      auto oldest = net.hosts.begin();
      for (auto it = net.hosts.begin(); it != net.hosts.end(); ++it)
        if (it->second.updated_at_ms < oldest->second.updated_at_ms) oldest = it;
      net.hosts.erase(oldest);
    }
    // This may erase map entries, so the reference net must not be used after it.
    prune_profiles(file_, now);
    // The copy and its number are taken under the same lock, so a higher number means a newer
    // state. The slow file write then happens without holding up look-ups.
    copy = file_;
    generation = ++generation_;
  }
  // Writes run one at a time; a copy older than one already on disk is not written over it.
  std::lock_guard write_lock(write_mu_);
  // If recordings 5 and 6 reach this point in reverse order, 6 is written and 5 returns here; its
  // data is already part of copy 6.
  if (generation < written_generation_) return;
  auto written = fs::atomic::write_private_file(path_, write_profiles_file(copy));
  // On failure written_generation_ stays as it was and the recording remains in memory, so the
  // next successful write includes it.
  if (!written) {
    log::debug("launcher_core::net::profile", "写入 network-profiles.json 失败",
               {{"err", written.error().to_string()}});
    return;
  }
  written_generation_ = generation;
}

ProfilesFile ProfileStore::snapshot() const {
  std::lock_guard lock(mu_);
  return file_;
}

std::array<uint8_t, 32> sha256_digest(std::string_view bytes) {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

// The wording and order of the parts feed the digest, so changing either, or a name from
// to_string, gives new keys and the saved profiles no longer match.
std::string network_key_text(TransferRoute route, bool metered, std::string_view v4_part, bool v6) {
  std::string t(to_string(route));
  t += "|metered=";
  t += metered ? "true" : "false";
  t += "|v4=";
  t += v4_part;
  t += "|v6=";
  t += v6 ? "true" : "false";
  return t;
}

std::string network_key_of(std::string_view text) {
  auto digest = sha256_digest(text);
  // Eight of the 32 digest bytes give 16 hex digits.
  return to_hex(digest.data(), 8);
}

namespace {

// Binds and connects a UDP socket towards a public resolver's port 53 (nothing is sent: a UDP
// connect only picks the route) and, when `local` is given, reads the local address it got.
// False when the family has no route.
template <class SockAddr>
bool udp_route(int family, const char* resolver, SockAddr* local) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Zeroed, so the bind asks for the wildcard address and port 0, leaving the choice of both to
  // the system.
  SockAddr any{};
  SockAddr dns{};
  if constexpr (std::is_same_v<SockAddr, sockaddr_in>) {
    any.sin_family = dns.sin_family = AF_INET;
    dns.sin_port = htons(53);
    inet_pton(AF_INET, resolver, &dns.sin_addr);
  } else {
    any.sin6_family = dns.sin6_family = AF_INET6;
    dns.sin6_port = htons(53);
    inet_pton(AF_INET6, resolver, &dns.sin6_addr);
  }
  socklen_t len = sizeof(SockAddr);
  // The local address is read after the connect, since before it the socket has just the wildcard
  // address. A failing step skips the rest, and the socket is closed either way.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&dns), sizeof dns) == 0 &&
            (local == nullptr || ::getsockname(fd, reinterpret_cast<sockaddr*>(local), &len) == 0);
  ::close(fd);
  return ok;
}

std::string local_v4_subnet() {
  sockaddr_in local{};
  if (!udp_route(AF_INET, "1.1.1.1", &local) || local.sin_family != AF_INET) return "none";
  auto* b = reinterpret_cast<const uint8_t*>(&local.sin_addr);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + ".0/24";
}

bool v6_reachable() { return udp_route<sockaddr_in6>(AF_INET6, "2606:4700:4700::1111", nullptr); }

}  // namespace

std::string current_network_key(TransferRoute route, bool metered) {
  return network_key_of(network_key_text(route, metered, local_v4_subnet(), v6_reachable()));
}

}  // namespace launcher_core::net
