// The loader version catalogs: which versions of a loader exist for a game version, newest first,
// each with a stable flag (the meta services' JSON lists; the Forge maven's version list), every
// NeoForge version with the game version it belongs to (both NeoForge artifacts, the old 1.20.1
// line included), and the full maven version of a Forge build picked from the list. Nothing is
// cached or written. Blocking: run on a worker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/spawn.h"
#include "core/install/error.h"
#include "core/json/json.h"
#include "core/loaders/endpoints.h"
#include "core/net/http_client.h"

namespace launcher_core::net::doh {
class DohResolver;
}

namespace launcher_core::loaders {

struct LoaderVersion {
  std::string version;
  bool stable = false;
  bool operator==(const LoaderVersion&) const = default;
};
ORVI_JSON_RECORD(LoaderVersion, "LoaderVersion", ORVI_FIELD(version, "version"), ORVI_FIELD(stable, "stable"))
constexpr std::string_view orvi_registry_module(const LoaderVersion*) { return "launcher_core::install::loaders"; }

struct NeoForgeVersion {
  std::string version;
  std::string game_version;
  bool stable = false;
  bool operator==(const NeoForgeVersion&) const = default;
};
ORVI_JSON_RECORD(NeoForgeVersion, "NeoForgeVersion",
                 ORVI_FIELD(version, "version", json::doc(" NeoForge 版本号，例如 `21.1.265`")),
                 ORVI_FIELD(game_version, "gameVersion", json::doc(" 对应的 Minecraft 版本，例如 `1.21.1`")),
                 ORVI_FIELD(stable, "stable", json::doc(" 正式版（不是 beta / alpha）")))
constexpr std::string_view orvi_registry_module(const NeoForgeVersion*) { return "launcher_core::install::neoforge"; }
constexpr std::string_view orvi_registry_doc(const NeoForgeVersion*) { return " 一个 NeoForge 版本。"; }

// -1, 0, 1: numeric pieces of the text before the first '-', then the suffix (none is greater).
int compare_versions(std::string_view a, std::string_view b);
// Drops one trailing "-<game>" or "-mc<game without dots>".
std::string strip_game_suffix(std::string_view version, std::string_view game_version);
// The <version> values of a maven-metadata.xml, in document order (an XML parser; a document that
// does not parse gives none). Nothing outside the text is loaded, and a document that declares any
// entity is refused (the error text) before a value is read, so no entity is ever expanded.
Result<std::vector<std::string>, std::string> maven_metadata_values(std::string_view xml);

template <class Row>
void catalog_order(std::vector<Row>& rows);

Result<std::vector<LoaderVersion>, install::InstallError> loader_versions(const net::HttpClient& client,
                                                                         const LoaderEndpoints& endpoints,
                                                                         std::string_view game_version,
                                                                         instance::LoaderKind kind,
                                                                         net::doh::DohResolver* resolver = nullptr,
                                                                         const Spawner& spawn = {});

// The current NeoForge list and the old 1.20.1 line, fetched at once (through `spawn`).
Result<std::vector<NeoForgeVersion>, install::InstallError> neoforge_versions(const net::HttpClient& client,
                                                                              const LoaderEndpoints& endpoints,
                                                                              net::doh::DohResolver* resolver = nullptr,
                                                                              const Spawner& spawn = {});

// The Forge build's full version as the Forge maven lists it ("1.7.10-10.13.4.1614-1.7.10"), or
// "<game>-<version>"; never fails.
std::string maven_metadata_versions(const net::HttpClient& client, const LoaderEndpoints& endpoints,
                                    std::string_view game_version, std::string_view forge_version);

}  // namespace launcher_core::loaders
