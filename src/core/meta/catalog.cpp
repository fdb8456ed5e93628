/*
 * Supplies the list of game versions, from the network when possible and otherwise from the copy
 * saved by an earlier load. load fetches the manifest, writes it to the kept file and fills the
 * two in-memory lists that cached_releases and cached_entries return. The kept file and the two
 * lists each have their own mutex, and no method holds two of them at once.
 */
#include "core/meta/catalog.h"

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"

namespace launcher_core::meta::manifest {

namespace {

constexpr std::string_view kTarget = "launcher_core::meta::catalog";
// An upper bound for the whole list: 50,000 entries are accepted, one more refuses the file.
constexpr std::size_t kMaxKeptVersions = 50'000;

struct KeptCatalogFile {
  uint64_t saved_at_ms = 0;
  VersionManifest manifest;
};
ORVI_JSON_RECORD(KeptCatalogFile, "KeptCatalogFile", ORVI_FIELD(saved_at_ms, "savedAtMs"),
                 ORVI_FIELD(manifest, "manifest"))

CatalogLists lists_of(const VersionManifest& manifest) {
  return {release_version_ids(manifest), game_version_entries(manifest), std::nullopt};
}

}  // namespace

// Takes the file whole or not at all: a size over the limit is refused before parsing, and a zero
// save time, an empty list or a single version without an id discards everything.
std::optional<KeptManifest> kept_manifest_from_bytes(std::string_view bytes) {
  if (bytes.size() > kKeptCatalogMaxBytes) return std::nullopt;
  auto file = json::from_json<KeptCatalogFile>(bytes);
  if (!file) return std::nullopt;
  const auto& versions = file.value().manifest.versions;
  if (file.value().saved_at_ms == 0 || versions.empty() || versions.size() > kMaxKeptVersions) return std::nullopt;
  for (const auto& v : versions)
    if (v.id.empty()) return std::nullopt;
  return KeptManifest{file.value().saved_at_ms, std::move(file).value().manifest};
}

GameVersionCatalog::GameVersionCatalog(std::filesystem::path kept_file, const Clock& clock)
    : kept_file_(std::move(kept_file)), clock_(clock) {}

std::optional<std::vector<std::string>> GameVersionCatalog::cached_releases() const {
  std::lock_guard lock(releases_mu_);
  return releases_;
}

std::optional<std::vector<GameVersionEntry>> GameVersionCatalog::cached_entries() const {
  std::lock_guard lock(entries_mu_);
  return entries_;
}

// Saving is a side benefit, so a failed write is logged and the caller still gets its fresh list.
// An empty path turns saving off.
void GameVersionCatalog::keep(const VersionManifest& manifest) const {
  if (kept_file_.empty()) return;
  const std::string bytes = json::to_json(KeptCatalogFile{clock_.now_unix_ms(), manifest});
  std::lock_guard lock(kept_mu_);
  if (auto written = fs::atomic::atomic_write(kept_file_, bytes); !written)
    log::warn(kTarget, "保存版本列表失败", {{"error", fs::atomic::write_error_detail(written.error())}});
}

std::optional<CatalogLists> GameVersionCatalog::read_kept() const {
  if (kept_file_.empty()) return std::nullopt;
  // A link in the file's place is not followed: the file is the launcher's own.
  auto bytes = fs::read_regular_file(kept_file_, kKeptCatalogMaxBytes);
  // A file that can't be read, as before the first save, is passed over silently; the warning
  // below is for one that was read but refused.
  if (!bytes) return std::nullopt;
  auto kept = kept_manifest_from_bytes(bytes.value());
  if (!kept) {
    log::warn(kTarget, "保存的版本列表读不出来，不用它", {{"file", fs::display_path(kept_file_)}});
    return std::nullopt;
  }
  CatalogLists lists = lists_of(kept->manifest);
  // The save time marks the lists as coming from disk; lists from a fresh fetch have none.
  lists.kept_at_ms = kept->saved_at_ms;
  return lists;
}

Result<CatalogLists, MetaError> GameVersionCatalog::load(const CatalogClients& clients) {
  auto fetch = [&]() -> Result<VersionManifest, MetaError> {
    // The client is asked for on each attempt, so the second try uses whatever client is current
    // after the refresh.
    net::ClientHandle client = clients.current ? clients.current() : nullptr;
    if (!client) return err(MetaError::http_error(net::NetError::build("没有可用的网络客户端")));
    return fetch_version_manifest(*client);
  };
  auto manifest = fetch();
  // One retry at most, and just when the refresh reports a change; the error of the last attempt
  // is the one returned.
  if (!manifest && clients.refresh_after_change && clients.refresh_after_change()) manifest = fetch();
  if (!manifest) {
    // The kept lists go to the caller without entering the in-memory caches, which hold results of
    // successful fetches.
    if (auto kept = read_kept()) return std::move(*kept);
    return err(std::move(manifest).error());
  }
  keep(*manifest);
  CatalogLists lists = lists_of(*manifest);
  {
    std::lock_guard lock(releases_mu_);
    releases_ = lists.releases;
  }
  {
    std::lock_guard lock(entries_mu_);
    entries_ = lists.entries;
  }
  return lists;
}

}  // namespace launcher_core::meta::manifest
