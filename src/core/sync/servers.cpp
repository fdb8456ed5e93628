/*
 * Holds a server list in memory as the root compound plus its detached entries, lets a change work
 * on the entries, then joins the two and writes one document. Merge, replace and add read through
 * read_server_list and save through write_server_list. Merge and add stop on a read failure before
 * anything is written, while the counting and row functions turn a failure into 0 or no rows.
 * Nothing here takes a lock, so callers whose changes to one file could overlap must serialise
 * them around the whole call.
 */
#include "core/sync/servers.h"

#include <chrono>
#include <unordered_set>

#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/net/ascii.h"
#include "core/sync/library.h"
#include "core/text/unicode.h"

namespace launcher_core::sync {

namespace stdfs = std::filesystem;

Result<TagCompound, ServersError> read_nbt_file(const stdfs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return err(ServersError::read(bytes.error()));
  // Success without bytes means there is no file. Answering with an empty compound lets merge and
  // add create a target that does not exist yet.
  if (!bytes->has_value()) return TagCompound{};
  auto root = nbt_read_root(**bytes, kMaxServerTags);
  if (!root) return err(ServersError::unreadable(root.error()));
  return std::move(*root);
}

Result<ServerList, ServersError> read_server_list(const stdfs::path& path) {
  auto root = read_nbt_file(path);
  if (!root) return err(std::move(root).error());
  ServerList list;
  list.root = std::move(*root);
  if (auto it = list.root.find("servers"); it != list.root.end()) {
    auto* l = std::get_if<TagList>(&it->second.value);
    // A `servers` key of another type fails instead of counting as empty, because a later save
    // would overwrite it with a list. A missing key does give empty entries.
    if (!l) return err(ServersError::unreadable(NbtError{NbtError::Kind::RootNotCompound}));
    list.entries = std::move(*l);
    list.root.erase(it);
  }
  return list;
}

bool same_server_address(std::string_view a, std::string_view b) {
  return net::ascii_iequals(text::trim(a), text::trim(b));
}

// The pointer leads into the entry itself, so it must be used before the entry is moved or
// changed.
const std::string* entry_address(const Tag& entry) {
  const auto* c = entry.as_compound();
  if (!c) return nullptr;
  auto it = c->find("ip");
  return it == c->end() ? nullptr : it->second.as_string();
}

namespace {

// Rejects both a missing address and one of only whitespace. Testing the pointer first lets
// callers dereference it after this returns true.
bool usable(const std::string* address) { return address && !text::trim(*address).empty(); }

// A plain walk, enough for the single lookup of an add; the merge and the count use AddressSet.
bool holds_address(const TagList& list, std::string_view address) {
  for (const Tag& e : list) {
    if (const auto* a = entry_address(e); a && same_server_address(*a, address)) return true;
  }
  return false;
}

// The addresses of a list as `same_server_address` compares them (trimmed, ASCII letters in lower
// case), so a merge looks each entry up once instead of walking the whole target for it.
class AddressSet {
 public:
  explicit AddressSet(const TagList& list) {
    keys_.reserve(list.size());
    for (const Tag& e : list)
      if (const auto* a = entry_address(e)) keys_.insert(key_of(*a));
  }
  bool contains(std::string_view address) const { return keys_.contains(key_of(address)); }
  // False when the address was there already.
  bool insert(std::string_view address) { return keys_.insert(key_of(address)).second; }

 private:
  // Must stay in step with same_server_address, or merge and add would disagree on duplicates. "
  // MC.Local " becomes "mc.local"; bytes outside A-Z stay as they are.
  static std::string key_of(std::string_view address) {
    std::string key(text::trim(address));
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }
  std::unordered_set<std::string> keys_;
};

}  // namespace

// Takes the list by value because it is emptied into the document. Encoding finishes before the
// file is touched, so an encoding failure leaves the target as it was.
Status<ServersError> write_server_list(const stdfs::path& target, ServerList list) {
  list.root.insert_or_assign("servers", Tag(std::move(list.entries)));
  auto bytes = nbt_write_root(Tag(std::move(list.root)));
  if (!bytes) return err(ServersError::unreadable(bytes.error()));
  if (auto w = fs::atomic::atomic_write(target, *bytes); !w) return err(ServersError::save_failed(w.error()));
  return Unit{};
}

// With A, A, B in the source and B in the target this gives 2, while a merge would add only one A.
// If either list cannot be read the answer is 0.
size_t count_new_servers(const stdfs::path& source, const stdfs::path& target) {
  auto from = read_server_list(source);
  auto to = read_server_list(target);
  if (!from || !to) return 0;
  // Against the target as it is: an address given twice in the source counts twice.
  const AddressSet known(to->entries);
  size_t n = 0;
  for (const Tag& e : from->entries) {
    const auto* a = entry_address(e);
    if (usable(a) && !known.contains(*a)) ++n;
  }
  return n;
}

Result<size_t, ServersError> merge_servers_file(const stdfs::path& source, const stdfs::path& target) {
  if (!is_regular_following(source)) return size_t{0};
  auto from = read_server_list(source);
  if (!from) return err(std::move(from).error());
  // Leaves before the target is read, so an empty source succeeds even beside an unreadable
  // target.
  if (from->entries.empty()) return size_t{0};
  auto to = read_server_list(target);
  if (!to) return err(std::move(to).error());
  AddressSet known(to->entries);
  size_t added = 0;
  for (Tag& e : from->entries) {
    const auto* a = entry_address(e);
    // One insert both tests and records the address, so a repeat within the source is skipped too:
    // A, a, B into a target holding B adds 1. The usable test must come first, since it keeps a
    // null pointer from being dereferenced.
    if (!usable(a) || !known.insert(*a)) continue;
    to->entries.push_back(std::move(e));
    ++added;
  }
  // With nothing new the target is not rewritten, and a missing one is not created.
  if (added == 0) return size_t{0};
  if (auto w = write_server_list(target, std::move(*to)); !w) return err(std::move(w).error());
  return added;
}

// The source is read in full before the target is moved or written, so a bad source costs the
// target nothing. The count covers all source entries, including repeats and those without an
// address.
Result<size_t, ServersError> replace_servers_file(const stdfs::path& source, const stdfs::path& target) {
  if (!is_regular_following(source)) return size_t{0};
  auto from = read_server_list(source);
  if (!from) return err(std::move(from).error());
  const size_t n = from->entries.size();
  if (is_regular_following(target) && !read_server_list(target)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    // If the unreadable target cannot be set aside, the call fails here and does not write over
    // it.
    if (!fs::move_aside_as_corrupt(target, static_cast<uint64_t>(ms))) {
      return err(ServersError::read(std::make_error_code(std::errc::io_error)));
    }
  }
  if (auto w = write_server_list(target, std::move(*from)); !w) return err(std::move(w).error());
  return n;
}

// Works byte by byte after trimming, so inner spaces and non-ASCII characters are refused: "
// a.b:25565 " gives "a.b:25565", "a b" fails. The error carries the trimmed text.
Result<std::string, ServersError> checked_server_address(std::string_view address) {
  const std::string trimmed(text::trim(address));
  bool ok = !trimmed.empty() && trimmed.size() <= 255;
  for (char c : trimmed) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == ':' || c == '[' || c == ']' || c == '_';
    ok = ok && allowed;
  }
  if (!ok) return err(ServersError::address_invalid(trimmed));
  return trimmed;
}

std::string stored_server_name(std::string_view name, std::string_view trimmed_address) {
  std::string_view n = text::trim(name);
  // The first 64 Unicode scalar values.
  size_t chars = 0, i = 0;
  while (i < n.size() && chars < 64) {
    const auto b = static_cast<uint8_t>(n[i]);
    // The lead byte tells the length of the character: 0xC3 >> 5 is 6, so 2 bytes; 0xE4 >> 4 is
    // 0xE, so 3. Cutting on these steps never splits a valid character; 64 three-byte ones keep
    // 192 bytes.
    i += b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
    ++chars;
  }
  // A cut-off last sequence can push i past the end, hence the min.
  n = n.substr(0, std::min(i, n.size()));
  return n.empty() ? std::string(trimmed_address) : std::string(n);
}

Result<bool, ServersError> add_server_to_servers_dat(const stdfs::path& folder, std::string_view name,
                                                     std::string_view address) {
  auto checked = checked_server_address(address);
  if (!checked) return err(std::move(checked).error());
  const std::string stored = stored_server_name(name, *checked);
  const stdfs::path file = folder / "servers.dat";
  auto list = read_server_list(file);
  if (!list) return err(std::move(list).error());
  // A known address leaves the file unwritten, and its entry keeps the old name even when a new
  // one was given.
  if (holds_address(list->entries, *checked)) return false;
  TagCompound entry;
  entry.emplace("name", Tag(stored));
  entry.emplace("ip", Tag(*checked));
  list->entries.insert(list->entries.begin(), Tag(std::move(entry)));
  if (auto w = write_server_list(file, std::move(*list)); !w) return err(std::move(w).error());
  return true;
}

// Entries without a string `ip` get no row, so there may be fewer rows than entries. A missing
// name shows the address instead.
std::vector<SharedServerEntry> server_rows(const TagList& entries) {
  std::vector<SharedServerEntry> rows;
  for (const Tag& e : entries) {
    const auto* a = entry_address(e);
    if (!a) continue;
    // Not null here: entry_address found an address, which it does only in a compound.
    const auto* c = e.as_compound();
    auto it = c->find("name");
    const std::string* n = it == c->end() ? nullptr : it->second.as_string();
    rows.push_back({n ? *n : *a, *a});
  }
  return rows;
}

// A file that is missing, unreadable or has a `servers` key of another type gives no rows, so an
// empty answer does not prove an empty list.
std::vector<SharedServerEntry> read_servers_dat(const stdfs::path& folder) {
  auto root = read_nbt_file(folder / "servers.dat");
  if (!root) return {};
  auto it = root->find("servers");
  if (it == root->end()) return {};
  const auto* l = it->second.as_list();
  return l ? server_rows(*l) : std::vector<SharedServerEntry>{};
}

std::vector<SharedServerEntry> read_shared_server_rows(const stdfs::path& game_dir) {
  auto list = read_server_list(library_folder(game_dir) / "servers.dat");
  return list ? server_rows(list->entries) : std::vector<SharedServerEntry>{};
}

// A filter for removal: false for every entry with this address, true for entries without one,
// which therefore stay.
bool server_entry_kept(std::string_view address, const Tag& entry) {
  const auto* a = entry_address(entry);
  return !(a && same_server_address(*a, address));
}

}  // namespace launcher_core::sync
