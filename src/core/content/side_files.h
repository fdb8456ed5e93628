// An instance's content folders (`mods`, `shaderpacks`, `resourcepacks`) and side files: the
// content index `Orvi/content.json`, the version locks `Orvi/content-locks.json`, the shader
// loader's `config/iris.properties` (which pack is active) and the game's `options.txt` (the
// `resourcePacks` line). Readers are lenient: a missing file reads as empty silently, a damaged
// one as empty with a warning, and a damaged side file is moved aside ("<file>.corrupt-<ms>")
// before anything writes over it. `ContentTxn` is the starting point of every content change:
// nothing on disk changes while it is planned.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/content/history.h"
#include "core/content/journal.h"
#include "core/content/records.h"

namespace launcher_core::content {

using ContentRecords = std::map<std::string, Record>;

// "<folder>/<enabled name>", the key of an item in every side file.
std::string item_key(ContentKind kind, std::string_view file_name);
inline constexpr std::string_view kDisabledSuffix = ".disabled";

std::filesystem::path content_dir_for_kind(const std::filesystem::path& instance_dir, ContentKind kind);
std::filesystem::path content_records_path(const std::filesystem::path& instance_dir);
std::filesystem::path content_locks_path(const std::filesystem::path& instance_dir);

struct LocatedFile {
  std::filesystem::path path;
  bool disabled = false;
};
// The item's file: the name, then the name + ".disabled"; UnsafePath or NotFound.
Result<LocatedFile, ContentError> locate_content_file(const std::filesystem::path& instance_dir, ContentKind kind,
                                                      std::string_view file_name);

// The whole file as text; none when missing; Io, or Message for bytes that are not UTF-8.
Result<std::optional<std::string>, ContentError> read_optional_file(const std::filesystem::path& path);

ContentRecords read_content_records(const std::filesystem::path& instance_dir);
std::set<std::string> read_content_locks(const std::filesystem::path& instance_dir);
Status<ContentError> write_content_locks(const std::filesystem::path& instance_dir, const std::set<std::string>& locks,
                                         const Clock& clock = system_clock());
std::string content_locks_text(const std::set<std::string>& locks);
std::string content_records_text(const ContentRecords& records);

// Moves a side file aside when it exists but `sound` refuses its text, so the next write does not
// destroy what the player may still want back. Logs what it did.
void set_aside_if_damaged(const std::filesystem::path& file, bool (*sound)(std::string_view text),
                          const Clock& clock = system_clock());
bool content_records_sound(std::string_view text);
bool content_locks_sound(std::string_view text);
bool history_sound(std::string_view text);

std::optional<std::string> read_shader_settings(const std::filesystem::path& instance_dir);
std::string set_shader_pack_option(std::string_view existing, const std::optional<std::string>& pack);
std::vector<std::string> read_options_resource_packs(const std::filesystem::path& instance_dir);
std::string set_resource_packs_option(std::string_view existing, const std::vector<std::string>& entries);

// The content state of one change being planned.
struct ContentTxn {
  JournalTxn journal;
  std::vector<std::string> resource_packs;
  std::vector<std::string> original_resource_packs;
  std::optional<std::string> shader;
  std::optional<std::string> original_shader;
  ContentRecords records;
  ContentRecords original_records;
};
// The index from the instance's home, the shader and resource-pack settings from its game folder.
ContentTxn load_content_state(const ContentPaths& paths);
ContentTxn load_content_state(const std::filesystem::path& instance_dir);

bool is_item_active(const std::optional<std::string>& shader, const std::vector<std::string>& resource_packs,
                    ContentKind kind, std::string_view file_name, bool disabled);
void set_item_active(std::optional<std::string>& shader, std::vector<std::string>& resource_packs, ContentKind kind,
                     std::string_view file_name, bool active);
// Plans taking the file out of the instance (into the store); the removed file's reference.
Result<FileRef, ContentError> plan_take_content_file(ContentTxn& txn, ContentKind kind, std::string_view file_name,
                                                     bool disabled, std::string sha1);

}  // namespace launcher_core::content
