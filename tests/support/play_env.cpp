#include "support/play_env.h"
#include "orvi_test_paths.h"

#include <cstdlib>
#include <string>

#include "fakes/http_server.h"
#include "fakes/signin_services.h"
#include "support/version_fixtures.h"

namespace orvi_test {

RunningLauncher::Env play_env(const FakeHttpServer& versions, const FakeSignInServices& signin,
                              const std::filesystem::path& bin) {
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(std::filesystem::path(ORVI_FIXTURES_DIR) / "auth" / "fake-browser.py", bin / "xdg-open",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto env = seams_to_fake(fixture_hosts(), versions.port());
  for (auto& [name, value] : env) {
    if (name == "ORVI_TEST_CONNECT_TO") value += "," + signin.connect_to_env();
  }
  env.emplace_back("PATH", (bin / "").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.emplace_back("ORVI_FAKE_BROWSER_LOG", (bin / "browser.log").string());
  return env;
}

}  // namespace orvi_test
