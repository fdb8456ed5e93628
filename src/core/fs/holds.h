// The folders this process holds open and works in through their descriptors (fs/stage.h
// `HeldStage`): a path below one is `/proc/self/fd/<n>/...`, which means nothing once the hold
// closes. This registry of live holds turns such a path back into the folder's real path (what is
// written down or shown) and into the descriptor and the rest below it (what fs/beneath.h opens
// from). It knows nothing of how a folder comes to be held.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace launcher_core::fs {

// The folder a path through a process's descriptor begins with.
inline constexpr std::string_view kDescriptorFolder = "/proc/self/fd";

// Notes the open folder `fd` as a live hold of the real folder `named`; `forget_hold` drops it,
// before the descriptor is closed and its number is free for another open.
void remember_hold(int fd, const std::filesystem::path& named);
void forget_hold(int fd);

// A path reached through a live hold of this process (below a `HeldStage::path`), by its real
// path; anything else unchanged.
std::filesystem::path named_path(const std::filesystem::path& p);

// The real path of the held stage folder `p` lies in (as `named_path` gives it), when it lies in
// one; none otherwise.
std::optional<std::filesystem::path> held_stage_of(const std::filesystem::path& p);

// Where `p` lies below a live hold of this process: the hold's descriptor and the path below its
// `HeldStage::path` (empty: the held folder itself). For fs/beneath.h, which reaches it from there.
struct BelowHold {
  int descriptor = -1;
  std::filesystem::path rest;
};
std::optional<BelowHold> below_hold(const std::filesystem::path& p);

// Whether `p` names a folder through a process's descriptor (`/proc/self/fd/...`): a path that is
// dead once the descriptor closes, which is never to be written down.
bool is_descriptor_path(const std::filesystem::path& p);

}  // namespace launcher_core::fs
