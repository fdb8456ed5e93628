// The two operations on mounted folders of other launchers that removing a linked instance needs:
// hiding the linked version in linked-roots.json (every other field of the file kept as it is),
// and removing the launcher's own record of the instance without touching the other launcher's
// files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/fs/atomic.h"

namespace launcher_core::external {

inline constexpr std::string_view kLinkedRootsFile = "linked-roots.json";

// Appends `version` to the `hidden` list of every stored root whose `path` names the same folder
// as `root` (unless it is there already) and writes the file back, also when nothing changed. A
// missing or unreadable file counts as an empty list.
Status<fs::atomic::JsonWriteError> hide_linked_version(const std::filesystem::path& data_dir,
                                                       const std::string& root, const std::string& version);

// Removes instances/<id>/Orvi/instance.json, then the Orvi folder and the instance folder when
// they are empty. The text "删不掉挂上的实例的设置：…" when the record cannot be removed.
Status<std::string> remove_linked_record(const std::filesystem::path& instance_dir);

}  // namespace launcher_core::external
