// Shared resource and shader packs: the library's pack folders, their listing, and placing one
// pack kind into an instance as hard links (a copy keeping the source's modification time when a
// link cannot be made), recorded in the instance's sync-packs.json so that packs the sync placed
// can be taken out again while the player's own are never touched. An instance's pack folder is
// the player's however it is kept (a link to a folder elsewhere, a mount point): packs are placed
// into it and taken out of it there. Removal never walks through a symbolic link inside it (a link
// is unlinked, not followed) nor into a mount inside it, and recorded names are used only when they
// are one safe file name not starting with ".". A removal from the library first renames the pack
// aside (out of the listing at once), so a removal a quit stops never leaves a half pack listed;
// the next start sweeps what it left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "core/fs/set_aside.h"
#include "core/json/json.h"
#include "core/sync/errors.h"

namespace launcher_core::sync {

enum class SharedFolderKind { Root, ResourcePacks, ShaderPacks };
ORVI_JSON_ENUM(SharedFolderKind, {SharedFolderKind::Root, "root"}, {SharedFolderKind::ResourcePacks, "resourcePacks"},
               {SharedFolderKind::ShaderPacks, "shaderPacks"})
constexpr std::string_view orvi_registry_module(const SharedFolderKind*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const SharedFolderKind*) {
  return " 共享资源文件夹类型（供「打开共享文件夹」命令使用）";
}

struct SharedPackEntry {
  std::string name;
  bool is_dir = false;
  double bytes = 0;
  bool operator==(const SharedPackEntry&) const = default;
};
ORVI_JSON_RECORD(SharedPackEntry, "SharedPackEntry", ORVI_FIELD(name, "name"), ORVI_FIELD(is_dir, "isDir"),
                 ORVI_FIELD(bytes, "bytes"))
constexpr std::string_view orvi_registry_module(const SharedPackEntry*) { return "launcher_core::sync"; }
constexpr std::string_view orvi_registry_doc(const SharedPackEntry*) {
  return " 共享资源包 / 光影包条目（用于可视化管理弹窗）";
}

struct SyncPackManifest {
  std::vector<std::string> resource_packs;
  std::vector<std::string> shader_packs;
  bool operator==(const SyncPackManifest&) const = default;
};
ORVI_JSON_RECORD_DEFAULT(SyncPackManifest, "SyncPackManifest", ORVI_FIELD(resource_packs, "resourcePacks"),
                         ORVI_FIELD(shader_packs, "shaderPacks"))

// The file operations placing packs uses; tests replace the hard link to force the copy.
struct FileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> hard_link;
  static const FileOps& real();
};

std::filesystem::path shared_folder_path(const std::filesystem::path& game_dir, SharedFolderKind kind);
std::vector<std::string> list_pack_names(const std::filesystem::path& folder);
uint64_t pack_size(const std::filesystem::path& path);
std::vector<SharedPackEntry> list_shared_packs(const std::filesystem::path& game_dir, SharedFolderKind kind);

// I/Orvi/sync-packs.json; missing or damaged reads as two empty lists; unsafe names are dropped.
SyncPackManifest read_pack_manifest(const std::filesystem::path& instance_dir);
Status<SyncError> write_pack_manifest(const std::filesystem::path& instance_dir, const SyncPackManifest& manifest);

// Removing a placed pack (one that left the library, or an out-of-date one) asks `stopping`
// between entries; a stop fails the placing with the pack's path and leaves `recorded` as it was,
// so the next pull takes the rest.
Result<size_t, SyncError> place_shared_packs(const std::filesystem::path& library_kind_folder,
                                             const std::filesystem::path& instance_dir, std::string_view folder_name,
                                             std::vector<std::string>& recorded, const std::function<bool()>& stopping,
                                             const FileOps& ops = FileOps::real());
Status<SyncError> link_or_copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                                    const FileOps& ops = FileOps::real());

// The library editor's removal: the listing after removing `name` (a safe single name) from the
// folder of `kind`; SourceNotFound for an unsafe name. The pack is set aside first and then
// removed, asking `stopping` between entries: a stop is no failure (the pack has left the
// listing; what stays aside is taken by the next start's sweep). What the removal refuses fails
// with the pack's path.
Result<std::vector<SharedPackEntry>, SyncError> remove_shared_pack(const std::filesystem::path& game_dir,
                                                                   SharedFolderKind kind, std::string_view name,
                                                                   const std::function<bool()>& stopping);

// What stopped or killed removals left set aside in both pack folders of the library (none in a
// pack folder that is a link), for the start to remove in the background.
std::vector<fs::SetAsideTree> set_aside_shared_packs(const std::filesystem::path& game_dir);

}  // namespace launcher_core::sync
