// Local reuse before a download: for a file whose SHA-1 is known, the identical file may already
// lie on this computer (the content store of the game directory, the same relative path in a
// linked launcher folder or the official game folder, a file the hash index remembers). The first
// candidate whose size and SHA-1 check out is put at the target: by hard link only when it lies
// inside the game directory and the target is in one of its shared folders, else by a crash-safe
// copy. Folders of other launchers are only ever read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/cancel.h"
#include "core/net/download/records.h"
#include "core/net/hydrator/index.h"

namespace launcher_core::net::hydrator {

struct ReuseCandidate {
  std::filesystem::path path;
  bool link_ok = false;
  bool operator==(const ReuseCandidate&) const = default;
};

// Blocking. The candidate list for the item, in the order they are tried (empty for a SHA-1 of
// fewer than 4 characters). `stopping` ends the index's look at its files (`FileHashIndex::lookup`).
std::vector<ReuseCandidate> reuse_candidates(FileHashIndex& index, const download::DownloadItem& item,
                                             const std::function<bool()>& stopping = {});
// The target lies in the game directory's ".qorn-store", "libraries", ".qorn-java" or "assets".
bool target_in_shared_folder(const std::filesystem::path& target, const std::filesystem::path& game_dir);
// APPDATA joined with ".minecraft"; where APPDATA is not set (Linux), the home folder's
// ".minecraft"; none when neither is set.
std::optional<std::filesystem::path> official_game_dir();

// Blocking. The size of the file put in place, or none (nothing reused).
std::optional<uint64_t> reuse_local_copy(FileHashIndex& index, const download::DownloadItem& item,
                                         const jobs::CancelToken& cancel);

}  // namespace launcher_core::net::hydrator
