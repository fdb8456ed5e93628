// Switching content on and off, removing it, and the version locks. A batch switch or a removal is
// one journalled change (every listed item changes, or none does); a removal keeps every removed
// file in the content store and leaves one history entry, so one rollback brings the whole batch
// back. A single switch edits the file name or the game's option file directly. Every switch and
// removal that changed something leaves a timeline node. Names are always
// the enabled form ("x.jar", never "x.jar.disabled") and are checked as one safe file name before
// anything is read. A mod present both as "x.jar" and "x.jar.disabled" is never switched: which
// one the player means cannot be told. Blocking; callers let one change run on an instance at a
// time and hold the instance's lock around the lock file and the history.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/content/commit.h"
#include "core/content/records.h"
#include "core/content/side_files.h"

namespace launcher_core::content {

// "<verb> <label>" for one name, "<verb> <n> 项" for more (verb 启用 or 停用).
std::string switch_summary(bool enabled, const std::vector<std::string>& names);
// "删除 <label>", or "删除 <n> 项：A、B、C" with "……" after the third label when there are more.
std::string removal_summary(const std::vector<std::string>& labels);

// Each name is one safe segment of its folder (UnsafePath for the first that is not): checked
// before a change touches the instance at all.
Status<ContentError> check_content_names(const std::vector<std::string>& names);

// The item's file after checking the name as one safe segment: the name, else name + ".disabled".
Result<LocatedFile, ContentError> find_content_item(const std::filesystem::path& instance_dir, ContentKind kind,
                                                    std::string_view file_name);

// Switches the items on or off as one change; the names whose state really changed, in the order
// given (a name repeated, ignoring ASCII case, counts once). Nothing is committed when nothing
// changes; a switch leaves no history entry.
Result<std::vector<std::string>, ContentError> set_content_enabled(const ContentPaths& paths, ContentKind kind,
                                                                   const std::vector<std::string>& names,
                                                                   bool enabled, const CommitOptions& options = {});

// Removes the items as one change with one history entry; the number removed. Folder items are
// passed over. The version locks of every name given are dropped afterwards (a failure to write
// them is only logged).
Result<size_t, ContentError> remove_content(const ContentPaths& paths, ContentKind kind,
                                            const std::vector<std::string>& names, const CommitOptions& options = {});

// Removes one item; a folder item is refused ("文件夹形式的光影或材质包请在文件夹里手动删除").
Status<ContentError> remove_content_item(const ContentPaths& paths, ContentKind kind, std::string_view file_name,
                                         const CommitOptions& options = {});

// Switches one item without the journal: a mod by renaming it to or from "<name>.disabled"; a
// resource pack by moving its "file/<name>" entry in options.txt (appended at the end when switched
// on); a shader pack through the shader loader's properties. Switching off a shader pack that is
// not the selected one leaves shaders as they are. Packs are switched whether or not their file
// exists.
Status<ContentError> switch_content_item(const std::filesystem::path& instance_dir, ContentKind kind,
                                         std::string_view file_name, bool enabled);
// The switch above with its timeline node ("启用 <label>" / "停用 <label>"): the state before is
// captured first with the identity cache's `hashes`; a switch that failed adds no node.
Status<ContentError> switch_content_item_noted(const ContentPaths& paths, FileHashes& hashes, ContentKind kind,
                                               std::string_view file_name, bool enabled,
                                               const Clock& clock = system_clock());

// Locks or unlocks the item's version ("<folder>/<enabled name>" in content-locks.json); the lock
// file is written only when the set changes. A folder item cannot be locked.
Status<ContentError> set_content_locked(const ContentPaths& paths, ContentKind kind, std::string_view file_name,
                                        bool locked, const Clock& clock = system_clock());
Status<ContentError> set_content_locked(const std::filesystem::path& instance_dir, ContentKind kind,
                                        std::string_view file_name, bool locked, const Clock& clock = system_clock());

}  // namespace launcher_core::content
