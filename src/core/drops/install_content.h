// Installing dropped mods, resource packs and shader packs into one instance as a single
// journalled content change with one "install" history entry (one rollback undoes it): each file
// goes through the content store, a different file of the same name (enabled or disabled) and an
// optional older version named by the player are taken into the store, a shader pack becomes the
// selected one and a resource pack is enabled last. A file the instance already holds byte for
// byte, and a second file of the same name in one request (letter case counts, as on the disk),
// are skipped. The caller has rolled back an unfinished earlier change and taken the
// before-change snapshot, and holds the game directory's turn. Blocking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/content/commit.h"
#include "core/content/journal.h"
#include "core/content/records.h"

namespace launcher_core::drops {

struct DroppedContentFile {
  std::filesystem::path path;
  std::optional<std::string> replace;  // an installed file's enabled name to take out as well
  content::ContentKind kind = content::ContentKind::Mod;
};

struct DroppedContentOutcome {
  size_t added = 0;
  size_t same = 0;  // skipped: identical to the installed file, or a same-name second file
};

Result<DroppedContentOutcome, content::ContentError> install_dropped_content(
    const content::ContentPaths& paths, const std::vector<DroppedContentFile>& files,
    const content::CommitOptions& options = {}, const Clock& clock = system_clock());

}  // namespace launcher_core::drops
