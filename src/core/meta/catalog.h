// The game version catalogue of the interface: the release ids (latest release first) and every
// manifest entry as a catalogue row, built from one download of the official manifest and kept
// for the rest of the run. A failed download is tried once more only when the network changed
// meanwhile (the caller's refresh gives a new client). Copies are handed out, never the cached
// lists.
//
// The last manifest downloaded is also kept in a file of the data folder (written atomically):
// when the download fails, the lists come from it, marked with the time it was saved, so a
// launcher started without a connection still offers the versions it last saw. The file is read
// back as input (a size cap, a strict parse, every entry with an id); one that fails is as none.
// A load answered from the file is not cached: the next call downloads again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/meta/manifest.h"
#include "core/net/http_client.h"

namespace launcher_core::meta::manifest {

inline constexpr const char* kKeptCatalogFileName = "version-catalog.json";
inline constexpr std::size_t kKeptCatalogMaxBytes = 8u << 20;

// Every version as a catalogue row and, when the network could not be reached, the time the kept
// list answered instead was saved.
struct GameVersionList {
  std::vector<GameVersionEntry> entries;
  std::optional<uint64_t> kept_at_ms;
  bool operator==(const GameVersionList&) const = default;
};
ORVI_JSON_RECORD(GameVersionList, "GameVersionList", ORVI_FIELD(entries, "entries"),
                 ORVI_FIELD(kept_at_ms, "keptAtMs", json::kSkipIfEmpty,
                            json::doc(" 没有联网时给出的是上次下载并保存的列表：保存的时间（毫秒）")))
constexpr std::string_view orvi_registry_module(const GameVersionList*) { return "launcher_core::meta::manifest"; }

struct CatalogLists {
  std::vector<std::string> releases;
  std::vector<GameVersionEntry> entries;
  std::optional<uint64_t> kept_at_ms;  // answered from the kept file: when it was saved
};

// The client to use now, and the client after a network change (none when nothing changed).
struct CatalogClients {
  std::function<net::ClientHandle()> current;
  std::function<std::optional<net::ClientHandle>()> refresh_after_change;
};

// The manifest a kept file's bytes hold, with the time it was saved; none for anything that does
// not pass the checks.
struct KeptManifest {
  uint64_t saved_at_ms = 0;
  VersionManifest manifest;
};
std::optional<KeptManifest> kept_manifest_from_bytes(std::string_view bytes);

class GameVersionCatalog {
 public:
  // `kept_file` empty: nothing is kept.
  explicit GameVersionCatalog(std::filesystem::path kept_file = {}, const Clock& clock = system_clock());

  std::optional<std::vector<std::string>> cached_releases() const;
  std::optional<std::vector<GameVersionEntry>> cached_entries() const;

  // Downloads the manifest (a second time after a network change), derives both lists, replaces
  // both caches and keeps the manifest; when the download fails, the kept lists, else the error.
  // Blocking.
  Result<CatalogLists, MetaError> load(const CatalogClients& clients);

 private:
  void keep(const VersionManifest& manifest) const;
  std::optional<CatalogLists> read_kept() const;

  std::filesystem::path kept_file_;
  const Clock& clock_;
  mutable std::mutex releases_mu_;  // guards: releases_
  std::optional<std::vector<std::string>> releases_;
  mutable std::mutex entries_mu_;  // guards: entries_
  std::optional<std::vector<GameVersionEntry>> entries_;
  mutable std::mutex kept_mu_;  // guards: the writes of kept_file_
};

}  // namespace launcher_core::meta::manifest
