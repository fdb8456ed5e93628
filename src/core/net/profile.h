// Network profiles: per network and per host, the segment count that gave the best speed and the
// smoothed peak speed, so the next large download from the same host on the same network starts
// with what worked. Kept in memory by the network state and persisted in "network-profiles.json"
// (rewritten after every recording, never by a look-up). Entries age out after 7 days; at most 24
// networks and 32 hosts per network are kept.
//
// The network key is a short fingerprint of the network the computer is on: the route of the
// transfer, the metered flag, the local IPv4 /24 subnet and whether IPv6 reaches out.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace launcher_core::net {

struct HostPerfProfile {
  uint8_t k_opt = 0;        // "kOpt"
  double peak_bps = 0.0;    // "peakBps"
  uint64_t updated_at_ms = 0;  // "updatedAtMs"
  bool operator==(const HostPerfProfile&) const = default;
};

struct ProfileEntry {
  uint64_t last_used_ms = 0;  // "lastUsedMs"
  std::map<std::string, HostPerfProfile> hosts;
  bool operator==(const ProfileEntry&) const = default;
};

struct ProfilesFile {
  uint32_t format = 1;
  std::map<std::string, ProfileEntry> profiles;
  bool operator==(const ProfilesFile&) const = default;
};

// The file's text: pretty-printed with two spaces and a final newline.
std::string write_profiles_file(const ProfilesFile& file);
// nullopt when the text is not a readable profiles file.
std::optional<ProfilesFile> read_profiles_file(std::string_view text);

// Drops hosts and networks older than 7 days, networks without hosts, and the least recently used
// networks beyond 24.
void prune_profiles(ProfilesFile& file, uint64_t now_ms);

enum class TransferRoute { Direct, SystemProxy, TunFakeIp, CustomHttp, CustomSocks5 };
std::string_view to_string(TransferRoute route);

// The store's file in the data folder.
inline constexpr std::string_view kProfilesFileName = "network-profiles.json";

class ProfileStore {
 public:
  // Loads data_dir/"network-profiles.json"; any problem gives an empty store. Never fails.
  static std::unique_ptr<ProfileStore> load(const std::filesystem::path& data_dir,
                                            const Clock& clock = system_clock());

  std::optional<HostPerfProfile> lookup(std::string_view network_key, std::string_view host);
  // Records a finished transfer and writes the file. Writes are serialised: a recording whose copy
  // is older than one already written does not overwrite it.
  void record(std::string_view network_key, std::string_view host, uint8_t k, double peak_bps);

  ProfilesFile snapshot() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  ProfileStore(std::filesystem::path path, ProfilesFile file, const Clock& clock);

  std::filesystem::path path_;
  const Clock& clock_;
  mutable std::mutex mu_;  // guards: file_, generation_
  ProfilesFile file_;
  uint64_t generation_ = 0;  // under mu_: raised by every recording
  std::mutex write_mu_;  // guards: written_generation_ and the order of file writes
  uint64_t written_generation_ = 0;  // under write_mu_
};

// SHA-256 (FIPS 180-4).
std::array<uint8_t, 32> sha256_digest(std::string_view bytes);

// "Direct|metered=false|v4=192.168.1.0/24|v6=false"
std::string network_key_text(TransferRoute route, bool metered, std::string_view v4_part, bool v6);
// The first 16 lower-case hex digits of the SHA-256 of the text.
std::string network_key_of(std::string_view text);
// The key of the network the computer is on now (two UDP sockets connected, nothing sent).
std::string current_network_key(TransferRoute route, bool metered);

}  // namespace launcher_core::net
