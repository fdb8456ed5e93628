/*
 * Stores and loads the record of what a pack placed in an instance, and defines the path form its
 * keys use. Reading keeps a missing record apart from an unreadable one: the first is a success
 * holding none, the second an error. pack_file_key makes the keys, and is_launcher_owned_pack_path
 * expects its input in that form.
 */
#include "core/modpack/pack_origin.h"

#include <system_error>

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/instance/owned_names.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack {

namespace {

constexpr size_t kMaxRecordBytes = size_t{16} << 20;

std::string pack_origin_display(const std::filesystem::path& p) {
  // A path may hold bytes that are not valid UTF-8; the lossy conversion still lets it appear in a
  // message.
  return text::from_utf8_lossy(p.string());
}

ModpackError pack_origin_unreadable(std::string_view why, const std::filesystem::path& p) {
  return ModpackError::invalid("读取整合包清单失败：" + std::string(why) + pack_origin_display(p));
}

}  // namespace

std::string_view pack_kind_word(PackFormat format) {
  switch (format) {
    case PackFormat::Modrinth: return "mrpack";
    case PackFormat::CurseForge: return "curseforge";
    case PackFormat::MultiMc: return "multimc";
  }
  return "mrpack";
}

std::filesystem::path pack_origin_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "pack-origin.json";
}

Result<std::optional<PackOriginManifest>, ModpackError> read_pack_origin(const std::filesystem::path& instance_dir) {
  const auto path = pack_origin_path(instance_dir);
  // Written by the launcher and small; anything larger (or not a regular file) is refused unread.
  auto read = fs::read_file_if_exists(path, kMaxRecordBytes);
  if (!read) return err(pack_origin_unreadable("读取文件失败：", path));
  if (!read.value()) return std::optional<PackOriginManifest>{};
  const std::string& bytes = *read.value();
  auto parsed = json::from_json<PackOriginManifest>(bytes);
  if (!parsed) return err(pack_origin_unreadable("文件内容不是合法的 JSON：", path));
  return std::optional<PackOriginManifest>(std::move(parsed).value());
}

Status<ModpackError> write_pack_origin(const std::filesystem::path& instance_dir, const PackOriginManifest& manifest) {
  std::string text = json::to_json_pretty(manifest);
  text.push_back('\n');
  auto written = fs::atomic::atomic_write(pack_origin_path(instance_dir), text);
  if (!written) return err(ModpackError::from_write(std::move(written).error()));
  return ok_unit();
}

std::string pack_file_key(std::string_view rel_path) {
  std::string key;
  size_t start = 0;
  // The bound is <= so that an empty last segment ends the loop normally. For "config\./a.txt" the
  // segments are "config", "." and "a.txt", giving "config/a.txt". Letter case and ".." segments
  // are kept as they are.
  while (start <= rel_path.size()) {
    size_t end = rel_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel_path.size();
    std::string_view seg = rel_path.substr(start, end - start);
    if (!seg.empty() && seg != ".") {
      if (!key.empty()) key.push_back('/');
      key.append(seg);
    }
    start = end + 1;
  }
  return key;
}

bool is_launcher_owned_pack_path(std::string_view key) {
  // Only '/' splits here, hence the need for a pack_file_key result. "Saves/World/level.dat"
  // matches by its first segment, "config/saves/a.txt" does not, and a key without '/' is compared
  // whole.
  const std::string_view first = key.substr(0, key.find('/'));
  return instance::is_launcher_owned_folder(first) || text::rules::iequals_ascii(first, "saves");
}

}  // namespace launcher_core::modpack
