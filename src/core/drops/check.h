// How dropped items fit one instance, before anything is installed: for a mod whether the
// instance's loader and game version suit it (Modrinth's facts for the file's SHA-1 first, the
// jar's declared loaders when Modrinth has no answer or cannot be reached), and for every item
// whether the instance already holds the very same file (`Same`, under its name, enabled or
// disabled) or another version of the same mod (`OtherVersion`). Only reads. Blocking.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/drops/records.h"

namespace launcher_core::drops {

struct CheckTarget {
  std::filesystem::path game_dir;        // the instance's own game folder
  std::string game_version;
  std::optional<std::string> loader;     // the platforms' loader name; none for vanilla
  std::function<bool()> stopping;        // true once the launcher quits: no further jar is read
};

// What Modrinth says of one file.
struct ModFacts {
  std::vector<std::string> loaders;
  std::vector<std::string> game_versions;
};
// SHA-1 (as Modrinth answers it) -> facts, or the failure's text. Called at most once per check,
// never with an empty list.
using FactsLookup = std::function<Result<std::map<std::string, ModFacts>, std::string>(const std::vector<std::string>&)>;

struct InstalledMod {
  std::string file;  // the installed file's name without a final ".disabled"
  std::optional<std::string> version;
};
// mod id -> the installed mod of that id (of two, the one listed later).
// Once `stopping` (when given) answers true no further jar is read. What was read of a jar (its id
// and version), by a check or by the content refresh, is used again while the file stays the same
// (`archives/installed_jars.h`), so a drop does not read every unchanged jar again.
std::map<std::string, InstalledMod> index_installed_mods(const std::filesystem::path& game_dir,
                                                         const std::function<bool()>& stopping = {});

// Whether the instance holds a file of the item's name (or that name + ".disabled") in its kind's
// folder: none when it holds none, else whether the bytes are the same (a failed or stopped hash:
// no).
// Only mods, resource packs and shader packs are looked for.
std::optional<bool> same_file_flag(const std::filesystem::path& game_dir, const DroppedFile& item,
                                   const std::function<bool()>& stopping = {});

std::optional<DropDuplicate> decide_duplicate(const DroppedFile& item, std::optional<bool> same,
                                              const std::map<std::string, InstalledMod>& index);

// One row per item, in order (items are token and entry).
std::vector<DropCheck> check_drops(const std::vector<std::pair<std::string, DropEntry>>& items, const CheckTarget& target,
                                   const FactsLookup& facts);

}  // namespace launcher_core::drops
