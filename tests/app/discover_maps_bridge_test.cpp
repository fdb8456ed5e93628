// World maps through the real launcher against the CurseForge fake: the search of the worlds
// class, one map installed into two instances at once (each gets the world under a free folder
// name), and a map whose file lies off the CurseForge file hosts, whose archive climbs out of its
// folder, is no zip or holds no world, or whose saves cannot be written, refused with nothing
// written into saves and its reason in both languages; a quit while a large map unpacks leaves no
// half world, and the next start takes what it left.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/english_text.h"
#include "support/held_kill.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

void write_map_instances(const stdfs::path& data) {
  for (const char* id : {"one", "two"}) {
    orvi_test::write_instance_record(data / "minecraft/instances" / id, "1.20.1", {}, id);
  }
  orvi_test::write_file(data / "minecraft/instances/one/saves/Sky Island/level.dat", "older world");
}

orvi_test::RunningLauncher::Env map_env(const orvi_test::FakeCurseForgeApi& cf) {
  std::string connect;
  for (const auto& c : cf.connect_to())
    connect += (connect.empty() ? "" : ",") + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
          {"ORVI_TEST_CONNECT_TO", connect},
          {"QORN_CURSEFORGE_KEY", "k-maps"}};
}

json map_file(uint32_t id, uint32_t mod, const std::string& bytes) {
  return {{"id", id}, {"modId", mod}, {"fileName", "map.zip"}, {"releaseType", 1}, {"fileLength", bytes.size()},
          {"gameVersions", {"1.20.1"}},
          {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(bytes)}, {"algo", 1}}})}};
}

size_t entries_in(const stdfs::path& dir) {
  if (!stdfs::exists(dir)) return 0;
  return static_cast<size_t>(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()));
}

}  // namespace

TEST(DiscoverMapsBridge, SearchAndInstallIntoTwoInstances) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 17001}, {"name", "Sky Island"}, {"classId", 17}});
  cf.add_mod({{"id", 6001}, {"name", "Sky Mod"}, {"classId", 6}});
  const std::string good = orvi_test::zip_bytes({{"Sky Island/level.dat", "nbt"}, {"Sky Island/region/r.0.0.mca", "r"}});
  cf.add_file(map_file(170010, 17001, good), good);
  orvi_test::RunningLauncher launcher(map_env(cf), write_map_instances);
  const stdfs::path instances = launcher.data_dir() / "minecraft/instances";

  json page = call(launcher, "maps_search", {{"query", "sky"}, {"instanceId", "one"}, {"sort", "relevance"}, {"offset", 0}});
  ASSERT_EQ(page["hits"].size(), 1u) << page.dump();
  EXPECT_EQ(page["hits"][0]["projectId"], "17001");
  const auto sent = cf.requests_to("api.curseforge.com").back();
  EXPECT_NE(sent.target.find("classId=17&"), std::string::npos) << sent.target;
  EXPECT_NE(sent.target.find("gameVersion=1.20.1"), std::string::npos) << sent.target;

  json first = call(launcher, "maps_install", {{"instanceId", "one"}, {"projectId", "17001"}, {"title", "Sky Island"}});
  json second = call(launcher, "maps_install", {{"instanceId", "two"}, {"projectId", "17001"}, {"title", "Sky Island"}});
  ASSERT_TRUE(first.is_string() && second.is_string()) << first.dump() << second.dump();
  EXPECT_EQ(orvi_test::wait_for_job(launcher, first.get<std::string>())["state"], "succeeded");
  EXPECT_EQ(orvi_test::wait_for_job(launcher, second.get<std::string>())["state"], "succeeded");
  EXPECT_EQ(orvi_test::read_file(instances / "one/saves/Sky Island/level.dat"), "older world");
  EXPECT_EQ(orvi_test::read_file(instances / "one/saves/Sky Island (2)/region/r.0.0.mca"), "r");
  EXPECT_EQ(orvi_test::read_file(instances / "two/saves/Sky Island/level.dat"), "nbt");
  EXPECT_EQ(entries_in(launcher.data_dir() / "minecraft/.qorn-tmp/maps"), 0u);

  EXPECT_EQ(call(launcher, "maps_install", {{"instanceId", "one"}, {"projectId", "17x"}, {"title", "x"}}, 400)["code"],
            "curseforge.bad_id");
}

TEST(DiscoverMapsBridge, RefusedMapsWriteNothing) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeCurseForgeApi cf;
  const std::string climbing = orvi_test::zip_bytes({{"level.dat", "nbt"}, {"../../escape.txt", "x"}});
  cf.add_mod({{"id", 17002}, {"name", "Climb"}, {"classId", 17}});
  cf.add_file(map_file(170020, 17002, climbing), climbing);
  cf.add_mod({{"id", 17003}, {"name", "Elsewhere"}, {"classId", 17}});
  json elsewhere = map_file(170030, 17003, "zip");
  elsewhere["downloadUrl"] = "https://files.example.net/map.zip";
  cf.add_file(elsewhere);
  const std::string not_zip = "not a zip at all";
  cf.add_mod({{"id", 17004}, {"name", "Broken"}, {"classId", 17}});
  cf.add_file(map_file(170040, 17004, not_zip), not_zip);
  const std::string no_world = orvi_test::zip_bytes({{"World/region/r.0.0.mca", "r"}});
  cf.add_mod({{"id", 17005}, {"name", "Empty"}, {"classId", 17}});
  cf.add_file(map_file(170050, 17005, no_world), no_world);
  const std::string good = orvi_test::zip_bytes({{"World/level.dat", "nbt"}});
  cf.add_mod({{"id", 17006}, {"name", "Good"}, {"classId", 17}});
  cf.add_file(map_file(170060, 17006, good), good);
  orvi_test::RunningLauncher launcher(map_env(cf), [](const stdfs::path& data) {
    write_map_instances(data);
    // An instance whose saves is a file: no world can be written there.
    orvi_test::write_instance_record(data / "minecraft/instances/three", "1.20.1", {}, "three");
    orvi_test::write_file(data / "minecraft/instances/three/saves", "not a folder");
  });
  const stdfs::path saves = launcher.data_dir() / "minecraft/instances/two/saves";

  struct Refused {
    const char* instance;
    const char* project;
    const char* message;  // the Chinese words; a trailing "…" matches any rest
    const char* code;
    const char* english;  // what the English interface reads
  };
  const Refused refused[] = {
      {"two", "17002", "地图压缩包里有不安全的路径", "map.install_failed", "The map's archive holds an unsafe path."},
      {"two", "17003", "这张地图的作者不允许第三方启动器下载，请到 CurseForge 页面手动下载", "map.manual",
       "This map's author does not allow other launchers to download it. Download it from its CurseForge page."},
      {"two", "17004", "地图压缩包坏了：…", "map.install_failed", "The map's archive is damaged."},
      {"two", "17005", "压缩包里没有找到存档（level.dat）", "map.no_world", "No world (level.dat) was found in the archive."},
      {"three", "17006", "读写存档文件夹失败", "map.install_failed", "The saves folder could not be read or written."},
  };
  std::vector<std::string> failed;
  for (const auto& r : refused) {
    SCOPED_TRACE(r.project);
    json id = call(launcher, "maps_install", {{"instanceId", r.instance}, {"projectId", r.project}, {"title", "T"}});
    ASSERT_TRUE(id.is_string()) << id.dump();
    json job = orvi_test::wait_for_job(launcher, id.get<std::string>());
    EXPECT_EQ(job["state"], "failed") << job.dump();
    const std::string words = job.value("error", "");
    const std::string_view message = r.message;
    if (message.ends_with("…"))
      EXPECT_TRUE(words.starts_with(message.substr(0, message.size() - std::string_view("…").size()))) << job.dump();
    else
      EXPECT_EQ(words, message) << job.dump();
    EXPECT_EQ(job["errorText"]["key"], std::string("error.backend.") + r.code) << job.dump();
    const launcher_core::LocalText text{job["errorText"]["key"].get<std::string>(),
                                        job["errorText"].value("args", std::map<std::string, std::string>{})};
    EXPECT_EQ(orvi_test::english_text(text, words), r.english) << job.dump();
    EXPECT_EQ(job["titleText"]["key"], "jobText.title.installMap") << job.dump();
    EXPECT_EQ(entries_in(saves), 0u) << r.project;
    failed.push_back(id.get<std::string>());
  }
  EXPECT_TRUE(stdfs::is_regular_file(launcher.data_dir() / "minecraft/instances/three/saves"));
  // A retry from the task center runs the same install again: a new job with the same title.
  json retried = call(launcher, "jobs_retry", {{"id", failed[1]}});
  ASSERT_TRUE(retried.is_string()) << retried.dump();
  EXPECT_NE(retried, failed[1]);
  json again = orvi_test::wait_for_job(launcher, retried.get<std::string>());
  EXPECT_EQ(again["title"], "安装地图 T") << again.dump();
  EXPECT_EQ(again["error"], refused[1].message) << again.dump();
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/escape.txt"));
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/two/escape.txt"));
  EXPECT_EQ(cf.requests_to("files.example.net").size(), 0u);
  EXPECT_EQ(entries_in(launcher.data_dir() / "minecraft/.qorn-tmp/maps"), 0u);
}

// A quit while a large map unpacks: the folder it was filling holds no level file, so the game
// lists no half world, and the next start takes it at once (it is this launcher's own).
TEST(DiscoverMapsBridge, AQuitDuringALargeMapsUnpackingLeavesNoHalfWorldAndTheNextStartTakesIt) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  using namespace std::chrono_literals;
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 17002}, {"name", "Big Map"}, {"classId", 17}});
  // In name order, as zips usually are: the level file comes first.
  orvi_test::ZipEntries entries{{"Big Map/level.dat", "nbt"}, {"Big Map/level.dat_old", "nbt"}};
  for (int i = 0; i < 40'000; ++i) entries.push_back({"Big Map/region/r." + std::to_string(i) + ".mca", "r"});
  const std::string big = orvi_test::zip_bytes(entries);
  cf.add_file(map_file(170020, 17002, big), big);
  orvi_test::RunningLauncher launcher(map_env(cf), write_map_instances);
  const stdfs::path saves = launcher.data_dir() / "minecraft/instances/one/saves";

  json job = call(launcher, "maps_install", {{"instanceId", "one"}, {"projectId", "17002"}, {"title", "Big Map"}});
  ASSERT_TRUE(job.is_string()) << job.dump();
  bool unpacking = false;
  for (int i = 0; i < 200'000 && !unpacking; ++i) {
    const auto found = orvi_test::incoming_worlds(saves);
    unpacking = found.size() == 1 && stdfs::exists(saves / *found.begin() / "region");
    if (!unpacking) {
      ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    }
  }
  ASSERT_TRUE(unpacking);
  const auto quit = launcher.quit_timed(30s);
  ASSERT_TRUE(quit.ended);
  EXPECT_EQ(quit.code, 0);
  EXPECT_EQ(orvi_test::listed_worlds(saves), std::set<std::string>{"Sky Island"});
  const auto cut = orvi_test::incoming_worlds(saves);
  ASSERT_EQ(cut.size(), 1u);

  launcher.start_again();
  for (int i = 0; i < 20'000 && !orvi_test::incoming_worlds(saves).empty(); ++i)
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_TRUE(orvi_test::incoming_worlds(saves).empty());
  EXPECT_EQ(orvi_test::listed_worlds(saves), std::set<std::string>{"Sky Island"});
  EXPECT_EQ(orvi_test::read_file(saves / "Sky Island/level.dat"), "older world");
}

// A map install killed once its world has its name: the next start reads the job done, offering
// no retry (which would install the map a second time), saves holds the map once, whole, and
// nothing of the launcher's own notes stays in the instance.
TEST(DiscoverMapsBridge, AnInstallKilledOnceItsWorldHasItsNameReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 17003}, {"name", "Kill Map"}, {"classId", 17}});
  const std::string bytes = orvi_test::zip_bytes(
      {{"Kill Map/level.dat", "nbt"}, {"Kill Map/level.dat_old", "old nbt"}, {"Kill Map/region/r.0.0.mca", "r"}});
  cf.add_file(map_file(170030, 17003, bytes), bytes);
  orvi_test::TempDir gates;
  orvi_test::HeldKill kill(gates.path(), "world-named");
  auto env = map_env(cf);
  for (auto& variable : kill.env()) env.push_back(std::move(variable));
  orvi_test::RunningLauncher launcher(env, write_map_instances);
  const stdfs::path saves = launcher.data_dir() / "minecraft/instances/one/saves";
  const json id = call(launcher, "maps_install", {{"instanceId", "one"}, {"projectId", "17003"}, {"title", "Kill Map"}});
  ASSERT_TRUE(id.is_string()) << id.dump();
  ASSERT_TRUE(kill.kill_once_saved(launcher, id.get<std::string>(), std::chrono::seconds(60)));

  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  (void)call(launcher, "content_recovered", json::object());  // the worlds' start-up settling ran before it
  const json job = orvi_test::wait_for_job(launcher, id.get<std::string>());
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["retryable"], false) << job.dump();
  EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", id}}.dump()).first, 400);
  EXPECT_TRUE(orvi_test::incoming_worlds(saves).empty());
  EXPECT_EQ(orvi_test::listed_worlds(saves), (std::set<std::string>{"Sky Island", "Kill Map"}));
  EXPECT_EQ(orvi_test::read_file(saves / "Kill Map/level.dat_old"), "old nbt");
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/one/Orvi/job-notes"));
}
