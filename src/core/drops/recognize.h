// Recognising a drop: what each of the first 64 dropped paths is (only regular files and
// folders are looked at; a FIFO or device never blocks), bundles unpacked into unpack folders of
// the content store (one nested level; one 4 GiB byte budget for the whole drop, counted on the
// bytes written; at most 1000 items out of bundles), then the rows the interface is sent: a fresh
// token per item, icons saved into the store and sent as data URLs (PNG or JPEG by their first
// bytes, at most 256 KiB, else none), dropped folders inspected for mounting or import.
// Blocking: the application runs it on the blocking pool. Never fails: every obstacle is a row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/content/archives/bundle.h"
#include "core/drops/records.h"

namespace launcher_core::drops {

inline constexpr size_t kMaxDroppedPaths = 64;
inline constexpr size_t kMaxDropEntries = 1000;
inline constexpr uint64_t kDropByteBudget = 4'294'967'296ull;

struct Recognized {
  std::vector<DropEntry> entries;
  std::vector<BundleRest> rests;
};

struct RecognizeOptions {
  uint64_t byte_budget = kDropByteBudget;
  FolderDeleter deleter = background_deleter();
  // The bytes free where unpack folders go (tests replace it); none when unknown.
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> free_space;
  // The launcher's own folder the dropped files lie in (an upload's), held by every item that is
  // not out of a bundle, so it goes with the last of them.
  std::optional<UnpackFolder> held;
};

// Classifies the first 64 paths in order and unpacks bundles below `store_dir`/tmp/drops.
Recognized recognize_paths(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& store_dir,
                           const RecognizeOptions& options = {});

// What a failed bundle is listed as: TooLarge for a too large one, Unreadable otherwise (logged).
DropProblem bundle_failure_problem(const content::archives::BundleError& e, const std::string& name);

// The icon bytes when they are at most 256 KiB of PNG or JPEG (by their first bytes).
bool acceptable_icon(const std::string& bytes);
// Saves the icon into the store's "icons" as "<sha1>.png" (kept when already there) and answers
// its data URL (image/png or image/jpeg); none when it cannot be saved (logged "保存图标失败").
std::optional<std::string> save_drop_icon(const std::filesystem::path& store_dir, const std::string& bytes);

// A dropped folder's inspection: what can be mounted or imported (none: nothing), or the error
// code that refuses it.
using FolderInspector = std::function<Result<std::optional<linked::FolderFound>, std::string>(const std::filesystem::path&)>;

struct DropRows {
  std::vector<std::pair<std::string, DropEntry>> entries;  // for the registry, token first
  FilesDropped payload;
};
// The rows of a recognition, with fresh tokens; icons and folders are handled here, before the
// registry is touched. `inspect` may be empty (folders then stay as classified).
DropRows build_drop_rows(Recognized recognized, const std::filesystem::path& store_dir,
                         const FolderInspector& inspect);

// The kinds of the rows, for the log line.
std::string collect_drop_kinds(const std::vector<DropItem>& items);

}  // namespace launcher_core::drops
