// Placing a file from an identical local copy: before a file is downloaded, a byte-identical copy
// that already lies on the computer (found by the caller: other game folders, the file-hash index)
// is proved identical by its SHA-1 and put at the target through a hard link or a crash-safe copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <functional>

namespace launcher_core::fs {

struct HydrateCandidate {
  std::filesystem::path path;
  bool may_link = false;
};

struct Hydrated {
  bool placed = false;
  uint64_t size = 0;
};

// Blocking (blocking pool only). Walks the candidates in order and places the first one whose
// size (when expected) and SHA-1 match: a hard link under ".<name>.<uuid>.hydrate.tmp" moved over
// the target when both flags allow linking, else an atomic copy. Failures of single candidates
// only skip them; `cancelled` answering true stops the walk (and the hashing of a candidate).
Hydrated hydrate_from_local(const std::filesystem::path& target, const std::string& expected_sha1,
                            std::optional<uint64_t> expected_size, const std::vector<HydrateCandidate>& candidates,
                            bool may_link, const std::function<bool()>& cancelled);

}  // namespace launcher_core::fs
