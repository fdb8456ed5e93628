// The content object store of one game directory (`.qorn-store`): one copy of every content file
// the launcher may need again, named by the SHA-1 of its bytes (`objects/<hh>/<sha1>`), so a change
// that removed or replaced a file can put it back. Objects appear only by the rename of a complete,
// verified file and are never removed by the store; an object found damaged is replaced by a
// verified copy, never handed out. Every operation is blocking (run it on the blocking pool).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/content/records.h"

namespace launcher_core::content::store {

struct ContentStore {
  std::filesystem::path root;  // <game dir>/.qorn-store
};

// The store of a game directory.
inline ContentStore store_for_game_dir(const std::filesystem::path& game_dir) { return {game_dir / ".qorn-store"}; }

// Whether the text is 40 hexadecimal digits (either case).
bool is_sha1_text(std::string_view text);

// root/objects/<first two>/<lower-cased sha1>, or "不是有效的 SHA-1：<text>".
Result<std::filesystem::path, IoFailure> object_path(const ContentStore& store, std::string_view sha1);
// A regular file stands at the object's path (links followed); false for an invalid hash.
bool has_object(const ContentStore& store, std::string_view sha1);

// Moves the file into the store under its SHA-1 (computed here); returns the hash.
Result<std::string, IoFailure> store_put_file(const ContentStore& store, const std::filesystem::path& source);
// Moves a file whose SHA-1 the caller has checked into the store. An object already there is kept
// when its size and SHA-1 are right (the source is only removed) and replaced by the source when
// it is damaged.
Status<IoFailure> store_put_hashed(const ContentStore& store, const std::filesystem::path& source,
                                   std::string_view sha1);
// Moves the file into the store when its bytes are still the expected ones (hashed here); a file
// whose bytes are other now stays where it lies and nothing is stored
// ("移动途中文件内容变了，请重新下载", a data failure).
Status<IoFailure> store_move_expecting(const ContentStore& store, const std::filesystem::path& source,
                                       std::string_view expected);
// Copies the file into the store and proves the copy has the expected SHA-1; the source stays.
// A sound object already there is enough (the source is not read).
Status<IoFailure> store_put_expecting(const ContentStore& store, const std::filesystem::path& source,
                                      std::string_view expected);
// Puts a verified copy of the object at `target` ("仓库里的文件已损坏（<sha1>）" when the object's
// bytes no longer have its hash; the target is then untouched).
Status<IoFailure> store_restore_object(const ContentStore& store, std::string_view sha1,
                                       const std::filesystem::path& target);
// Copies `source` to `destination` through "<stem>.part-<32 hex>" beside it and one rename.
Status<IoFailure> copy_via_temp(const std::filesystem::path& source, const std::filesystem::path& destination);
// The temporary name copy_via_temp writes through.
std::filesystem::path part_path_for(const std::filesystem::path& destination);
// Removes the copies into the store that an earlier run was cut off in: regular files named
// "objects/<2 hex>/<the 40 hex of an object under it>.part-<32 hex>" (lower-case hex, as the copies
// name them); nothing else is touched. For the start, before any job writes to the store. Returns
// how many went; failures are logged. A store or `objects` folder that is a link is not swept.
size_t sweep_store_part_files(const ContentStore& store);

}  // namespace launcher_core::content::store
