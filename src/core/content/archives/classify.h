// Recognising what was dropped on the window before anything is installed: a folder by its
// layout, a zip archive by its entry names and a few small metadata files, any other file by its
// first bytes. Classification never fails and never waits: every obstacle becomes a problem or an
// absent field, and a FIFO or device answers at once as unreadable or not a game file. It reads
// only the central directory, text entries of at most 1 MiB, 256 KiB of a gzip stream, 256 KiB
// for the skin test and 12 bytes for the image test. Blocking file work: callers run it on the
// blocking pool.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/content/archives/records.h"

namespace launcher_core::content::archives {

DroppedFile classify_dropped_file(const std::filesystem::path& path);

class ZipReader;
// What a zip archive the caller opened holds, by the same rule, into `out` (whose path, name and
// size the caller sets).
void classify_dropped_archive(ZipReader& zip, DroppedFile& out);

// The mods among the jars of a folder ("*.jar", "*.jar.disabled", any ASCII case), in listing
// order; jars without a mod id and unreadable entries are left out. Once `stopping` (when given)
// answers true no further jar is read. Each jar is read by `read` when given (a reader that
// remembers what it read of an unchanged file), else by classify_dropped_file.
std::vector<FolderMod> classify_dropped_files(
    const std::filesystem::path& folder, const std::function<bool()>& stopping = {},
    const std::function<DroppedFile(const std::filesystem::path&)>& read = {});

// Whether a dropped mod fits an instance (`loader` absent for a vanilla instance; the mod's game
// versions oldest first, empty when unknown).
ModFit dropped_mod_loader_fit(const std::string& game_version, const std::optional<std::string>& loader,
                              const std::vector<std::string>& mod_loaders,
                              const std::vector<std::string>& mod_game_versions, bool has_connector);

}  // namespace launcher_core::content::archives
