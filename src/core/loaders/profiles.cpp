/*
 * Obtains a loader's version description, fills in library checksums and sizes, and stores it in
 * the game directory. install_loader_profile reuses a copy that read_loader_profile accepts;
 * otherwise it downloads one, validates it with parse_loader_profile and lets worker threads run
 * complete_library on each entry. The results go back by index into the raw JSON, not the parsed
 * struct, so fields the parser does not model are kept. loader_files_installed answers from disk
 * whether a loader is present, by receipt for Forge and NeoForge and by profile and library files
 * for the others.
 */
#include "core/loaders/profiles.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "core/fs/read.h"
#include "core/install/maven.h"
#include "core/install/vanilla/libraries.h"
#include "core/loaders/archive.h"
#include "core/loaders/receipt.h"
#include "core/meta/rules.h"
#include "core/net/fetch.h"
#include "core/paths.h"

namespace launcher_core::loaders {

namespace stdfs = std::filesystem;
using install::InstallError;

namespace {

// A missing value is invalid too, so callers may dereference the optional once this has returned
// true.
bool valid_sha1(const std::optional<std::string>& s) {
  if (!s || s->size() != 40) return false;
  return std::all_of(s->begin(), s->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The pointer refers into `lib` and is valid only as long as that library is. Null means the entry
// has no downloads.artifact.
const meta::Artifact* artifact_of(const meta::Library& lib) {
  return lib.downloads && lib.downloads->artifact ? &*lib.downloads->artifact : nullptr;
}

// Whether the URL is https on one of the loader repositories, with no user, port, query or fragment.
bool on_loader_repository(const std::string& url, const LoaderEndpoints& e, bool& parsed) {
  // `parsed` is reported apart from the result so that the caller can tell a malformed URL from a
  // well-formed one on the wrong host.
  CURLU* u = curl_url();
  parsed = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  bool ok = parsed;
  // libcurl allocates each part, so it is copied and freed here. A part the URL does not have
  // comes back as nullopt.
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u, which, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  if (ok) {
    // An explicit port 443 is accepted like no port at all; 8443 is refused.
    auto scheme = part(CURLUPART_SCHEME), host = part(CURLUPART_HOST), port = part(CURLUPART_PORT);
    ok = scheme && lower(*scheme) == "https" && host && !part(CURLUPART_USER) && !part(CURLUPART_PASSWORD) &&
         !part(CURLUPART_QUERY) && !part(CURLUPART_FRAGMENT) && (!port || *port == "443");
    // The host must equal a list entry exactly, so a subdomain needs its own entry. Only the URL's
    // side is lowered, so the list has to be in lower case.
    if (ok) ok = std::find(e.library_hosts.begin(), e.library_hosts.end(), lower(*host)) != e.library_hosts.end();
  }
  curl_url_cleanup(u);
  return ok;
}

// has_artifact records where the values belong in the JSON: under downloads.artifact, or on the
// library entry itself.
struct Completion {
  bool has_artifact = false;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
};

// Runs on several workers at once and returns its findings instead of touching the shared JSON.
// The name must parse as a coordinate even when the artifact brings its own path.
Result<Completion, InstallError> complete_library(const InstallContext& ctx, const meta::Library& lib, LoaderKind kind) {
  const meta::Artifact* artifact = artifact_of(lib);
  auto coord = paths::MavenCoord::parse(lib.name);
  if (!coord) return err(InstallError::installer("库坐标格式无效：" + lib.name, ""));
  const std::string relative = artifact && artifact->path ? *artifact->path : coord->relative_path();
  // The joined path is not used; the call is there to refuse a relative path that library_path
  // does not accept.
  if (auto joined = paths::library_path(ctx.game_dir, relative); !joined)
    return err(InstallError::from_unsafe_path(joined.error()));
  // Trailing slashes are removed so that exactly one separates base and path: "m//" with "a/b.jar"
  // gives "m/a/b.jar".
  std::string base = lib.url ? install::normalize_maven_base(*lib.url) : ctx.endpoints.library_store;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string url = artifact ? artifact->url : base + "/" + relative;
  bool parsed = false;
  const bool allowed = on_loader_repository(url, ctx.endpoints, parsed);
  if (!parsed) return err(InstallError::installer("加载器库的下载地址无效", ""));
  if (!allowed) return err(InstallError::installer("库 " + lib.name + " 的下载地址不在加载器的官方仓库", ""));
  Completion out;
  out.has_artifact = artifact != nullptr;
  const auto& sha1 = artifact ? artifact->sha1 : lib.sha1;
  if (valid_sha1(sha1)) {
    out.sha1 = lower(*sha1);
  } else {
    // Only a missing or malformed checksum costs a request. If that fails, Fabric and Quilt
    // installs stop, while other kinds go on without a checksum.
    auto fetched = fetch_maven_sha1(*ctx.client, url);
    if (fetched) out.sha1 = fetched.value();
    else if (kind == LoaderKind::Fabric || kind == LoaderKind::Quilt) return err(std::move(fetched).error());
  }
  out.size = artifact ? artifact->size : lib.size;
  // A size that cannot be learned stays empty and is then not written to the profile.
  if (!out.size) out.size = remote_content_length(*ctx.client, url);
  return out;
}

}  // namespace

Status<fs::atomic::JsonWriteError> write_json_value_file(const stdfs::path& path,
                                                        const nlohmann::json& value) {
  std::string bytes;
  try {
    // Strict handling makes dump throw on invalid UTF-8. The text is complete before atomic_write
    // starts, so such a failure leaves the existing file alone.
    bytes = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return err(fs::atomic::JsonWriteError::json(e.what()));
  }
  bytes += '\n';
  return fs::atomic::atomic_write(path, bytes);
}

Result<meta::VersionJson, InstallError> parse_loader_profile(std::string_view bytes, std::string_view game_version,
                                                             std::string_view id) {
  auto parsed = meta::parse_version_json(id, bytes);
  if (!parsed) return err(InstallError::from_meta(std::move(parsed).error()));
  auto& v = parsed.value();
  // A description is accepted only if it carries the expected id, inherits from exactly this game
  // version and names a main class.
  if (v.id != id || !v.inherits_from || *v.inherits_from != game_version || !v.main_class)
    return err(InstallError::installer("版本描述与 Minecraft " + std::string(game_version) + " 的加载器 " + std::string(id) + " 不匹配", ""));
  if (v.libraries.empty()) return err(InstallError::installer("加载器版本描述没有库文件", ""));
  return std::move(parsed).value();
}

// Each problem gives nullopt, from a missing file to a checksum that is not valid, so the
// installer simply fetches the profile again.
std::optional<meta::VersionJson> read_loader_profile(const stdfs::path& game_dir, std::string_view game_version,
                                                     std::string_view id) {
  auto path = paths::version_json_path(game_dir, id);
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!stdfs::is_regular_file(path.value(), ec)) return std::nullopt;
  auto read = fs::read_whole_file(path.value());
  if (!read) return std::nullopt;
  auto profile = parse_loader_profile(read.value(), game_version, id);
  if (!profile) return std::nullopt;
  // These two families can be stored without checksums, because complete_library lets a failed
  // lookup pass for them. Holding them to the test below would reject such a profile each time.
  if (id.starts_with("legacy-fabric-loader-") || id.starts_with("babric-loader-")) return std::move(profile).value();
  for (const auto& lib : profile.value().libraries) {
    const auto* a = artifact_of(lib);
    if (!valid_sha1(a ? a->sha1 : lib.sha1)) return std::nullopt;
  }
  return std::move(profile).value();
}

Result<std::string, InstallError> install_loader_profile(const InstallContext& ctx, std::string_view game_version,
                                                         const LoaderRef& loader) {
  const std::string id = loader_version_id(loader, game_version);
  // An acceptable profile on disk ends the call without a request.
  if (read_loader_profile(ctx.game_dir, game_version, id)) return id;
  const std::string base = meta_loader_base(ctx.endpoints, loader.kind);
  if (base.empty()) return err(InstallError::installer("没有这个加载器的版本描述接口", ""));
  const std::string url = base + "/" + std::string(game_version) + "/" + loader.version + "/profile/json";
  auto fetched = net::http_get_json_with_fallback(*ctx.client, {url}, nullptr, &ctx.cancel);
  if (!fetched) return err(InstallError::from_http(std::move(fetched).error()));
  nlohmann::json value = std::move(fetched).value();
  // For these two kinds the served id may have the plain form: loader 0.14.0 for game 1.8.9
  // arrives as "fabric-loader-0.14.0-1.8.9" and is renamed to the local id. An id of any other
  // shape is left alone, and parse_loader_profile then refuses it.
  if ((loader.kind == LoaderKind::LegacyFabric || loader.kind == LoaderKind::Babric) && value.is_object() &&
      value.contains("id") && value["id"].is_string()) {
    const auto& current = value["id"].get_ref<const std::string&>();
    if (current == id || current == "fabric-loader-" + loader.version + "-" + std::string(game_version)) value["id"] = id;
  }
  ORVI_TRY(profile, parse_loader_profile(value.dump(), game_version, id));

  // At most 6 libraries at a time; the first failure wins.
  const auto& libs = profile.libraries;
  // Sized up front with one slot per library, so each worker writes only its own slots and needs
  // no lock.
  std::vector<std::optional<Result<Completion, InstallError>>> results(libs.size());
  {
    // The workers use these locals by reference, so run_workers must not return before they have
    // all finished.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    run_workers(ctx.spawn, std::min<size_t>(6, libs.size()), [&] {
      // The atomic increment hands out each index once. After a failure no new library is started,
      // but those under way finish.
      for (size_t i = next++; i < libs.size() && !failed; i = next++) {
        results[i] = complete_library(ctx, libs[i], loader.kind);
        if (!*results[i]) failed = true;
      }
    });
  }
  // Slots can still be empty after a failure and are skipped. If several libraries failed, the
  // error of the one listed first is returned.
  for (auto& r : results)
    if (r && !*r) return err(std::move(*r).error());
  if (ctx.cancel.is_cancelled()) return err(InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}}));
  for (size_t i = 0; i < results.size(); ++i) {
    // With no failure each slot has been filled, so both dereferences hold. The index fits the raw
    // JSON because the profile was parsed from that same value.
    const Completion& c = results[i]->value();
    nlohmann::json* target = &value["libraries"][i];
    if (c.has_artifact) target = &(*target)["downloads"]["artifact"];
    if (c.sha1) (*target)["sha1"] = *c.sha1;
    if (c.size) (*target)["size"] = *c.size;
  }
  // The file is written last, so a failed or cancelled install leaves no half-completed profile
  // for read_loader_profile to pick up.
  auto path = paths::version_json_path(ctx.game_dir, id);
  if (!path) return err(InstallError::from_unsafe_path(path.error()));
  if (auto w = write_json_value_file(path.value(), value); !w) return err(InstallError::from_write(std::move(w).error()));
  return id;
}

// Makes no request and computes no library hashes; for loaders checked through their profile,
// presence and size decide.
bool loader_files_installed(const stdfs::path& game_dir, std::string_view game_version, const LoaderRef& loader) {
  if (!check_loader_for_game(game_version, loader)) return false;
  const std::string id = loader_version_id(loader, game_version);
  if (loader.kind == LoaderKind::Forge || loader.kind == LoaderKind::NeoForge) return receipt_intact(game_dir, id);
  auto profile = read_loader_profile(game_dir, game_version, id);
  if (!profile) return false;
  // The list is built with the host's rule environment, and a list that cannot be built counts as
  // not installed.
  auto files = install::vanilla::collect_vanilla_libraries(profile->libraries, game_dir, meta::rule_env_host());
  if (!files) return false;
  for (const auto& f : files.value()) {
    std::error_code ec;
    auto st = stdfs::status(f.path, ec);
    if (ec || !stdfs::is_regular_file(st)) return false;
    // The size is compared only when the profile gives one. If file_size fails it returns the
    // largest possible value, which then counts as a mismatch.
    if (f.download && f.download->size && stdfs::file_size(f.path, ec) != *f.download->size) return false;
  }
  return true;
}

}  // namespace launcher_core::loaders
