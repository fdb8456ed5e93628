// The update check of an instance's mods against both fakes: a newer Modrinth version, an item
// already current, a locked item left out, an item nobody knows; CurseForge items by record and
// by fingerprint, a direct download and one the author keeps to the website; and the look-up
// failures that decide `lookupFailed`.
#include <gtest/gtest.h>

#include <fstream>

#include "core/content/identity.h"
#include "core/content/side_files.h"
#include "core/curseforge/fingerprint.h"
#include "core/curseforge/update_check.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

namespace upd_ct = launcher_core::content;
namespace upd_cf = launcher_core::curseforge;

// One instance on disk plus both platforms. A test writes mod files, registers matching or newer
// versions with the fakes, saves records or locks if it needs them, and calls check() last,
// because the check reads the folder as it stands at that moment. Files are tied to platform
// versions by their bytes, so what mod() returns is what the test registers.
struct UpdateWorld {
  orvi_test::TempDir dir;
  upd_ct::ContentPaths paths;
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::FakeCurseForgeApi curseforge;
  upd_ct::ContentRecords records;
  std::mutex lock;
  // The mods folder must exist before mod() is called, because opening an ofstream does not create
  // directories.
  UpdateWorld() {
    paths.root = dir.path() / "game";
    paths.store = dir.path() / ".qorn-store";
    std::filesystem::create_directories(paths.root / "mods");
  }
  // The tag goes into the archive's metadata, so different tags give different bytes and hashes.
  // The returned bytes are exactly those on disk; registering them with a fake makes the file
  // known there.
  std::string mod(const std::string& name, const std::string& tag) const {
    const std::string bytes = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":")" + tag + R"("})"}});
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // method returns.
    std::ofstream(paths.root / "mods" / name, std::ios::binary) << bytes;
    return bytes;
  }
  // Filling `records` changes nothing on disk; call this after the last change and before check().
  void write_records() const {
    std::filesystem::create_directories(upd_ct::content_records_path(paths.root).parent_path());
    std::ofstream(upd_ct::content_records_path(paths.root)) << upd_ct::content_records_text(records);
  }
  // With false the check gets a null CurseForge client and runs on Modrinth alone.
  launcher_core::Result<upd_ct::UpdateCheckResult, upd_ct::ContentError> check(bool with_curseforge = true) {
    const auto mr = modrinth.modrinth();
    auto http = curseforge.client();
    const upd_cf::CurseForgeClient cf_client{"k-test", [http] { return http; }};
    // Updates are looked for under fabric and 1.20.1, so versions and index entries in these tests
    // carry the same pair, or they would not fit the instance.
    return upd_cf::check_content_updates(paths, mr, with_curseforge ? &cf_client : nullptr,
                                     {upd_ct::ContentKind::Mod, "fabric", "1.20.1"}, lock);
  }
};

// Loader and game version match the ones check() asks for, which leaves the version number and the
// bytes as the differences between two versions of a project.
launcher_core::modrinth::Version update_version(const std::string& project, const std::string& id, const std::string& number) {
  auto v = orvi_test::FakeModrinthApi::version(project, id, {"fabric"}, {"1.20.1"});
  v.version_number = number;
  return v;
}

}  // namespace

TEST(UpdateCheck, ModrinthUpdatesCurrentLockedAndUnknown) {
  UpdateWorld w;
  // These bytes are registered as VOLD0001 below, which is how the file on disk is recognised as
  // the older version.
  const std::string old_bytes = w.mod("sodium.jar", "sodium-old");
  w.modrinth.add_project({.id = "AANobbMI", .slug = "sodium", .title = "Sodium"});
  w.modrinth.add_version(update_version("AANobbMI", "VOLD0001", "0.5.0"), old_bytes);
  w.modrinth.add_version(update_version("AANobbMI", "VNEW0001", "0.5.3"), "newer bytes");
  // A disabled mod is checked like an enabled one, and the result names it without the `.disabled`
  // ending.
  const std::string current = w.mod("lithium.jar.disabled", "lithium");
  w.modrinth.add_project({.id = "gvQqBUqZ", .slug = "lithium", .title = "Lithium"});
  w.modrinth.add_version(update_version("gvQqBUqZ", "LITH0001", "1.0"), current);
  const std::string locked = w.mod("locked.jar", "locked");
  w.modrinth.add_project({.id = "LOCKPROJ", .slug = "locked", .title = "Locked"});
  w.modrinth.add_version(update_version("LOCKPROJ", "LOCK0001", "0.1"), locked);
  // A newer version does exist for the locked file, so its absence from the updates can come from
  // the lock alone.
  w.modrinth.add_version(update_version("LOCKPROJ", "LOCK0002", "0.2"), "newer locked");
  // Locks are paths relative to the game folder, with the `mods/` part.
  ASSERT_TRUE(upd_ct::write_content_locks(w.paths.root, {"mods/locked.jar"}).ok());
  w.mod("unknown.jar", "unknown");

  auto result = w.check(false);
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  ASSERT_EQ(result->updates.size(), 1u);
  const auto& u = result->updates.front();
  EXPECT_EQ(u.file_name, "sodium.jar");
  EXPECT_EQ(u.version_id, "VNEW0001");
  EXPECT_EQ(u.version_number, "0.5.3");
  EXPECT_EQ(u.project_id, "AANobbMI");
  EXPECT_EQ(u.delivery, upd_ct::Delivery::Direct);
  // sodium.jar and lithium.jar were both recognised; having no update still counts as checked.
  EXPECT_EQ(result->checked, 2u);
  EXPECT_EQ(result->unchecked, 1u);  // unknown.jar; the locked file counts nowhere
  EXPECT_FALSE(result->lookup_failed);
  EXPECT_EQ(result->compatible_files, std::vector<std::string>{"lithium.jar"});
  // The hash must be missing from the requests themselves, so locked files have to be left out
  // before the look-up. Filtering the results afterwards would pass the other checks and fail
  // here.
  for (const auto& request : w.modrinth.server().requests())
    EXPECT_EQ(request.body.find(orvi_test::sha1_hex_of(locked)), std::string::npos) << "a locked file is never asked";
  // The exact text fixes key names, key order and the nulls. sodium.jar has no record, so
  // currentVersion is null and the title is not the project's "Sodium".
  EXPECT_EQ(launcher_core::json::to_json(u),
            R"({"kind":"mod","fileName":"sodium.jar","title":"sodium","currentVersion":null,"versionId":"VNEW0001",)"
            R"("versionNumber":"0.5.3","source":"modrinth","projectId":"AANobbMI","delivery":"direct","pageUrl":null})");
}

TEST(UpdateCheck, CurseForgeItemsByRecordAndFingerprint) {
  UpdateWorld w;
  w.mod("direct.jar", "direct");
  w.mod("manual.jar", "manual");
  const std::string same = w.mod("same.jar", "same");
  // One record is filled, copied into the map and then changed for the second mod, so version
  // number 1.0 and the CurseForge source carry over to manual.jar.
  upd_ct::Record record;
  record.project_id = "10";
  record.version_id = "100";
  record.title = "Direct Mod";
  record.version_number = "1.0";
  record.source = upd_ct::ContentSource::CurseForge;
  w.records["mods/direct.jar"] = record;
  record.project_id = "20";
  record.version_id = "200";
  record.title = "Manual Mod";
  w.records["mods/manual.jar"] = record;
  w.write_records();

  auto index = [](uint32_t file, uint32_t type) {
    return nlohmann::json{{"gameVersion", "1.20.1"}, {"fileId", file}, {"releaseType", type}, {"modLoader", 4}};
  };
  auto hashes = [](const std::string& sha1) { return nlohmann::json::array({{{"value", sha1}, {"algo", 1}}}); };
  // File 105 has the higher id but release type 2, and the entry with file id 0 must not be
  // chosen. Only 101 is registered as a file below, so a wrong choice would also find nothing to
  // describe.
  w.curseforge.add_mod({{"id", 10}, {"name", "Direct Mod"}, {"classId", 6},
                        {"latestFilesIndexes", {index(101, 1), index(105, 2), index(0, 1)}}});
  w.curseforge.add_file({{"id", 101}, {"modId", 10}, {"displayName", "Direct 1.1"}, {"fileName", "direct-1.1.jar"},
                         {"hashes", hashes(orvi_test::sha1_hex_of("direct 1.1"))}}, "direct 1.1");
  // The website address ends in a slash, yet the download page expected below has no double slash.
  w.curseforge.add_mod({{"id", 20}, {"name", "Manual Mod"}, {"classId", 6},
                        {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/manual/"}}},
                        {"latestFilesIndexes", {index(201, 1)}}});
  // The null address is what turns this update into a manual one, and the blank display name makes
  // the file name stand in as version number.
  w.curseforge.add_file({{"id", 201}, {"modId", 20}, {"displayName", " "}, {"fileName", "manual-2.jar"},
                         {"downloadUrl", nullptr}, {"hashes", hashes(orvi_test::sha1_hex_of("manual 2"))}});
  // same.jar has no record: Modrinth does not know it, its fingerprint finds project 30, whose
  // newest file is this very file.
  w.curseforge.add_mod({{"id", 30}, {"name", "Same"}, {"classId", 6}, {"latestFilesIndexes", {index(301, 1)}}});
  const std::string same_path = (w.paths.root / "mods" / "same.jar").string();
  // The fingerprint is computed from the file on disk, so same.jar has to be written before this
  // line.
  w.curseforge.add_file({{"id", 301}, {"modId", 30}, {"displayName", "Same 1"}, {"fileName", "same.jar"},
                         {"fileFingerprint", *upd_cf::curseforge_fingerprint(same_path)},
                         {"hashes", hashes(orvi_test::sha1_hex_of(same))}}, same);

  auto result = w.check();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  ASSERT_EQ(result->updates.size(), 2u);
  const auto& direct = result->updates[0];
  EXPECT_EQ(direct.file_name, "direct.jar");
  EXPECT_EQ(direct.title, "Direct Mod");
  EXPECT_EQ(direct.current_version, "1.0");
  EXPECT_EQ(direct.version_id, "101");  // the release beats the newer beta
  EXPECT_EQ(direct.source, upd_ct::ContentSource::CurseForge);
  EXPECT_EQ(direct.delivery, upd_ct::Delivery::Direct);
  const auto& manual = result->updates[1];
  EXPECT_EQ(manual.version_number, "manual-2.jar");  // a blank display name
  EXPECT_EQ(manual.delivery, upd_ct::Delivery::Manual);
  EXPECT_EQ(manual.page_url, "https://www.curseforge.com/minecraft/mc-mods/manual/download/201");
  // The newest file for this instance is the installed one, so it is listed as compatible and not
  // as an update.
  EXPECT_EQ(result->compatible_files, std::vector<std::string>{"same.jar"});
  EXPECT_EQ(result->checked, 3u);
  EXPECT_EQ(result->unchecked, 0u);
  EXPECT_FALSE(result->lookup_failed);
  // The project found by fingerprint is kept in the store under the file's SHA-1.
  EXPECT_EQ(upd_ct::load_identity_cache(w.paths.store).curseforge_projects.at(orvi_test::sha1_hex_of(same)), 30u);
}

TEST(UpdateCheck, LookupFailures) {
  {
    UpdateWorld w;  // Modrinth down and CurseForge has nothing to check
    w.mod("a.jar", "a");
    // The outage is reported inside a successful result: the check itself does not fail,
    // lookup_failed is set, and a.jar counts as unchecked.
    w.modrinth.set_mode(orvi_test::FakeModrinthApi::Mode::Status, 503);
    auto result = w.check(false);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->lookup_failed);
    EXPECT_EQ(result->unchecked, 1u);
  }
  {
    UpdateWorld w;  // an empty folder asks nothing
    auto result = w.check();
    ASSERT_TRUE(result.ok());
    // Equality with a default result covers the counts, the lists and lookup_failed together.
    EXPECT_EQ(*result, upd_ct::UpdateCheckResult{});
    EXPECT_TRUE(w.modrinth.api_targets().empty());
    EXPECT_TRUE(w.curseforge.requests_to("api.curseforge.com").empty());
  }
}
