/*
 * Takes a CurseForge map from file choice to the saves folder. `pick_map_file` selects a file for
 * the instance's game version, `map_download_item` describes its download into a work directory,
 * and `unpack_map` installs the downloaded archive as a world and removes it. The download itself
 * happens between the last two and is the caller's task.
 */
#include "core/discover/maps.h"

#include "base/log.h"
#include "core/curseforge/files.h"
#include "core/fs/beneath.h"
#include "core/fs/json_read.h"

namespace launcher_core::discover {

namespace {

constexpr std::string_view kMapsLog = "launcher_core::content::maps";

std::optional<curseforge::File> maps_pick(std::vector<curseforge::File> files) {
  return curseforge::pick_curseforge_file(std::move(files));
}

}  // namespace

// True when at least one listed version is the same as or older than the instance's. For an
// instance {1, 20, 4}, a file listing {1, 19} fits and one listing only {1, 21} does not. Entries
// that do not parse are passed over, and an instance version that does not parse fits nothing.
bool map_file_fits(const std::vector<std::string>& listed, const std::optional<std::vector<uint32_t>>& instance_parts) {
  if (!instance_parts) return false;
  for (const auto& v : listed)
    if (auto parts = curseforge::version_number_parts(v); parts && !(*parts > *instance_parts)) return true;
  return false;
}

Result<curseforge::File, content::ContentError> pick_map_file(const curseforge::CurseForgeClient& client,
                                                             uint32_t project_id, const std::string& game_version) {
  // An exact match comes first; the wider search costs a second request and runs only when this
  // one yields no file.
  ORVI_TRY(exact, curseforge::curseforge_mod_files(client, project_id, game_version, std::nullopt));
  if (auto picked = maps_pick(std::move(exact))) return std::move(*picked);
  const auto instance_parts = curseforge::version_number_parts(game_version);
  // Asks again without a game version, then filters here, because the fit is "this version or
  // older".
  ORVI_TRY(all, curseforge::curseforge_mod_files(client, project_id, std::nullopt, std::nullopt));
  std::vector<curseforge::File> fitting;
  for (auto& f : all)
    if (map_file_fits(f.game_versions, instance_parts)) fitting.push_back(std::move(f));
  if (auto picked = maps_pick(std::move(fitting))) return std::move(*picked);
  content::ContentError e;
  e.kind = content::ContentError::Kind::NoCompatibleVersion;
  e.project = "CurseForge 地图 " + std::to_string(project_id);
  e.game_version = game_version;
  return err(std::move(e));
}

std::optional<net::download::DownloadItem> map_download_item(const curseforge::File& file, uint32_t project_id,
                                                             const std::filesystem::path& work_dir) {
  auto url = curseforge::curseforge_cdn_url(file);
  if (!url) return std::nullopt;
  net::download::DownloadItem item;
  item.urls = {std::move(*url)};
  // Project and file id together keep downloads of different maps or files apart in one work
  // directory.
  item.path = work_dir / ("map-" + std::to_string(project_id) + "-" + std::to_string(file.id) + ".zip");
  item.sha1 = curseforge::curseforge_file_sha1(file.hashes);
  // A length of zero is treated as unknown: the size stays unset instead of demanding an empty
  // file.
  if (file.file_length != 0) item.size = file.file_length;
  return item;
}

Result<std::string, content::archives::MapError> unpack_map(const std::filesystem::path& archive,
                                                            const std::filesystem::path& saves, std::string_view title,
                                                            const content::archives::Stopping& stopping,
                                                            fs::OwnWork* own,
                                                            const content::archives::BeforeNaming& before_naming) {
  // The result is held back until the archive is deleted, so the temporary file goes after a
  // failed or stopped install too.
  auto placed = content::archives::install_world_archive(archive, saves, title, stopping,
                                                         content::archives::default_world_limits(), own, before_naming);
  // Through the hold it was read from: a link put in place of its folder meanwhile is met, and
  // nothing of the folder it leads to goes.
  const std::error_code ec = fs::beneath::unlink(archive);
  // An archive that is already gone is fine. Any other failure is only logged and does not change
  // the result of the install.
  if (ec && !fs::is_not_found_error(ec)) log::warn(kMapsLog, "删除地图临时文件失败", {{"path", fs::display_path(archive)}, {"error", ec.message()}});
  return placed;
}

}  // namespace launcher_core::discover
