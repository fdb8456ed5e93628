// The Java commands in the real program, over its browser bridge: discovery of the installed
// OpenJDK and of fake Javas in the places the launcher's environment names, adding one through
// the file dialog (a stand-in zenity on PATH), the default per major, forgetting, refusing to
// delete a system Java, and (in the test build, whose network seams send the runtime hosts to a
// loopback fake) the install job in the task center.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/error.h"
#include "core/java/java.h"
#include "fakes/test_ca.h"
#include "support/desktop_stand_ins.h"
#include "support/english_text.h"
#include "support/java_fakes.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
namespace java = launcher_core::java;
using namespace std::chrono_literals;

namespace {

struct JavaPlaces {
  orvi_test::TempDir tmp;
  JavaPlaces() {
    orvi_test::make_java_home(tmp / "java-home" / "jdk-22", "22.0.1", "Oracle Corporation");
    orvi_test::make_java_home(tmp / "on-path" / "jdk-23", "23");
    orvi_test::make_java_home(tmp / "picked" / "jdk-19", "19.0.2");
    stdfs::create_directories(tmp / "tools");
    orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");
    orvi_test::write_file(tmp / "pick", "");
  }
  orvi_test::RunningLauncher::Env env() const {
    return {{"JAVA_HOME", (tmp / "java-home" / "jdk-22").string()},
            {"PATH", (tmp / "tools").string() + ":" + (tmp / "on-path" / "jdk-23" / "bin").string() + ":/usr/bin:/bin"}};
  }
};

nlohmann::json row(const nlohmann::json& list, const stdfs::path& home) {
  for (const auto& e : list["entries"])
    if (e["id"] == java::java_id(home)) return e;
  return nullptr;
}

}  // namespace

TEST(JavaBridge, ListAddChooseRemoveAndDeleteInTheRunningProgram) {
  JavaPlaces places;
  orvi_test::RunningLauncher launcher(places.env());
  orvi_test::make_java_home(launcher.home() / ".jdks" / "corretto-21", "21.0.5", "Amazon.com Inc.");
  orvi_test::make_java_home(launcher.home() / ".sdkman" / "candidates" / "java" / "11.0.2-tem", "11.0.2");

  auto [status, body] = launcher.invoke("java_list", "{}");
  ASSERT_EQ(status, 200) << body;
  auto list = nlohmann::json::parse(body);
  EXPECT_EQ(list["systemIgnored"], false);
  const stdfs::path openjdk = "/usr/lib/jvm/java-17-openjdk-amd64";
  ASSERT_FALSE(row(list, openjdk).is_null()) << body;
  EXPECT_EQ(row(list, openjdk)["major"], 17);
  EXPECT_EQ(row(list, openjdk)["origin"], "system");
  EXPECT_EQ(row(list, openjdk)["location"], openjdk.string());
  EXPECT_EQ(row(list, openjdk)["auto"], true);
  for (const auto& [home, major] : std::vector<std::pair<stdfs::path, int>>{
           {places.tmp / "java-home" / "jdk-22", 22}, {places.tmp / "on-path" / "jdk-23", 23},
           {launcher.home() / ".jdks" / "corretto-21", 21},
           {launcher.home() / ".sdkman" / "candidates" / "java" / "11.0.2-tem", 11}}) {
    ASSERT_FALSE(row(list, home).is_null()) << home << body;
    EXPECT_EQ(row(list, home)["major"], major);
    EXPECT_EQ(row(list, home)["origin"], "system");
  }
  const auto& entries = list["entries"];
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_GE(entries[i - 1]["major"], entries[i]["major"]) << body;

  // Adding by hand: the folder of a picked bin/java; closing the dialog answers null; a program
  // that is no Java is refused.
  const stdfs::path picked = places.tmp / "picked" / "jdk-19";
  orvi_test::write_file(places.tmp / "pick", (picked / "bin" / "java").string() + "\n");
  std::tie(status, body) = launcher.invoke("java_add", "{}");
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(row(nlohmann::json::parse(body), picked)["origin"], "manual");
  const std::string manual_id = java::java_id(picked);
  std::tie(status, body) = launcher.invoke("java_add", "{}");  // again: still one entry
  ASSERT_EQ(status, 200) << body;
  const auto prefs = nlohmann::json::parse(orvi_test::read_file(launcher.data_dir() / "java.json"));
  EXPECT_EQ(prefs["manual"], nlohmann::json::array({picked.string()}));
  orvi_test::write_file(places.tmp / "pick", "");
  EXPECT_EQ(launcher.invoke("java_add", "{}"), std::make_pair(200, std::string("null")));
  orvi_test::write_file(places.tmp / "pick", "/bin/sh\n");
  std::tie(status, body) = launcher.invoke("java_add", "{}");
  EXPECT_EQ(status, 400);
  EXPECT_EQ(nlohmann::json::parse(body)["code"], "java.invalid") << body;

  // The default of a major, then forgetting the hand-added Java clears it.
  std::tie(status, body) = launcher.invoke("java_set_default", R"({"major":19,"id":")" + manual_id + R"("})");
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(row(nlohmann::json::parse(body), picked)["chosen"], true);
  std::tie(status, body) = launcher.invoke("java_set_default", R"({"major":17,"id":")" + manual_id + R"("})");
  EXPECT_EQ(status, 400);
  EXPECT_EQ(nlohmann::json::parse(body)["code"], "java.not_found");
  std::tie(status, body) = launcher.invoke("java_remove", R"({"id":")" + manual_id + R"("})");
  ASSERT_EQ(status, 200) << body;
  EXPECT_TRUE(row(nlohmann::json::parse(body), picked).is_null());
  EXPECT_EQ(nlohmann::json::parse(orvi_test::read_file(launcher.data_dir() / "java.json")),
            nlohmann::json::parse(R"({"manual":[],"defaults":{}})"));

  // A Java of the system is never deleted; bad arguments are refused before the body runs.
  std::tie(status, body) = launcher.invoke("java_delete", R"({"id":")" + java::java_id(openjdk) + R"("})");
  EXPECT_EQ(status, 400);
  EXPECT_EQ(body, R"({"code":"java.delete_failed","message":"只能删除启动器自己下载的 Java","detail":"只能删除启动器自己下载的 Java","args":{"context":"not_downloaded"}})");
  // In English too it says why, not that a file is in use.
  const auto refused = launcher_app::AppError::from_json(body);
  ASSERT_TRUE(refused);
  EXPECT_EQ(orvi_test::english_text(refused->local_text(), refused->message),
            "Only a Java that Orvi downloaded itself can be deleted.");
  EXPECT_TRUE(stdfs::exists(openjdk / "release"));
  EXPECT_EQ(launcher.invoke("java_install", R"({"major":-1})").first, 400);
}

#ifdef ORVI_TEST_SEAMS
TEST(JavaBridge, InstallJobInTheTaskCenter) {
  orvi_test::FakeRuntimeServer server;
  server.add_runtime("linux", "java-runtime-gamma", "17.0.8", orvi_test::runnable_runtime_files("17.0.8"));
  JavaPlaces places;
  orvi_test::write_file(places.tmp / "ca.pem", orvi_test::TestCa::shared().ca_pem());
  auto env = places.env();
  env.emplace_back("ORVI_TEST_CA_FILE", (places.tmp / "ca.pem").string());
  const std::string port = std::to_string(server.port());
  env.emplace_back("ORVI_TEST_CONNECT_TO", "piston-meta.mojang.com:443:127.0.0.1:" + port +
                                               ",piston-data.mojang.com:443:127.0.0.1:" + port);
  orvi_test::RunningLauncher launcher(env);

  auto [status, body] = launcher.invoke("java_install", R"({"major":17})");
  ASSERT_EQ(status, 200) << body;
  const std::string id = nlohmann::json::parse(body);
  const nlohmann::json job = orvi_test::wait_for_job(launcher, id);
  ASSERT_FALSE(job.is_null()) << "the job did not end";
  EXPECT_EQ(job["title"], "下载 Java 17");
  EXPECT_EQ(job["source"], "java");
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  const stdfs::path home = launcher.root() / "app" / "OrviData" / "minecraft" / ".qorn-java" / "java-runtime-gamma";
  std::tie(status, body) = launcher.invoke("java_list", "{}");
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(row(nlohmann::json::parse(body), home)["origin"], "downloaded") << body;
  EXPECT_NE(stdfs::status(home / "bin" / "java").permissions() & stdfs::perms::owner_exec, stdfs::perms::none);
}
#endif
