#include "core/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/fs/entry.h"
#include "core/fs/json_read.h"
#include "core/fs/leftovers.h"
#include "core/fs/remove_tree.h"
#include "core/fs/walk.h"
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

// The entries directly in the folder `dir` of `within` (fs/walk.h: none when a link or a mount
// point is on the way there, for a cache folder reached so is another program's). Links and
// mount points among them are listed too: they measure nothing, a link is removed as itself and
// the removal refuses a mount point.
std::vector<stdfs::path> entries_in(const stdfs::path& within, const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  for (auto& item : fs::list_within(within, dir).value_or(std::vector<fs::Listed>{})) out.push_back(std::move(item.path));
  return out;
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

SizePair minus(const SizePair& a, const SizePair& b) {
  return {a.bytes > b.bytes ? a.bytes - b.bytes : 0, a.files > b.files ? a.files - b.files : 0};
}

// The files below the folder open at `fd` (taken over), by the one walk (fs/walk.h).
SizePair files_below(int fd, const stdfs::path& dir) {
  SizePair total;
  fs::walk_tree(fd, dir,
                {.enter = [](std::string_view, int) { return true; },
                 .file = [&total](int, const char*, const fs::Entry& seen,
                                  const stdfs::path&) { total += SizePair{seen.size, 1}; },
                 .stopping = {}});
  return total;
}

}  // namespace

SizePair& SizePair::operator+=(const SizePair& o) {
  bytes = sat_add(bytes, o.bytes);
  files = sat_add(files, o.files);
  return *this;
}

SizePair path_size(const stdfs::path& path, const stdfs::path& within) {
  const auto way = fs::steps_below(within, path);
  if (!way) return {};
  if (way->empty()) {  // `within` itself, measured as it is
    const int fd = fs::open_within(within, within);
    return fd < 0 ? SizePair{} : files_below(fd, path);
  }
  fs::Entry place;
  const int folder = fs::open_within(within, within / way->parent_path(), &place);
  if (folder < 0) return {};
  const std::string name = way->filename().native();
  const auto node = fs::entry_at(folder, name.c_str());
  SizePair out;
  if (node && !fs::leads_out(*node, place)) {
    if (!node->is_dir()) {
      out = SizePair{node->size, 1};
    } else if (const int fd = fs::open_seen_folder(folder, name.c_str(), *node, place); fd >= 0) {
      out = files_below(fd, path);
    }
  }
  ::close(folder);
  return out;
}

SizePair measure_and_remove(const stdfs::path& path, const stdfs::path& within, const Stopping& stopping) {
  const SizePair measured = path_size(path, within);
  const auto removal = fs::remove_tree(path, {.within = within, .stopping = stopping});
  if (removal.removed()) return measured;
  // What stays (a mount point inside, with what is mounted there; what a stop left) is not freed,
  // and the next scan counts only what of it is the launcher's: what went is.
  return minus(measured, path_size(path, within));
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

namespace {

// The log files of the folder `dir` of `within` but the two written last: the regular files
// among its own entries (no link, nothing mounted on one), newest first.
std::vector<fs::Listed> old_logs_within(const stdfs::path& within, const stdfs::path& dir) {
  std::vector<fs::Listed> logs;
  for (auto& item : fs::own_entries(within, dir))
    if (S_ISREG(item.entry->mode)) logs.push_back(std::move(item));
  if (logs.size() <= 2) return {};
  std::stable_sort(logs.begin(), logs.end(), [](const fs::Listed& a, const fs::Listed& b) {
    return a.entry->modified != b.entry->modified ? a.entry->modified > b.entry->modified
                                                  : a.entry->modified_nsec > b.entry->modified_nsec;
  });
  logs.erase(logs.begin(), logs.begin() + 2);
  return logs;
}

// Group 5: the old logs of the data directory's own `logs` folder, none when it is a link or a
// mount point (what lies behind it is another folder's).
std::vector<fs::Listed> own_old_logs(const stdfs::path& data_dir) { return old_logs_within(data_dir, data_dir / "logs"); }

}  // namespace

std::vector<stdfs::path> old_log_files(const stdfs::path& log_dir) {
  std::vector<stdfs::path> out;
  for (auto& item : old_logs_within(log_dir, log_dir)) out.push_back(std::move(item.path));
  return out;
}

namespace {

// The entries of groups 2 and 3 of the cache: the store's staging leftovers and the old
// temporary folders at the top of the game directory, minus what is kept.
std::vector<stdfs::path> loose_cache_entries(const ScanInputs& in) {
  std::vector<stdfs::path> out;
  for (const auto& e : entries_in(in.game_dir, in.game_dir / ".qorn-store" / ".staging"))
    if (!kept(e, in.keep)) out.push_back(e);
  for (const auto& e : entries_in(in.game_dir, in.game_dir))
    if (old_temp_name(e) && !kept(e, in.keep)) out.push_back(e);
  return out;
}

stdfs::path thumbs_of(const stdfs::path& game_dir) { return game_dir / ".qorn-store" / "thumbs"; }

// The custom backup folder is the player's own choice, measured from itself (a drive mounted
// there counts; a link there does not, as everywhere).
uint64_t custom_backups_bytes(const stdfs::path& dir) {
  const auto top = fs::entry_at(AT_FDCWD, dir.c_str());
  if (!top || top->is_link()) return 0;
  return path_size(dir, dir).bytes;
}

}  // namespace

StorageReport scan_storage(const ScanInputs& in) {
  const stdfs::path& g = in.game_dir;
  uint64_t instances = 0, backups = 0;
  for (const auto& e : entries_in(g, g / "instances")) {
    const uint64_t b = path_size(e / "Orvi" / "backups", g).bytes;
    const uint64_t s = path_size(e, g).bytes;
    backups = sat_add(backups, b);
    instances = sat_add(instances, s > b ? s - b : 0);
  }
  if (in.backup_dir) {
    std::error_code e1, e2;
    const auto custom = stdfs::canonical(*in.backup_dir, e1);
    const auto inst = stdfs::canonical(g / "instances", e2);
    if (e1 || e2 || !inside_or_equal(custom, inst)) backups = sat_add(backups, custom_backups_bytes(*in.backup_dir));
  }
  const uint64_t shared = sat_add(sat_add(path_size(g / "versions", g).bytes, path_size(g / "libraries", g).bytes),
                                  path_size(g / "assets", g).bytes);
  const uint64_t java = path_size(g / ".qorn-java", g).bytes;

  SizePair cache;
  for (const auto& e : entries_in(g, thumbs_of(g)))
    if (!kept(e, in.keep)) cache += path_size(e, g);
  for (const auto& e : loose_cache_entries(in)) cache += path_size(e, g);
  cache += clean_download_leftovers(g, 86400, false, in.now_unix_secs, in.keep);
  for (const auto& log : own_old_logs(in.data_dir)) cache += SizePair{log.entry->size, 1};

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
  for (const auto& e : entries_in(g, thumbs_of(g))) {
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
    total += measure_and_remove(log.path, in.data_dir, stopping);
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
  const auto listed = fs::list_within(dir, dir);
  if (!listed) return false;
  const std::string json = std::string(id) + ".json";
  const std::string jar = std::string(id) + ".jar";
  for (const auto& item : *listed) {
    // Anything unreadable, any link and anything mounted there (a natives folder too) is foreign.
    if (!item.entry || item.leads_out) return false;
    const std::string name = item.path.filename().native();
    if (S_ISREG(item.entry->mode) && (name == json || name == jar || name == "launcher-install.json")) continue;
    if (item.entry->is_dir() && name.starts_with("natives-")) continue;
    return false;
  }
  return true;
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
  if (!fs::is_real_folder_within(game_dir, dir)) return std::nullopt;  // a link or mount on the way: another program's
  if (kept(dir, keep)) return std::nullopt;
  if (!version_dir_has_only_known_files(dir, id)) return std::nullopt;
  return dir;
}

}  // namespace

VersionsUnlisted versions_unlisted(const stdfs::path& game_dir, const KeepSet& keep) {
  const stdfs::path versions = game_dir / "versions";
  if (kept(versions, keep)) return VersionsUnlisted::Held;
  if (fs::leads_out_at(versions)) return VersionsUnlisted::Linked;  // a link or a mount point
  return VersionsUnlisted::Listed;
}

std::vector<UnusedVersion> unused_versions(const stdfs::path& game_dir, const ForeignCheck& foreign,
                                           const KeepSet& keep) {
  std::vector<UnusedVersion> out;
  if (foreign && foreign(game_dir)) return out;
  const auto in_use = versions_in_use(game_dir);
  for (const auto& e : entries_in(game_dir, game_dir / "versions")) {
    const std::string id = e.filename().native();
    if (id.starts_with(".")) continue;
    if (auto dir = removable_version(game_dir, id, in_use, keep)) {
      out.push_back(UnusedVersion{text::from_utf8_lossy(id), to_double(path_size(*dir, game_dir).bytes)});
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
    const SizePair size = path_size(*dir, game_dir);
    if (!fs::remove_tree(*dir, {.within = game_dir, .stopping = stopping}).removed()) continue;
    bytes = sat_add(bytes, size.bytes);
    ++count;
  }
  return UnusedVersionsCleanResult{to_double(bytes), cap32(count)};
}

}  // namespace launcher_core::storage
