// The stand-in game (tests/fixtures/launch/Main.java, main class net.minecraft.client.main.Main),
// compiled once per test run with the JDK of this computer.
#pragma once

#include <filesystem>
#include <optional>

namespace orvi_test {

struct FakeGame {
  std::filesystem::path java;     // bin/java of the JDK
  std::filesystem::path classes;  // the compiled classes (a class-path entry)
};

// None when no JDK is installed.
const std::optional<FakeGame>& fake_game();

}  // namespace orvi_test
