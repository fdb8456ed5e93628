#include "support/fake_game.h"
#include "orvi_test_paths.h"

#include <stdexcept>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace orvi_test {

namespace stdfs = std::filesystem;

const std::optional<FakeGame>& fake_game() {
  static const std::optional<FakeGame> game = []() -> std::optional<FakeGame> {
    stdfs::path jdk = "/usr/lib/jvm/java-17-openjdk-amd64";
    // Only this one JDK path is tried; a JDK installed elsewhere counts as none.
    if (!stdfs::exists(jdk / "bin" / "javac")) return std::nullopt;
    // Static because the returned paths point into this folder.
    static TempDir dir;  // lives for the whole run
    launcher_platform::process::Command c;
    c.program = (jdk / "bin" / "javac").string();
    c.args = {"-d", (dir / "classes").string(), std::string(ORVI_FIXTURES_DIR) + "/launch/Main.java"};
    auto run = launcher_platform::process::run(c);
    // A throw leaves `game` unset, so the next call compiles again.
    if (!run || !run->status.success()) throw std::runtime_error("javac failed: " + (run ? run->err : run.error().to_string()));
    return FakeGame{jdk / "bin" / "java", dir / "classes"};
  }();
  return game;
}

}  // namespace orvi_test
