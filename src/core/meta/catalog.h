// The game version catalogue of the interface: the release ids (latest release first) and every
// manifest entry as a catalogue row, built from one download of the official manifest and kept
// for the rest of the run. A failed download is tried once more only when the network changed
// meanwhile (the caller's refresh gives a new client); a failed load changes nothing, so the next
// call downloads again. Copies are handed out, never the cached lists.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/meta/manifest.h"
#include "core/net/http_client.h"

namespace launcher_core::meta::manifest {

struct CatalogLists {
  std::vector<std::string> releases;
  std::vector<GameVersionEntry> entries;
};

// The client to use now, and the client after a network change (none when nothing changed).
struct CatalogClients {
  std::function<net::ClientHandle()> current;
  std::function<std::optional<net::ClientHandle>()> refresh_after_change;
};

class GameVersionCatalog {
 public:
  std::optional<std::vector<std::string>> cached_releases() const;
  std::optional<std::vector<GameVersionEntry>> cached_entries() const;

  // Downloads the manifest (a second time after a network change), derives both lists and
  // replaces both caches. Blocking.
  Result<CatalogLists, MetaError> load(const CatalogClients& clients);

 private:
  mutable std::mutex releases_mu_;  // guards: releases_
  std::optional<std::vector<std::string>> releases_;
  mutable std::mutex entries_mu_;  // guards: entries_
  std::optional<std::vector<GameVersionEntry>> entries_;
};

}  // namespace launcher_core::meta::manifest
