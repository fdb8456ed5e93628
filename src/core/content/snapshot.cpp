/*
 * Captures an instance's content files and settings into one value, moves that value to and from
 * JSON, and compares two file lists. snapshot_before_change joins the first steps: it captures,
 * then writes, and turns a failure of either into a log line instead of an error for its caller.
 * diff_snap_files underlies missing_store_objects, which combines the differences with what the
 * content store already holds. No state is kept here between calls; the table of hashes belongs to
 * the caller and is passed through to the listing.
 */
#include "core/content/snapshot.h"

#include <sys/stat.h>

#include <map>
#include <set>
#include <tuple>

#include "base/log.h"
#include "core/content/store.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"

namespace launcher_core::content::snapshot {
namespace {

constexpr std::string_view kSnapshotLog = "launcher_core::content::snapshot";

using SnapKey = std::pair<ContentKind, std::string>;

// The map holds pointers into `files`, so that vector must outlive the map and must not be changed
// while the map is in use.
std::map<SnapKey, const SnapFile*> index_snap_files(const std::vector<SnapFile>& files) {
  std::map<SnapKey, const SnapFile*> out;
  for (const auto& f : files) out[{f.kind, f.file_name}] = &f;  // the later entry counts
  return out;
}

}  // namespace

std::filesystem::path snapshot_file_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "snapshot.json";
}

std::string snapshot_text(const Snapshot& s) { return json::to_json_pretty(s) + "\n"; }

// Parses exactly as read_snapshot does, so a text that would be read as no snapshot is also one
// that write_snapshot sets aside.
bool snapshot_sound(std::string_view text) { return json::from_json<Snapshot>(text).ok(); }

std::optional<Snapshot> read_snapshot(const std::filesystem::path& instance_dir) {
  const auto file = snapshot_file_path(instance_dir);
  auto bytes = fs::read_file_if_exists(file, 256u << 20);
  // The result has two layers: a failed outer one is a file that could not be read and is logged,
  // an empty inner one is a missing file and stays silent.
  if (!bytes) {
    log::warn(kSnapshotLog, "快照读不了，当作没有", {{"error", bytes.error().message()}});
    return std::nullopt;
  }
  if (!*bytes) return std::nullopt;
  auto s = json::from_json<Snapshot>(**bytes);
  if (!s) {
    log::warn(kSnapshotLog, "快照读不了，当作没有", {{"error", s.error().to_string()}});
    return std::nullopt;
  }
  return std::move(s).value();
}

Status<fs::atomic::JsonWriteError> write_snapshot(const std::filesystem::path& path, const Snapshot& s,
                                                 const Clock& clock) {
  // This has to come before the write, which puts the new text at the same path and would
  // otherwise destroy the damaged file.
  set_aside_if_damaged(path, snapshot_sound, clock);
  return fs::atomic::atomic_write(path, snapshot_text(s));
}

Result<Snapshot, ContentError> capture_snapshot(const ContentPaths& paths, FileHashes& hashes, bool verified,
                                                const Clock& clock, const std::function<bool()>& stopping) {
  Snapshot s;
  for (ContentKind kind : kAllContentKinds) {
    // The first kind that fails ends the capture, so a partial file list is never returned as a
    // snapshot.
    ORVI_TRY(files, capture_content_files(paths, hashes, kind, stopping));
    for (auto& f : files) s.files.push_back(SnapFile{kind, std::move(f.file.name), std::move(f.sha1), f.file.disabled});
  }
  s.at = static_cast<double>(clock.now_unix_ms());
  s.records = read_content_records(paths.home_dir());
  s.shader = read_shader_settings(paths.root);
  s.resource_packs = read_options_resource_packs(paths.root);
  s.verified = verified;
  return s;
}

void snapshot_before_change(const ContentPaths& paths, FileHashes& hashes, const Clock& clock,
                            const std::function<bool()>& stopping) {
  const auto file = snapshot_file_path(paths.home_dir());
  struct stat st;
  // lstat does not follow links, so even a link whose target is gone counts as an existing
  // snapshot.
  if (::lstat(file.c_str(), &st) == 0) return;  // verified or not, an existing snapshot stays
  auto s = capture_snapshot(paths, hashes, false, clock, stopping);
  if (!s) {
    // A failure while a stop is requested is taken as the stop and not logged. The function itself
    // is tested first, because calling an empty std::function throws.
    if (stopping && stopping()) return;
    log::warn(kSnapshotLog, "记改动前的状态失败，这次改动不能一键回去", {{"error", s.error().to_string()}});
    return;
  }
  if (auto w = write_snapshot(file, *s, clock); !w) {
    log::warn(kSnapshotLog, "记改动前的状态失败，这次改动不能一键回去",
              {{"error", ContentError::write(w.error()).to_string()}});
    return;
  }
  log::info(kSnapshotLog, "已记下改动前的状态");
}

std::vector<SnapFileDiff> diff_snap_files(const std::vector<SnapFile>& first, const std::vector<SnapFile>& second) {
  const auto a = index_snap_files(first);
  const auto b = index_snap_files(second);
  // The ordered set merges the keys of both sides and fixes the output order. With a.jar and b.jar
  // first, and b.jar and c.jar second, the keys are a, b, c; an identical b.jar is then skipped,
  // leaving a with only `first` and c with only `second`.
  std::set<SnapKey> keys;
  for (const auto& [k, _] : a) keys.insert(k);
  for (const auto& [k, _] : b) keys.insert(k);
  std::vector<SnapFileDiff> out;
  for (const auto& key : keys) {
    auto ia = a.find(key);
    auto ib = b.find(key);
    const SnapFile* fa = ia == a.end() ? nullptr : ia->second;
    const SnapFile* fb = ib == b.end() ? nullptr : ib->second;
    // The comparison includes `disabled`, so a file that was merely switched off is a difference
    // too.
    if (fa && fb && *fa == *fb) continue;
    SnapFileDiff d{key.first, std::nullopt, std::nullopt};
    if (fa) d.first = *fa;
    if (fb) d.second = *fb;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<std::string> missing_store_objects(const ContentPaths& paths, const std::vector<SnapFile>& target,
                                               const std::vector<SnapFile>& current) {
  const auto diffs = diff_snap_files(target, current);
  std::set<std::string> put_aside;
  for (const auto& d : diffs) {
    // Collects hashes of current files that must give way, since a restore puts them into the
    // store and can then use them. Say the target has a.jar with hash X, and the current state has
    // only b.jar with hash X: X is put aside, so a.jar is not reported even if the store lacks X.
    if (d.second && (!d.first || d.first->sha1 != d.second->sha1)) put_aside.insert(d.second->sha1);
  }
  const store::ContentStore st{paths.store};
  std::vector<std::string> out;
  for (const auto& d : diffs) {
    if (!d.first) continue;
    // With equal hashes only the switched-off state differs; the bytes already lie in the instance
    // and no object is needed.
    if (d.second && d.second->sha1 == d.first->sha1) continue;
    if (store::has_object(st, d.first->sha1)) continue;
    if (put_aside.contains(d.first->sha1)) continue;
    out.push_back(d.first->file_name);
  }
  return out;
}

std::string snap_file_path(const SnapFile& f) {
  std::string p = std::string(kind_folder(f.kind)) + "/" + f.file_name;
  if (f.disabled) p += kDisabledSuffix;
  return p;
}

FileRef snap_file_ref(const Snapshot& s, const SnapFile& f) {
  FileRef ref;
  ref.file_name = f.file_name;
  ref.sha1 = f.sha1;
  ref.disabled = f.disabled;
  ref.enabled = is_item_active(s.shader, s.resource_packs, f.kind, f.file_name, f.disabled);
  // The index is keyed by the name without ".disabled", so a switched-off file finds its record as
  // well; without a record the field keeps its default.
  if (auto it = s.records.find(item_key(f.kind, f.file_name)); it != s.records.end()) ref.record = it->second;
  return ref;
}

}  // namespace launcher_core::content::snapshot
