// The loopback fakes of the browser test, as a process of their own: a TLS fake of the official
// hosts serving the small fixture versions, the stand-in game's version and one Fabric loader
// list, and the fakes of the sign-in chain with a stand-in system browser ("xdg-open" on the PATH
// it hands out). It prints one line of JSON with the environment the launcher needs to reach them
// (the CA file, the host mappings, PATH), then serves until its standard input closes. A stand-in
// "zenity" on that PATH answers the file dialogs with the path the test wrote into a file.
// The Modrinth API and its file host serve one resource pack ("e2e-art") for the fixture versions
// and the stand-in game's.
// With ORVI_FAKE_ASSET_OBJECTS=<n> the catalogue also lists a version whose asset index names n
// small objects, all served here (an install of thousands of files, for the interface's traces).
// With ORVI_FAKE_MANIFEST_VERSIONS=<n> the catalogue lists n more old releases, as the official
// one lists hundreds: a catalogue of a real one's size (about 100 KB for 500).
#include <cstdlib>
#include "orvi_test_paths.h"
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "discover_fakes.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/signin_services.h"
#include "fakes/test_ca.h"
#include "support/fake_game_version.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace {

using nlohmann::json;

constexpr const char* kBulkId = "1.20.3";
constexpr const char* kMeta = "piston-meta.mojang.com";
constexpr const char* kManifestPath = "/mc/game/version_manifest_v2.json";

// The modern fixture version under another id, its asset index replaced by one of `count` objects
// of a few dozen bytes each; the catalogue (as served now) gains it at its top.
std::string serve_bulk_assets(orvi_test::FakeHttpServer& server, int count, const std::string& manifest_text) {
  using orvi_test::FakeResponse;
  using orvi_test::sha1_hex;
  json index = {{"objects", json::object()}};
  for (int i = 0; i < count; ++i) {
    const std::string body = "bulk asset object " + std::to_string(i) + "\n";
    const std::string hash = sha1_hex(body);
    index["objects"]["minecraft/bulk/" + std::to_string(i) + ".txt"] = {{"hash", hash}, {"size", body.size()}};
    server.route("resources.download.minecraft.net", "/" + hash.substr(0, 2) + "/" + hash, FakeResponse::text(body));
  }
  const std::string index_text = index.dump();
  const std::string index_path = "/v1/packages/" + sha1_hex(index_text) + "/bulk.json";
  server.route(kMeta, index_path, FakeResponse::text(index_text));

  json v = json::parse(orvi_test::version_fixtures().documents.at(orvi_test::kModernId));
  v["id"] = kBulkId;
  v["releaseTime"] = "2023-12-07T12:56:20+00:00";
  v["assets"] = "bulk";
  v["assetIndex"] = {{"id", "bulk"}, {"url", std::string("https://") + kMeta + index_path}, {"sha1", sha1_hex(index_text)},
                     {"size", index_text.size()}, {"totalSize", 0}};
  const std::string doc = v.dump(2);
  const std::string doc_path = "/v1/packages/" + sha1_hex(doc) + "/" + kBulkId + ".json";
  server.route(kMeta, doc_path, FakeResponse::text(doc));

  json manifest = json::parse(manifest_text);
  manifest["latest"]["release"] = kBulkId;
  manifest["versions"].insert(manifest["versions"].begin(),
                              json{{"id", kBulkId}, {"type", "release"}, {"url", std::string("https://") + kMeta + doc_path},
                                   {"sha1", sha1_hex(doc)}, {"releaseTime", v["releaseTime"]}});
  return manifest.dump();
}

// The catalogue with `count` more releases at its end, each with the fields the official one gives.
std::string with_old_releases(const std::string& manifest_text, int count) {
  json manifest = json::parse(manifest_text);
  for (int i = 0; i < count; ++i) {
    const std::string id = "0." + std::to_string(i / 100) + "." + std::to_string(i % 100) + "-e2e";
    const std::string sha1 = orvi_test::sha1_hex(id);
    manifest["versions"].push_back({{"id", id}, {"type", "release"},
                                    {"url", std::string("https://") + kMeta + "/v1/packages/" + sha1 + "/" + id + ".json"},
                                    {"time", "2011-01-01T00:00:00+00:00"}, {"releaseTime", "2011-01-01T00:00:00+00:00"},
                                    {"sha1", sha1}, {"complianceLevel", 0}});
  }
  return manifest.dump();
}

// The catalogue the server answers with now: the stand-in game's when it is served.
std::string served_manifest(bool game) {
  if (game) {
    for (const auto& f : orvi_test::fake_game_version()->files)
      if (f.path == kManifestPath) return f.body;
  }
  return orvi_test::version_fixtures().file(kManifestPath).body;
}

}  // namespace

int main() {
  namespace stdfs = std::filesystem;
  auto server = orvi_test::serve_with_loaders();
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.20.1",
                orvi_test::FakeResponse::text(R"([{"loader":{"version":"0.15.0","stable":true}}])"));
  const bool game = orvi_test::serve_fake_game(*server);
  const char* bulk = std::getenv("ORVI_FAKE_ASSET_OBJECTS");
  const int bulk_count = bulk ? std::atoi(bulk) : 0;
  std::string manifest = served_manifest(game);
  if (bulk_count > 0) manifest = serve_bulk_assets(*server, bulk_count, manifest);
  const char* old_releases = std::getenv("ORVI_FAKE_MANIFEST_VERSIONS");
  if (old_releases && std::atoi(old_releases) > 0) manifest = with_old_releases(manifest, std::atoi(old_releases));
  server->route(kMeta, kManifestPath, orvi_test::FakeResponse::text(manifest));
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::FakeModrinthApi modrinth;
  modrinth.add_project({.id = "EEEE0001", .slug = "e2e-art", .title = "E2E Art", .project_type = "resourcepack"});
  auto art = orvi_test::FakeModrinthApi::version("EEEE0001", "VVVVE001", {"minecraft"}, {orvi_test::kModernId, orvi_test::kFakeGameId});
  // A resource pack is a zip file: so named, an export finds it as content the platform serves.
  art.files.front().filename = "e2e-art-1.0.zip";
  modrinth.add_version(std::move(art), "resource pack bytes");
  // The discover steps' projects on both platforms.
  const char* discover_on = std::getenv("ORVI_E2E_DISCOVER");
  auto discover = discover_on && std::string(discover_on) == "1" ? orvi_e2e::serve_discover(modrinth) : nullptr;
  // The discover steps' modpack installs Fabric.
  if (discover) orvi_test::route_fabric_loader(*server);
  orvi_test::TempDir bin;
  stdfs::copy_file(stdfs::path(ORVI_FIXTURES_DIR) / "auth" / "fake-browser.py", bin / "xdg-open");
  stdfs::permissions(bin / "xdg-open", stdfs::perms::owner_all);
  // A stand-in file dialog: it answers the path written into "dialog-answer" (the test writes it
  // before the click that opens the dialog), or is cancelled while that file is empty.
  const stdfs::path answer = bin / "dialog-answer";
  orvi_test::write_file(answer, "");
  orvi_test::write_file(bin / "zenity", "#!/bin/sh\n[ -s '" + answer.string() + "' ] || exit 1\ncat '" + answer.string() + "'\n");
  stdfs::permissions(bin / "zenity", stdfs::perms::owner_all);

  nlohmann::json env = nlohmann::json::object();
  // The loader services' hosts come to the same server, so the create dialog's loader choice
  // gets its answer from here instead of from the internet.
  auto hosts = orvi_test::fixture_hosts();
  for (auto& host : orvi_test::loader_hosts()) hosts.push_back(std::move(host));
  for (const auto& [key, value] : orvi_test::seams_to_fake(hosts, server->port())) env[key] = value;
  env["ORVI_TEST_CONNECT_TO"] = env["ORVI_TEST_CONNECT_TO"].get<std::string>() + "," + signin.connect_to_env() + "," +
                                 modrinth.connect_to_env();
  if (discover) {
    env["ORVI_TEST_CONNECT_TO"] = env["ORVI_TEST_CONNECT_TO"].get<std::string>() + "," + discover->connect_to;
    env["QORN_CURSEFORGE_KEY"] = "k-e2e";
  }
  // A pack file on this computer for the import-pack dialog's file pick.
  const stdfs::path pack_file = bin / "e2e-local.mrpack";
  if (discover) orvi_test::write_file(pack_file, orvi_e2e::discover_pack_bytes("E2E Local Pack", "2.0"));
  const stdfs::path mmc_old = bin / "e2e-prism-1.zip", mmc_new = bin / "e2e-prism-2.zip";
  if (discover) {
    orvi_test::write_file(mmc_old, orvi_e2e::discover_mmc_pack_bytes("1"));
    orvi_test::write_file(mmc_new, orvi_e2e::discover_mmc_pack_bytes("2"));
  }
  const char* path = std::getenv("PATH");
  env["PATH"] = bin.path().string() + ":" + (path ? path : "/usr/bin:/bin");
  nlohmann::json versions = {orvi_test::kModernId, orvi_test::kOldId};
  if (game) versions.push_back(orvi_test::kFakeGameId);
  if (bulk_count > 0) versions.push_back(kBulkId);
  nlohmann::json line = {{"port", server->port()}, {"env", env}, {"versions", versions},
                         {"fakeGame", game ? orvi_test::kFakeGameId : nullptr}, {"player", "OrviPlayer"},
                         {"modrinthProject", "e2e-art"}, {"dialogAnswer", answer.string()},
                         {"bulkVersion", bulk_count > 0 ? json(kBulkId) : json(nullptr)},
                         {"manifestBytes", manifest.size()},
                         {"packFile", discover ? json(pack_file.string()) : json(nullptr)},
                         {"mmcPackFiles", discover ? json({mmc_old.string(), mmc_new.string()}) : json(nullptr)}};
  std::cout << line.dump() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
