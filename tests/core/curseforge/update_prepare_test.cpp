// Preparing chosen updates against both fakes: each Modrinth version's chosen file, CurseForge's
// own download address, Modrinth's copy of a CurseForge file, and a hand download with its page;
// the order of the prepared list, the number of platform calls, the errors that stop the batch
// (bad file ids, vanished versions, a file of another project) and a failed copy look-up.
#include <gtest/gtest.h>

#include "core/curseforge/update_prepare.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"

namespace {

namespace prep_ct = launcher_core::content;
namespace prep_cf = launcher_core::curseforge;
using nlohmann::json;

// Holds both fakes for one batch of updates. A test registers versions, projects and files, passes
// UpdateInfo values to prepare(), and then reads the reordered downloads, the hand downloads that
// point into them, and calls(), which shows how far requests were grouped. Whether a CurseForge
// file has its own address, a Modrinth copy with the same SHA-1, or neither decides where it ends
// up.
struct PrepareWorld {
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::FakeCurseForgeApi curseforge;
  auto prepare(const std::vector<prep_ct::UpdateInfo>& updates) {
    auto http = curseforge.client();
    const prep_cf::CurseForgeClient cf{"k-test", [http] { return http; }};
    return prep_cf::prepare_update_downloads(modrinth.modrinth(), cf, updates);
  }
  // Adds up API requests to both platforms, so a look-up made once per file instead of once per
  // batch shows as a higher number.
  size_t calls() { return modrinth.api_targets().size() + curseforge.requests_to("api.curseforge.com").size(); }
  // A CurseForge file of project 10 with its SHA-1; no address of its own unless `direct`.
  void cf_file(uint32_t id, const std::string& bytes, bool direct, const std::string& display = "v2") {
    json f{{"id", id}, {"modId", 10}, {"displayName", display}, {"fileName", "f" + std::to_string(id) + ".jar"},
           {"fileLength", bytes.size()}, {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(bytes)}, {"algo", 1}}})}};
    // With the key left out the fake supplies an address of its own, as file 102 shows below; the
    // explicit null is what withholds it.
    if (!direct) f["downloadUrl"] = nullptr;
    curseforge.add_file(f, bytes);
  }
};

prep_ct::UpdateInfo prep_update(prep_ct::ContentSource source, std::string version_id, std::string project_id,
                                std::string file_name = "old.jar") {
  prep_ct::UpdateInfo u;
  u.file_name = std::move(file_name);
  // The title uses the parameter before it is moved from on the next line, and version_number uses
  // the moved-to member after it. Changing this order would build one of the texts from a
  // moved-from string.
  u.title = "T" + version_id;
  u.version_id = std::move(version_id);
  u.version_number = "n" + u.version_id;
  u.source = source;
  u.project_id = std::move(project_id);
  return u;
}

}  // namespace

TEST(UpdatePrepare, DirectFirstThenModrinthCopiesAndHandDownloadsInInputOrder) {
  PrepareWorld w;
  auto v = orvi_test::FakeModrinthApi::version("MRP00001", "MRV00001", {"fabric"}, {"1.20.1"});
  v.version_number = "0.6.0";
  // With the flag cleared and a second file added, no file is primary, so the first one has to be
  // chosen.
  v.files.front().primary = false;
  v.files.push_back({"", "second.jar", false, 0, {}});
  w.modrinth.add_version(v, "modrinth bytes");
  // The same bytes as CurseForge file 103, which makes this version its copy.
  w.modrinth.add_version(orvi_test::FakeModrinthApi::version("COPY0001", "COPYV001", {"fabric"}, {"1.20.1"}), "copied");
  w.curseforge.add_mod({{"id", 10}, {"name", "Ten"}, {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/ten/"}}}});
  w.cf_file(101, "manual bytes", false);
  w.cf_file(102, "direct bytes", true, "   ");
  w.cf_file(103, "copied", false);
  w.cf_file(104, "page bytes", false);

  auto manual = prep_update(prep_ct::ContentSource::CurseForge, "101", "10", "a.jar");
  // A leading plus is accepted, so "+102" asks for file 102, while a minus sign is refused in the
  // bad-id test.
  auto direct = prep_update(prep_ct::ContentSource::CurseForge, "+102", "10", "b.jar");
  direct.delivery = prep_ct::Delivery::Manual;  // now downloadable: the old delivery is not consulted
  auto copied = prep_update(prep_ct::ContentSource::CurseForge, "103", "10", "c.jar");
  auto paged = prep_update(prep_ct::ContentSource::CurseForge, "104", "10", "d.jar");
  // This update already brings its page, so project 10 needs looking up for file 101 alone.
  paged.page_url = "https://www.curseforge.com/minecraft/mc-mods/ten/download/104";
  auto mr = prep_update(prep_ct::ContentSource::Modrinth, "MRV00001", "MRP00001", "e.jar");
  auto prepared = w.prepare({manual, direct, copied, paged, mr});
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  EXPECT_EQ(w.calls(), 4u);  // versions, files, the copy look-up, one project look-up

  const auto& list = prepared->prepared;
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.file_name);
  // The inputs are 101, 102, 103, 104 and the Modrinth one. Those with an address on their own
  // platform come first in input order (102, Modrinth), then the rest in input order (101, 103,
  // 104), whether or not a copy was found.
  EXPECT_EQ(names, (std::vector<std::string>{"f102.jar", "MRP00001-MRV00001.jar", "f101.jar", "f103.jar", "f104.jar"}));
  EXPECT_EQ(list[0].info.version_number, "n+102");  // a blank display name keeps the update's own
  EXPECT_EQ(list[0].urls, (std::vector<std::string>{"https://edge.forgecdn.net/files/102/f102.jar"}));
  EXPECT_EQ(list[1].info.version_number, "0.6.0");
  EXPECT_EQ(list[1].project_id, "MRP00001");
  // The hash is that of the first file, not of second.jar.
  EXPECT_EQ(list[1].sha1, orvi_test::sha1_hex_of("modrinth bytes"));
  EXPECT_EQ(list[1].source, prep_ct::ContentSource::Modrinth);
  EXPECT_FALSE(list[2].urls.has_value());
  ASSERT_TRUE(list[3].urls.has_value());
  EXPECT_TRUE(list[3].urls->front().starts_with("https://cdn.modrinth.com/"));
  // A copy changes just where the bytes come from: the entry keeps its CurseForge source and file
  // id 103 and does not turn into COPYV001.
  EXPECT_EQ(list[3].source, prep_ct::ContentSource::CurseForge);
  EXPECT_EQ(list[3].info.version_id, "103");
  EXPECT_FALSE(list[4].urls.has_value());

  ASSERT_EQ(prepared->by_hand.size(), 2u);
  // `install` is a position in the prepared list, not in the input: 101 was first in the input and
  // is third here. 103 at position 3 is skipped because its copy has an address.
  EXPECT_EQ(prepared->by_hand[0].install, 2u);
  EXPECT_EQ(prepared->by_hand[0].file_id, 101u);
  EXPECT_EQ(prepared->by_hand[0].display_name, "v2");
  // Built from the project's website address, without its final slash, plus /download/ and the
  // file id.
  EXPECT_EQ(prepared->by_hand[0].page_url, "https://www.curseforge.com/minecraft/mc-mods/ten/download/101");
  EXPECT_EQ(prepared->by_hand[1].install, 4u);
  EXPECT_EQ(prepared->by_hand[1].page_url, paged.page_url);
}

TEST(UpdatePrepare, EmptyListAsksNothingAndModrinthOnlyAsksOnce) {
  PrepareWorld w;
  auto empty = w.prepare({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->prepared.empty());
  // Neither platform is asked when there is nothing to prepare.
  EXPECT_EQ(w.calls(), 0u);
  w.modrinth.add_version(orvi_test::FakeModrinthApi::version("MRP00001", "MRV00001", {"fabric"}, {"1.20.1"}), "x");
  auto only = w.prepare({prep_update(prep_ct::ContentSource::Modrinth, "MRV00001", "MRP00001")});
  ASSERT_TRUE(only) << only.error().to_string();
  EXPECT_TRUE(only->by_hand.empty());
  // A Modrinth batch needs the one versions request; with no CurseForge items there is also no
  // copy look-up.
  EXPECT_EQ(w.modrinth.api_targets().size(), 1u);
  EXPECT_TRUE(w.curseforge.requests_to("api.curseforge.com").empty());
}

TEST(UpdatePrepare, BadIdsVanishedVersionsAndFilesOfAnotherProjectStopTheBatch) {
  PrepareWorld w;
  w.modrinth.add_version(orvi_test::FakeModrinthApi::version("MRP00001", "MRV00001", {"fabric"}, {"1.20.1"}), "x");
  auto empty_version = orvi_test::FakeModrinthApi::version("MRP00001", "MRV00002", {"fabric"}, {"1.20.1"});
  empty_version.files.clear();
  // Differs from the update's own "nMRV00002", so the error text shows that the number is taken
  // from the version found.
  empty_version.version_number = "9.9";
  w.modrinth.add_version(empty_version);
  w.cf_file(101, "bytes", true);
  const auto cf = prep_ct::ContentSource::CurseForge;
  const auto mr = prep_ct::ContentSource::Modrinth;
  // The first three ids cannot be read as 32-bit file numbers; 4294967296 is one too large. The
  // "101" and "MRV00001" rows exist on their platform but belong to another project than the
  // update says, and they get the same text as a version that is gone. The last version is found
  // but has no file to download.
  struct Case {
    prep_ct::UpdateInfo update;
    std::string text;
  } cases[] = {
      {prep_update(cf, "-1", "10"), "文件编号不对：-1"},
      {prep_update(cf, "12a", "10"), "文件编号不对：12a"},
      {prep_update(cf, "4294967296", "10"), "文件编号不对：4294967296"},
      {prep_update(cf, "999", "10"), "找不到版本 n999"},
      {prep_update(cf, "101", "11"), "找不到版本 n101"},  // the file is of another project
      {prep_update(mr, "GONE0001", "MRP00001"), "找不到版本 nGONE0001"},
      {prep_update(mr, "MRV00001", "OTHER001"), "找不到版本 nMRV00001"},
      {prep_update(mr, "MRV00002", "MRP00001"), "版本 9.9 没有文件"},
  };
  for (const auto& c : cases) {
    // A good update beside the bad one does not save the batch.
    auto prepared = w.prepare({prep_update(mr, "MRV00001", "MRP00001"), c.update});
    ASSERT_FALSE(prepared) << c.update.version_id;
    // Looks for the text inside the full message, so any label around it is not fixed here.
    EXPECT_NE(prepared.error().to_string().find(c.text), std::string::npos)
        << c.update.version_id << ": " << prepared.error().to_string();
  }
}

TEST(UpdatePrepare, FailedCopyLookUpMakesEveryPendingFileAHandDownload) {
  PrepareWorld w;
  // The project has no links, so there is nothing to build a page address from.
  w.curseforge.add_mod({{"id", 10}, {"name", "Ten"}});
  w.cf_file(101, "one", false);
  w.cf_file(102, "two", false);
  // Modrinth is asked here for copies alone, since both updates are CurseForge's. Its failure
  // costs the copies and not the batch, so both files fall back to hand downloads.
  w.modrinth.set_mode(orvi_test::FakeModrinthApi::Mode::Status, 500);
  auto prepared = w.prepare({prep_update(prep_ct::ContentSource::CurseForge, "101", "10"),
                             prep_update(prep_ct::ContentSource::CurseForge, "102", "10")});
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  ASSERT_EQ(prepared->by_hand.size(), 2u);
  EXPECT_FALSE(prepared->by_hand[0].page_url.has_value());  // the project has no website address
  // Hand downloads also keep their entries in the prepared list, because by_hand refers to them by
  // position.
  EXPECT_EQ(prepared->prepared.size(), 2u);
}
