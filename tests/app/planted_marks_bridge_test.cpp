// Marks of a cut folder move planted by another program before a start (a `.qorn-moved-<32 hex>`
// and its record in the data folder's own-work ledger), each naming a folder of the player's as
// its source, a folder of the target's inode (anyone can read it) or holding the token it names,
// and a copy of the form a move writes: the start drops each with its warning and removes nothing, in portable and in installed
// mode. Through the real program.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using Mode = orvi_test::RunningLauncher::Mode;
using namespace std::chrono_literals;

// One planted mark: in `dir`, naming `source` there (kept: it holds `kept`) and `target`.
struct Planted {
  std::string name;
  stdfs::path dir;
  std::string source;
  stdfs::path target;
  std::string kept;  // a file below the source, relative to it, that must stay
};

// The places of the marks for a launcher whose data folder is `data` (its game folder in it).
std::vector<Planted> planted_in(const stdfs::path& data) {
  const stdfs::path game = data / "minecraft";
  return {
      {"beside the data folder", data.parent_path(), "other-app", data, "keep.txt"},
      {"a version", game / "versions", "1.20.1", game / "instances", "1.20.1.json"},
      {"an instance's worlds", game / "instances/pack", "saves", game / "instances/pack", "W/level.dat"},
      {"an instance's mods", game / "instances/pack", "mods", game, "a.jar"},
      {"an old instance's worlds", game / "versions/Old", "saves", game / "versions/Old", "W/level.dat"},
  };
}

std::string hex32(size_t i) {
  const std::string n = std::to_string(i);
  return std::string(32 - n.size(), 'a') + n;
}

// Writes the player's folders, then each mark (the copy's form exact, the copy missing, the
// target's inode, or a token planted in the target) and its record.
void plant(const stdfs::path& data) {
  const stdfs::path game = data / "minecraft";
  orvi_test::write_instance_record(game / "instances/pack", "1.20.1");
  orvi_test::write_instance_record(game / "versions/Old", "1.20.1", {}, "Old");
  const auto marks = planted_in(data);
  for (const auto& p : marks) orvi_test::write_file(p.dir / p.source / p.kept, "the player's");
  for (size_t i = 0; i < marks.size(); ++i) {
    const Planted& p = marks[i];
    struct stat st {};
    ASSERT_EQ(::stat(p.target.c_str(), &st), 0) << p.target;
    const std::string name = p.target.filename().string();
    const stdfs::path copy = p.target.parent_path() / (".qorn-removing-" + hex32(i) + "-" + name) / name;
    const stdfs::path mark = p.dir / (".qorn-moved-" + hex32(i));
    nlohmann::json planted{{"source", p.source},
                           {"target", p.target.string()},
                           {"copy", copy.string()},
                           {"inode", static_cast<std::uint64_t>(st.st_ino)}};
    // Every other one as this launcher writes them now: a token, and its file in the target.
    if (i % 2 == 1) {
      planted["token"] = hex32(i);
      orvi_test::write_file(p.target / (".qorn-move-" + hex32(i)), "");
    }
    orvi_test::write_file(mark, planted.dump());
    orvi_test::write_file(data / "own-work" / hex32(i), mark.string());
  }
}

}  // namespace

TEST(PlantedMarksBridge, AMarkOfNoMoveOfTheLaunchersRemovesNothingInEitherMode) {
  for (const Mode mode : {Mode::Portable, Mode::Installed}) {
    SCOPED_TRACE(mode == Mode::Portable ? "portable" : "installed");
    orvi_test::RunningLauncher launcher(mode, {}, [](const stdfs::path& data) { plant(data); });
    const stdfs::path data = launcher.data_dir();
    // The start's passes have taken every record (a removal comes before its record goes).
    EXPECT_TRUE(orvi_test::comes_within([&] { return orvi_test::names_in(data / "own-work").empty(); }, 60s))
        << orvi_test::names_in(data / "own-work").size() << " records left";
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    // The old instance moved into `instances` with what lay in it.
    const stdfs::path old_saves = data / "minecraft/instances/Old/saves";
    for (const Planted& p : planted_in(data)) {
      SCOPED_TRACE(p.name);
      const stdfs::path source = p.dir == data / "minecraft/versions/Old" ? old_saves : p.dir / p.source;
      EXPECT_TRUE(stdfs::is_regular_file(source / p.kept)) << source << " removed";
    }
  }
}
