/*
 * Lists the installable versions of a modpack on Modrinth or CurseForge and downloads the archive
 * of a chosen one. The list functions turn platform records into PackVersion entries, keep the
 * order received and mark one entry as recommended. A fetch loads the version by its id, compares
 * its project with the one asked for, builds a download item from a checked name, address and
 * SHA-1, and only then downloads into the given folder. A failure at one of these steps comes back
 * as a ModpackError and the later steps do not run.
 */
#include "core/modpack/remote.h"

#include <algorithm>
#include <system_error>

#include "base/log.h"
#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/fs/beneath.h"
#include "core/fs/json_read.h"
#include "core/meta/manifest.h"
#include "core/modrinth/lookups.h"
#include "core/net/download/batch.h"
#include "core/text/unicode.h"
#include "core/text/url.h"

namespace launcher_core::modpack {

namespace {

// Works byte by byte on A to Z only, so UTF-8 text in other scripts passes through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Tells which game versions count for a Forge pack: 1.5.2 and 1.6 pass, 1.5.1 and 1.4.7 do not.
// Under the other numbering a major of 26 passes and 25 does not. Text that does not parse as a
// release version gives false.
bool forge_game_version(const std::string& text) {
  auto v = meta::manifest::parse_release_version(text);
  if (!v) return false;
  if (v->major > 25) return true;
  return v->major == 1 && ((v->minor == 5 && v->patch >= 2) || v->minor >= 6);
}

// The primary file, else the first; none when there is no file.
const modrinth::VersionFile* chosen_file(const modrinth::Version& version) {
  // The pointer returned aims into version.files, so it holds only while that version lives and
  // its file list is unchanged.
  if (version.files.empty()) return nullptr;
  auto primary = std::find_if(version.files.begin(), version.files.end(),
                              [](const modrinth::VersionFile& f) { return f.primary; });
  return primary != version.files.end() ? &*primary : &version.files.front();
}

std::optional<std::string> sha1_of(const std::map<std::string, std::string>& hashes) {
  auto it = hashes.find("sha1");
  if (it == hashes.end()) return std::nullopt;
  // Lowering comes first, so the digit check needs only the lower-case letters. A value that is
  // not exactly 40 hex digits counts as no hash at all.
  std::string lower = ascii_lower(it->second);
  if (lower.size() != 40 || lower.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return lower;
}

// A name ending with the extension, ASCII case aside.
bool has_extension(const std::string& name, std::string_view extension) {
  // Only the name is lowered, so the extension must be passed in lower case: "Pack.MRPACK" matches
  // ".mrpack".
  const std::string lower = ascii_lower(name);
  return lower.ends_with(extension);
}

// A size of 0 is taken as unknown, so the download item then carries no size instead of an
// expected size of zero.
std::optional<uint64_t> stated_size(uint64_t size) {
  return size > 0 ? std::optional<uint64_t>(size) : std::nullopt;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  // The separator goes in only once something has been written: "fabric" and "forge" give "fabric
  // / forge", and no ids give an empty string.
  for (const auto& id : ids) out += (out.empty() ? "" : " / ") + id;
  return out;
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = text::trim(*text);
  // Text made only of white space becomes none, so callers need not tell blank from absent.
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The one pack file into its folder.
Result<std::filesystem::path, ModpackError> fetch_pack_item(const net::download::DownloadItem& item,
                                                            const net::download::DownloadContext& downloads,
                                                            const jobs::CancelToken& cancel) {
  // The target's parent folder is made before the download starts, and a failure here is reported
  // as an io error on that folder.
  if (const std::error_code ec = fs::beneath::make_folders(item.path.parent_path()))
    return err(ModpackError::io(item.path.parent_path(), ec));
  auto fetched = net::download::download_all({item}, downloads, cancel, {});
  if (!fetched) return err(ModpackError::from_download(std::move(fetched).error()));
  return item.path;
}

}  // namespace

bool pack_version_installable(const modrinth::Version& version) {
  // One supported loader is enough, and a version without loaders is not installable. Forge also
  // needs at least one passing game version: 1.4.7 alone fails, 1.4.7 with 1.7.10 passes. The ids
  // are compared as they are, so they must be in lower case.
  for (const auto& loader : version.loaders) {
    if (loader == "fabric" || loader == "quilt" || loader == "neoforge") return true;
    if (loader == "forge" && std::any_of(version.game_versions.begin(), version.game_versions.end(), forge_game_version))
      return true;
  }
  return false;
}

// Ids not in the table are dropped, which lets the CurseForge list pass in game versions and
// loader names mixed together. The first appearance sets the order, and "legacyfabric" with
// "legacy-fabric" gives one "Legacy Fabric".
std::vector<std::string> loader_display_names(const std::vector<std::string>& ids) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"forge", "Forge"},       {"quilt", "Quilt"},       {"fabric", "Fabric"},
      {"babric", "Babric"},     {"neoforge", "NeoForge"}, {"legacyfabric", "Legacy Fabric"},
      {"legacy-fabric", "Legacy Fabric"},
  };
  std::vector<std::string> out;
  for (const auto& id : ids) {
    const std::string lower = ascii_lower(id);
    for (const auto& [key, name] : kNames) {
      if (lower != key) continue;
      if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
      break;
    }
  }
  return out;
}

std::vector<PackVersion> modrinth_pack_version_list(std::vector<modrinth::Version> versions) {
  std::vector<PackVersion> out;
  // An index and not a pointer, because out may move its elements as it grows.
  std::optional<size_t> recommended;
  for (auto& v : versions) {
    const auto* file = chosen_file(v);
    if (!file || !pack_version_installable(v)) continue;
    PackVersion p;
    p.id = v.id;
    p.version_number = v.version_number;
    p.loaders = loader_display_names(v.loaders);
    // Moved only after pack_version_installable has read the list. The file pointer stays valid,
    // since it aims into v.files, which is not touched.
    p.game_versions = std::move(v.game_versions);
    p.release = v.version_type == "release";
    p.size = static_cast<double>(file->size);
    p.published = v.date_published;
    p.changelog = trimmed_text(v.changelog);
    p.changelog_format = BodyFormat::Markdown;
    // out.size() before the push is the index this entry will get. The first release in the order
    // received wins, so the input must be newest first for it to be the newest release.
    if (p.release && !recommended) recommended = out.size();
    out.push_back(std::move(p));
  }
  // Without a release the first entry is marked: beta, release, release marks index 1, while beta,
  // alpha marks index 0. An empty list has nothing to mark.
  if (!out.empty()) out[recommended.value_or(0)].recommended = true;
  return out;
}

std::vector<PackVersion> curseforge_pack_version_list(std::vector<::launcher_core::curseforge::File> files) {
  std::vector<PackVersion> out;
  std::optional<size_t> recommended;
  for (auto& f : files) {
    // Server packs are left out before the index is taken, so they can neither be listed nor
    // recommended.
    if (f.is_server_pack) continue;
    PackVersion p;
    p.id = std::to_string(f.id);
    p.version_number = f.display_name.empty() ? f.file_name : f.display_name;
    // CurseForge keeps game versions and loader names in one list, and a leading digit tells them
    // apart: "1.20.1" and "Forge" give the game version "1.20.1" and the loader "Forge".
    for (const auto& g : f.game_versions)
      if (!g.empty() && g[0] >= '0' && g[0] <= '9') p.game_versions.push_back(g);
    p.loaders = loader_display_names(f.game_versions);
    p.release = f.release_type == 1;
    p.size = static_cast<double>(f.file_length);
    p.published = f.file_date;
    p.changelog_format = BodyFormat::Html;
    if (p.release && !recommended) recommended = out.size();
    out.push_back(std::move(p));
  }
  if (!out.empty()) out[recommended.value_or(0)].recommended = true;
  return out;
}

Result<std::vector<PackVersion>, ModpackError> modrinth_pack_versions(const modrinth::ModrinthClient& client,
                                                                      const std::string& project_id) {
  // The loader array is JSON with brackets and quotes, so it has to be encoded to stand in a
  // query. The filter cannot express the game version rule for Forge, so
  // modrinth_pack_version_list still checks each version.
  const std::string url = client.endpoints.api + "/project/" + text::url_encode(project_id) + "/version?loaders=" +
                          text::url_encode(modrinth::json_string_array({"neoforge", "fabric", "forge", "quilt"}));
  auto versions = modrinth::get_versions(client, {url});
  if (!versions) return err(ModpackError::from_remote(std::move(versions).error()));
  return modrinth_pack_version_list(std::move(versions).value());
}

Result<std::vector<PackVersion>, ModpackError> curseforge_pack_versions(const ::launcher_core::curseforge::CurseForgeClient& client,
                                                                        uint32_t project_id) {
  auto files = ::launcher_core::curseforge::curseforge_mod_files(client, project_id, std::nullopt, std::nullopt);
  if (!files) return err(ModpackError::from_remote(std::move(files).error()));
  return curseforge_pack_version_list(std::move(files).value());
}

Result<net::download::DownloadItem, ModpackError> modrinth_pack_download(const modrinth::ModrinthEndpoints& endpoints,
                                                                          const modrinth::Version& version,
                                                                          const std::filesystem::path& folder) {
  // Checked again here because a version fetched by its id has not been through the list's filter.
  if (!pack_version_installable(version)) return err(ModpackError::unsupported_loader(joined(version.loaders)));
  const auto* file = chosen_file(version);
  if (!file) return err(ModpackError::invalid("这个版本没有文件"));
  if (!has_extension(file->filename, ".mrpack"))
    return err(ModpackError::invalid(file->filename + " 不是 Modrinth 整合包文件"));
  // The slash after the host belongs to the test: without it, a longer host name that merely
  // begins with cdn_host would match as well.
  if (!file->url.starts_with("https://" + endpoints.cdn_host + "/"))
    return err(ModpackError::rejected("整合包的下载地址不是 Modrinth：" + file->url));
  auto sha1 = sha1_of(file->hashes);
  // A missing or malformed hash stops the download before it starts, as the archive could not be
  // verified afterwards.
  if (!sha1) return err(ModpackError::invalid("整合包没有有效的 SHA-1，无法校验"));
  // The archive is saved under a fixed name, so the platform's own file name serves only for the
  // extension check and messages.
  return net::download::DownloadItem{{file->url}, folder / kModrinthPackFile, std::move(sha1), stated_size(file->size)};
}

Result<net::download::DownloadItem, ModpackError> curseforge_pack_download(const ::launcher_core::curseforge::File& file,
                                                                            const std::filesystem::path& folder) {
  if (!has_extension(file.file_name, ".zip"))
    return err(ModpackError::invalid(file.file_name + " 不是 CurseForge 整合包文件"));
  auto url = ::launcher_core::curseforge::curseforge_cdn_url(file);
  // Two cases lead here. A stated address that curseforge_cdn_url did not accept is rejected by
  // name; with no address at all, the player is told to download the pack in the browser and
  // import the file.
  if (!url) {
    if (file.download_url) return err(ModpackError::rejected("整合包的下载地址不是 CurseForge：" + *file.download_url));
    return err(ModpackError::invalid(
        "这个整合包的作者不允许第三方启动器下载。请在 CurseForge 网页上下载，再用「新建实例 → 导入整合包文件」导入"));
  }
  auto sha1 = ::launcher_core::curseforge::curseforge_file_sha1(file.hashes);
  if (!sha1) return err(ModpackError::invalid("整合包没有有效的 SHA-1，无法校验"));
  return net::download::DownloadItem{{*url}, folder / kCurseForgePackFile, std::move(sha1), stated_size(file.file_length)};
}

Result<modrinth::Version, ModpackError> modrinth_pack_version(const modrinth::ModrinthClient& client,
                                                              const std::string& version_id) {
  auto version = modrinth::get_version(client, version_id);
  if (!version) return err(ModpackError::from_remote(std::move(version).error()));
  return std::move(version).value();
}

Result<::launcher_core::curseforge::File, ModpackError> curseforge_pack_file(const ::launcher_core::curseforge::CurseForgeClient& client,
                                                            uint32_t file_id) {
  auto files = ::launcher_core::curseforge::curseforge_get_files(client, {file_id});
  if (!files) return err(ModpackError::from_remote(std::move(files).error()));
  // The reply is a list, so the entry is matched by id and not taken by position. An empty reply
  // or one without that id ends in the error below.
  for (auto& f : files.value())
    if (f.id == file_id) return std::move(f);
  return err(ModpackError::invalid("CurseForge 上找不到这个版本"));
}

Result<modrinth::Version, ModpackError> modrinth_pack_version_of(const modrinth::ModrinthClient& client,
                                                                 const std::string& project_id,
                                                                 const std::string& version_id) {
  ORVI_TRY(version, modrinth_pack_version(client, version_id));
  // The version was looked up by its id alone, so nothing before this line ties it to project_id.
  if (version.project_id != project_id) return err(ModpackError::invalid("这个版本不属于这个整合包：" + version_id));
  return version;
}

Result<::launcher_core::curseforge::File, ModpackError> curseforge_pack_file_of(
    const ::launcher_core::curseforge::CurseForgeClient& client, uint32_t mod_id, uint32_t file_id) {
  ORVI_TRY(file, curseforge_pack_file(client, file_id));
  // The same tie between file and project as on the Modrinth side, with mod_id as the project.
  if (file.mod_id != mod_id) return err(ModpackError::invalid("这个版本不属于这个整合包：" + std::to_string(file_id)));
  return file;
}

Result<FetchedPack, ModpackError> fetch_modrinth_pack(const modrinth::ModrinthClient& client, const std::string& project_id,
                                                      const std::string& version_id, const std::filesystem::path& folder,
                                                      const net::download::DownloadContext& downloads,
                                                      const jobs::CancelToken& cancel) {
  // The order matters: the ownership check comes before the item is built, and the item's own
  // checks come before a folder is made or a byte is fetched.
  ORVI_TRY(version, modrinth_pack_version_of(client, project_id, version_id));
  ORVI_TRY(item, modrinth_pack_download(client.endpoints, version, folder));
  ORVI_TRY(archive, fetch_pack_item(item, downloads, cancel));
  log::info("launcher_core::modpack::remote", "整合包已下载",
            {{"version", version.version_number}, {"file", fs::display_path(archive)}});
  return FetchedPack{std::move(archive), trimmed_text(version.changelog)};
}

Result<FetchedPack, ModpackError> fetch_curseforge_pack(const ::launcher_core::curseforge::CurseForgeClient& client,
                                                        uint32_t mod_id, uint32_t file_id,
                                                        const std::filesystem::path& folder,
                                                        const net::download::DownloadContext& downloads,
                                                        const jobs::CancelToken& cancel) {
  ORVI_TRY(file, curseforge_pack_file_of(client, mod_id, file_id));
  ORVI_TRY(item, curseforge_pack_download(file, folder));
  ORVI_TRY(archive, fetch_pack_item(item, downloads, cancel));
  log::info("launcher_core::modpack::remote", "CurseForge 整合包已下载",
            {{"version", file.display_name.empty() ? file.file_name : file.display_name}, {"file", fs::display_path(archive)}});
  // No changelog travels with the archive here, unlike on Modrinth, where the version record
  // already carries its text.
  return FetchedPack{std::move(archive), std::nullopt};
}

bool is_modrinth_version_id(std::string_view id) {
  // Accepts 1 to 64 ASCII letters and digits. Slashes, dots and spaces are thus ruled out, so an
  // accepted id is a single plain path or URL segment.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// The prefixes keep the two platforms' keys apart: version "123" gives "mr-123" and file 123 gives
// "cf-123".
std::string modrinth_pack_key(std::string_view version_id) { return "mr-" + std::string(version_id); }
std::string curseforge_pack_key(uint32_t file_id) { return "cf-" + std::to_string(file_id); }

std::optional<std::string> pack_cover_url(const std::optional<std::string>& icon,
                                          const std::optional<std::string>& first_gallery) {
  // The gallery image is used only when no icon is set. An icon that is not https gives no cover
  // and does not fall back to the gallery.
  const auto& url = icon ? icon : first_gallery;
  if (!url || !url->starts_with("https://")) return std::nullopt;
  return url;
}

}  // namespace launcher_core::modpack
