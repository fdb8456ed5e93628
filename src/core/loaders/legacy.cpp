/*
 * Installs an old Forge version from data alone, in an order where each step feeds the next. The
 * loader jar is extracted first because its measured size and SHA-1 go into the version JSON. The
 * libraries are then rewritten in memory, and those lacking a download address are queued as
 * probes that worker threads answer in parallel. Only after the answers are merged and the result
 * parses is the JSON written, followed by the receipt, so an earlier failure returns before this
 * run has written either.
 */
#include "core/loaders/legacy.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/fs/remove_tree.h"
#include "core/fs/sha1.h"
#include "core/install/file_step.h"
#include "core/install/maven.h"
#include "core/loaders/archive.h"
#include "core/loaders/receipt.h"
#include "core/net/fetch.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::loaders {

namespace stdfs = std::filesystem;
using install::InstallError;
using nlohmann::json;

namespace {

constexpr std::string_view kLegacyTarget = "launcher_core::install::processors";

// A library waiting for a repository to answer; `index` is its place in the rewritten array, not
// in the installer's own list.
struct LibraryProbe {
  std::string path;
  std::vector<std::string> candidates;
  size_t index = 0;
};

// A null, a number or a string of whitespace counts as blank too, so such a value gives way to the
// default.
bool blank(const json& v) {
  return !v.is_string() || text::trim(v.get_ref<const std::string&>()).empty();
}

// An unknown hash or size leaves its key out instead of storing null.
json artifact_record(const std::string& path, const std::string& url, const std::optional<std::string>& sha1,
                     const std::optional<uint64_t>& size) {
  json a = json::object();
  a["path"] = path;
  a["url"] = url;
  if (sha1) a["sha1"] = *sha1;
  if (size) a["size"] = *size;
  return a;
}

}  // namespace

// Candidate order is preference order. A failed ".sha1" request is no error, as a known size alone
// is enough: if the first candidate gives neither and the second only a length, the second is
// returned with `sha1` empty.
std::optional<LibrarySource> probe_library_source(const net::HttpClient& client, const std::vector<std::string>& candidates) {
  for (const auto& url : candidates) {
    std::optional<std::string> sha1;
    if (auto body = client.get(url + ".sha1"); body && body.value().status >= 200 && body.value().status <= 299)
      sha1 = sha1_word(body.value().body);
    auto size = remote_content_length(client, url);
    if (sha1 || size) return LibrarySource{url, sha1, size};
  }
  return std::nullopt;
}

Result<std::string, InstallError> install_legacy_forge(const std::string& installer_sha1,
                                                       const LegacyInstallProfile& profile, const InstallContext& ctx,
                                                       const LoaderInstallRequest& request, const stdfs::path& work,
                                                       const stdfs::path& installer) {
  const std::string id = request.id;
  const auto& install = profile.install;
  // Checked before anything is extracted, so a mismatched installer leaves the libraries folder
  // untouched.
  if (install.minecraft != request.game_version)
    return err(InstallError::installer("安装器对应的游戏版本是 " + install.minecraft + "，不是 " + request.game_version, ""));
  auto coord = paths::MavenCoord::parse(install.path);
  if (!coord) return err(InstallError::installer("无法识别的库坐标：" + install.path, ""));
  const std::string loader_path = coord->relative_path();
  auto dest = paths::library_path(ctx.game_dir, loader_path);
  if (!dest) return err(InstallError::from_unsafe_path(dest.error()));
  // The coordinate in `path` decides where the jar lands, while `filePath` names it inside the
  // archive. The extractor is given both the plain name and the one under "maven/".
  const std::string first(strip_leading_slashes(install.file_path));
  if (auto x = install::file_step("installer-extract",
                                  [&] { return extract_installer_file(installer, first, "maven/" + first, dest.value()); });
      !x)
    return err(std::move(x).error());
  std::error_code ec;
  const uint64_t jar_size = stdfs::file_size(dest.value(), ec);
  if (ec) return err(InstallError::io_error(dest.value(), ec));
  auto jar_sha1 = fs::sha1_file(dest.value());
  if (!jar_sha1) return err(InstallError::io_error(dest.value(), jar_sha1.error()));

  // Must precede the member writes below: indexing by key throws on an array or a string, and
  // would quietly turn a null into an object.
  if (!profile.version_info.is_object()) return err(InstallError::installer("旧版 Forge 安装器 versionInfo 不是对象", ""));
  json doc = profile.version_info;
  doc["id"] = id;
  if (!doc.contains("inheritsFrom") || blank(doc["inheritsFrom"])) doc["inheritsFrom"] = request.game_version;
  if (!doc.contains("jar") || blank(doc["jar"])) doc["jar"] = request.game_version;
  if (!doc.contains("libraries") || !doc["libraries"].is_array())
    return err(InstallError::installer("旧版 Forge 安装器缺少 libraries", ""));

  // The address stays empty because the jar came out of the installer; hash and size describe the
  // file now on disk.
  const json loader_artifact = artifact_record(loader_path, "", jar_sha1.value(), jar_size);
  json libraries = json::array();
  std::vector<LibraryProbe> probes;
  bool loader_found = false;
  for (auto& old : doc["libraries"]) {
    if (!old.is_object()) continue;
    // Only an explicit false drops the library; a missing or non-boolean `clientreq` keeps it.
    if (old.contains("clientreq") && old["clientreq"].is_boolean() && !old["clientreq"].get<bool>()) continue;
    const std::string name = old.contains("name") && old["name"].is_string() ? old["name"].get<std::string>() : "";
    auto c = paths::MavenCoord::parse(name);
    std::optional<std::string> path = c ? std::optional(c->relative_path()) : std::nullopt;
    json lib = old;
    lib.erase("serverreq");
    lib.erase("clientreq");
    lib.erase("checksums");
    // Compared by relative path, not by the raw name. Every entry that resolves to the loader's
    // path gets the local artifact.
    if (path && *path == loader_path) {
      lib.erase("url");
      lib["downloads"] = json{{"artifact", loader_artifact}};
      loader_found = true;
      libraries.push_back(std::move(lib));
      continue;
    }
    // Each level is tested with `contains` first, since indexing a mutable object inserts the
    // missing key. The pointer reaches into `lib`, so it must be used before `lib` is moved.
    auto* artifact_url = lib.contains("downloads") && lib["downloads"].is_object() && lib["downloads"].contains("artifact") &&
                                 lib["downloads"]["artifact"].is_object() && lib["downloads"]["artifact"].contains("url")
                             ? &lib["downloads"]["artifact"]["url"]
                             : nullptr;
    if (artifact_url && artifact_url->is_string() && !artifact_url->get<std::string>().empty()) {
      *artifact_url = install::normalize_maven_base(artifact_url->get<std::string>());
      libraries.push_back(std::move(lib));
      continue;
    }
    // Without a readable coordinate no address can be formed, so the entry is kept and not probed.
    if (!path) {
      libraries.push_back(std::move(lib));
      continue;
    }
    std::optional<std::string> own;
    if (lib.contains("url") && lib["url"].is_string()) own = lib["url"].get<std::string>();
    lib.erase("url");
    auto candidates = install::library_download_url(own ? std::optional<std::string_view>(*own) : std::nullopt, *path);
    // This base address is the fallback that remains when no candidate answers; an answer replaces
    // it below.
    lib["url"] = own ? install::normalize_maven_base(*own) : std::string(install::kLibraryStoreBase);
    // The index is taken before the push, so it is where the entry is about to land. If the first
    // old entry was skipped, the second gets index 0.
    probes.push_back({*path, std::move(candidates), libraries.size()});
    libraries.push_back(std::move(lib));
  }
  // Putting the loader at the front moves every entry up by one, so a probe that pointed at 2 must
  // now point at 3.
  if (!loader_found) {
    libraries.insert(libraries.begin(), json{{"name", install.path}, {"downloads", json{{"artifact", loader_artifact}}}});
    for (auto& p : probes) ++p.index;
  }
  doc["libraries"] = std::move(libraries);

  // At most 8 probes at a time; each answer names its library.
  std::vector<std::optional<LibrarySource>> answers(probes.size());
  {
    // The shared counter hands each index to one worker, and each worker writes only that slot of
    // the presized vector, so the answers need no lock.
    std::atomic<size_t> next{0};
    run_workers(ctx.spawn, std::min<size_t>(8, probes.size()), [&] {
      for (size_t i = next++; i < probes.size(); i = next++) answers[i] = probe_library_source(*ctx.client, probes[i].candidates);
    });
  }
  // Checked before merging, because a probe cut short by cancelling could look like a library
  // nobody offers.
  if (ctx.cancel.is_cancelled()) return err(InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}}));
  for (size_t i = 0; i < probes.size(); ++i) {
    if (!answers[i] || probes[i].index >= doc["libraries"].size()) continue;
    json& lib = doc["libraries"][probes[i].index];
    if (!lib.is_object()) continue;
    lib.erase("url");
    lib["downloads"] = json{{"artifact", artifact_record(probes[i].path, answers[i]->url, answers[i]->sha1, answers[i]->size)}};
  }
  // Invalid UTF-8 is written as the replacement character; the default handler would throw here.
  const std::string bytes = doc.dump(2, ' ', false, json::error_handler_t::replace);
  // The exact bytes to be written are parsed first, so a document the version reader rejects does
  // not reach the disk.
  if (auto parsed = meta::parse_version_json(id, bytes); !parsed) return err(InstallError::from_meta(std::move(parsed).error()));
  auto json_path = paths::version_json_path(ctx.game_dir, id);
  if (!json_path) return err(InstallError::from_unsafe_path(json_path.error()));
  if (auto w = fs::atomic::atomic_write(json_path.value(), bytes); !w) return err(InstallError::from_write(std::move(w).error()));
  ORVI_TRY(receipt, build_install_receipt(installer_sha1, ctx.game_dir, {dest.value()}));
  ORVI_TRY(rpath, receipt_path(ctx.game_dir, id));
  if (auto w = write_install_receipt(rpath, receipt); !w) return err(InstallError::from_write(std::move(w).error()));
  // The install is already complete, so a leftover work folder is only logged.
  if (const auto rm = fs::remove_tree(work, {.within = ctx.temp_root, .stopping = ctx.stopping}); rm.error)
    log::warn(kLegacyTarget, "清理临时目录失败", {{"error", rm.error.message()}, {"dir", fs::display_path(work)}});
  log::info(kLegacyTarget, "旧版 Forge 安装完成", {{"version", id}});
  return id;
}

}  // namespace launcher_core::loaders
