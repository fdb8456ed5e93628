// The stand-in game as a game version that a fake serves under the official host names: its
// client jar holds the compiled stand-in (tests/fixtures/launch/Main.java, main class
// net.minecraft.client.main.Main), built at first use, and the version catalogue lists it beside
// the small fixture versions. Its arguments carry the player name, uuid and access token, so a
// test can see them arrive over the launch pipe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/version_fixtures.h"

namespace orvi_test {

class FakeHttpServer;

inline constexpr const char* kFakeGameId = "1.20.2";

struct FakeGameVersion {
  std::string document;            // the version JSON
  std::vector<ServedFile> files;   // the client jar, the version JSON and the catalogue
};

// None when no JDK is installed.
const std::optional<FakeGameVersion>& fake_game_version();

// Adds the fake game version and its catalogue to `server`, which serves version_fixtures().
// False when no JDK is installed.
bool serve_fake_game(FakeHttpServer& server);

}  // namespace orvi_test
