/*
 * Turns a version id into one merged version by following its parents on disk, with the official
 * manifest as the source for files that are not there. resolve_version_json stores each download
 * and reads the chain again, so a success leaves every needed file on disk. look_up_version_json
 * answers the same question without writing and downloads at most the requested version itself.
 * Both react only to NotFound: a file that exists but cannot be read or parsed is reported and not
 * replaced by a download.
 */
#include "core/install/vanilla/resolve.h"

#include <vector>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/sha1.h"
#include "core/install/vanilla/merge.h"
#include "core/meta/manifest.h"
#include "core/net/fetch.h"
#include "core/paths.h"

namespace launcher_core::install::vanilla {

namespace stdfs = std::filesystem;
using meta::MetaError;
using meta::VersionJson;

namespace {

// Each pass supplies at most one missing version, so a chain that lacks three files is fetched in
// passes 1 to 3 and merged in pass 4.
constexpr size_t kMaxPasses = 4;

// One pass over the chain: the merged version, or the first error met.
Result<VersionJson, MetaError> read_and_merge(const stdfs::path& game_dir, std::string_view id) {
  // Runs from the requested version at the front to the root parent at the back.
  std::vector<VersionJson> chain;
  ORVI_TRY(first, read_version_json(game_dir, id));
  chain.push_back(std::move(first));
  while (chain.back().inherits_from) {
    const std::string parent = *chain.back().inherits_from;
    bool repeated = false;
    for (const auto& v : chain) repeated = repeated || v.id == parent;
    // Tested before the parent is read, so the chain never exceeds the depth limit. Repeats are
    // found by the id inside the files: if A inherits B and B inherits A, the message ends in "A →
    // B → A".
    if (chain.size() >= kMaxInheritanceDepth || repeated) {
      std::string text;
      for (const auto& v : chain) text += v.id + " → ";
      return err(MetaError::inheritance_loop(text + parent));
    }
    ORVI_TRY(next, read_version_json(game_dir, parent));
    chain.push_back(std::move(next));
  }
  VersionJson merged = std::move(chain.back());
  // Set on the root before merging, so that descendants without a jar of their own inherit the
  // root's id and not their own.
  if (!merged.jar) merged.jar = merged.id;
  // Merges from the root towards the requested version. With three versions i takes 1 and then 0;
  // with a single one the body does not run.
  for (size_t i = chain.size() - 1; i-- > 0;) merged = merge_version_json(std::move(chain[i]), std::move(merged));
  return merged;
}

}  // namespace

namespace {

// The official document of `id`, checked and parsed, with its bytes as received.
struct OfficialVersion {
  VersionJson version;
  std::string body;
  std::string id;
};

Result<OfficialVersion, InstallError> download_official_version(std::string_view id, const net::HttpClient& client,
                                                                const jobs::CancelToken* cancel) {
  auto manifest = meta::manifest::fetch_version_manifest(client, cancel);
  if (!manifest) return err(InstallError::from_meta(std::move(manifest).error()));
  const meta::manifest::ManifestEntry* entry = nullptr;
  for (const auto& e : manifest->versions) {
    if (e.id == id) {
      entry = &e;
      break;
    }
  }
  if (!entry) return err(InstallError::from_meta(MetaError::not_found(std::string(id))));
  auto body = net::http_get_text_with_fallback(client, {entry->url}, nullptr, cancel);
  if (!body) return err(InstallError::from_meta(MetaError::http_error(std::move(body).error())));
  // The digest is taken over the text as received, before parsing. A manifest entry without one
  // skips this check.
  if (entry->sha1) {
    fs::Sha1 digest;
    digest.update(*body);
    const std::string actual = digest.finish_hex();
    if (!fs::same_digest(actual, *entry->sha1))
      return err(InstallError::from_meta(MetaError::checksum(entry->id, *entry->sha1, actual)));
  }
  auto parsed = meta::parse_version_json(entry->id, *body);
  if (!parsed) return err(InstallError::from_meta(std::move(parsed).error()));
  return OfficialVersion{std::move(parsed).value(), std::move(*body), entry->id};
}

}  // namespace

Status<InstallError> fetch_official_version_json(const stdfs::path& game_dir, std::string_view id,
                                                 const net::HttpClient& client, const jobs::CancelToken* cancel) {
  ORVI_TRY(official, download_official_version(id, client, cancel));
  auto target = paths::version_json_path(game_dir, id);
  if (!target) return err(InstallError::from_unsafe_path(std::move(target).error()));
  // Reached only once the document has passed the digest check and been parsed, so a refused
  // download leaves the file on disk untouched. The received text is stored, not a rewritten form
  // of the record, which keeps it byte for byte what the digest covered.
  auto written = fs::atomic::atomic_write(*target, official.body);
  if (!written) return err(InstallError::from_write(std::move(written).error()));
  log::info("launcher_core::install::vanilla", "已从官方清单获取版本描述文件", {{"version", std::string(id)}});
  return ok_unit();
}

Result<VersionJson, InstallError> look_up_version_json(const stdfs::path& game_dir, std::string_view id,
                                                       const net::HttpClient& client, const jobs::CancelToken* cancel) {
  auto merged = read_and_merge(game_dir, id);
  if (merged) return std::move(merged).value();
  // The error carries the id that was missing. If X is on disk but its parent Y is not, the text
  // is Y, and the lookup ends here instead of downloading X again.
  if (merged.error().kind != MetaError::Kind::NotFound || merged.error().text != id)
    return err(InstallError::from_meta(std::move(merged).error()));
  ORVI_TRY(official, download_official_version(id, client, cancel));
  VersionJson version = std::move(official.version);
  // A parent would need a second document, which this lookup does not fetch, so it is reported as
  // not found.
  if (version.inherits_from) return err(InstallError::from_meta(MetaError::not_found(*version.inherits_from)));
  if (!version.jar) version.jar = version.id;
  return version;
}

Result<VersionJson, InstallError> resolve_version_json(const stdfs::path& game_dir, std::string_view id,
                                                       const net::HttpClient& client, const jobs::CancelToken* cancel) {
  for (size_t pass = 1;; ++pass) {
    auto merged = read_and_merge(game_dir, id);
    if (merged) return std::move(merged).value();
    MetaError failure = std::move(merged).error();
    if (failure.kind != MetaError::Kind::NotFound) return err(InstallError::from_meta(std::move(failure)));
    // Fetches the version the error names, which may be a parent and not the requested id; the
    // next pass then reads the whole chain from disk again.
    auto fetched = fetch_official_version_json(game_dir, failure.text, client, cancel);
    if (!fetched) return err(std::move(fetched).error());
    if (pass >= kMaxPasses) return err(InstallError::from_meta(MetaError::not_found(std::string(id))));
  }
}

}  // namespace launcher_core::install::vanilla
