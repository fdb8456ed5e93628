/*
 * Lists a project's files on CurseForge and holds the small rules by which its records are judged:
 * which file to take, which addresses and hashes to accept, and how names and versions are read.
 * The rules work on their arguments alone, and most answer none for an unfit input instead of an
 * error. The choice of a file takes the first match without sorting, so it relies on the
 * newest-first order the listing sets up.
 */
#include "core/curseforge/files.h"

#include <algorithm>

#include "core/curseforge/lookups.h"
#include "core/net/known_hosts.h"
#include "core/text/url.h"

namespace launcher_core::curseforge {
namespace {

// Changes only A to Z and leaves other bytes, such as those of UTF-8 text, as they are, whatever
// the locale.
std::string cf_files_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<std::vector<File>, content::ContentError> curseforge_mod_files(const CurseForgeClient& client, uint32_t mod_id,
                                                                      const std::optional<std::string>& game_version,
                                                                      std::optional<uint32_t> loader_type) {
  std::string path = "/mods/" + std::to_string(mod_id) + "/files?pageSize=" + std::to_string(kFilesPageSize);
  // Without the encoding, a '&' inside the version would begin another query parameter.
  if (game_version) path += "&gameVersion=" + text::url_encode(*game_version);
  if (loader_type) path += "&modLoaderType=" + std::to_string(*loader_type);
  ORVI_TRY(files, curseforge_send<std::vector<File>>(client, Request{Method::Get, std::move(path), std::nullopt,
                                                                      "查询项目的文件", kAnswerBodyCap}));
  std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.id > b.id; });
  return files;
}

std::optional<File> pick_curseforge_file(std::vector<File> files) {
  // Server packs are removed before the choice, so one can be neither the chosen release nor the
  // fallback.
  std::erase_if(files, [](const File& f) { return f.is_server_pack; });
  if (files.empty()) return std::nullopt;
  auto release = std::find_if(files.begin(), files.end(), [](const File& f) { return f.release_type == kReleaseTypeRelease; });
  // For ids 9 (beta), 8 (release) and 7 (release) the pick is 8; with no release among them it is
  // the front, 9. The list is the function's own, so the file can be moved out of it.
  return std::move(release != files.end() ? *release : files.front());
}

std::optional<uint32_t> curseforge_loader_type(std::string_view loader) {
  const std::string name = cf_files_ascii_lower(loader);
  if (name == "forge") return 1;
  if (name == "fabric") return 4;
  if (name == "quilt") return 5;
  if (name == "neoforge") return 6;
  return std::nullopt;
}

std::optional<std::string> curseforge_cdn_url(const File& file) {
  if (!file.download_url) return std::nullopt;
  const auto host = net::https_url_host(*file.download_url);
  // The host is compared whole, so a longer name that merely contains one of the two is turned
  // away.
  if (!host || (*host != net::hosts::kCurseForgeMainFiles && *host != net::hosts::kCurseForgeEdgeFiles))
    return std::nullopt;
  return file.download_url;
}

std::optional<std::string> curseforge_file_sha1(const std::vector<FileHash>& hashes) {
  for (const auto& h : hashes) {
    // An entry of another algorithm, or one with a wrong length or character, is passed over and
    // the search goes on, so a good entry further down is still found.
    if (h.algo != kHashAlgoSha1) continue;
    std::string value = cf_files_ascii_lower(h.value);
    if (value.size() == 40 &&
        std::all_of(value.begin(), value.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      return value;
  }
  return std::nullopt;
}

std::optional<std::string> curseforge_page_url(const std::optional<std::string>& website_url, uint32_t file_id) {
  if (!website_url) return std::nullopt;
  std::string_view page = *website_url;
  while (!page.empty() && page.back() == '/') page.remove_suffix(1);
  // The base ends in '/', so the bare website address, its slash trimmed above, no longer begins
  // with it and gives none. A project page ending in "/x//" with file 7 ends in "/x/download/7".
  if (page.empty() || !page.starts_with(kWebsiteBase)) return std::nullopt;
  return std::string(page) + "/download/" + std::to_string(file_id);
}

std::optional<std::string> https_url_or_none(const Mod& mod) {
  if (!mod.logo || !mod.logo->thumbnail_url || !mod.logo->thumbnail_url->starts_with("https://")) return std::nullopt;
  return mod.logo->thumbnail_url;
}

std::string archive_file_name_if_mod(std::string_view file_name) {
  // Both endings are four characters long, hence the one count. At most one is removed:
  // "a.jar.zip" becomes "a.jar".
  if (file_name.ends_with(".jar") || file_name.ends_with(".zip")) file_name.remove_suffix(4);
  return std::string(file_name);
}

std::optional<std::vector<uint32_t>> version_number_parts(std::string_view version) {
  std::vector<uint32_t> parts;
  for (size_t start = 0;;) {
    // In "1.20.1" the dots are at 1 and 4, so the pieces start at 0, 2 and 5. A trailing dot
    // leaves an empty last piece, which the number parser refuses, so "1." gives none.
    const size_t dot = version.find('.', start);
    auto n = parse_u32_decimal(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!n) return std::nullopt;
    parts.push_back(*n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  return parts;
}

}  // namespace launcher_core::curseforge
