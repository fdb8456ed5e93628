// The loopback fakes of the browser test, as a process of their own: a TLS fake of the official
// hosts serving the small fixture versions and one Fabric loader list. It prints one line of JSON with the environment the
// launcher needs to reach it (the CA file and the host mappings), then serves until its standard
// input closes.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

int main() {
  auto server = orvi_test::serve_with_loaders();
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.20.1",
                orvi_test::FakeResponse::text(R"([{"loader":{"version":"0.15.0","stable":true}}])"));
  nlohmann::json env = nlohmann::json::object();
  // The loader services' hosts come to the same server, so the create dialog's loader choice
  // gets its answer from here instead of from the internet.
  auto hosts = orvi_test::fixture_hosts();
  for (auto& host : orvi_test::loader_hosts()) hosts.push_back(std::move(host));
  for (const auto& [key, value] : orvi_test::seams_to_fake(hosts, server->port())) env[key] = value;
  nlohmann::json line = {{"port", server->port()}, {"env", env}, {"versions", {orvi_test::kModernId, orvi_test::kOldId}}};
  std::cout << line.dump() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
