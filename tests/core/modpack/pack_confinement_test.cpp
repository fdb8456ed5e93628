// Every path a pack names, in each of the three formats, stays inside the game folder and out of
// the launcher's own folder: it is refused, or (for an override below the launcher's folder)
// passed over, but never a target of the plan.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/modpack/curseforge_pack.h"
#include "core/modpack/mmc_pack_reader.h"
#include "core/modpack/modrinth_pack.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
using nlohmann::json;

namespace {

// A well-formed digest, so that a refusal in these tests comes from the path and not from the hash
// check.
const std::string kConfinedSha = "0123456789abcdef0123456789abcdef01234567";

// The URL stays the same whatever the path, so a hostile path cannot make the entry fail on its
// download address. `sha1` is a parameter for the clash test, which needs one path with two
// different digests.
json confined_file(const std::string& path, const std::string& sha1 = kConfinedSha) {
  return {{"path", path},
          {"hashes", {{"sha1", sha1}}},
          {"downloads", {"https://cdn.modrinth.com/data/x/a.jar"}},
          {"fileSize", 10}};
}

std::string confined_index(json files) {
  return json{{"formatVersion", 1},   {"game", "minecraft"}, {"versionId", "1"}, {"name", "P"},
              {"files", std::move(files)}, {"dependencies", {{"minecraft", "1.20.1"}}}}
      .dump();
}

// "overrides" names the archive folder whose entries become overrides; the CurseForge cases below
// use the same prefix.
std::string confined_manifest() {
  return json{{"minecraft", {{"version", "1.20.1"}, {"modLoaders", json::array()}}},
              {"manifestType", "minecraftModpack"},
              {"manifestVersion", 1},
              {"name", "P"},
              {"version", "1"},
              {"overrides", "overrides"},
              {"files", json::array()}}
      .dump();
}

const std::string kConfinedMmc = R"({"formatVersion":1,"components":[{"uid":"net.minecraft","version":"1.20.1"}]})";

// Whether a planned target would land outside the instance or in the launcher's folder.
bool confined_escapes(const std::string& rel) {
  std::string p = rel;
  // Brings both separators to one form first, so that ".\\Orvi\\x" loses its "./" in the next step
  // and is then seen to start with the launcher's folder.
  for (char& c : p)
    if (c == '\\') c = '/';
  while (p.starts_with("./")) p.erase(0, 2);
  // Without a slash, find gives npos and substr takes the whole string, so a bare "Orvi" counts as
  // well.
  std::string first = p.substr(0, p.find('/'));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char holding a non-ASCII byte can have.
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Coarser than a real path check on purpose of the test: a ".." or a colon anywhere counts as an
  // escape, even in a name like "a..b", and so does an empty target.
  return p.empty() || p.front() == '/' || p.find(':') != std::string::npos || p.find("..") != std::string::npos ||
         first == "orvi";
}

class PackConfinementTest : public ::testing::Test {
 protected:
  orvi_test::TempDir dir;
  int n = 0;
  std::filesystem::path write(std::vector<orvi_test::PackEntry> entries) {
    const auto path = dir / ("p" + std::to_string(n++) + ".zip");
    orvi_test::write_pack(path, entries);
    return path;
  }
  // "refused", "passed over" or "ESCAPED <path>" for one read of a pack.
  template <class Plan>
  static std::string verdict(const Plan& plan, const std::vector<std::string>& targets) {
    // Only an error of kind Rejected counts as "refused". A read that fails for another reason
    // returns its text, so a badly built test pack cannot pass as a refusal.
    if (!plan) return plan.error().kind == ModpackError::Kind::Rejected ? "refused" : "failed: " + plan.error().to_string();
    for (const auto& t : targets)
      if (confined_escapes(t)) return "ESCAPED " + t;
    // This says that no listed target escapes, not that the planted entry was dropped; the size
    // check in the Modrinth branch below covers that.
    return "passed over";
  }
};

struct ConfinedHostilePath {
  std::string path;
  bool refused_as_override;  // false: an override there is passed over (the launcher's folder)
};

// The first six lead into the launcher's folder, by case, a leading "./" or backslashes. The last
// six leave the game folder: in "mods/../../outside.jar" the first ".." cancels "mods" and the
// second one climbs out.
const std::vector<ConfinedHostilePath> kConfinedHostile = {
    {"Orvi/patches.json", false},       {"Orvi/pack-rollback.json", false}, {"orvi/instance.json", false},
    {"ORVI/pack-update-applying", false}, {"./Orvi/notes.md", false},       {"Orvi\\patches.json", false},
    {"../outside.jar", true},           {"mods/../../outside.jar", true},   {"mods\\..\\..\\outside.jar", true},
    {"/etc/outside.jar", true},         {"\\outside.jar", true},            {"C:/outside.jar", true},
};

}  // namespace

TEST_F(PackConfinementTest, ModrinthDownloadsAreRefusedOutsideTheGameFolderAndInTheLaunchersFolder) {
  for (const auto& h : kConfinedHostile) {
    // An ordinary file stands in front of the hostile one, so the test also shows that one bad
    // entry refuses the whole pack and is not just skipped.
    auto plan = read_modrinth_pack(write({{"modrinth.index.json", confined_index({confined_file("mods/ok.jar"), confined_file(h.path)})}}));
    std::vector<std::string> targets;
    if (plan)
      for (const auto& d : plan->downloads) targets.push_back(d.path);
    // Downloads are held to a stricter rule than overrides: refused_as_override is not consulted,
    // and the launcher's folder is refused as well.
    EXPECT_EQ(verdict(plan, targets), "refused") << h.path;
  }
}

TEST_F(PackConfinementTest, OverridesOfEveryFormatNeverTargetTheLaunchersFolderOrOutside) {
  struct Format {
    std::string label;
    std::vector<orvi_test::PackEntry> head;
    std::string prefix;
  };
  // `head` makes the archive readable as its format and `prefix` is where its overrides lie. The
  // prism row has the pack one folder down and its game folder without a dot.
  const std::vector<Format> formats = {
      {"modrinth", {{"modrinth.index.json", confined_index(json::array())}}, "overrides/"},
      {"modrinth client", {{"modrinth.index.json", confined_index(json::array())}}, "client-overrides/"},
      {"curseforge", {{"manifest.json", confined_manifest()}}, "overrides/"},
      {"multimc", {{"mmc-pack.json", kConfinedMmc}}, ".minecraft/"},
      {"prism", {{"Inst/mmc-pack.json", kConfinedMmc}}, "Inst/minecraft/"},
  };
  for (const auto& f : formats) {
    for (const auto& h : kConfinedHostile) {
      // A copy, so each of the twelve paths is planted alone in a fresh archive.
      auto entries = f.head;
      entries.push_back({f.prefix + "config/ok.txt", "x"});
      entries.push_back({f.prefix + h.path, "planted"});
      const auto path = write(entries);
      const std::string want = h.refused_as_override ? "refused" : "passed over";
      // The readers return different types, and the CurseForge one keeps its list in
      // override_entries, so each branch gathers the targets itself before the shared verdict.
      if (f.label.starts_with("modrinth")) {
        auto plan = read_modrinth_pack(path);
        std::vector<std::string> targets;
        if (plan)
          for (const auto& o : plan->overrides) targets.push_back(o.rel_path);
        EXPECT_EQ(verdict(plan, targets), want) << f.label << " " << h.path;
        // Exactly config/ok.txt is left, so the planted entry is gone and was not moved to some
        // other name.
        if (plan && !h.refused_as_override) { EXPECT_EQ(plan->overrides.size(), 1u) << f.label << " " << h.path; }
      } else if (f.label == "curseforge") {
        auto pack = curseforge::read_curseforge_manifest(path);
        std::vector<std::string> targets;
        if (pack)
          for (const auto& o : pack->override_entries) targets.push_back(o.rel_path);
        EXPECT_EQ(verdict(pack, targets), want) << f.label << " " << h.path;
      } else {
        auto plan = read_mmc_pack(path);
        std::vector<std::string> targets;
        if (plan)
          for (const auto& o : plan->overrides) targets.push_back(o.rel_path);
        EXPECT_EQ(verdict(plan, targets), want) << f.label << " " << h.path;
      }
    }
  }
}

TEST_F(PackConfinementTest, CaseTwinsClashInEveryFormatButOneFileListedTwiceIsOne) {
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  // Modrinth downloads: the same entry twice is one file; the same path with other bytes, or a
  // path differing only in case, is a clash.
  auto twice = read_modrinth_pack(write({{"modrinth.index.json", confined_index({confined_file("mods/a.jar"), confined_file("mods/a.jar")})}}));
  ASSERT_TRUE(twice) << twice.error().to_string();
  EXPECT_EQ(twice->downloads.size(), 1u);
  // The first pair shares a path but not a digest; the second shares the digest but not the letter
  // case. Either difference is enough for a clash.
  for (const auto& files : {json{confined_file("mods/a.jar"), confined_file("mods/a.jar", other)}, json{confined_file("mods/A.jar"), confined_file("mods/a.jar")}}) {
    auto plan = read_modrinth_pack(write({{"modrinth.index.json", confined_index(files)}}));
    ASSERT_FALSE(plan) << files.dump();
    EXPECT_NE(plan.error().to_string().find("同名冲突"), std::string::npos);
  }
  // Overrides of each format, and a download against an override.
  auto mr = read_modrinth_pack(write({{"modrinth.index.json", confined_index(json::array())}, {"overrides/mods/A.jar", "1"}, {"overrides/mods/a.jar", "2"}}));
  EXPECT_FALSE(mr);
  // Here the folder and the file name both differ in case, so the comparison has to cover the
  // whole path and not just its last part.
  auto cf = curseforge::read_curseforge_manifest(write({{"manifest.json", confined_manifest()}, {"overrides/Config/x.txt", "1"}, {"overrides/config/X.txt", "2"}}));
  EXPECT_FALSE(cf);
  auto mmc = read_mmc_pack(write({{"mmc-pack.json", kConfinedMmc}, {".minecraft/mods/A.jar", "1"}, {".minecraft/mods/a.jar", "2"}}));
  EXPECT_FALSE(mmc);
  // MultiMC local libraries: two names that differ only in case would overwrite each other.
  auto libs = read_mmc_pack(write({{"mmc-pack.json", kConfinedMmc}, {"libraries/Lib.jar", "1"}, {"libraries/lib.jar", "2"}}));
  ASSERT_FALSE(libs);
  // The message names the later of the two entries.
  EXPECT_EQ(libs.error().to_string(), "出于安全考虑拒绝导入：本地库同名冲突：lib.jar");
}
