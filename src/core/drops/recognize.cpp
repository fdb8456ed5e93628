/*
 * Turns dropped paths into entries, and entries into the rows for the interface. recognize_paths
 * classifies each path and passes bundles to unpack_dropped_bundle, which calls itself for a
 * bundle inside a bundle; all of them append to one result and draw on one byte budget. An entry
 * out of a bundle carries a hold on the unpack folder its file lies in. build_drop_rows then
 * consumes the result and gives each entry a token that stands both in its row and beside the
 * entry for the registry.
 */
#include "core/drops/recognize.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "base/log.h"
#include "core/auth/pkce.h"
#include "core/content/archives/classify.h"
#include "core/content/archives/metadata.h"
#include "core/content/archives/zip_reader.h"
#include "core/fs/atomic.h"
#include "core/fs/sha1.h"

namespace launcher_core::drops {

namespace {

namespace ar = content::archives;

constexpr std::string_view kRecognizeLog = "launcher_app_lib::drops";

// One drop's unpacking: the lists and the byte budget are shared by every bundle of the drop.
struct DropUnpacking {
  Recognized& out;
  // The folder of the outermost bundle. A nested bundle unpacks below it, so its items share this
  // hold.
  const UnpackFolder& hold;
  uint64_t& budget;
  const RecognizeOptions& options;
};

// The sizes the archive's directory declares for all its entries; none when it cannot be read.
std::optional<uint64_t> declared_archive_bytes(const std::filesystem::path& archive) {
  auto zip = ar::ZipReader::open(archive);
  if (!zip) return std::nullopt;
  uint64_t total = 0;
  for (uint64_t i = 0; i < zip->count() && i < ar::kMaxArchiveEntries; ++i) {
    const uint64_t size = zip->entry(i).size;
    // The sizes are the archive's own claims, so the sum stops at the largest value instead of
    // wrapping to a small one that would pass the free space check.
    total = size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + size;
  }
  return total;
}

// The bytes of the regular files below `dir` (links are not followed).
uint64_t bytes_below(const std::filesystem::path& dir) {
  // A walk that fails part way answers what it has counted so far, and a file whose size cannot be
  // read adds nothing.
  uint64_t total = 0;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code size_ec;
    if (!it->is_regular_file(size_ec) || it->is_symlink(size_ec)) continue;
    const auto size = it->file_size(size_ec);
    if (!size_ec) total += size;
  }
  return total;
}

// The target may not exist yet, so the nearest existing ancestor is asked instead. A root is its
// own parent, and the check for that ends the climb.
std::optional<uint64_t> default_free_space(const std::filesystem::path& target) {
  std::filesystem::path probe = target;
  std::error_code ec;
  while (!probe.empty() && !std::filesystem::exists(probe, ec)) {
    if (probe == probe.parent_path()) break;
    probe = probe.parent_path();
  }
  const auto info = std::filesystem::space(probe, ec);
  if (ec) return std::nullopt;
  return info.available;
}

// `depth` is 1 for a dropped bundle and 2 for one inside it. With A holding B holding C, A and B
// are unpacked and C is listed as NestedBundle.
Status<ar::BundleError> unpack_dropped_bundle(DropUnpacking& u, const std::filesystem::path& bundle,
                                              const std::string& name, const std::filesystem::path& dest, int depth) {
  // Free space first, for as much as the archive may write within the drop's budget.
  if (auto declared = declared_archive_bytes(bundle)) {
    // Unpacking is limited to the budget, so only the smaller figure must fit: an archive
    // declaring 10 GiB with 1 GiB of budget left needs 1 GiB free. When either the declared size
    // or the free space is unknown, unpacking goes ahead without this check.
    const auto free = u.options.free_space ? u.options.free_space(dest) : default_free_space(dest);
    if (free && std::min(*declared, u.budget) > *free)
      return err(ar::BundleError{ar::BundleError::Kind::Io, "磁盘空间不够"});
  }
  auto unpacked = ar::unpack_bundle(bundle, dest, ar::BundleLimits{ar::kMaxArchiveEntries, u.budget});
  if (!unpacked) return err(unpacked.error());
  // Charges what was really written, not what was declared. This must come before the loop: nested
  // bundles unpack below `dest` and charge their own bytes, which would otherwise be counted
  // twice. The inner min keeps the unsigned budget from wrapping below zero.
  u.budget -= std::min(u.budget, bytes_below(dest));
  log::info(kRecognizeLog, "拆开了一包东西",
            {{"name", name}, {"items", std::to_string(unpacked->items.size())}, {"skipped", std::to_string(unpacked->rest)}});

  for (size_t i = 0; i < unpacked->items.size(); ++i) {
    // Counts the whole drop's list, with loose files and earlier bundles included. The bundle's
    // leftover count is still recorded after the break.
    if (u.out.entries.size() >= kMaxDropEntries) {
      log::warn(kRecognizeLog, "一包东西里太多了，后面的不认了", {{"name", name}});
      break;
    }
    ar::DroppedFile item = ar::classify_dropped_file(unpacked->items[i]);
    if (item.kind == DropKind::Bundle) {
      if (depth >= 2) {
        item.kind = DropKind::Unknown;
        item.problem = DropProblem::NestedBundle;
      } else {
        const std::string inner_name = item.name;
        // The item's index keeps nested bundles apart: the item at index 3 unpacks into "n3".
        auto inner = unpack_dropped_bundle(u, item.path, inner_name, dest / ("n" + std::to_string(i)), depth + 1);
        // An unpacked nested bundle gets no row of its own, as its items are already listed. A
        // failed one falls through and is listed with its problem.
        if (inner) continue;
        item.kind = DropKind::Unknown;
        item.problem = bundle_failure_problem(inner.error(), inner_name);
      }
    }
    item.from = name;
    u.out.entries.push_back(DropEntry{std::move(item), u.hold});
  }
  if (unpacked->rest > 0) {
    const uint64_t capped = std::min<uint64_t>(unpacked->rest, std::numeric_limits<uint32_t>::max());
    u.out.rests.push_back(BundleRest{name, static_cast<uint32_t>(capped)});
  }
  return ok_unit();
}

// Only regular files and folders (or links to them) are classified: anything else is refused
// from its own lstat, before anything opens it.
ar::DroppedFile classify_dropped_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    ar::DroppedFile out;
    out.path = path;
    out.name = path.filename().string();
    out.problem = DropProblem::Unreadable;
    return out;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
    ar::DroppedFile out;
    out.path = path;
    out.name = path.filename().string();
    out.problem = DropProblem::NotGameFile;
    return out;
  }
  return ar::classify_dropped_file(path);
}

// Whatever lacks the PNG signature is labelled JPEG, so the bytes should have passed
// acceptable_icon first.
std::string data_url_of(const std::string& bytes) {
  const bool png = bytes.starts_with("\x89PNG\r\n\x1a\n");
  return std::string(png ? "data:image/png;base64," : "data:image/jpeg;base64,") + auth::base64(bytes);
}

}  // namespace

DropProblem bundle_failure_problem(const ar::BundleError& e, const std::string& name) {
  if (e.kind == ar::BundleError::Kind::TooLarge) return DropProblem::TooLarge;
  log::warn(kRecognizeLog, "拆一包东西失败", {{"error", e.to_string()}, {"name", name}});
  return DropProblem::Unreadable;
}

Recognized recognize_paths(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& store_dir,
                           const RecognizeOptions& options) {
  Recognized out;
  // Declared outside the loop so that each bundle gets what the earlier ones left: after 1 GiB
  // written from a 4 GiB budget, the next may write 3 GiB.
  uint64_t budget = options.byte_budget;
  const size_t n = std::min(paths.size(), kMaxDroppedPaths);
  for (size_t i = 0; i < n; ++i) {
    ar::DroppedFile file = classify_dropped_path(paths[i]);
    if (file.kind != DropKind::Bundle) {
      out.entries.push_back(DropEntry{std::move(file), options.held});
      continue;
    }
    // Kept outside the block below, since the error is still needed once the hold is gone.
    std::optional<ar::BundleError> failed;
    {
      UnpackFolder hold(drops_tmp_dir(store_dir) / new_drop_token(), options.deleter);
      DropUnpacking unpacking{out, hold, budget, options};
      auto unpacked = unpack_dropped_bundle(unpacking, file.path, file.name, hold.path(), 1);
      if (!unpacked) failed = unpacked.error();
    }  // this step's hold goes: a bundle that listed nothing leaves no folder behind
    // Unpacking answers an error only before it lists any item, so a bundle yields either its
    // contents or this single row.
    if (failed) {
      file.kind = DropKind::Unknown;
      file.problem = bundle_failure_problem(*failed, file.name);
      out.entries.push_back(DropEntry{std::move(file), options.held});
    }
  }
  return out;
}

bool acceptable_icon(const std::string& bytes) {
  if (bytes.size() > ar::kMaxIconBytes) return false;
  return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xFF\xD8\xFF");
}

// Named by the digest of the bytes, so equal icons share one file. The name ends in ".png" for a
// JPEG too; the data URL takes its type from the bytes.
std::optional<std::string> save_drop_icon(const std::filesystem::path& store_dir, const std::string& bytes) {
  fs::Sha1 digest;
  digest.update(bytes);
  const std::filesystem::path target = store_dir / "icons" / (digest.finish_hex() + ".png");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(target, ec)) {
    if (auto written = fs::atomic::atomic_write(target, bytes); !written) {
      log::warn(kRecognizeLog, "保存图标失败", {{"error", written.error().to_string()}});
      return std::nullopt;
    }
  }
  return data_url_of(bytes);
}

DropRows build_drop_rows(Recognized recognized, const std::filesystem::path& store_dir,
                         const FolderInspector& inspect) {
  DropRows rows;
  rows.payload.rests = std::move(recognized.rests);
  for (auto& entry : recognized.entries) {
    const ar::DroppedFile& f = entry.file;
    DropItem item;
    item.token = new_drop_token();
    item.name = f.name;
    item.kind = f.kind;
    item.problem = f.problem;
    item.title = f.title;
    item.version = f.version;
    item.size = static_cast<double>(f.size);
    item.from = f.from;
    if (f.icon && acceptable_icon(*f.icon)) item.icon = save_drop_icon(store_dir, *f.icon);
    const bool folder = f.problem == DropProblem::Folder || f.problem == DropProblem::GameDir;
    // Only folders dropped directly are inspected, not those out of a bundle. A refusal or an
    // empty answer leaves the row's problem as classified.
    if (!f.from && folder && inspect) {
      auto found = inspect(f.path);
      if (!found) {
        log::info(kRecognizeLog, "拖进来的文件夹不能挂上", {{"name", f.name}, {"code", found.error()}});
      } else if (*found) {
        // Only the row is changed here; the entry kept for the registry retains the classifier's
        // problem.
        item.folder = std::move(**found);
        item.problem = DropProblem::GameDir;
      }
    }
    // The row is copied before its token is moved out, and the entry is moved last because `f`
    // refers into it.
    rows.payload.items.push_back(item);
    rows.entries.emplace_back(std::move(item.token), std::move(entry));
  }
  return rows;
}

std::string collect_drop_kinds(const std::vector<DropItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ",";
    out += json::to_json(item.kind);
  }
  return out;
}

}  // namespace launcher_core::drops
