/*
 * Turns a Modrinth index into a PackImportPlan, stopping at the first thing that does not hold.
 * The index text is parsed, the game version and loader are settled from its dependencies, then
 * each file the client needs is checked and becomes a download. read_modrinth_pack opens the
 * archive and adds the override entries, while read_modrinth_index ends after the downloads. One
 * PackPathTable runs through a whole read, so the downloads have claimed their paths by the time
 * the overrides are checked.
 */
#include "core/modpack/modrinth_pack.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/loaders/rules.h"
#include "core/modpack/archive.h"
#include "core/net/http_client.h"
#include "core/paths.h"

namespace launcher_core::modpack {

namespace {

constexpr std::array<std::string_view, 6> kModrinthPackHosts = {
    "cdn.modrinth.com", "github.com", "raw.githubusercontent.com", "gitlab.com", "edge.forgecdn.net",
    "mediafilez.forgecdn.net"};

struct ModrinthLoaderKey {
  std::string_view key;
  instance::LoaderKind kind;
};
constexpr std::array<ModrinthLoaderKey, 6> kModrinthLoaderKeys = {{
    {"neoforge", instance::LoaderKind::NeoForge},
    {"fabric-loader", instance::LoaderKind::Fabric},
    {"forge", instance::LoaderKind::Forge},
    {"quilt-loader", instance::LoaderKind::Quilt},
    {"legacy-fabric-loader", instance::LoaderKind::LegacyFabric},
    {"babric-loader", instance::LoaderKind::Babric},
}};

uint32_t saturate_count(size_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

// Gives the hash in lower case, or none when it is absent, not 40 characters long or holds a
// non-hex character. The single case matters to plan_from_index, which compares hashes as strings
// to find duplicates: "AB12…" and "ab12…" have to count as the same.
std::optional<std::string> sha1_of_index_file(const IndexFile& file) {
  auto it = file.hashes.find("sha1");
  if (it == file.hashes.end() || it->second.size() != 40) return std::nullopt;
  std::string out = it->second;
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
}

// Steps after the index is parsed, up to the overrides (which need the archive).
Result<PackImportPlan, ModpackError> plan_from_index(const Index& index, PackPathTable& table) {
  if (index.format_version != 1 || index.game != "minecraft")
    return err(ModpackError::invalid("不支持的整合包格式（formatVersion " + std::to_string(index.format_version) +
                                     "，game " + index.game + "）"));
  auto game = index.dependencies.find("minecraft");
  if (game == index.dependencies.end()) return err(ModpackError::invalid("整合包没写游戏版本"));
  PackImportPlan plan;
  PackPreview& preview = plan.preview;
  preview.format = PackFormat::Modrinth;
  preview.name = index.name;
  preview.version = index.version_id;
  preview.summary = index.summary;
  preview.game_version = game->second;
  // Dependency keys are unique and minecraft is known to be present, so two entries leave room for
  // one loader: minecraft with forge passes, minecraft with forge and fabric-loader makes three
  // and is refused. An unknown second key passes this count but fails the lookup in the loop.
  if (index.dependencies.size() > 2) return err(ModpackError::invalid("整合包同时要求了多个加载器"));
  for (const auto& [key, version] : index.dependencies) {
    if (key == "minecraft") continue;
    auto row = std::find_if(kModrinthLoaderKeys.begin(), kModrinthLoaderKeys.end(),
                            [&](const ModrinthLoaderKey& k) { return k.key == key; });
    if (row == kModrinthLoaderKeys.end()) return err(ModpackError::unsupported_loader(key + " " + version));
    if (!loaders::loader_supports_game_version(row->kind, preview.game_version))
      return err(ModpackError::unsupported_loader(std::string(instance::loader_display_name(row->kind)) + " " + version));
    preview.loader = instance::LoaderRef{row->kind, version};
  }
  if (auto safe = check_pack_version_text(preview.game_version); !safe) return err(std::move(safe).error());
  if (preview.loader && !preview.loader->version.empty()) {
    if (auto safe = check_pack_version_text(preview.loader->version); !safe) return err(std::move(safe).error());
  }
  double bytes = 0;
  for (const IndexFile& file : index.files) {
    const std::optional<std::string>& client = file.env ? file.env->client : std::nullopt;
    // Skipped before the hash is judged, so a file the client does not use cannot fail the pack by
    // lacking a SHA-1.
    if (client && *client == "unsupported") continue;
    auto sha1 = sha1_of_index_file(file);
    // Published indexes may carry "fileSize": 0 for every file; a zero next to a hash is no size, so
    // the hash alone decides whether the downloaded bytes are the right ones.
    const std::optional<uint64_t> size =
        file.file_size && *file.file_size == 0 && sha1 ? std::nullopt : file.file_size;
    // A published index may list one file twice; the same path with the same bytes is one file.
    if (sha1 && std::any_of(plan.downloads.begin(), plan.downloads.end(), [&](const PackDownload& d) {
          // The size was normalised above, so with equal hashes a size of 0 matches an absent one;
          // 0 and 500 do not match, and the second entry goes on to claim the path again.
          return d.path == file.path && d.sha1 == *sha1 && d.size == size;
        }))
      continue;
    if (client && *client == "optional") preview.optional_files.push_back(file.path);
    if (auto safe = check_safe_relative_path(file.path); !safe) return err(std::move(safe).error());
    if (auto claimed = claim_pack_path(table, file.path, 0); !claimed) return err(std::move(claimed).error());
    if (!sha1) return err(ModpackError::invalid(file.path + " 没有有效的 SHA-1，无法校验"));
    if (file.downloads.empty()) return err(ModpackError::invalid(file.path + " 没有下载地址"));
    for (const auto& url : file.downloads) {
      if (!is_allowed_pack_download(url))
        return err(ModpackError::rejected("下载地址不在 Modrinth 允许的域名里：" + url));
    }
    plan.downloads.push_back(PackDownload{size, file.path, file.downloads, *sha1});
    // A file without a size adds nothing, so the total is a lower bound: sizes 100, 0 and 50, each
    // with a hash, give 150 bytes for a file_count of 3.
    bytes += static_cast<double>(size.value_or(0));
  }
  preview.file_count = saturate_count(plan.downloads.size());
  preview.download_bytes = bytes;
  return plan;
}

Result<Index, ModpackError> parse_modrinth_index(std::string_view text) {
  auto index = json::from_json<Index>(text);
  if (!index) return err(ModpackError::invalid("modrinth.index.json 格式不对：" + index.error().to_string()));
  return std::move(index).value();
}

}  // namespace

bool is_allowed_pack_download(std::string_view url) {
  auto host = net::https_url_host(url);
  // The host is compared whole, so github.com in the list does not cover a subdomain such as
  // api.github.com.
  return host && std::find(kModrinthPackHosts.begin(), kModrinthPackHosts.end(), *host) != kModrinthPackHosts.end();
}

Status<ModpackError> check_pack_version_text(std::string_view version) {
  auto segment = paths::push_safe_segment(version);
  if (!segment) return err(ModpackError::rejected("路径不安全（" + segment.error().to_string() + "）"));
  return ok_unit();
}

Result<PackImportPlan, ModpackError> read_modrinth_index(std::string_view index_text) {
  ORVI_TRY(index, parse_modrinth_index(index_text));
  PackPathTable table;
  return plan_from_index(index, table);
}

Result<PackImportPlan, ModpackError> read_modrinth_pack(const std::filesystem::path& path) {
  ORVI_TRY(zip, open_pack_zip(path));
  // Looked up first so that a zip of another kind gets its own message instead of a read failure.
  if (!zip.locate("modrinth.index.json"))
    return err(ModpackError::invalid("缺少 modrinth.index.json，不是 Modrinth 整合包"));
  ORVI_TRY(text, read_pack_entry(zip, "modrinth.index.json", kMaxIndexBytes));
  ORVI_TRY(index, parse_modrinth_index(text));
  PackPathTable table;
  ORVI_TRY(plan, plan_from_index(index, table));
  // Needs the table plan_from_index has filled: the downloads claimed their paths with 0, and
  // these two folders carry 1 and 2. A fresh table would know nothing of the download paths.
  ORVI_TRY(overrides, check_pack_overrides(zip, {{"overrides/", 1}, {"client-overrides/", 2}}, table));
  plan.overrides = std::move(overrides);
  plan.preview.override_count = saturate_count(plan.overrides.size());
  plan.archive_path = path;
  return plan;
}

}  // namespace launcher_core::modpack
