// Making a confirmed CurseForge plan concrete against the loopback fakes of both platforms: the
// order of the prepared files (CurseForge's own hosts first, then a Modrinth copy or by hand, each
// in plan order) with the plan item of each, and the texts of the plans refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/curseforge/prepare.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"

using namespace launcher_core;
using namespace launcher_core::curseforge;

namespace {

// Both platforms' loopback fakes live in one fixture, so a test seeds files and versions first and
// then hands both clients to prepare_curseforge_installs. A CurseForge file and a Modrinth version
// count as the same file when their bytes, and so their SHA-1, agree; names and ids play no part
// in the match.
struct PrepareFixture {
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::FakeModrinthApi mr;
  CurseForgeClient client() const {
    auto http = cf.client();
    // The lambda copies `http`, so the client keeps a valid handle after this method returns and
    // gets the same one on every call.
    return CurseForgeClient{"k-prepare", [http] { return http; }};
  }
  // A file of project `mod`; `cdn` false: no address of CurseForge's own.
  void file(uint32_t id, uint32_t mod, bool cdn, const std::string& bytes) {
    nlohmann::json f = {{"id", id}, {"modId", mod}, {"displayName", "F" + std::to_string(id)},
                        {"fileName", "f" + std::to_string(id) + ".jar"}, {"fileLength", bytes.size()},
                        {"hashes", {{{"value", orvi_test::sha1_hex_of(bytes)}, {"algo", 1}}}}};
    // A withheld address is written as an explicit null rather than left out.
    f["downloadUrl"] = cdn ? nlohmann::json("https://edge.forgecdn.net/files/" + std::to_string(id) + "/f.jar")
                           : nlohmann::json(nullptr);
    cf.add_file(std::move(f));
  }
};

modrinth::PlanItem prepare_item(uint32_t mod, std::string file, std::string title) {
  modrinth::PlanItem i;
  i.project_id = std::to_string(mod);
  i.version_id = std::move(file);
  i.title = std::move(title);
  // Reads i.version_id because `file` has already been moved from.
  i.version_number = "plan " + i.version_id;
  i.source = content::ContentSource::CurseForge;
  return i;
}

}  // namespace

TEST(CurseForgePrepare, OwnHostsFirstThenCopiesAndHandFetchedInPlanOrder) {
  PrepareFixture f;
  // Files 200 and 400 have their own address. Files 100 and 300 have none, and the bytes of 300
  // alone are also put on Modrinth below, so 100 is left to fetch by hand.
  f.file(100, 10, false, "by hand bytes");
  f.file(200, 20, true, "cdn bytes");
  f.file(300, 30, false, "copy bytes");
  f.file(400, 40, true, "more cdn bytes");
  auto copy = orvi_test::FakeModrinthApi::version("MRCOPY01", "MRVER001", {"fabric"}, {"1.20.1"});
  f.mr.add_version(copy, "copy bytes");
  const std::vector<modrinth::PlanItem> plan{prepare_item(10, "100", "Hand"), prepare_item(20, "200", "Cdn"),
                                             prepare_item(30, "300", "Copy"), prepare_item(40, "400", "Cdn Two")};
  auto prepared = prepare_curseforge_installs(f.client(), f.mr.modrinth(), plan);
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  std::vector<std::string> names;
  for (const auto& p : prepared->installs) names.push_back(p.file_name);
  EXPECT_EQ(names, (std::vector<std::string>{"f200.jar", "f400.jar", "f100.jar", "f300.jar"}));
  // installs[k] belongs to plan[items[k]]: f200.jar stands first but came from plan item 1,
  // f100.jar stands third and came from item 0.
  EXPECT_EQ(prepared->items, (std::vector<size_t>{1, 3, 0, 2}));
  // CurseForge calls this file "F200", so the value shows that the plan's text is what reaches the
  // record.
  EXPECT_EQ(prepared->installs[0].record.version_number, "plan 200");  // the plan item's
  EXPECT_FALSE(prepared->installs[2].urls);
  ASSERT_TRUE(prepared->installs[3].urls);
  EXPECT_NE(prepared->installs[3].urls->front().find("cdn.modrinth.com"), std::string::npos);
  ASSERT_EQ(prepared->by_hand.size(), 1u);
  // `install` indexes the reordered installs and `item` the original plan, which is why one file
  // has 2 and 0 here.
  EXPECT_EQ(prepared->by_hand[0].install, 2u);
  EXPECT_EQ(prepared->by_hand[0].item, 0u);
  EXPECT_EQ(prepared->by_hand[0].file_id, 100u);
}

TEST(CurseForgePrepare, RefusedPlansSayWhich) {
  // 4294967296 is 2^32, one more than a uint32_t holds, so it is refused as malformed. 999 is a
  // well-formed number that the fake does not have, and that text names the plan item's title
  // instead of the id.
  struct Case {
    std::string file_id;
    std::string text;
  };
  const std::vector<Case> cases{
      {"abc", "文件编号不对：abc"},
      {"-1", "文件编号不对：-1"},
      {"4294967296", "文件编号不对：4294967296"},
      {"999", "找不到 Alpha 的这个版本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_id);
    PrepareFixture f;
    f.file(100, 10, true, "alpha bytes");
    auto prepared = prepare_curseforge_installs(f.client(), f.mr.modrinth(), {prepare_item(10, c.file_id, "Alpha")});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, content::ContentError::Kind::CurseForge);
    EXPECT_EQ(prepared.error().text, c.text);
  }
}
