/*
 * Loads, checks, changes and saves the list of mounted game folders, and derives the id of a
 * folder by hashing its path key. There are two ways to load: the plain one turns every failure
 * into an empty list, while the one for updates refuses or moves a damaged file aside, because its
 * result is about to be saved over the file. Remembered entries go through the mount rules again
 * before use, and the resolved path stored at mounting time shows whether the path leads elsewhere
 * now.
 */
#include "core/external/roots_file.h"

#include <cstdio>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/paths.h"

namespace launcher_core::external {
namespace {

constexpr std::string_view kRootsFileTarget = "launcher_core::external::linked";

void warn_unreadable_roots(const std::string& error) {
  log::warn(kRootsFileTarget, "挂上的目录清单读不了，按空的处理", {{"error", error}});
}

// Needs a count from 1 to 63: with 0 the right shift would be by 64, which is undefined for this
// type.
std::uint64_t rotl_roots(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

}  // namespace

std::vector<StoredRoot> load_linked_roots(const std::filesystem::path& file) {
  auto bytes = fs::read_file_if_exists(file);
  if (!bytes) {
    warn_unreadable_roots(fs::display_path(file) + "：" + bytes.error().message());
    return {};
  }
  if (!bytes.value()) return {};
  auto parsed = json::from_json<RootsFile>(*bytes.value());
  if (!parsed) {
    warn_unreadable_roots(fs::display_path(file) + "：" + parsed.error().to_string());
    return {};
  }
  return std::move(parsed).value().roots;
}

std::vector<std::filesystem::path> load_linked_root_paths(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> out;
  for (auto& root : load_linked_roots(file)) out.emplace_back(root.path);
  return out;
}

// Keeps both spellings: the given one for display and matching, the resolved one so that
// stored_root_refusal can later notice a change.
StoredRoot new_stored_root(const std::filesystem::path& root, double added_at) {
  return StoredRoot{root.string(), added_at, {}, mount_form(root).string()};
}

std::optional<MountRefusal> stored_root_refusal(const StoredRoot& root, const MountGuards& guards) {
  // The mount rules come first, so a folder replaced by a link to the home is reported as Home and
  // not merely as Moved.
  if (auto refusal = mount_refusal(root.path, guards)) return refusal;
  // For example, "/mnt/mc" mounted while it led to "/data/a" is Moved once it leads to "/data/b".
  // A path that cannot be resolved today is compared as it stands.
  if (!root.resolved.empty() &&
      mount_form(root.path).lexically_normal() != std::filesystem::path(root.resolved).lexically_normal())
    return MountRefusal::Moved;
  return std::nullopt;
}

std::vector<StoredRoot> usable_roots(std::vector<StoredRoot> roots, const MountGuards& guards) {
  std::vector<StoredRoot> out;
  for (auto& root : roots) {
    if (auto refusal = stored_root_refusal(root, guards)) {
      const char* why = *refusal == MountRefusal::Home     ? "home"
                        : *refusal == MountRefusal::System ? "system"
                        : *refusal == MountRefusal::Own    ? "own"
                                                           : "moved";
      log::warn(kRootsFileTarget, "挂上的目录现在不能挂了，先不用它", {{"root", root.path}, {"reason", why}});
      continue;
    }
    out.push_back(std::move(root));
  }
  return out;
}

Result<std::vector<StoredRoot>, std::string> load_linked_roots_for_update(const std::filesystem::path& file,
                                                                          const Clock& clock) {
  auto bytes = fs::read_file_if_exists(file);
  // A failed read says nothing about the content, so the update stops here; an empty list would be
  // saved over entries that may be intact.
  if (!bytes) return err("读不了挂上的目录清单：" + fs::display_path(file) + "：" + bytes.error().message());
  if (!bytes.value()) return std::vector<StoredRoot>{};
  auto parsed = json::from_json<RootsFile>(*bytes.value());
  if (parsed) return std::move(parsed).value().roots;
  warn_unreadable_roots(fs::display_path(file) + "：" + parsed.error().to_string());
  // The damaged file has to leave this path before an empty list is returned, since the caller's
  // next save replaces whatever stands here.
  auto moved = fs::move_aside_as_corrupt(file, clock.now_unix_ms());
  if (!moved) return err("挂上的目录清单坏了，也挪不开：" + moved.error());
  log::warn(kRootsFileTarget, "坏掉的挂上的目录清单挪到一边了", {{"backup", fs::display_path(moved.value())}});
  return std::vector<StoredRoot>{};
}

std::string linked_roots_text(const std::vector<StoredRoot>& roots) {
  return json::to_json_pretty(RootsFile{roots}) + "\n";
}

Status<fs::atomic::JsonWriteError> save_linked_roots(const std::filesystem::path& file,
                                                     const std::vector<StoredRoot>& roots) {
  return fs::atomic::atomic_write(file, linked_roots_text(roots));
}

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  auto round = [&] {
    v0 += v1; v1 = rotl_roots(v1, 13); v1 ^= v0; v0 = rotl_roots(v0, 32);
    v2 += v3; v3 = rotl_roots(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl_roots(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl_roots(v1, 17); v1 ^= v2; v2 = rotl_roots(v2, 32);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // With 20 bytes, whole is 16: the loop takes two 8-byte words and the last 4 bytes go into the
  // closing word.
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Going from the highest byte down reads the word as little-endian on any machine: the bytes
    // 01 02 followed by six zeros give 0x0201.
    for (int b = 7; b >= 0; --b) m = (m << 8) | p[i + static_cast<std::size_t>(b)];
    v3 ^= m;
    for (int r = 0; r < c_rounds; ++r) round();
    v0 ^= m;
  }
  // The closing word carries the length modulo 256 in its top byte. At most 7 bytes are left over,
  // so their shifts end at 48 and cannot touch it; a length divisible by 8 leaves just the length
  // byte.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t i = whole; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
  v3 ^= last;
  for (int r = 0; r < c_rounds; ++r) round();
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < d_rounds; ++r) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) { return siphash(1, 3, k0, k1, bytes); }

std::string root_id(const std::filesystem::path& path) {
  std::string key = paths::path_key(path);
  // This byte is part of the hashed input; dropping it would change the ids.
  key.push_back(static_cast<char>(0xFF));
  // Sixteen digits and the terminator; the format pads with zeros, so a hash of 0x2a still fills
  // all sixteen places.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(siphash13(0, 0, key)));
  return out;
}

Status<std::string> hide_linked_version(const std::filesystem::path& file, const std::string& root,
                                        const std::string& version, const Clock& clock) {
  auto roots = load_linked_roots_for_update(file, clock);
  if (!roots) return err(roots.error());
  for (auto& stored : roots.value()) {
    if (!paths::same_path(stored.path, root)) continue;
    // Looking first keeps the list free of duplicates when the same version is hidden twice.
    if (std::find(stored.hidden.begin(), stored.hidden.end(), version) == stored.hidden.end())
      stored.hidden.push_back(version);
  }
  auto saved = save_linked_roots(file, roots.value());
  if (!saved) return err(fs::atomic::write_error_detail(saved.error()));
  return ok_unit();
}

}  // namespace launcher_core::external
