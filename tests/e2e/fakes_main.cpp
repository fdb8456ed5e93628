// The loopback fakes of the browser test, as a process of their own: a TLS fake of the official
// hosts serving the small fixture versions, the stand-in game's version and one Fabric loader
// list, and the fakes of the sign-in chain with a stand-in system browser ("xdg-open" on the PATH
// it hands out). It prints one line of JSON with the environment the launcher needs to reach them
// (the CA file, the host mappings, PATH), then serves until its standard input closes.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "fakes/signin_services.h"
#include "fakes/test_ca.h"
#include "support/fake_game_version.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

int main() {
  namespace fs = std::filesystem;
  auto server = orvi_test::serve_with_loaders();
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.20.1",
                orvi_test::FakeResponse::text(R"([{"loader":{"version":"0.15.0","stable":true}}])"));
  const bool game = orvi_test::serve_fake_game(*server);
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::TempDir bin;
  fs::copy_file(fs::path(ORVI_FIXTURES_DIR) / "auth" / "fake-browser.py", bin / "xdg-open");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  nlohmann::json env = nlohmann::json::object();
  // The loader services' hosts come to the same server, so the create dialog's loader choice
  // gets its answer from here instead of from the internet.
  auto hosts = orvi_test::fixture_hosts();
  for (auto& host : orvi_test::loader_hosts()) hosts.push_back(std::move(host));
  for (const auto& [key, value] : orvi_test::seams_to_fake(hosts, server->port())) env[key] = value;
  env["ORVI_TEST_CONNECT_TO"] = env["ORVI_TEST_CONNECT_TO"].get<std::string>() + "," + signin.connect_to_env();
  const char* path = std::getenv("PATH");
  env["PATH"] = bin.path().string() + ":" + (path ? path : "/usr/bin:/bin");
  nlohmann::json versions = {orvi_test::kModernId, orvi_test::kOldId};
  if (game) versions.push_back(orvi_test::kFakeGameId);
  nlohmann::json line = {{"port", server->port()}, {"env", env}, {"versions", versions},
                         {"fakeGame", game ? orvi_test::kFakeGameId : nullptr}, {"player", "OrviPlayer"}};
  std::cout << line.dump() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
