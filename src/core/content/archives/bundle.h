// Bundles: one zip archive holding several installable things (mods, packs, schematics, worlds).
// A scan of the entry names says which worlds and which installable files it holds; unpacking
// puts each file and each world into a folder of its own below a destination the caller owns,
// within the entry and size limits, refusing unsafe paths. Blocking: callers run it on the
// blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace launcher_core::content::archives {

// Junk that archiving tools add: "__MACOSX/…", "._…" files, Thumbs.db and .DS_Store.
bool is_ignored_entry(std::string_view name);

struct BundleScan {
  std::vector<std::string> worlds;  // world prefixes ("" for a world at the root), outer worlds only
  std::vector<std::string> files;   // installable files outside every world, in byte order
  uint64_t rest = 0;                // other files, left packed
  bool operator==(const BundleScan&) const = default;
};

// Pure: the names are the normalised entry names in archive order.
BundleScan scan_bundle_entries(const std::vector<std::string>& names);

struct UnpackedBundle {
  std::vector<std::filesystem::path> items;  // unpacked files, then world folders
  uint64_t rest = 0;
};

struct BundleError {
  enum class Kind { Zip, Io, TooLarge };
  Kind kind;
  std::string detail;  // the reader's or the system's text
  // "压缩包打不开：…", "拆压缩包时读写失败：…", "压缩包太大了（超过 4 GB）".
  std::string to_string() const;
};

struct BundleLimits {
  uint64_t max_entries;
  uint64_t max_bytes;
};
BundleLimits default_bundle_limits();

// Unpacks into `destination` (created with its parents): file i to "f<i>/<name>", world j to
// "w<j>/<folder>". On failure what was written stays in `destination` for the caller to remove.
Result<UnpackedBundle, BundleError> unpack_bundle(const std::filesystem::path& archive,
                                                  const std::filesystem::path& destination);
Result<UnpackedBundle, BundleError> unpack_bundle(const std::filesystem::path& archive,
                                                  const std::filesystem::path& destination,
                                                  const BundleLimits& limits);

}  // namespace launcher_core::content::archives
