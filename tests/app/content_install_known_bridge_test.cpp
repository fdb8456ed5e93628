// Planning an install against what the instance already holds, through the real launcher against
// the loopback fakes of both platforms: a dependency copied in by hand, or put there by the other
// platform's install, is recognised (CurseForge by fingerprint, Modrinth by SHA-1) and planned no
// second time; what CurseForge answered is remembered, so planning again asks it nothing.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/curseforge/fingerprint.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/content_fixtures.h"
#include "support/english_text.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

namespace mr = launcher_core::modrinth;

// Counts only the identification calls: each comparison adds 0 or 1, so the project and file
// lookups that a plan also makes leave the number alone.
size_t fingerprint_requests(const orvi_test::FakeCurseForgeApi& cf) {
  size_t n = 0;
  for (const auto& r : cf.requests_to("api.curseforge.com")) n += r.path == "/v1/fingerprints/432";
  return n;
}

// Keeps the plan's order and any repeats, so comparing the result with an array checks which
// projects are planned, in what sequence, and that none appears twice.
json plan_ids(const json& plan) {
  json ids = json::array();
  for (const auto& item : plan) ids.push_back(item["projectId"]);
  return ids;
}

}  // namespace

// Project 10 needs 20, 30 and 40. The bytes of 20 and 30 already lie in the mods folder and those
// of 40 do not, so the plan must be 10 and 40. The second half plans from Modrinth, where the one
// dependency is present as a file recorded under CurseForge.
TEST(ContentInstallKnownBridge, APresentDependencyIsNotPlannedAgain) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const std::string by_hand = "library copied in by hand";
  const std::string from_modrinth = "library installed from modrinth";
  const std::string from_curseforge = "api bytes from curseforge";
  orvi_test::TempDir tmp;
  // The fingerprint function reads a file, not a string, so the bytes go through one scratch file
  // that each call overwrites.
  auto fingerprint_of = [&](const std::string& bytes) {
    orvi_test::write_file(tmp / "f.jar", bytes);
    return launcher_core::curseforge::curseforge_fingerprint(tmp / "f.jar").value();
  };

  orvi_test::FakeCurseForgeApi cf;
  for (auto [id, name] : {std::pair{10u, "Ten"}, {20u, "Twenty"}, {30u, "Thirty"}, {40u, "Forty"}})
    cf.add_mod({{"id", id}, {"name", name}, {"classId", 6}});
  // The last list holds the projects this file depends on; they are what the plan has to look for
  // in the instance.
  cf.add_file(orvi_test::curseforge_file_json(100, 10, "ten bytes", {20, 30, 40}), "ten bytes");
  for (auto [id, mod, bytes] : {std::tuple{200u, 20u, by_hand}, {300u, 30u, from_modrinth}}) {
    json f = orvi_test::curseforge_file_json(id, mod, bytes);
    // The fake must offer the same fingerprint the launcher computes from the installed jar. With
    // any other value nothing would match, and 20 and 30 would turn up in the plan.
    f["fileFingerprint"] = fingerprint_of(bytes);
    cf.add_file(f, bytes);
  }
  // These bytes are nowhere in the instance, so 40 has to stay in the plan. It shows that
  // dependencies are left out because they match, not wholesale.
  cf.add_file(orvi_test::curseforge_file_json(400, 40, "forty bytes"), "forty bytes");

  orvi_test::FakeModrinthApi mr;
  mr.add_project({.id = "AAAA0001", .slug = "sodium", .title = "Sodium"});
  // This title differs from the "Api" in the instance's own record, so the title checked at the
  // end can only have come from Modrinth.
  mr.add_project({.id = "BBBB0002", .slug = "fabric-api", .title = "Fabric API"});
  auto sodium = orvi_test::FakeModrinthApi::version("AAAA0001", "VVVV0001", {"fabric"}, {"1.20.1"});
  // The variable mr does not hide the namespace here: name lookup to the left of :: ignores
  // variables. The dependency names a project and no particular version.
  sodium.dependencies.push_back(mr::Dependency{std::nullopt, std::string("BBBB0002"), "required"});
  mr.add_version(sodium, "sodium bytes");
  // Serves exactly the bytes that the instance holds as api-cf.jar.disabled, so both sides have
  // the same SHA-1.
  mr.add_version(orvi_test::FakeModrinthApi::version("BBBB0002", "VVVV0002", {"fabric"}, {"1.20.1"}), from_curseforge);

  std::string connect = mr.connect_to_env();
  for (const auto& c : cf.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
       {"ORVI_TEST_CONNECT_TO", connect},
       {"QORN_CURSEFORGE_KEY", "k-known"}},
      [&](const stdfs::path& data) {
        const stdfs::path dir = data / "minecraft/instances/pack";
        orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
        orvi_test::write_file(dir / "mods/library-by-hand.jar", by_hand);  // no record
        // The record below ties this jar to a Modrinth project, ZZZZ0003, so a CurseForge plan can
        // tie it to 30 only through its bytes.
        orvi_test::write_file(dir / "mods/lib-mr.jar", from_modrinth);
        // On disk the name ends in .disabled while the record's key does not, so this also covers
        // a switched-off mod: it still counts as present.
        orvi_test::write_file(dir / "mods/api-cf.jar.disabled", from_curseforge);
        const json records = {
            {"mods/lib-mr.jar",
             {{"projectId", "ZZZZ0003"}, {"versionId", "V3"}, {"title", "Lib"}, {"versionNumber", "1"},
              {"iconUrl", nullptr}, {"source", "modrinth"}}},
            {"mods/api-cf.jar",
             {{"projectId", "77"}, {"versionId", "770"}, {"title", "Api"}, {"versionNumber", "1"},
              {"iconUrl", nullptr}, {"source", "curseForge"}}}};
        orvi_test::write_file(dir / "Orvi/content.json", records.dump());
      });

  const json cf_args = {{"instanceId", "pack"}, {"projectId", "10"}, {"kind", "mod"}, {"source", "curseForge"}};
  // Both passes must give the same plan; the first has to ask CurseForge, the second has the
  // answer already.
  for (int pass = 0; pass < 2; ++pass) {
    json plan = call(launcher, "content_resolve", cf_args);
    EXPECT_EQ(plan_ids(plan), json::array({"10", "40"})) << plan.dump();
  }
  // The second plan took the projects from the identity cache.
  EXPECT_EQ(fingerprint_requests(cf), 1u);

  // Modrinth sees the CurseForge install of its dependency by the file's SHA-1.
  json plan = call(launcher, "content_resolve",
                   {{"instanceId", "pack"}, {"projectId", "AAAA0001"}, {"kind", "mod"}, {"source", "modrinth"}});
  EXPECT_EQ(plan_ids(plan), json::array({"AAAA0001"})) << plan.dump();
  // What Modrinth recognised is kept in the identity cache, as the content list shows it.
  const json cache = json::parse(orvi_test::read_file(launcher.data_dir() / "minecraft/.qorn-store/identity.json"));
  // The key is the hash of the content, so neither the file's name nor its .disabled ending
  // matters to the lookup.
  const json& known = cache["byHash"][orvi_test::sha1_hex_of(from_curseforge)];
  // The instance's record calls this file project 77 of CurseForge; the cache entry holds
  // Modrinth's identity for the same bytes.
  EXPECT_EQ(known["projectId"], "BBBB0002") << cache.dump();
  EXPECT_EQ(known["title"], "Fabric API") << cache.dump();
  EXPECT_EQ(known["source"], "modrinth") << cache.dump();
}

// A dependency the instance holds from the other platform, in a build the planning platform does
// not carry, counts by its twin in the names table; a content folder that cannot be read fails
// the plan rather than planning everything in it again.
TEST(ContentInstallKnownBridge, TwinsOfTheOtherPlatformCountAndAnUnreadableFolderFails) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const std::string sodium_mr = "AANobbMI";  // Sodium, CurseForge 394468 in the names table
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 10}, {"name", "Needs Sodium"}, {"classId", 6}});
  cf.add_mod({{"id", 394468}, {"name", "Sodium"}, {"classId", 6}});
  cf.add_file(orvi_test::curseforge_file_json(100, 10, "needs sodium bytes", {394468}), "needs sodium bytes");
  // The served bytes differ from the jar in the instance, so no fingerprint can match and only the
  // names table can link the two projects.
  cf.add_file(orvi_test::curseforge_file_json(500, 394468, "curseforge sodium"), "curseforge sodium");

  orvi_test::FakeModrinthApi mr;
  mr.add_project({.id = "XXXX0001", .slug = "needs-sodium", .title = "Needs Sodium"});
  mr.add_project({.id = sodium_mr, .slug = "sodium", .title = "Sodium"});
  auto needs = orvi_test::FakeModrinthApi::version("XXXX0001", "XVER0001", {"fabric"}, {"1.20.1"});
  needs.dependencies.push_back(mr::Dependency{std::nullopt, sodium_mr, "required"});
  mr.add_version(needs, "needs bytes");
  mr.add_version(orvi_test::FakeModrinthApi::version(sodium_mr, "SVER0001", {"fabric"}, {"1.20.1"}), "modrinth sodium");

  std::string connect = mr.connect_to_env();
  for (const auto& c : cf.connect_to()) connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  // Builds a content record with a single entry for mods/sodium.jar; just the project and the
  // platform it came from vary between the instances.
  const auto record = [](const std::string& project, const char* source) {
    return json{{"mods/sodium.jar",
                 {{"projectId", project}, {"versionId", "1"}, {"title", "Sodium"}, {"versionNumber", "1"},
                  {"iconUrl", nullptr}, {"source", source}}}};
  };
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
       {"ORVI_TEST_CONNECT_TO", connect},
       {"QORN_CURSEFORGE_KEY", "k-twins"}},
      [&](const stdfs::path& data) {
        // A build neither platform knows by its bytes, recorded as the other platform's project.
        for (auto [id, project, source] : {std::tuple{"from-mr", sodium_mr, "modrinth"},
                                           std::tuple{"from-cf", std::string("394468"), "curseForge"}}) {
          const stdfs::path dir = data / "minecraft/instances" / id;
          orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
          // The id is part of the bytes, so the two jars differ from each other and from both
          // served Sodium files.
          orvi_test::write_file(dir / "mods/sodium.jar", std::string("a local build of sodium for ") + id);
          orvi_test::write_file(dir / "Orvi/content.json", record(project, source).dump());
        }
        const stdfs::path broken = data / "minecraft/instances/broken";
        orvi_test::write_instance_record(broken, "1.20.1", {"fabric", "0.15.0"});
        // The relative target is resolved beside the link, so mods points to itself and following
        // it ends in an error. The link call creates no parent folders, hence the instance record
        // is written first.
        stdfs::create_directory_symlink("mods", broken / "mods");  // a loop: the folder cannot be listed
      });

  // Project 10 needs 394468, and the instance holds AANobbMI from Modrinth. The two are twins, so
  // 10 alone is planned.
  json cf_plan = call(launcher, "content_resolve",
                      {{"instanceId", "from-mr"}, {"projectId", "10"}, {"kind", "mod"}, {"source", "curseForge"}});
  EXPECT_EQ(plan_ids(cf_plan), json::array({"10"})) << cf_plan.dump();
  // The same in the other direction: the dependency is AANobbMI and the instance holds 394468.
  json mr_plan = call(launcher, "content_resolve",
                      {{"instanceId", "from-cf"}, {"projectId", "XXXX0001"}, {"kind", "mod"}, {"source", "modrinth"}});
  EXPECT_EQ(plan_ids(mr_plan), json::array({"XXXX0001"})) << mr_plan.dump();

  for (const char* source : {"curseForge", "modrinth"}) {
    SCOPED_TRACE(source);
    json refused = call(launcher, "content_resolve",
                        {{"instanceId", "broken"},
                         {"projectId", std::string(source) == "modrinth" ? "XXXX0001" : "10"},
                         {"kind", "mod"},
                         {"source", source}},
                        400);
    // The unreadable folder is named in every language.
    EXPECT_EQ(refused["code"], "content.file_failed") << refused.dump();
    // The lines below read the path out of args, so the test stops here when it is absent.
    ASSERT_TRUE(refused.contains("args")) << refused.dump();
    EXPECT_NE(refused["args"]["path"].get<std::string>().find("mods"), std::string::npos) << refused.dump();
    // The conversion to a map of strings throws if an argument is not a string, so it also checks
    // the form of the arguments.
    const std::string english =
        orvi_test::english_text(launcher_core::LocalText{"error.backend.content.file_failed",
                                                         refused["args"].get<std::map<std::string, std::string>>()});
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
    // The whole path must survive into the finished sentence, not just be present among the
    // arguments.
    EXPECT_NE(english.find(refused["args"]["path"].get<std::string>()), std::string::npos) << english;
  }
}
