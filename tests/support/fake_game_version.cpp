#include "support/fake_game_version.h"

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace orvi_test {

namespace stdfs = std::filesystem;
using nlohmann::json;

namespace {

// Each host is used both in the URLs written into the JSON and in the served file's entry; the two
// must agree or the download finds no route.
constexpr const char* kMeta = "piston-meta.mojang.com";
constexpr const char* kData = "piston-data.mojang.com";
constexpr const char* kManifestPath = "/mc/game/version_manifest_v2.json";

std::string client_jar(const stdfs::path& classes) {
  ZipEntries entries = {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"}};
  for (const auto& e : stdfs::recursive_directory_iterator(classes)) {
    // Names are relative to the class folder with forward slashes, as a jar needs:
    // net/minecraft/client/main/Main.class.
    if (e.is_regular_file()) entries.emplace_back(e.path().lexically_relative(classes).generic_string(), read_file(e.path()));
  }
  return zip_bytes(entries);
}

FakeGameVersion build(const FakeGame& game) {
  FakeGameVersion out;
  const auto& fixtures = version_fixtures();
  // The modern fixture's libraries and assets, with the stand-in as its client.
  json v = json::parse(fixtures.documents.at(kModernId));
  v["id"] = kFakeGameId;
  v["releaseTime"] = "2023-09-20T09:02:57+00:00";
  v.erase("logging");
  v["arguments"]["game"] = {"--username", "${auth_player_name}", "--version", "${version_name}",
                            "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
                            "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
                            "--accessToken", "${auth_access_token}", "--userType", "${user_type}"};
  const std::string jar = client_jar(game.classes);
  const std::string jar_path = "/v1/objects/" + sha1_hex(jar) + "/client.jar";
  out.files.push_back({kData, jar_path, jar});
  v["downloads"]["client"] = {{"url", std::string("https://") + kData + jar_path}, {"sha1", sha1_hex(jar)}, {"size", jar.size()}};
  // From here on `v` must not change: the hash in the path and the catalogue is that of exactly
  // these bytes.
  out.document = v.dump(2);
  const std::string doc_path = "/v1/packages/" + sha1_hex(out.document) + "/" + kFakeGameId + ".json";
  out.files.push_back({kMeta, doc_path, out.document});

  json manifest = json::parse(fixtures.file(kManifestPath).body);
  manifest["latest"]["release"] = kFakeGameId;
  // Goes in second place, so the fixture catalogue must list at least one version.
  manifest["versions"].insert(manifest["versions"].begin() + 1,
                              json{{"id", kFakeGameId}, {"type", "release"}, {"url", std::string("https://") + kMeta + doc_path},
                                   {"sha1", sha1_hex(out.document)}, {"releaseTime", v["releaseTime"]}});
  out.files.push_back({kMeta, kManifestPath, manifest.dump()});
  return out;
}

}  // namespace

const std::optional<FakeGameVersion>& fake_game_version() {
  static const std::optional<FakeGameVersion> built = []() -> std::optional<FakeGameVersion> {
    const auto& game = fake_game();
    if (!game) return std::nullopt;
    return build(*game);
  }();
  return built;
}

bool serve_fake_game(FakeHttpServer& server) {
  const auto& version = fake_game_version();
  if (!version) return false;
  for (const auto& f : version->files) server.route(f.host, f.path, FakeResponse::text(f.body));
  return true;
}

}  // namespace orvi_test
