// A step of the map and modpack jobs whose work fails itself (it throws: here the test build's
// ORVI_TEST_STEP_FAULTS makes it throw where it begins) answers that step's own failure through the
// real program, in both languages, and leaves what the step promises: the map's archive kept and
// no world half-placed, an import that lists no instance and keeps its work folder for a retry,
// an update preview or update that changes nothing in the instance. A readiness and an instance's
// settings whose Java scan fails itself still answer, with no Java found, though the test's own
// Java 17 (JAVA_HOME; no Java on PATH) would be the automatic one.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/desktop_stand_ins.h"
#include "support/english_text.h"
#include "support/instance_record.h"
#include "support/java_fakes.h"
#include "support/pack_files.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

json step_rows_index(const std::string& version) {
  return {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", version}, {"name", "Pack"},
          {"files", json::array()}, {"dependencies", {{"minecraft", orvi_test::kModernId}}}};
}

// A vanilla pack whose new version changes the instance's config/a.toml and adds config/b.toml.
std::vector<orvi_test::PackEntry> step_rows_mrpack() {
  return {{"modrinth.index.json", step_rows_index("2.0").dump()},
          {"overrides/config/a.toml", "a=2"},
          {"overrides/config/b.toml", "b=2"}};
}

// The same as a MultiMC/Prism pack that brings a library of its own.
std::vector<orvi_test::PackEntry> step_rows_mmc() {
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
  return {{"Pack/mmc-pack.json", components.dump()},
          {"Pack/instance.cfg", "name=Pack\n"},
          {"Pack/libraries/own.jar", "library"},
          {"Pack/.minecraft/config/b.toml", "b=2"}};
}

const std::string& step_rows_map_zip() {
  static const std::string bytes = orvi_test::zip_bytes({{"Sky Island/level.dat", "nbt"}});
  return bytes;
}

json step_rows_map_file() {
  return {{"id", 170010}, {"modId", 17001}, {"fileName", "map.zip"}, {"releaseType", 1},
          {"fileLength", step_rows_map_zip().size()}, {"gameVersions", {"1.20.1"}},
          {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(step_rows_map_zip())}, {"algo", 1}}})}};
}

// A failure as the interface gets it, from a job's row or from a command's answer.
struct StepFailure {
  std::string code;
  std::string message;
  std::map<std::string, std::string> args;
};

StepFailure step_job_failure(const json& job) {
  EXPECT_EQ(job.value("state", ""), "failed") << job.dump();
  const json text = job.value("errorText", json());
  if (!text.is_object() || !job["error"].is_string()) return {};
  const std::string key = text.value("key", "");
  const std::string prefix = "error.backend.";
  EXPECT_TRUE(key.starts_with(prefix)) << job.dump();
  return {key.substr(std::min(prefix.size(), key.size())), job["error"].get<std::string>(),
          text.value("args", std::map<std::string, std::string>{})};
}

StepFailure step_answered_failure(const json& answer) {
  return {answer.value("code", ""), answer.value("message", ""),
          answer.value("args", std::map<std::string, std::string>{})};
}

bool step_rows_has_entry(const stdfs::path& dir, std::string_view prefix) {
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(prefix)) return true;
  return false;
}

// The player's files of an instance (the launcher's own folder left out).
std::map<std::string, std::string> step_rows_player_files(const stdfs::path& dir) {
  auto files = orvi_test::tree(dir);
  std::erase_if(files, [](const auto& f) { return f.first.starts_with("Orvi/"); });
  return files;
}

enum class StepRoad { Map, Readiness, Import, Preview, Update };

struct StepRow {
  const char* faults;
  StepRoad road;
  std::vector<orvi_test::PackEntry> pack;  // the file the picker answers (the pack roads)
  const char* code;
  const char* message;
  const char* english;
};

}  // namespace

TEST(PackStepFailureRows, EachStepAnswersItsOwnFailureAndKeepsWhatItPromises) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const StepRow rows[] = {
      {"map-unpack", StepRoad::Map, {}, "map.install_failed", "地图压缩包坏了：step fault", "The map's archive is damaged."},
      {"java-scan", StepRoad::Readiness, step_rows_mrpack(), nullptr, nullptr, nullptr},
      {"pack-import-unpack", StepRoad::Import, step_rows_mrpack(), "modpack.failed",
       "整合包有问题：解压任务异常结束：step fault", "This modpack cannot be imported."},
      {"pack-update-hash", StepRoad::Preview, step_rows_mrpack(), "modpack.update_failed",
       "整合包有问题：计算整合包差异失败：step fault", "The modpack could not be updated."},
      {"pack-update-scan", StepRoad::Preview, step_rows_mrpack(), "modpack.update_failed",
       "整合包有问题：扫描实例文件失败：step fault", "The modpack could not be updated."},
      {"pack-update-libraries", StepRoad::Update, step_rows_mmc(), "modpack.update_failed",
       "整合包有问题：解压补丁库失败：step fault", "The modpack could not be updated."},
      {"pack-update-overrides", StepRoad::Update, step_rows_mrpack(), "modpack.update_failed",
       "整合包有问题：解压配置文件失败：step fault", "The modpack could not be updated."},
  };
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 17001}, {"name", "Sky Island"}, {"classId", 17}});
  cf.add_file(step_rows_map_file(), step_rows_map_zip());
  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();

  for (const auto& row : rows) {
    SCOPED_TRACE(row.faults);
    orvi_test::TempDir tmp;
    const auto pack = tmp / "pack.zip";
    orvi_test::write_pack(pack, row.pack);
    stdfs::create_directories(tmp / "tools");
    orvi_test::write_file(tmp / "pick", pack.string() + "\n");
    orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");
    stdfs::create_symlink("/bin/cat", tmp / "tools/cat");  // the dialog's stand-in reads its answer
    // A Java 17 of the test's own, which a settings view whose scan worked would pick.
    orvi_test::make_java_home(tmp / "jdk-17", "17.0.8");
    auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
    for (const auto& c : cf.connect_to())
      orvi_test::add_connect_to(env, c.host + ":443:127.0.0.1:" + std::to_string(c.to_port));
    env.emplace_back("QORN_CURSEFORGE_KEY", "k-maps");
    env.emplace_back("PATH", (tmp / "tools").string());
    env.emplace_back("JAVA_HOME", (tmp / "jdk-17").string());
    env.emplace_back("ORVI_TEST_STEP_FAULTS", row.faults);
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      if (row.road == StepRoad::Import) return;
      orvi_test::write_instance_record(data / "minecraft/instances/Pack", orvi_test::kModernId);
      orvi_test::write_file(data / "minecraft/instances/Pack/config/a.toml", "a=1");
      orvi_test::write_file(data / "minecraft/instances/Pack/saves/Old/level.dat", "old world");
    });
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path instance = game / "instances/Pack";
    const auto files_before = step_rows_player_files(instance);

    StepFailure failure;
    switch (row.road) {
      case StepRoad::Map: {
        json id = call(launcher, "maps_install", {{"instanceId", "Pack"}, {"projectId", "17001"}, {"title", "Sky"}});
        ASSERT_TRUE(id.is_string()) << id.dump();
        failure = step_job_failure(orvi_test::wait_for_job(launcher, id.get<std::string>()));
        // The archive stays in the job's work folder (the one folder in `maps`); saves holds no
        // new world, whole or half.
        std::vector<stdfs::path> work;
        for (const auto& e : stdfs::directory_iterator(game / ".qorn-tmp/maps")) work.push_back(e.path());
        ASSERT_EQ(work.size(), 1u);
        const auto archive = work[0] / "map-17001-170010.zip";
        EXPECT_TRUE(stdfs::exists(archive) && orvi_test::read_file(archive) == step_rows_map_zip());
        break;
      }
      case StepRoad::Readiness: {
        // The Java scan failed itself: the choice is still made, with no Java found.
        json choice = call(launcher, "modpack_pick", json::object());
        ASSERT_TRUE(choice.is_object()) << choice.dump();
        EXPECT_TRUE(choice["readiness"]["javaFound"].is_null()) << choice.dump();
        json readiness = call(launcher, "modpack_readiness", {{"gameVersion", orvi_test::kModernId}});
        EXPECT_TRUE(readiness.is_object() && readiness["javaFound"].is_null()) << readiness.dump();
        EXPECT_TRUE(orvi_test::wait_for_log_lines(launcher, "扫描 Java 的任务异常结束"));
        // The instance's settings are still shown, with no automatic Java.
        json view = call(launcher, "instances_settings_get", {{"instanceId", "Pack"}});
        EXPECT_EQ(view["requiredJava"], 17) << view.dump();
        EXPECT_TRUE(view.contains("autoJavaId") && view["autoJavaId"].is_null()) << view.dump();
        continue;
      }
      case StepRoad::Import: {
        json choice = call(launcher, "modpack_pick", json::object());
        ASSERT_TRUE(choice.is_object()) << choice.dump();
        json id = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
        ASSERT_TRUE(id.is_string()) << id.dump();
        failure = step_job_failure(orvi_test::wait_for_job(launcher, id.get<std::string>(), std::chrono::seconds(60)));
        EXPECT_EQ(call(launcher, "instances_list", json::object()), json::array());
        EXPECT_TRUE(step_rows_has_entry(game / ".qorn-tmp", "import-"));  // for a retry
        break;
      }
      case StepRoad::Preview:
        failure = step_answered_failure(call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}}, 400));
        break;
      case StepRoad::Update: {
        json preview = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
        ASSERT_TRUE(preview.is_object()) << preview.dump();
        json id = call(launcher, "modpack_update_start", {{"token", preview["token"]}, {"options", json::object()}});
        ASSERT_TRUE(id.is_string()) << id.dump();
        failure = step_job_failure(orvi_test::wait_for_job(launcher, id.get<std::string>(), std::chrono::seconds(60)));
        // Its staging folder went with the failure, and there is nothing to roll back.
        EXPECT_TRUE(orvi_test::comes_within([&] { return !step_rows_has_entry(game / ".qorn-tmp", "pack-update-"); },
                                            std::chrono::seconds(10)));
        auto listed = call(launcher, "instances_list", json::object());
        ASSERT_EQ(listed.size(), 1u) << listed.dump();
        EXPECT_TRUE(listed[0].value("packRollback", json()).is_null()) << listed.dump();
        EXPECT_FALSE(stdfs::exists(instance / "Orvi/libraries"));
        break;
      }
    }
    EXPECT_EQ(failure.code, row.code);
    EXPECT_EQ(failure.message, row.message);
    EXPECT_EQ(orvi_test::english_text(launcher_core::LocalText{"error.backend." + failure.code, failure.args},
                                      failure.message),
              row.english);
    if (row.road != StepRoad::Import) {
      EXPECT_EQ(step_rows_player_files(instance), files_before);
    }
  }
}
