// Other launchers' game folders made at test time, read version by version: each row gives the
// version, loader, game version and game directory the reader must find, or the reason it skips.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/external/game_root.h"
#include "core/linked/foreign_versions.h"
#include "support/temp_dir.h"

namespace {

namespace ext = launcher_core::external;
namespace lk = launcher_core::linked;
namespace stdfs = std::filesystem;
using launcher_core::instance::LoaderKind;
using nlohmann::json;
using orvi_test::TempDir;
using orvi_test::write_file;

// Unless the body brings its own id, the folder name becomes the id. Plain bodies thus give their
// folder name as the game version, which is what many rows expect. The body is a copy, so a shared
// one such as `vanilla` is not changed.
void version_at(const stdfs::path& root, const std::string& name, json body) {
  if (!body.contains("id")) body["id"] = name;
  write_file(root / "versions" / name / (name + ".json"), body.dump());
}
json lib(const std::string& coord) { return json{{"name", coord}}; }
// Takes the extra keys by value and adds the parent to them, so a child record can hold a loader's
// libraries and leave its game version to the parent.
json inherits(const std::string& parent, json extra = json::object()) {
  extra["inheritsFrom"] = parent;
  return extra;
}

// Root expects the root itself, Version the folder versions/<name>, and Custom the one folder
// `shared` below the root. Skipped rows have no directory to compare.
enum class Where { Root, Version, Custom, Skipped };
struct Row {
  std::string root;  // "official", "pcl", "hmcl"
  std::string name;
  Where where;
  std::string game_version;  // Skipped: a part of the reason
  // Left empty, this does not mean "not checked": the test then requires that no loader was found.
  std::optional<LoaderKind> loader = std::nullopt;
  std::string loader_version = "";
};

class ForeignRoots : public ::testing::Test {
 protected:
  // Must stay the first member, because the paths below are built from it and members are
  // initialized in the order they are declared.
  TempDir dir;
  stdfs::path official = dir / "home/.minecraft";
  stdfs::path pcl = dir / "games/PCL2/.minecraft";
  stdfs::path hmcl = dir / "hm/.minecraft";
  lk::ForeignReadOptions options;

  void SetUp() override {
    // The options hold paths from this temporary tree, so the user's real home and launcher
    // folders play no part in the results.
    options.official_root = official;
    options.home = dir / "home";
    options.refused_custom = {dir / "orvi-data", dir / "orvi-game"};
    // These folders really exist, so a custom directory that leads to them cannot be turned down
    // just for being missing.
    stdfs::create_directories(dir / "orvi-data/inside");
    stdfs::create_directories(dir / "orvi-game");

    const json vanilla = {{"type", "release"}, {"mainClass", "net.minecraft.client.main.Main"}};
    version_at(official, "1.20.1", vanilla);
    // The child names no game version of its own; 1.20.1 comes from the parent, and the loader
    // from the fabric-loader library.
    version_at(official, "fabric-loader-0.15.11-1.20.1",
               inherits("1.20.1", {{"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                                   {"libraries", {lib("net.fabricmc:fabric-loader:0.15.11"),
                                                  lib("net.fabricmc:intermediary:1.20.1")}}}));
    version_at(official, "1.8.9", vanilla);
    // A save inside the version folder marks the version as isolated, so 1.8.9 expects its own
    // folder where 1.20.1, with no such content, expects the root.
    write_file(official / "versions/1.8.9/saves/World/level.dat", "x");
    // Each value follows its flag in the argument list: 21.1.77 is the loader version and 1.21.1
    // the game version.
    version_at(official, "neo", {{"arguments", {{"game", {"--fml.neoForgeVersion", "21.1.77", "--fml.mcVersion", "1.21.1"}}}}});
    // The artifact is called forge, but the group net.neoforged decides, so this is NeoForge
    // 47.1.106 once the game version in front is cut off.
    version_at(official, "oldneo", inherits("1.20.1", {{"libraries", {lib("net.neoforged:forge:1.20.1-47.1.106")}}}));
    // The game version stands on both sides here: 1.7.10-10.13.4.1614-1.7.10 must give loader
    // 10.13.4.1614 and game 1.7.10.
    version_at(official, "forge-lib", {{"libraries", {lib("net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10")}}});
    // clientVersion is trimmed and wins over the 1.18 of the intermediary library, which by itself
    // does not count as a loader.
    version_at(official, "client", {{"clientVersion", " 1.19.2 "}, {"libraries", {lib("net.fabricmc:intermediary:1.18")}}});
    // The patch with id "game" supplies the game version, trimmed to 1.16.5. The row expects no
    // loader from the forge patch.
    version_at(official, "patched", {{"patches", {{{"id", "forge"}, {"version", "x"}}, {{"id", "game"}, {"version", " 1.16.5 "}}}}});
    // Inheritance: 8 records resolve, 9 do not; a loop; a parent outside the folder; a lost parent.
    for (int i = 1; i <= 8; ++i) version_at(official, "c" + std::to_string(i), i < 8 ? inherits("c" + std::to_string(i + 1)) : json::object());
    // Only the last record lacks a parent, so d1 needs nine records, one more than the limit,
    // while c1 just fits and takes the id c8 from the end of its chain.
    for (int i = 1; i <= 9; ++i) version_at(official, "d" + std::to_string(i), i < 9 ? inherits("d" + std::to_string(i + 1)) : json::object());
    version_at(official, "la", inherits("lb"));
    version_at(official, "lb", inherits("la"));
    // The reason expected is the one for a bad version name, not the one for a parent that cannot
    // be found, so the name is checked as a name.
    version_at(official, "escape", inherits("../../../home"));
    version_at(official, "orphan", inherits("nope"));
    write_file(official / "versions/broken/broken.json", "{ not json");
    // A folder without a version JSON is reported under `incomplete`, apart from the skipped
    // versions, which carry a reason.
    stdfs::create_directories(official / "versions/empty");

    // PCL: the marker folder beside the root holds the launcher-wide setting (modded isolated).
    write_file(pcl.parent_path() / "PCL/Setup.ini", "LaunchArgumentIndieV2:1\n");
    const json forge = {{"libraries", {lib("net.minecraftforge:forge:1.20.1-47.2.0")}}};
    version_at(pcl, "v2true", vanilla);
    // The version's own setting beats the launcher-wide one, which would leave a vanilla version
    // in the root. The line endings and the capital in True must not matter.
    write_file(pcl / "versions/v2true/PCL/Setup.ini", "Other:1\r\nVersionArgumentIndieV2:True\r\n");
    version_at(pcl, "v2false", vanilla);
    write_file(pcl / "versions/v2false/PCL/Setup.ini", "VersionArgumentIndieV2:\"false\"\n");
    // The mods folder would suggest isolation, but the explicit setting wins, as it does for
    // indie2 with the older key.
    write_file(pcl / "versions/v2false/mods/a.jar", "x");
    version_at(pcl, "indie2", vanilla);
    write_file(pcl / "versions/indie2/PCL/Setup.ini", "VersionArgumentIndie:2\n");
    write_file(pcl / "versions/indie2/mods/a.jar", "x");
    version_at(pcl, "yml", vanilla);
    write_file(pcl / "versions/yml/PCL/config.v1.yml", "VersionArgumentIndieV2: 'true'\n");
    version_at(pcl, "both", vanilla);
    write_file(pcl / "versions/both/PCL/config.v1.yml", "VersionArgumentIndieV2: 'true'\n");
    // With both files present Setup.ini wins, so the answer is the root. The byte-order mark
    // stands directly before the key and must not become part of its name.
    write_file(pcl / "versions/both/PCL/Setup.ini", "\xEF\xBB\xBFVersionArgumentIndieV2:false\n");
    version_at(pcl, "wide-vanilla", vanilla);
    version_at(pcl, "wide-forge", forge);

    // HMCL: each gameDirType; custom folders that exist, do not, or are refused.
    stdfs::create_directories(hmcl.parent_path() / ".hmcl");
    stdfs::create_directories(hmcl / "shared");
    // With mods set, a jar is placed in the version folder, so a reader that judged by content
    // would choose that folder. This separates rows decided by the configuration from rows decided
    // by content.
    auto hm = [&](const std::string& name, json cfg, bool mods = false) {
      version_at(hmcl, name, vanilla);
      write_file(hmcl / "versions" / name / "hmclversion.cfg", cfg.dump());
      if (mods) write_file(hmcl / "versions" / name / "mods/a.jar", "x");
    };
    hm("t0", {{"gameDirType", 0}}, true);
    hm("t1s", {{"usesGlobal", false}, {"gameDirType", "VERSION_FOLDER"}});
    hm("t1n", {{"gameDirType", 1}});
    // The text form is case-sensitive: this spelling is not recognised, and without content in the
    // version folder the root is expected.
    hm("tlower", {{"gameDirType", "version_folder"}});
    // dump() writes 1.0 with its fraction, so it is read back as a floating-point number and not
    // as the integer 1 of t1n.
    hm("tfrac", {{"gameDirType", 1.0}}, true);
    // usesGlobal set to true switches off the version's own gameDirType, so the 1 beside it has no
    // effect.
    hm("tglobal", {{"usesGlobal", true}, {"gameDirType", 1}});
    // The value is trimmed, and a relative path starts at the game root, which gives hmcl/shared.
    hm("tcustom", {{"gameDirType", "CUSTOM"}, {"gameDir", " shared "}});
    hm("tmissing", {{"gameDirType", 2}, {"gameDir", "nothere"}});
    // The home folder itself is not accepted as a game directory, and the trailing slash must not
    // hide that it is the same folder.
    hm("thome", {{"gameDirType", 2}, {"gameDir", (dir / "home").string() + "/"}});
    // With x/.. folded away this is orvi-data/inside, an existing folder below a refused one, so
    // the version falls back to the root.
    hm("tdata", {{"gameDirType", 2}, {"gameDir", (dir / "orvi-data/x/../inside").string()}});
    hm("tslash", {{"gameDirType", 2}, {"gameDir", "/"}});
    // Counted from hm/.minecraft, two steps up and then orvi-game reaches the refused folder
    // itself, this time by a relative path.
    hm("tup", {{"gameDirType", 2}, {"gameDir", "../../orvi-game"}});
  }

  stdfs::path root_of(const std::string& label) const { return label == "official" ? official : label == "pcl" ? pcl : hmcl; }
};

TEST_F(ForeignRoots, EachVersionGivesItsLoaderGameVersionAndGameDirectory) {
  using L = LoaderKind;
  const std::vector<Row> rows = {
      {"official", "1.20.1", Where::Root, "1.20.1"},
      {"official", "fabric-loader-0.15.11-1.20.1", Where::Root, "1.20.1", L::Fabric, "0.15.11"},
      {"official", "1.8.9", Where::Version, "1.8.9"},
      {"official", "neo", Where::Root, "1.21.1", L::NeoForge, "21.1.77"},
      {"official", "oldneo", Where::Root, "1.20.1", L::NeoForge, "47.1.106"},
      {"official", "forge-lib", Where::Root, "1.7.10", L::Forge, "10.13.4.1614"},
      {"official", "client", Where::Root, "1.19.2"},
      {"official", "patched", Where::Root, "1.16.5"},
      {"official", "c1", Where::Root, "c8"},
      {"official", "d1", Where::Skipped, "版本继承关系出现循环或层数过多：d1 → d2 → d3 → d4 → d5 → d6 → d7 → d8 → d9"},
      {"official", "la", Where::Skipped, "版本继承关系出现循环或层数过多：la → lb → la"},
      {"official", "escape", Where::Skipped, "版本号不合法"},
      {"official", "orphan", Where::Skipped, "找不到版本 nope"},
      {"official", "broken", Where::Skipped, "版本描述格式不对："},
      {"pcl", "v2true", Where::Version, "v2true"},
      {"pcl", "v2false", Where::Root, "v2false"},
      {"pcl", "indie2", Where::Root, "indie2"},
      {"pcl", "yml", Where::Version, "yml"},
      {"pcl", "both", Where::Root, "both"},
      {"pcl", "wide-vanilla", Where::Root, "wide-vanilla"},
      {"pcl", "wide-forge", Where::Version, "1.20.1", L::Forge, "47.2.0"},
      {"hmcl", "t0", Where::Root, "t0"},
      {"hmcl", "t1s", Where::Version, "t1s"},
      {"hmcl", "t1n", Where::Version, "t1n"},
      {"hmcl", "tlower", Where::Root, "tlower"},
      {"hmcl", "tfrac", Where::Version, "tfrac"},  // not a whole number: by content (mods)
      {"hmcl", "tglobal", Where::Root, "tglobal"},
      {"hmcl", "tcustom", Where::Custom, "tcustom"},
      {"hmcl", "tmissing", Where::Root, "tmissing"},
      {"hmcl", "thome", Where::Root, "thome"},
      {"hmcl", "tdata", Where::Root, "tdata"},
      {"hmcl", "tslash", Where::Root, "tslash"},
      {"hmcl", "tup", Where::Root, "tup"},
  };
  // Each root is read once, and all its rows are checked against that one result.
  std::map<std::string, lk::ForeignRoot> scans;
  for (const char* label : {"official", "pcl", "hmcl"}) {
    auto scan = lk::read_foreign_versions(root_of(label), options);
    ASSERT_TRUE(scan) << label;
    scans[label] = std::move(scan).value();
  }
  EXPECT_EQ(scans["official"].launcher, ext::Launcher::Official);
  EXPECT_EQ(scans["pcl"].launcher, ext::Launcher::Pcl);
  EXPECT_EQ(scans["hmcl"].launcher, ext::Launcher::Hmcl);
  EXPECT_EQ(scans["official"].incomplete, std::vector<std::string>{"empty"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.root + "/" + row.name);
    const auto& scan = scans[row.root];
    const stdfs::path root = root_of(row.root);
    if (row.where == Where::Skipped) {
      auto it = std::find_if(scan.skipped.begin(), scan.skipped.end(), [&](auto& s) { return s.name == row.name; });
      ASSERT_NE(it, scan.skipped.end());
      // Finding the text anywhere in the reason is enough, so the row for `broken` needs to give
      // only the fixed part of its message.
      EXPECT_NE(it->reason.find(row.game_version), std::string::npos) << it->reason;
      continue;
    }
    auto it = std::find_if(scan.versions.begin(), scan.versions.end(), [&](auto& v) { return v.name == row.name; });
    ASSERT_NE(it, scan.versions.end());
    EXPECT_EQ(it->game_version, row.game_version);
    if (row.loader) {
      ASSERT_TRUE(it->loader);
      EXPECT_EQ(it->loader->kind, *row.loader);
      EXPECT_EQ(it->loader->version, row.loader_version);
    } else {
      EXPECT_FALSE(it->loader);
    }
    const stdfs::path expected = row.where == Where::Root      ? root
                                 : row.where == Where::Version ? root / "versions" / row.name
                                                               : root / "shared";
    EXPECT_EQ(it->game_dir, expected);
  }
  // Versions come in the byte order of their names.
  EXPECT_TRUE(std::is_sorted(scans["hmcl"].versions.begin(), scans["hmcl"].versions.end(),
                             [](auto& a, auto& b) { return a.name < b.name; }));
}

TEST_F(ForeignRoots, FolderHelpersMarkersAndGroupNames) {
  EXPECT_TRUE(ext::is_game_root(official));
  EXPECT_EQ(ext::resolve_game_root(dir / "home"), official);
  // A folder that is a root already is returned as it is. From outside, only a `.minecraft`
  // directly inside is found: `games` holds one a level deeper and gives nothing.
  EXPECT_EQ(ext::resolve_game_root(official), official);
  EXPECT_FALSE(ext::resolve_game_root(dir / "games"));
  // Links and files under `versions` are not version folders; names sort by bytes.
  stdfs::create_directories(dir / "r/versions/1.9");
  stdfs::create_directories(dir / "r/versions/1.10.2");
  stdfs::create_directories(dir / "r/versions/1.20");
  write_file(dir / "r/versions/file", "x");
  stdfs::create_directory_symlink(official / "versions/1.20.1", dir / "r/versions/linked");
  std::vector<std::string> names;
  for (auto& d : ext::list_version_dirs(dir / "r")) names.push_back(d.name);
  // Byte order is not version order: at the third character '1' < '2' < '9', so 1.9 comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"1.10.2", "1.20", "1.9"}));
  // The three folders hold no version JSON, and the link to a complete version is not counted
  // either.
  EXPECT_EQ(ext::count_installed_versions(dir / "r"), 0u);
  EXPECT_EQ(ext::count_installed_versions(dir / "missing"), 0u);

  // The checks from here to the PCL one build on each other: markers are added to the same root
  // and none is taken away, so their order matters.
  EXPECT_EQ(ext::detect_launcher(dir / "r", std::nullopt), ext::Launcher::Other);
  write_file(dir / "r/versions/1.9/hmclversion.cfg", "{}");
  EXPECT_EQ(ext::detect_launcher(dir / "r", std::nullopt), ext::Launcher::Hmcl);
  write_file(dir / "PCL", "a file beside the root does not count");
  EXPECT_EQ(ext::detect_launcher(dir / "r", std::nullopt), ext::Launcher::Hmcl);
  write_file(dir / "r/versions/1.20/PCL", "a file in a version folder does");
  // The HMCL marker is still there, so with both kinds present the PCL one decides.
  EXPECT_EQ(ext::detect_launcher(dir / "r", std::nullopt), ext::Launcher::Pcl);
  EXPECT_EQ(ext::detect_launcher(official.string() + "/", official), ext::Launcher::Official);

  // A root named .minecraft says little, so the name of the folder above it is used; `r` below
  // keeps its own name.
  EXPECT_EQ(ext::root_display_name(pcl, ext::Launcher::Pcl), "PCL2");
  EXPECT_EQ(ext::root_display_name(dir / "r", ext::Launcher::Other), "r");
  EXPECT_EQ(ext::root_display_name(official, ext::Launcher::Official), "官方启动器");
  // The comparison with .minecraft ignores case. The folder above is the file system root, which
  // has no name, so the launcher's own label is the last resort.
  EXPECT_EQ(ext::root_display_name("/.MINECRAFT", ext::Launcher::Hmcl), "HMCL");
}

}  // namespace
