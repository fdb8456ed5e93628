// The launch record commands in the real program, called over its browser bridge like the page
// does: an instance with a crashed launch's record, its output and its crash report, and the log
// shared to a loopback fake of the paste service under its real host name.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/launch/record/record.h"
#include "core/text/url.h"
#include "fakes/http_server.h"
#include "support/running_launcher.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::write_file;

using orvi_test::call;

constexpr const char* kId = "1700000000000-a1b2c3";
constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJlc2lnbmF0dXJl";

void prepare(const stdfs::path& data, const stdfs::path& home) {
  const stdfs::path inst = data / "minecraft/instances/pack";
  write_file(inst / "Orvi/instance.json", R"({"format":2,"name":"Pack","gameVersion":"1.20.1","createdAt":1})");
  launcher_core::launch::record::LaunchRecord r;
  r.id = kId;
  r.started_at = 1700000000000;
  r.game_version = "1.20.1";
  r.outcome = launcher_core::launch::record::LaunchOutcome::Crashed;
  r.exit_code = 1;
  write_file(inst / "Orvi/launches" / (std::string(kId) + ".json"), launcher_core::launch::record::record_file_text(r));
  write_file(inst / "Orvi/launches" / (std::string(kId) + ".log"),
             "[00:00:01] [main/INFO]: Setting user: Steve\n"
             "[00:00:02] [main/INFO]: --accessToken " + std::string(kToken) + " in " + home.string() + "/x\n"
             "[00:00:03] [Render thread/ERROR]: java.lang.OutOfMemoryError: Java heap space\n");
  write_file(inst / "Orvi/launches" / (std::string(kId) + ".crash.txt"), "---- Minecraft Crash Report ----\n");
}

TEST(RecordsBridge, RecordCommandsAndLogSharing) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeHttpServer paste({.tls = true, .names = {"api.mclo.gs"}});
  paste.route("/1/log", orvi_test::FakeResponse::text(R"({"success":true,"url":"https://mclo.gs/x1","raw":"https://api.mclo.gs/1/raw/x1"})"));
  stdfs::path home;
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake({"api.mclo.gs"}, paste.port()),
                                      [&](const stdfs::path& data) { prepare(data, data.parent_path().parent_path() / "home"); });
  home = launcher.home();
  const json ids = {{"instanceId", "pack"}, {"recordId", kId}};

  auto list = call(launcher, "launch_records", {{"instanceId", "pack"}});
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["id"], kId);
  EXPECT_EQ(list[0]["outcome"], "crashed");
  EXPECT_EQ(list[0].size(), 18u);

  auto log = call(launcher, "launch_record_log", ids);
  EXPECT_EQ(log["total"], 3);
  EXPECT_EQ(log["lines"][2], json({{"level", "error"}, {"thread", "Render thread"}, {"message", "java.lang.OutOfMemoryError: Java heap space"}}));
  EXPECT_EQ(call(launcher, "launch_record_crash", ids), "---- Minecraft Crash Report ----\n");
  EXPECT_EQ(call(launcher, "launch_record_diagnosis", ids), "memory");

  auto shared = call(launcher, "launch_record_upload_log", ids);
  EXPECT_EQ(shared, json({{"url", "https://mclo.gs/x1"}, {"raw", "https://api.mclo.gs/1/raw/x1"}}));
  ASSERT_EQ(paste.requests().size(), 1u);
  const std::string body = paste.requests()[0].body;
  EXPECT_TRUE(body.starts_with("content=%3D%3D%3D%3D%3D%20Crash%20Report")) << body.substr(0, 80);
  EXPECT_EQ(body.find("eyJhbGciOiJIUzI1NiJ9"), std::string::npos);
  EXPECT_EQ(body.find(launcher_core::text::url_encode(home.string())), std::string::npos) << body;
  EXPECT_NE(body.find("%3Chome%3E%2Fx"), std::string::npos) << body;

  // Errors.
  auto bad = call(launcher, "launch_record_log", {{"instanceId", "pack"}, {"recordId", "ABC"}}, 400);
  EXPECT_EQ(bad["code"], "launch.record_read_failed");
  auto unsafe = call(launcher, "launch_record_reveal", {{"instanceId", "pack"}, {"recordId", "ABC"}}, 400);
  EXPECT_EQ(unsafe["code"], "path.unsafe");
  EXPECT_EQ(unsafe["message"], "文件名不合法：ABC");
  EXPECT_EQ(call(launcher, "launch_records", {{"instanceId", "nope"}}, 400)["code"], "instance.not_found");
  EXPECT_TRUE(call(launcher, "launch_record_crash", {{"instanceId", "pack"}, {"recordId", "0000000000001-aaaaaa"}}).is_null());
  EXPECT_EQ(call(launcher, "launch_record_upload_log", {{"instanceId", "pack"}, {"recordId", "0000000000001-aaaaaa"}}, 400)["code"],
            "launch.log_upload_empty");
}

}  // namespace

// A record's output that is a pipe (any program that can write the game folder can plant one) is
// refused at once: the commands that read it answer instead of waiting for a writer for good.
TEST(RecordsBridge, AnOutputThatIsAPipeIsAnsweredAtOnce) {
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    prepare(data, data.parent_path().parent_path() / "home");
    const stdfs::path log = data / "minecraft/instances/pack/Orvi/launches" / (std::string(kId) + ".log");
    stdfs::remove(log);
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  });
  const std::string ids = json({{"instanceId", "pack"}, {"recordId", kId}}).dump();
  for (const char* command : {"launch_record_diagnosis", "launch_record_log", "launch_record_diagnosis"}) {
    const auto [status, body] = launcher.invoke(command, ids);
    EXPECT_NE(status, 0) << command << ": " << body;
  }
  EXPECT_EQ(call(launcher, "launch_record_crash", json::parse(ids)), "---- Minecraft Crash Report ----\n");
}

// No thread to be had for file work (the system's limit, here the test build's seam on the file
// pool): a record command answers its own failure at once instead of waiting or ending the
// launcher, and the launcher goes on answering.
TEST(RecordsBridge, FileWorkThatGetsNoThreadAnswersTheCommandsOwnFailure) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_STEP_FAULTS", "thread-start:files"}},
                                      [](const stdfs::path& data) { prepare(data, data.parent_path().parent_path() / "home"); });
  const json ids = {{"instanceId", "pack"}, {"recordId", kId}};
  for (const char* command : {"launch_record_diagnosis", "launch_record_log", "launch_record_diagnosis"}) {
    SCOPED_TRACE(command);
    const json refused = call(launcher, command, ids, 400);
    EXPECT_EQ(refused["code"], "launch.record_read_failed") << refused.dump();
    EXPECT_EQ(refused["message"], "读取这次启动的记录失败");
    EXPECT_EQ(refused["detail"], "后台任务在结束前被取消");
  }
  EXPECT_TRUE(call(launcher, "jobs_list", json::object()).is_array());
}
