/*
 * Reads and changes the shared options, command history, server list and hotbar in a game
 * directory's library folder, and imports chosen ones from an instance. Saving replaces a file
 * with cleaned input, while a server edit reads the list, changes it in memory, writes it back and
 * returns rows read anew from the file. No lock is taken here, so two such edits running at once
 * could lose one change unless the caller serialises them. Failures come back as SyncError, with
 * server errors wrapped inside it.
 */
#include "core/sync/editors.h"

#include <sys/stat.h>

#include "core/instance/config.h"
#include "core/sync/library.h"
#include "core/text/unicode.h"

namespace launcher_core::sync {

namespace stdfs = std::filesystem;

OptionMap shared_options_get(const stdfs::path& game_dir) {
  return read_options_map(library_folder(game_dir) / kOptionsFile);
}

// Returns the cleaned map that went to the file, which may differ from the argument. For example,
// key " fov " with value "1\n2" becomes key "fov" with value "12" and is written as "fov:12".
Result<OptionMap, SyncError> save_shared_options(const stdfs::path& game_dir, const OptionMap& entries) {
  const stdfs::path L = library_folder(game_dir);
  if (auto c = create_folder(L); !c) return err(std::move(c).error());
  OptionMap cleaned;
  for (const auto& [raw_key, raw_value] : entries) {
    const std::string key(text::trim(raw_key));
    // A colon ends the key and a line break ends the entry in the file. A key "a:b" with value "1"
    // would give the line "a:b:1", in which the key's end can no longer be told.
    if (key.empty() || key.find_first_of(":\r\n") != std::string::npos || is_never_synced(key)) continue;
    // Keys that differ only in outer whitespace, such as "fov" and " fov", fall together here; the
    // one visited last wins.
    cleaned.insert_or_assign(key, replace_line_breaks(raw_value, ""));
  }
  const stdfs::path target = L / kOptionsFile;
  if (cleaned.empty()) {
    std::error_code ec;
    stdfs::remove(target, ec);
    return cleaned;
  }
  std::vector<std::string> lines;
  for (const auto& [k, v] : cleaned) lines.push_back(k + ":" + v);
  // Sorting makes the text independent of the map's iteration order, so equal entries give equal
  // bytes.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  if (auto w = write_sync_file(target, text); !w) return err(std::move(w).error());
  return cleaned;
}

std::vector<std::string> shared_commands_get(const stdfs::path& game_dir) {
  return read_command_history(library_folder(game_dir) / kCommandsFile);
}

Result<std::vector<std::string>, SyncError> save_shared_commands(const stdfs::path& game_dir,
                                                                 const std::vector<std::string>& lines) {
  const stdfs::path L = library_folder(game_dir);
  if (auto c = create_folder(L); !c) return err(std::move(c).error());
  // The same cleaned list is written and returned, so the caller gets the lines as they were
  // handed to the writer.
  auto cleaned = clean_command_lines(lines);
  if (auto w = write_command_history(L / kCommandsFile, cleaned); !w) return err(std::move(w).error());
  return cleaned;
}

Result<std::vector<SharedServerEntry>, SyncError> add_shared_server(const stdfs::path& game_dir, std::string_view name,
                                                                    std::string_view address) {
  const stdfs::path L = library_folder(game_dir);
  if (auto c = create_folder(L); !c) return err(std::move(c).error());
  // The address is checked before the list is read, so an invalid one leaves the server file
  // untouched.
  auto checked = checked_server_address(address);
  if (!checked) return err(SyncError::from_servers(std::move(checked).error()));
  const std::string stored = stored_server_name(name, *checked);
  auto list = read_server_list(L / kServersFile);
  if (!list) return err(SyncError::from_servers(std::move(list).error()));
  // `server_entry_kept` is false for an entry that matches the address. Adding and removing share
  // this test, so an entry counts as present here exactly when removing the checked address would
  // drop it. A duplicate writes nothing, and the existing entry keeps its old name.
  const bool present = std::any_of(list->entries.begin(), list->entries.end(),
                                   [&](const Tag& e) { return !server_entry_kept(*checked, e); });
  if (!present) {
    TagCompound entry;
    entry.emplace("name", Tag(stored));
    entry.emplace("ip", Tag(*checked));
    list->entries.push_back(Tag(std::move(entry)));
    // The whole list is moved into the writer and must not be used afterwards, which is why the
    // returned rows come from a fresh read.
    if (auto w = write_server_list(L / kServersFile, std::move(*list)); !w) {
      return err(SyncError::from_servers(std::move(w).error()));
    }
  }
  return read_shared_server_rows(game_dir);
}

Result<std::vector<SharedServerEntry>, SyncError> remove_shared_server(const stdfs::path& game_dir,
                                                                       std::string_view address) {
  const stdfs::path file = library_folder(game_dir) / kServersFile;
  if (is_regular_following(file)) {
    auto list = read_server_list(file);
    if (!list) return err(SyncError::from_servers(std::move(list).error()));
    const size_t before = list->entries.size();
    // Drops every matching entry, not just the first.
    std::erase_if(list->entries, [&](const Tag& e) { return !server_entry_kept(address, e); });
    // Comparing the sizes avoids a needless rewrite: with 5 entries and 2 matches, 3 differs from
    // 5 and the list is saved; with no match the file stays as it is.
    if (list->entries.size() != before) {
      if (auto w = write_server_list(file, std::move(*list)); !w) return err(SyncError::from_servers(std::move(w).error()));
    }
  }
  return read_shared_server_rows(game_dir);
}

Status<SyncError> clear_shared_hotbar(const stdfs::path& game_dir) {
  const stdfs::path file = library_folder(game_dir) / kHotbarFile;
  struct stat st {};
  // `lstat` looks at the entry itself, so a symbolic link is removed as a link, even a dangling
  // one, and its target stays. A missing file or a folder counts as nothing to clear.
  if (::lstat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Unit{};
  std::error_code ec;
  stdfs::remove(file, ec);
  if (ec) return err(sync_error_with_path(ec, file));
  return Unit{};
}

// The source instance is resolved before the library folder is created, so an unknown id leaves
// nothing behind. The chosen parts then run in a fixed order and the first failure ends the
// import; what earlier parts wrote stays.
Status<SyncError> import_from_instance(const stdfs::path& game_dir, std::string_view instance_id,
                                       const ImportChoice& choice) {
  auto loaded = instance::load_instance_config(game_dir, instance_id);
  if (!loaded || !loaded->has_value()) return err(SyncError::source_not_found());
  auto src_dir = instance::instance_game_dir(**loaded, game_dir);
  if (!src_dir) return err(SyncError::source_not_found());
  const stdfs::path& I = *src_dir;
  const stdfs::path L = library_folder(game_dir);
  if (auto c = create_folder(L); !c) return c;
  if (choice.options) {
    if (auto m = merge_options_from_instance(L / kOptionsFile, read_options_map(I / kOptionsFile)); !m) {
      return err(std::move(m).error());
    }
  }
  // A missing file or a symbolic link is passed over without an error; the commands and the hotbar
  // follow the same rule.
  if (choice.servers && is_regular_no_follow(I / kServersFile)) {
    if (auto m = merge_servers_file(I / kServersFile, L / kServersFile); !m) {
      return err(SyncError::from_servers(std::move(m).error()));
    }
  }
  if (choice.commands && is_regular_no_follow(I / kCommandsFile)) {
    if (auto m = merge_command_history(I / kCommandsFile, L / kCommandsFile); !m) return err(std::move(m).error());
  }
  if (choice.hotbar && is_regular_no_follow(I / kHotbarFile)) {
    auto bytes = read_whole_file(I / kHotbarFile);
    // The file can vanish between the test above and this read. That empty result is reported as
    // "no such file", so a chosen hotbar that existed a moment ago is not skipped silently. The
    // hotbar is copied whole, with no merging.
    if (!bytes || !bytes->has_value()) {
      return err(sync_error_with_path(bytes ? std::make_error_code(std::errc::no_such_file_or_directory) : bytes.error(),
                                      I / kHotbarFile));
    }
    if (auto w = write_sync_file(L / kHotbarFile, **bytes); !w) return w;
  }
  return Unit{};
}

}  // namespace launcher_core::sync
