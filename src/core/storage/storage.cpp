#include "core/storage/storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/fs/json_read.h"
#include "core/fs/leftovers.h"
#include "core/fs/remove_tree.h"
#include "core/instance/config.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::storage {
namespace stdfs = std::filesystem;

namespace {

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint32_t cap32(uint64_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

std::optional<struct stat> lstat_of(const stdfs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The entries directly inside a folder (none when it cannot be listed).
std::vector<stdfs::path> entries_of(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

// The entries of the folder `rel` of `base`, none when a link is on the way there: the cache's
// folders are the launcher's own, and a link there names another program's.
std::vector<stdfs::path> own_entries(const stdfs::path& base, const stdfs::path& rel) {
  if (!fs::is_real_folder_within(base, base / rel)) return {};
  return entries_of(base / rel);
}

bool inside_or_equal(const stdfs::path& p, const stdfs::path& base) {
  auto a = p.lexically_normal();
  auto b = base.lexically_normal();
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

bool kept(const stdfs::path& p, const KeepSet& keep) {
  for (const auto& k : keep)
    if (inside_or_equal(p, k)) return true;
  return false;
}

bool old_temp_name(const stdfs::path& p) {
  const std::string name = text::from_utf8_lossy(p.filename().native());
  return name.starts_with(".qorn-temp") || name.starts_with(".qorn-drops") || name.starts_with(".qorn-pack-");
}

double to_double(uint64_t v) { return static_cast<double>(v); }

}  // namespace

SizePair& SizePair::operator+=(const SizePair& o) {
  bytes = sat_add(bytes, o.bytes);
  files = sat_add(files, o.files);
  return *this;
}

SizePair path_size(const stdfs::path& path) {
  auto st = lstat_of(path);
  if (!st || S_ISLNK(st->st_mode)) return {};
  if (!S_ISDIR(st->st_mode)) return {static_cast<uint64_t>(st->st_size), 1};
  SizePair total;
  std::vector<stdfs::path> stack{path};
  while (!stack.empty()) {
    stdfs::path dir = std::move(stack.back());
    stack.pop_back();
    for (const auto& e : entries_of(dir)) {
      auto es = lstat_of(e);
      if (!es || S_ISLNK(es->st_mode)) continue;
      if (S_ISDIR(es->st_mode)) stack.push_back(e);
      else total += SizePair{static_cast<uint64_t>(es->st_size), 1};
    }
  }
  return total;
}

SizePair measure_and_remove(const stdfs::path& path, const stdfs::path& within, const Stopping& stopping) {
  const SizePair measured = path_size(path);
  if (!lstat_of(path)) return {};
  return fs::remove_tree(path, {.within = within, .stopping = stopping}).removed() ? measured : SizePair{};
}

SizePair clean_download_leftovers(const stdfs::path& game_dir, uint64_t min_age_secs, bool remove,
                                  int64_t now_unix_secs, const KeepSet& keep, const Stopping& stopping) {
  const auto found = fs::walk_download_leftovers(game_dir, {.min_age_secs = min_age_secs,
                                                            .remove = remove,
                                                            .now_unix_secs = now_unix_secs,
                                                            .keep = [&keep](const stdfs::path& p) { return kept(p, keep); },
                                                            .stopping = stopping});
  return SizePair{found.bytes, found.files};
}

std::vector<stdfs::path> old_log_files(const stdfs::path& log_dir) {
  std::vector<std::pair<stdfs::path, timespec>> logs;
  for (const auto& e : entries_of(log_dir)) {
    auto st = lstat_of(e);
    if (st && S_ISREG(st->st_mode)) logs.emplace_back(e, st->st_mtim);
  }
  if (logs.size() <= 2) return {};
  std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
    return a.second.tv_sec != b.second.tv_sec ? a.second.tv_sec > b.second.tv_sec : a.second.tv_nsec > b.second.tv_nsec;
  });
  std::vector<stdfs::path> out;
  for (size_t i = 2; i < logs.size(); ++i) out.push_back(logs[i].first);
  return out;
}

namespace {

// Group 5: the old logs of the data directory's own `logs` folder, none when it is a link (what
// lies behind it is another folder's, and the clean would remove none of it).
std::vector<stdfs::path> own_old_logs(const stdfs::path& data_dir) {
  if (!fs::is_real_folder_within(data_dir, data_dir / "logs")) return {};
  return old_log_files(data_dir / "logs");
}

// The entries of groups 2 and 3 of the cache: the store's staging leftovers and the old
// temporary folders at the top of the game directory, minus what is kept.
std::vector<stdfs::path> loose_cache_entries(const ScanInputs& in) {
  std::vector<stdfs::path> out;
  for (const auto& e : own_entries(in.game_dir, stdfs::path(".qorn-store") / ".staging"))
    if (!kept(e, in.keep)) out.push_back(e);
  for (const auto& e : entries_of(in.game_dir))
    if (old_temp_name(e) && !kept(e, in.keep)) out.push_back(e);
  return out;
}

}  // namespace

StorageReport scan_storage(const ScanInputs& in) {
  const stdfs::path& g = in.game_dir;
  uint64_t instances = 0, backups = 0;
  for (const auto& e : entries_of(g / "instances")) {
    const uint64_t b = path_size(e / "Orvi" / "backups").bytes;
    const uint64_t s = path_size(e).bytes;
    backups = sat_add(backups, b);
    instances = sat_add(instances, s > b ? s - b : 0);
  }
  if (in.backup_dir) {
    std::error_code e1, e2;
    const auto custom = stdfs::canonical(*in.backup_dir, e1);
    const auto inst = stdfs::canonical(g / "instances", e2);
    if (e1 || e2 || !inside_or_equal(custom, inst)) backups = sat_add(backups, path_size(*in.backup_dir).bytes);
  }
  const uint64_t shared =
      sat_add(sat_add(path_size(g / "versions").bytes, path_size(g / "libraries").bytes), path_size(g / "assets").bytes);
  const uint64_t java = path_size(g / ".qorn-java").bytes;

  SizePair cache;
  for (const auto& e : own_entries(g, stdfs::path(".qorn-store") / "thumbs"))
    if (!kept(e, in.keep)) cache += path_size(e);
  for (const auto& e : loose_cache_entries(in)) cache += path_size(e);
  cache += clean_download_leftovers(g, 86400, false, in.now_unix_secs, in.keep);
  for (const auto& log : own_old_logs(in.data_dir)) {
    auto st = lstat_of(log);
    if (st && S_ISREG(st->st_mode)) cache += SizePair{static_cast<uint64_t>(st->st_size), 1};
  }

  StorageReport r;
  r.instances_bytes = to_double(instances);
  r.shared_game_bytes = to_double(shared);
  r.java_bytes = to_double(java);
  r.backups_bytes = to_double(backups);
  r.cache_bytes = to_double(cache.bytes);
  r.total_bytes = to_double(sat_add(sat_add(sat_add(sat_add(instances, shared), java), backups), cache.bytes));
  r.cache_files = cap32(cache.files);
  r.path_has_bang = text::from_utf8_lossy(g.native()).find('!') != std::string::npos;
  return r;
}

CacheCleanResult clean_cache(const ScanInputs& in, const Stopping& stopping) {
  const stdfs::path& g = in.game_dir;
  const auto stop = [&] { return stopping && stopping(); };
  SizePair total;
  // Between entries a quit ends the clean; what stays is counted, and taken, by the next one.
  for (const auto& e : own_entries(g, stdfs::path(".qorn-store") / "thumbs")) {
    if (stop()) break;
    if (!kept(e, in.keep)) total += measure_and_remove(e, g, stopping);
  }
  for (const auto& e : loose_cache_entries(in)) {
    if (stop()) break;
    total += measure_and_remove(e, g, stopping);
  }
  if (!stop()) total += clean_download_leftovers(g, 86400, true, in.now_unix_secs, in.keep, stopping);
  for (const auto& log : own_old_logs(in.data_dir)) {
    if (stop()) break;
    total += measure_and_remove(log, in.data_dir, stopping);
  }
  return CacheCleanResult{to_double(total.bytes), cap32(total.files)};
}

namespace {

struct VersionParent {
  std::optional<std::string> inherits_from;
};
ORVI_JSON_RECORD(VersionParent, "VersionParent", ORVI_FIELD(inherits_from, "inheritsFrom"))

}  // namespace

std::set<std::string> versions_in_use(const stdfs::path& game_dir) {
  std::set<std::string> in_use;
  std::vector<std::string> work;
  auto add = [&](const std::string& id) {
    if (id.empty()) return;
    if (in_use.insert(id).second) work.push_back(id);
  };
  for (const auto& inst : instance::list_instances(game_dir)) {
    add(instance::instance_version_id(inst.config));
    add(inst.config.game_version);
  }
  for (int lookups = 0; !work.empty() && lookups < 256; ++lookups) {
    const std::string id = std::move(work.back());
    work.pop_back();
    auto path = paths::version_json_path(game_dir, id);
    if (!path) continue;
    auto bytes = fs::read_file_if_exists(path.value());
    if (!bytes || !bytes.value()) continue;
    auto parent = json::from_json<VersionParent>(*bytes.value());
    if (parent && parent->inherits_from) add(*parent->inherits_from);
  }
  return in_use;
}

bool version_dir_has_only_known_files(const stdfs::path& dir, std::string_view id) {
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return false;
  const std::string json = std::string(id) + ".json";
  const std::string jar = std::string(id) + ".jar";
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    auto st = lstat_of(it->path());
    if (!st) return false;
    const std::string name = it->path().filename().native();
    if (S_ISREG(st->st_mode) && (name == json || name == jar || name == "launcher-install.json")) continue;
    // A natives folder the game unpacked, never one another file system is mounted at.
    if (S_ISDIR(st->st_mode) && name.starts_with("natives-") && !fs::is_mount_point(it->path())) continue;
    return false;
  }
  return !ec;
}

void sort_unused_versions(std::vector<UnusedVersion>& list) {
  std::sort(list.begin(), list.end(), [](const UnusedVersion& a, const UnusedVersion& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.id < b.id;
  });
}

namespace {

// Whether versions/<id> may be removed: a real folder, not in use, not held, only own files.
std::optional<stdfs::path> removable_version(const stdfs::path& game_dir, const std::string& id,
                                             const std::set<std::string>& in_use, const KeepSet& keep) {
  if (in_use.contains(id)) return std::nullopt;
  if (!paths::push_safe_segment(id)) return std::nullopt;
  const stdfs::path dir = game_dir / "versions" / id;
  if (!fs::is_real_folder_within(game_dir, dir)) return std::nullopt;  // a link on the way: another program's
  if (kept(dir, keep)) return std::nullopt;
  if (!version_dir_has_only_known_files(dir, id)) return std::nullopt;
  return dir;
}

}  // namespace

VersionsUnlisted versions_unlisted(const stdfs::path& game_dir, const KeepSet& keep) {
  const stdfs::path versions = game_dir / "versions";
  if (kept(versions, keep)) return VersionsUnlisted::Held;
  std::error_code ec;
  if (stdfs::is_symlink(stdfs::symlink_status(versions, ec))) return VersionsUnlisted::Linked;
  return VersionsUnlisted::Listed;
}

std::vector<UnusedVersion> unused_versions(const stdfs::path& game_dir, const ForeignCheck& foreign,
                                           const KeepSet& keep) {
  std::vector<UnusedVersion> out;
  if (foreign && foreign(game_dir)) return out;
  const auto in_use = versions_in_use(game_dir);
  for (const auto& e : entries_of(game_dir / "versions")) {
    const std::string id = e.filename().native();
    if (id.starts_with(".")) continue;
    if (auto dir = removable_version(game_dir, id, in_use, keep)) {
      out.push_back(UnusedVersion{text::from_utf8_lossy(id), to_double(path_size(*dir).bytes)});
    }
  }
  sort_unused_versions(out);
  return out;
}

UnusedVersionsCleanResult remove_unused_versions(const stdfs::path& game_dir, const std::vector<std::string>& ids,
                                                 const ForeignCheck& foreign, const KeepSet& keep,
                                                 const Stopping& stopping) {
  if (foreign && foreign(game_dir)) return {};
  const auto in_use = versions_in_use(game_dir);
  std::set<std::string> seen;
  uint64_t bytes = 0, count = 0;
  for (const auto& id : ids) {
    if (stopping && stopping()) break;
    if (!seen.insert(id).second) continue;
    auto dir = removable_version(game_dir, id, in_use, keep);
    if (!dir) continue;
    const SizePair size = path_size(*dir);
    if (!fs::remove_tree(*dir, {.within = game_dir, .stopping = stopping}).removed()) continue;
    bytes = sat_add(bytes, size.bytes);
    ++count;
  }
  return UnusedVersionsCleanResult{to_double(bytes), cap32(count)};
}

}  // namespace launcher_core::storage
