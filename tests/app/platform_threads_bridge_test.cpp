// The platform's own threads under a system that gives no new thread (the test build's seam on
// their starts): the launcher starts without the network monitor, the refusal its one line, and a
// folder opener that keeps running is answered as opened though nothing can wait for its end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;

TEST(PlatformThreadsBridge, TheLauncherGoesOnWithoutThePlatformsThreads) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir tools;
  const stdfs::path opened = tools / "opened";
  // An opener that is still running when the launcher stops waiting for it (3 s).
  orvi_test::write_file(tools / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\nexec sleep 5\n");
  ::chmod((tools / "bin/xdg-open").c_str(), 0755);
  orvi_test::RunningLauncher launcher(
      {{"PATH", (tools / "bin").string() + ":/usr/bin:/bin"},
       {"ORVI_TEST_STEP_FAULTS", "thread-start:network-watch,thread-start:opener-reaper"}},
      [](const stdfs::path& data) {
        orvi_test::write_file(data / "minecraft/instances/pack/Orvi/instance.json",
                              json{{"format", 2}, {"name", "Pack"}, {"gameVersion", "1.20.1"}, {"createdAt", 1}}.dump());
      });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  EXPECT_TRUE(orvi_test::call(launcher, "instances_open_folder", {{"instanceId", "pack"}}).is_null());
  EXPECT_EQ(orvi_test::read_file(opened), dir.string() + "\n");
  EXPECT_EQ(orvi_test::call(launcher, "instances_list", json::object()).size(), 1u);

  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());
  const std::string log = orvi_test::launcher_log_text(launcher);
  const std::string refused = " WARN launcher_core::threads: 无法启动新线程 place=network-watch ";
  EXPECT_NE(log.find(refused), std::string::npos) << log;
  EXPECT_EQ(log.find("place=network-watch"), log.rfind("place=network-watch")) << log;
  EXPECT_NE(log.find("place=opener-reaper"), std::string::npos) << log;
}
