// The loopback fakes of the browser test, as a process of their own: a TLS fake of the official
// hosts serving the small fixture versions. It prints one line of JSON with the environment the
// launcher needs to reach it (the CA file and the host mappings), then serves until its standard
// input closes.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

int main() {
  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  nlohmann::json env = nlohmann::json::object();
  for (const auto& [key, value] : orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port())) env[key] = value;
  nlohmann::json line = {{"port", server->port()}, {"env", env}, {"versions", {orvi_test::kModernId, orvi_test::kOldId}}};
  std::cout << line.dump() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
