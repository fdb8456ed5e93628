// Small game versions for install tests, built at test time and served by a loopback fake under
// the official host names: a modern version (split natives by rules, argument rules, logging
// configuration, a plain asset index), an old one (`minecraftArguments`, a natives map with real
// zip archives, an asset index that maps to resources), and a loader version that `inheritsFrom`
// the modern one (it lives on disk only, as a loader installer leaves it).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/net/http_client.h"

namespace orvi_test {

class FakeHttpServer;

inline constexpr const char* kModernId = "1.20.1";
inline constexpr const char* kOldId = "1.5.2";
inline constexpr const char* kLoaderId = "fabric-loader-0.15.0-1.20.1";

struct ServedFile {
  std::string host;
  std::string path;
  std::string body;
};

struct VersionFixtures {
  std::vector<ServedFile> files;  // every file the fake serves, the manifest included
  std::map<std::string, std::string> documents;  // version id -> version JSON text
  // What an install of each version leaves in an empty game directory: relative path -> content.
  std::map<std::string, std::map<std::string, std::string>> expected;

  const ServedFile& file(const std::string& path) const;  // by URL path
  // A TLS fake of all hosts with every file routed.
  std::unique_ptr<FakeHttpServer> serve() const;
};

const VersionFixtures& version_fixtures();

// The hosts of the fixtures.
std::vector<std::string> fixture_hosts();
// A client that reaches those hosts on the fake and trusts its authority.
launcher_core::net::ClientHandle fixture_client(const FakeHttpServer& server);

std::string sha1_hex(std::string_view bytes);
// Every regular file below `root`: relative generic path -> content.
std::map<std::string, std::string> tree(const std::filesystem::path& root);

}  // namespace orvi_test
