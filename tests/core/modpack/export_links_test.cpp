/*
 * Checks how export items get their download links: Modrinth is asked by SHA-1, CurseForge by a
 * fingerprint of the file's bytes. The fixture writes real files, lists them as plan items and
 * registers matching entries in the two fakes; match_export_links then writes links into the plan
 * and returns a report. Links stay in the plan between calls while a report covers its own run,
 * and the longest test relies on this as it breaks one platform after the other. A failure on one
 * side must not stop the other.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/curseforge/fingerprint.h"
#include "core/modpack/export/links.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack::pack_export;
namespace mr = launcher_core::modrinth;
using orvi_test::FakeCurseForgeApi;
using orvi_test::FakeModrinthApi;
using orvi_test::FakeResponse;
using orvi_test::sha1_hex_of;

namespace {

class ExportLinksTest : public ::testing::Test {
 protected:
  orvi_test::TempDir dir;
  FakeModrinthApi modrinth;
  FakeCurseForgeApi curseforge;
  ExportPlan plan;

  launcher_core::curseforge::CurseForgeClient cf_client(std::optional<std::string> key = "k-test-0123456789") {
    auto http = curseforge.client();
    return {std::move(key), [http] { return http; }};
  }

  // The returned reference points into the items vector, and the next add() may move its elements,
  // so finish with it before then. An item that is not content gets no SHA-1.
  ExportPlanItem& add(const std::string& name, const std::string& bytes, bool content = true, bool disabled = false) {
    const auto path = dir / name;
    orvi_test::write_file(path, bytes);
    ExportPlanItem item;
    item.key = "mods/" + name;
    item.label = name;
    item.files.push_back(ExportFile{item.key, path, bytes.size()});
    item.is_content_file = content;
    item.disabled = disabled;
    if (content) item.sha1 = sha1_hex_of(bytes);
    plan.items.push_back(std::move(item));
    return plan.items.back();
  }

  // A Modrinth version holding one file with these bytes' SHA-1 and the given size and SHA-512.
  void on_modrinth(const std::string& id, const std::string& bytes, uint64_t size, std::optional<std::string> sha512) {
    // Size and SHA-512 are given apart from the bytes, so a test can register a version that
    // matches by SHA-1 and still fails on one of the other two.
    auto v = FakeModrinthApi::version("PROJ" + id, "VER" + id, {"fabric"}, {"1.20.1"});
    mr::VersionFile f;
    f.url = "https://cdn.modrinth.com/data/PROJ" + id + "/versions/VER" + id + "/" + id + ".jar";
    f.filename = id + ".jar";
    f.primary = true;
    f.size = size;
    f.hashes["sha1"] = sha1_hex_of(bytes);
    if (sha512) f.hashes["sha512"] = *sha512;
    v.files = {f};
    modrinth.add_version(v);
  }

  // Call this after add(), since the fingerprint is computed from the file on disk. The display
  // name, such as "File 200", is what a link falls back to when the mod gives no usable name.
  void on_curseforge(uint32_t mod_id, uint32_t file_id, const std::filesystem::path& path, nlohmann::json mod) {
    const uint32_t fp = launcher_core::curseforge::curseforge_fingerprint(path).value();
    curseforge.add_file({{"id", file_id}, {"modId", mod_id}, {"displayName", "File " + std::to_string(file_id)},
                         {"fileName", "x.jar"}, {"fileFingerprint", fp}});
    mod["id"] = mod_id;
    curseforge.add_mod(mod);
  }
};

TEST_F(ExportLinksTest, LinksBySha1WithSizeAndSha512AndByFingerprint) {
  add("a.jar", "alpha bytes");
  add("a-copy.jar", "alpha bytes");
  add("sized.jar", "size differs");
  add("no512.jar", "no sha512");
  add("blank.jar", "blank mod name");
  // Modrinth knows these bytes too, so the preset link would be replaced if a disabled item were
  // looked up.
  auto& off = add("off.jar.disabled", "disabled bytes", true, true);
  off.modrinth_link = ModrinthLink{"https://kept", "kept"};
  add("readme.txt", "not content", false);
  // "alpha bytes" is 11 bytes long, so A passes the size check, and its capital SHA-512 must come
  // out in lowercase. S claims 999 for 12 bytes and N lacks a SHA-512; either is enough to get no
  // link.
  on_modrinth("A", "alpha bytes", 11, std::string(128, 'A'));
  on_modrinth("S", "size differs", 999, std::string(128, 'b'));
  on_modrinth("N", "no sha512", 9, std::nullopt);
  on_modrinth("D", "disabled bytes", 14, std::string(128, 'd'));
  on_curseforge(10, 100, dir / "a.jar",
                {{"name", "Alpha"}, {"authors", {{{"name", "Ann"}}, {{"name", "Bob"}}}},
                 {"links", {{"websiteUrl", "https://www.curseforge.com/alpha"}}}});
  on_curseforge(20, 200, dir / "blank.jar", {{"name", "   "}, {"authors", {{{"name", "Cy"}}}}, {"links", nlohmann::json::object()}});

  const ExportMatchReport report = match_export_links(modrinth.modrinth(), cf_client(), plan);
  EXPECT_EQ(report.modrinth_linked, (std::vector<std::string>{"mods/a.jar", "mods/a-copy.jar"}));
  std::vector<std::string> cf = report.curseforge_linked;
  // Sorted so that the check does not depend on the order in which CurseForge matches are
  // reported.
  std::sort(cf.begin(), cf.end());
  EXPECT_EQ(cf, (std::vector<std::string>{"mods/a-copy.jar", "mods/a.jar", "mods/blank.jar"}));
  EXPECT_FALSE(report.modrinth_error);
  EXPECT_FALSE(report.curseforge_error);

  const ModrinthLink want{"https://cdn.modrinth.com/data/PROJA/versions/VERA/A.jar", std::string(128, 'a')};
  EXPECT_EQ(plan.items[0].modrinth_link, want);
  EXPECT_EQ(plan.items[1].modrinth_link, want);
  EXPECT_FALSE(plan.items[2].modrinth_link);
  EXPECT_FALSE(plan.items[3].modrinth_link);
  EXPECT_EQ(plan.items[0].curseforge_link,
            (CurseForgeLink{"Alpha", "Ann", std::string("https://www.curseforge.com/alpha"), 10, 100}));
  EXPECT_EQ(plan.items[1].curseforge_link, plan.items[0].curseforge_link);
  // A mod name of spaces gives way to the file's display name, and a mod without a page address
  // leaves the link's address unset.
  EXPECT_EQ(plan.items[4].curseforge_link, (CurseForgeLink{"File 200", "Cy", std::nullopt, 20, 200}));
  EXPECT_EQ(plan.items[5].modrinth_link, (ModrinthLink{"https://kept", "kept"}));  // disabled: never asked
  EXPECT_FALSE(plan.items[5].curseforge_link);

  // Modrinth down: its error is reported, CurseForge still links, earlier links stay.
  modrinth.set_mode(FakeModrinthApi::Mode::Status, 503);
  const ExportMatchReport again = match_export_links(modrinth.modrinth(), cf_client(), plan);
  EXPECT_TRUE(again.modrinth_linked.empty());
  ASSERT_TRUE(again.modrinth_error);
  // Items that already hold a CurseForge link are matched and reported again.
  EXPECT_EQ(again.curseforge_linked.size(), 3u);
  EXPECT_EQ(plan.items[0].modrinth_link, want);

  // CurseForge refuses the fingerprints; its mods request alone failing is no error.
  modrinth.set_mode(FakeModrinthApi::Mode::Normal);
  curseforge.answer("/mods", FakeResponse::status_only(500));
  // Cleared so that the new link shows what the fingerprint match gives by itself: the ids and the
  // file's display name, with no author or page.
  plan.items[0].curseforge_link.reset();
  const ExportMatchReport no_mods = match_export_links(modrinth.modrinth(), cf_client(), plan);
  EXPECT_FALSE(no_mods.curseforge_error);
  EXPECT_EQ(plan.items[0].curseforge_link, (CurseForgeLink{"File 100", "", std::nullopt, 10, 100}));
  // The fingerprint request is the one that decides: once it is refused, the error is reported and
  // no item is listed, yet Modrinth still links its two.
  curseforge.answer("/fingerprints/432", FakeResponse::status_only(403));
  const ExportMatchReport refused = match_export_links(modrinth.modrinth(), cf_client(), plan);
  ASSERT_TRUE(refused.curseforge_error);
  EXPECT_TRUE(refused.curseforge_linked.empty());
  EXPECT_EQ(refused.modrinth_linked.size(), 2u);
}

TEST_F(ExportLinksTest, WithoutAKeyOrCandidatesNothingIsSent) {
  add("a.jar", "alpha bytes");
  on_modrinth("A", "alpha bytes", 11, std::string(128, 'a'));
  const ExportMatchReport report = match_export_links(modrinth.modrinth(), cf_client(std::nullopt), plan);
  EXPECT_EQ(report.modrinth_linked.size(), 1u);
  EXPECT_TRUE(report.curseforge_linked.empty());
  EXPECT_FALSE(report.curseforge_error);
  EXPECT_TRUE(curseforge.requests_to("api.curseforge.com").empty());

  ExportPlan none;
  ExportPlanItem folder;
  folder.key = "resourcepacks/Folder";
  // The item is content and has a SHA-1, yet a folder of several files is not one file that a
  // platform could offer, so it is no candidate.
  folder.folder = true;
  folder.files = {ExportFile{"resourcepacks/Folder/a", dir / "a.jar", 1}, ExportFile{"resourcepacks/Folder/b", dir / "a.jar", 1}};
  folder.is_content_file = true;
  folder.sha1 = "00";
  none.items.push_back(folder);
  // The match above already sent requests to Modrinth, so the count is compared with this value
  // and not with zero.
  const size_t before = modrinth.api_targets().size();
  EXPECT_EQ(match_export_links(modrinth.modrinth(), cf_client(), none), ExportMatchReport{});
  EXPECT_EQ(modrinth.api_targets().size(), before);
  EXPECT_TRUE(curseforge.requests_to("api.curseforge.com").empty());
}

// The caller's fingerprinting work that fails as a whole gives no fingerprints: CurseForge is not
// asked and reports nothing, and Modrinth still links.
TEST_F(ExportLinksTest, FingerprintingThatFailsAsAWholeAsksNoCurseForge) {
  add("a.jar", "alpha bytes");
  on_modrinth("A", "alpha bytes", 11, std::string(128, 'a'));
  // CurseForge knows this file, so the empty result below comes from the absent fingerprints and
  // not from a failed match.
  on_curseforge(10, 100, dir / "a.jar", {{"name", "Alpha"}});
  int runs = 0;
  // The runner is handed the fingerprinting work as a function. This one counts the call and
  // returns an empty result without running it.
  const FingerprintRunner failed = [&](const std::function<Fingerprints()>&) {
    ++runs;
    return Fingerprints{};
  };
  const ExportMatchReport report = match_export_links(modrinth.modrinth(), cf_client(), plan, {}, failed);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(report.modrinth_linked, std::vector<std::string>{"mods/a.jar"});
  EXPECT_TRUE(report.curseforge_linked.empty());
  EXPECT_FALSE(report.curseforge_error);
  EXPECT_TRUE(curseforge.requests_to("api.curseforge.com").empty());
}

}  // namespace
