// The environment of a launcher that plays the stand-in game: the game files from the version
// fixtures' fake, the sign-in through the sign-in fakes, with a stand-in browser (`xdg-open`
// written into `bin`, logging to bin/browser.log) first on the PATH.
#pragma once

#include <filesystem>

#include "support/running_launcher.h"

namespace orvi_test {

class FakeHttpServer;
class FakeSignInServices;

RunningLauncher::Env play_env(const FakeHttpServer& versions, const FakeSignInServices& signin,
                              const std::filesystem::path& bin);

}  // namespace orvi_test
