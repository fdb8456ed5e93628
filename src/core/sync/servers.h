// The multiplayer server list (servers.dat, plain NBT): every read and write of one in the system.
// Entries move as whole tags, so every field the game wrote survives; lists are merged by address
// (trimmed, ASCII letters without case); other root keys survive a rewrite. A file is read only
// when it is a regular file of at most 16 MiB and 1,000,000 tags, and replaced only as a whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"
#include "core/sync/errors.h"
#include "core/sync/nbt.h"

namespace launcher_core::sync {

inline constexpr size_t kMaxServerTags = 1'000'000;

struct ServerList {
  TagCompound root;  // without its `servers` key
  TagList entries;
};

struct SharedServerEntry {
  std::string name;
  std::string address;
  bool operator==(const SharedServerEntry&) const = default;
};
ORVI_JSON_RECORD(SharedServerEntry, "SharedServerEntry", ORVI_FIELD(name, "name"), ORVI_FIELD(address, "address"))
constexpr std::string_view orvi_registry_module(const SharedServerEntry*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const SharedServerEntry*) { return " 共享服务器条目（用于可视化管理弹窗）"; }

// A missing file is an empty compound.
Result<TagCompound, ServersError> read_nbt_file(const std::filesystem::path& path);
Result<ServerList, ServersError> read_server_list(const std::filesystem::path& path);
bool same_server_address(std::string_view a, std::string_view b);
// The entry's `ip` when it is a compound holding a string `ip`.
const std::string* entry_address(const Tag& entry);
size_t count_new_servers(const std::filesystem::path& source, const std::filesystem::path& target);
Result<size_t, ServersError> merge_servers_file(const std::filesystem::path& source, const std::filesystem::path& target);
// The target becomes the source's document; 0 and nothing written when the source is no regular
// file. A target that exists but cannot be parsed is moved aside ("<name>.corrupt-<ms>") first.
Result<size_t, ServersError> replace_servers_file(const std::filesystem::path& source, const std::filesystem::path& target);
// Into the servers.dat of `folder`, at the top; false when the address is there already.
Result<bool, ServersError> add_server_to_servers_dat(const std::filesystem::path& folder, std::string_view name,
                                                     std::string_view address);
std::vector<SharedServerEntry> server_rows(const TagList& entries);
std::vector<SharedServerEntry> read_servers_dat(const std::filesystem::path& folder);
std::vector<SharedServerEntry> read_shared_server_rows(const std::filesystem::path& game_dir);
bool server_entry_kept(std::string_view address, const Tag& entry);

// The address rule of an added server (trimmed: 1 to 255 bytes of letters, digits, "-.:[]_").
Result<std::string, ServersError> checked_server_address(std::string_view address);
// Trimmed, at most 64 characters; the address when empty.
std::string stored_server_name(std::string_view name, std::string_view trimmed_address);
// Encodes root + entries and writes atomically (Unreadable / Save).
Status<ServersError> write_server_list(const std::filesystem::path& target, ServerList list);

}  // namespace launcher_core::sync
