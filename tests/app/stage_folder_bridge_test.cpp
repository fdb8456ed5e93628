// The game folder's work folder `.qorn-tmp` is the launcher's own: with it a link or a bind mount
// to a player's folder, every flow that works there (a pack import, a creation or a repair with an
// installer loader, a launch that installs its loader first, a map install, a copy, a switch as a
// copy, another launcher's instance imported) puts nothing there, answers why in both languages, and leaves the
// player's folder as it was; on a full disk with no `.qorn-tmp` yet, each answers its own
// full-disk or file-operation text instead, never that the folder was taken. Through the real
// program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/meta/rules.h"
#include "core/paths.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/signin_services.h"
#include "support/bind_mounts.h"
#include "support/desktop_stand_ins.h"
#include "support/english_text.h"
#include "support/instance_record.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/stage_flows.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

// Fills the file system `dir` lies on to its last block and its last inode, so nothing more can be
// made there.
void fill_up(const stdfs::path& dir) {
  const int big = ::open((dir / "filler.bin").c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
  if (big >= 0) {
    const std::string block(1 << 16, 'x');
    while (::write(big, block.data(), block.size()) > 0) {
    }
    ::close(big);
  }
  for (int i = 0;; ++i) {
    const int fd = ::open((dir / ("filler-" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
}


}  // namespace

TEST(StageFolderBridge, NoFlowWorksInAStageFolderThatIsALinkOrAMountAndAFullDiskSaysSo) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  enum class Flow {
    PackImport, ForgeCreation, NeoForgeCreation, ForgeRepair, NeoForgeRepair, Launch, MapInstall, Copy, SwitchAsCopy,
    ForeignImport
  };
  // What stands at `.qorn-tmp`: a link or a bind mount to the player's folder, or nothing on a
  // game folder whose disk is full.
  enum class Place { Link, Mount, FullDisk };
  struct Case {
    const char* what;
    Flow flow;
    Place place;
    const char* words;  // the job's error, and its English reading; none: the file-operation text
    const char* english;  // that names the folder
  };
  constexpr const char* kTaken = "启动器的暂存文件夹被换成了链接或挂载点，没有往里面放任何东西。把它删掉再试";
  constexpr const char* kTakenEnglish =
      "The launcher's staging folder has been replaced by a link or a mount, and nothing was put into it. Remove it "
      "and try again.";
  constexpr const char* kPackTaken = "导入失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面导入。把它删掉再试";
  constexpr const char* kPackTakenEnglish =
      "Importing failed: the launcher's staging folder has been replaced by a link or a mount, and nothing was "
      "imported into it. Remove it and try again.";
  constexpr const char* kCopyTaken = "复制失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面复制。把它删掉再试";
  constexpr const char* kCopyTakenEnglish =
      "Copying failed: the launcher's staging folder has been replaced by a link or a mount, and nothing was copied "
      "into it. Remove it and try again.";
  const Case cases[] = {
      {"a pack import, a link", Flow::PackImport, Place::Link, kPackTaken, kPackTakenEnglish},
      {"a pack import, a bind mount", Flow::PackImport, Place::Mount, kPackTaken, kPackTakenEnglish},
      {"a Forge creation, a link", Flow::ForgeCreation, Place::Link, kTaken, kTakenEnglish},
      {"a Forge creation, a bind mount", Flow::ForgeCreation, Place::Mount, kTaken, kTakenEnglish},
      {"a Forge creation, a full disk", Flow::ForgeCreation, Place::FullDisk, nullptr, nullptr},
      {"a NeoForge creation, a link", Flow::NeoForgeCreation, Place::Link, kTaken, kTakenEnglish},
      {"a NeoForge creation, a bind mount", Flow::NeoForgeCreation, Place::Mount, kTaken, kTakenEnglish},
      {"a NeoForge creation, a full disk", Flow::NeoForgeCreation, Place::FullDisk, nullptr, nullptr},
      {"a Forge repair, a link", Flow::ForgeRepair, Place::Link, kTaken, kTakenEnglish},
      {"a Forge repair, a bind mount", Flow::ForgeRepair, Place::Mount, kTaken, kTakenEnglish},
      {"a Forge repair, a full disk", Flow::ForgeRepair, Place::FullDisk, nullptr, nullptr},
      {"a NeoForge repair, a link", Flow::NeoForgeRepair, Place::Link, kTaken, kTakenEnglish},
      {"a NeoForge repair, a bind mount", Flow::NeoForgeRepair, Place::Mount, kTaken, kTakenEnglish},
      {"a NeoForge repair, a full disk", Flow::NeoForgeRepair, Place::FullDisk, nullptr, nullptr},
      {"a launch installing its Forge, a link", Flow::Launch, Place::Link, kTaken, kTakenEnglish},
      {"a launch installing its Forge, a bind mount", Flow::Launch, Place::Mount, kTaken, kTakenEnglish},
      {"a launch installing its Forge, a full disk", Flow::Launch, Place::FullDisk, nullptr, nullptr},
      {"a map install, a link", Flow::MapInstall, Place::Link, kTaken, kTakenEnglish},
      {"a map install, a bind mount", Flow::MapInstall, Place::Mount, kTaken, kTakenEnglish},
      {"a map install, a full disk", Flow::MapInstall, Place::FullDisk, nullptr, nullptr},
      {"a copy, a link", Flow::Copy, Place::Link, kCopyTaken, kCopyTakenEnglish},
      {"a copy, a bind mount", Flow::Copy, Place::Mount, kCopyTaken, kCopyTakenEnglish},
      {"a copy, a full disk", Flow::Copy, Place::FullDisk, "复制失败：可能是磁盘满了，或者有文件正被别的程序用着",
       "Copying failed: the disk may be full, or another program is using a file."},
      {"a switch as a copy, a link", Flow::SwitchAsCopy, Place::Link, kCopyTaken, kCopyTakenEnglish},
      {"a switch as a copy, a bind mount", Flow::SwitchAsCopy, Place::Mount, kCopyTaken, kCopyTakenEnglish},
      {"a switch as a copy, a full disk", Flow::SwitchAsCopy, Place::FullDisk,
       "复制失败：可能是磁盘满了，或者有文件正被别的程序用着",
       "Copying failed: the disk may be full, or another program is using a file."},
      {"a foreign import, a link", Flow::ForeignImport, Place::Link, kCopyTaken, kCopyTakenEnglish},
      {"a foreign import, a bind mount", Flow::ForeignImport, Place::Mount, kCopyTaken, kCopyTakenEnglish},
      {"a foreign import, a full disk", Flow::ForeignImport, Place::FullDisk,
       "复制失败：可能是磁盘满了，或者有文件正被别的程序用着",
       "Copying failed: the disk may be full, or another program is using a file."},
  };
  const auto& fixtures = orvi_test::version_fixtures();
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::add_sky_island(cf);
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool linked = c.place == Place::Link;
    if (!linked && !orvi_test::bind_mounts_allowed()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": mounts are not allowed here (they need root)\n";
      continue;
    }
    orvi_test::TempDir tmp;
    const auto pack = tmp / "Prism Pack.zip";
    const json components = {{"formatVersion", 1},
                             {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
    orvi_test::write_pack(pack, {{"Pack/mmc-pack.json", components.dump()},
                                 {"Pack/instance.cfg", "name=Prism Pack\n"},
                                 {"Pack/.minecraft/config/a.toml", "a=1"}});
    stdfs::create_directories(tmp / "tools");
    orvi_test::write_file(tmp / "pick", pack.string() + "\n");
    orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");

    auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
    if (c.flow == Flow::Launch) {
      // Signed in through the sign-in fakes; `play_env` puts the stand-in browser into `tools`.
      const auto played = orvi_test::play_env(orvi_test::loader_hosts(), *server, signin, tmp / "tools");
      orvi_test::add_connect_to(env, signin.connect_to_env());
      for (const auto& [name, value] : played)
        if (name == "ORVI_FAKE_BROWSER_LOG") env.emplace_back(name, value);
    }
    env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
    env.emplace_back("QORN_CURSEFORGE_KEY", "k-stage");
    for (const auto& to : cf.connect_to())
      orvi_test::add_connect_to(env, to.host + ":443:127.0.0.1:" + std::to_string(to.to_port));
    // The repairs' and the launch's instance has Forge or NeoForge, whose installer works in the
    // stage. The switch's is on an older game with Fabric, to be switched to the modern one.
    const orvi_test::InstanceLoader loader =
        c.flow == Flow::ForgeRepair || c.flow == Flow::Launch ? orvi_test::InstanceLoader{"forge", "47.2.0"}
        : c.flow == Flow::NeoForgeRepair                      ? orvi_test::InstanceLoader{"neoforge", "47.1.106"}
        : c.flow == Flow::SwitchAsCopy                        ? orvi_test::InstanceLoader{"fabric", "0.15.0"}
                                                              : orvi_test::InstanceLoader{};
    const std::string game_version = c.flow == Flow::SwitchAsCopy ? "1.19.2" : orvi_test::kModernId;
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      orvi_test::write_instance_record(data / "minecraft/instances/one", game_version, loader, "one");
      if (!linked) return;
      stdfs::create_directories(data / "minecraft");
      stdfs::create_directory_symlink(player, data / "minecraft/.qorn-tmp");
    });
    // The start's own passes over the planted instance (its worlds' tidy, the recovery of cut-off
    // changes) hold its folder's turn for a moment, and a flow that meets it is refused as busy:
    // they have all run once the recovery answers.
    (void)call(launcher, "content_recovered", json::object());
    const stdfs::path game = launcher.data_dir() / "minecraft";
    orvi_test::BindMounts mounts;  // undone before the launcher's folders go
    if (c.place == Place::Mount) {
      ASSERT_TRUE(mounts.mount(player, game / ".qorn-tmp"));
    }
    if (c.place == Place::FullDisk) {
      // The game folder on a small disk of its own holding the instance, filled up.
      ASSERT_TRUE(mounts.tmpfs(game, "4m,nr_inodes=256"));
      orvi_test::write_instance_record(game / "instances/one", game_version, loader, "one");
      // The game's version is there already, so a repair or a launch reaches its loader's installer;
      // for a switch the whole target (the game's files, the Fabric profile and its libraries), so
      // it reaches its copy.
      if (c.flow == Flow::SwitchAsCopy) {
        for (const auto& [rel, body] : fixtures.expected.at(orvi_test::kLoaderId)) orvi_test::write_file(game / rel, body);
        const auto host = launcher_core::meta::rule_env_host();
        stdfs::create_directories(launcher_core::paths::natives_dir(game, orvi_test::kLoaderId, host.os_name, host.os_arch).value());
      } else {
        orvi_test::write_file(game / "versions" / orvi_test::kModernId / (std::string(orvi_test::kModernId) + ".json"),
                              fixtures.documents.at(orvi_test::kModernId));
      }
      fill_up(game);
      ASSERT_FALSE(stdfs::exists(game / ".qorn-tmp"));
    }

    json started;
    json failure;  // a launch's failed session: it is no job
    const auto started_flow = [&launcher](orvi_test::StageFlow flow) {
      const std::string id = orvi_test::start_stage_flow(launcher, flow);
      return id.empty() ? json() : json(id);
    };
    switch (c.flow) {
      case Flow::PackImport: {
        const json choice = call(launcher, "modpack_pick", json::object());
        ASSERT_TRUE(choice.is_object()) << choice.dump();
        started = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
        break;
      }
      case Flow::ForgeCreation:
        started = call(launcher, "instances_create", {{"name", "Forged"}, {"gameVersion", orvi_test::kModernId},
                                                      {"loader", {{"kind", "forge"}, {"version", "47.2.0"}}}});
        break;
      case Flow::NeoForgeCreation:
        started = call(launcher, "instances_create", {{"name", "Neo"}, {"gameVersion", orvi_test::kModernId},
                                                      {"loader", {{"kind", "neoforge"}, {"version", "47.1.106"}}}});
        break;
      case Flow::ForgeRepair:
      case Flow::NeoForgeRepair:
        started = call(launcher, "instances_repair_files", {{"instanceId", "one"}});
        break;
      case Flow::Launch: {
        orvi_test::EventStream stream(launcher);
        ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
        ASSERT_TRUE(call(launcher, "launch_start", {{"instanceId", "one"}}).is_null());
        ASSERT_TRUE(stream.wait_until([](const auto& e) { return !orvi_test::failed_session(e, "one").is_null(); },
                                      std::chrono::seconds(120)));
        failure = orvi_test::failed_session(stream.events(), "one");
        break;
      }
      case Flow::SwitchAsCopy:
        started = started_flow(orvi_test::StageFlow::SwitchAsCopy);
        break;
      case Flow::ForeignImport:
        started = started_flow(orvi_test::StageFlow::ForeignImport);
        break;
      case Flow::MapInstall:
        started = started_flow(orvi_test::StageFlow::MapInstall);
        break;
      case Flow::Copy:
        started = started_flow(orvi_test::StageFlow::Copy);
        break;
    }
    if (failure.is_null()) {
      ASSERT_TRUE(started.is_string()) << started.dump();
      failure = orvi_test::wait_for_job(launcher, started.get<std::string>());
      EXPECT_EQ(failure["state"], "failed") << failure.dump();
    }
    const json& job = failure;
    const std::string words = job.contains("error") && job["error"].is_string() ? job["error"].get<std::string>() : "";
    const std::string stage = (game / ".qorn-tmp").string();
    EXPECT_EQ(words, c.words ? std::string(c.words) : "文件操作失败：" + stage) << job.dump();
    const std::string english = c.english ? std::string(c.english)
                                          : "A file operation failed: " + stage +
                                                ". The disk may be full, or the launcher may not be allowed to write there.";
    if (c.place == Place::FullDisk) {
      EXPECT_EQ(job.dump().find("暂存文件夹被换成"), std::string::npos) << job.dump();
    }
    if (job.contains("errorText") && job["errorText"].is_object()) {
      const launcher_core::LocalText text{job["errorText"]["key"].get<std::string>(),
                                          job["errorText"].value("args", std::map<std::string, std::string>{})};
      EXPECT_EQ(orvi_test::english_text(text, words), english) << job.dump();
    } else {
      ADD_FAILURE() << "no text to show in English: " << job.dump();
    }
    EXPECT_EQ(call(launcher, "instances_list", json::object()).size(), 1u);
    EXPECT_FALSE(stdfs::exists(game / "instances/one/saves/Sky Island"));
    EXPECT_EQ(orvi_test::tree_of(player), std::set<std::string>{"mine.txt"}) << "nothing in the player's folder";
    if (c.place == Place::FullDisk) {
      // The system's own error is kept with the failure, in the log.
      launcher.send_term();
      ASSERT_TRUE(launcher.wait_stopped());
      EXPECT_NE(orvi_test::launcher_log_text(launcher).find("No space left on device"), std::string::npos);
    }
  }
}
