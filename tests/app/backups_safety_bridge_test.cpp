// World backups through the real launcher that never lose a file: a 3,000-file world with a name
// that is not UTF-8 and links comes back whole from a restore, a name a backup cannot keep is
// refused before anything changes, a damaged restore marker beside a moved-aside world is
// settled at start, a marker that is a pipe settled at start and before a backup, an instance
// reached through a link keeps one backup folder for listing, counting and clearing (a backup
// folder inside a world refused by the settings as well), and backups such an instance kept under
// its link's name are found and moved; a restore killed at each step once its world is back
// reads done, a world with a 300-deep tree restores, and a planted marker leading through a link
// changes nothing outside. A quit during the start's copy back of a cut restore's old world ends
// promptly, and the next start finishes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/saves/backup_create.h"
#include "core/saves/backup_dir.h"
#include "core/saves/world_fixture.h"
#include "support/bind_mounts.h"
#include "support/held_kill.h"
#include "support/instance_record.h"
#include "support/play_env.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kWorldFiles = 3000;
const std::string kLatin1Name = "caf\xe9.txt";

json safety_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args = json::object()) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_EQ(status, 200) << command << ": " << body;
  return json::parse(body, nullptr, false);
}

// Backs up the world `args` names (its folder is `world`), then changes its region file to
// "chunks v2": the arguments restoring that backup, or null when the backup failed.
json backed_up_then_changed(orvi_test::RunningLauncher& l, const json& args, const stdfs::path& world) {
  const json made = orvi_test::wait_for_job(l, safety_call(l, "backups_create", args).get<std::string>());
  EXPECT_EQ(made["state"], "succeeded") << made;
  if (made["state"] != "succeeded") return nullptr;
  json restore = args;
  restore["backupId"] = safety_call(l, "backups_list", args)[0]["id"];
  orvi_test::write_file(world / "region/r.0.0.mca", "chunks v2");
  return restore;
}

// The launcher's own folders in `saves` (work folders, what waits set aside for its removal).
long own_folders_in(const stdfs::path& saves) {
  return std::ranges::count_if(stdfs::directory_iterator(saves),
                               [](const auto& e) { return e.path().filename().string().starts_with(".qorn-"); });
}

// Every file below `dir` (relative path) with its bytes.
std::map<std::string, std::string> bytes_below(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) out[it->path().lexically_relative(dir).string()] = orvi_test::read_file(it->path());
  return out;
}

std::string region_name(int i) { return "data/part-" + std::to_string(i % 40) + "/chunk." + std::to_string(i) + ".dat"; }

}  // namespace

TEST(BackupsSafetyBridge, ALargeWorldWithOddNamesAndLinksComesBackWhole) {
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    const auto world = orvi_test::worlds::make_world(dir, "home", "Home", "chunks v1");
    for (int i = 0; i < kWorldFiles; ++i) orvi_test::write_file(world / region_name(i), "chunk " + std::to_string(i));
    orvi_test::write_file(world / "datapacks" / kLatin1Name, "a name of other bytes");
    stdfs::create_symlink("../level.dat", world / "datapacks/level-link");
  });
  const stdfs::path world = launcher.data_dir() / "minecraft/instances/pack/saves/home";
  const json args = {{"instanceId", "pack"}, {"folder", "home"}};
  json job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_create", args).get<std::string>(),
                                     std::chrono::seconds(120));
  ASSERT_EQ(job["state"], "succeeded") << job;
  const std::string id = safety_call(launcher, "backups_list", args)[0]["id"];

  stdfs::remove(world / region_name(7));
  stdfs::remove_all(world / "datapacks");
  orvi_test::write_file(world / "region/r.0.0.mca", "chunks v2");
  json restore = args;
  restore["backupId"] = id;
  job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_restore", restore).get<std::string>(),
                                std::chrono::seconds(120));
  ASSERT_EQ(job["state"], "succeeded") << job;
  for (int i = 0; i < kWorldFiles; ++i) {
    ASSERT_EQ(orvi_test::read_file(world / region_name(i)), "chunk " + std::to_string(i)) << i;
  }
  EXPECT_EQ(orvi_test::read_file(world / "region/r.0.0.mca"), "chunks v1");
  EXPECT_EQ(orvi_test::read_file(world / "datapacks" / kLatin1Name), "a name of other bytes");
  EXPECT_EQ(stdfs::read_symlink(world / "datapacks/level-link"), "../level.dat");

  // A name that an archive would read back otherwise: the backup and the restore are refused,
  // the file and the world stay.
  orvi_test::write_file(world / "data/odd\\name.dat", "kept");
  job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_create", args).get<std::string>());
  EXPECT_EQ(job["state"], "failed") << job;
  EXPECT_NE(job.dump().find("odd\\\\name.dat"), std::string::npos) << job;
  job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_restore", restore).get<std::string>());
  EXPECT_EQ(job["state"], "failed") << job;
  EXPECT_EQ(orvi_test::read_file(world / "data/odd\\name.dat"), "kept");
  EXPECT_EQ(orvi_test::read_file(world / "region/r.0.0.mca"), "chunks v1");
  EXPECT_EQ(safety_call(launcher, "backups_list", args).size(), 2u);  // the first and the restore's copy
}

TEST(BackupsSafetyBridge, AnInstanceReachedThroughALinkKeepsOneBackupFolder) {
  orvi_test::TempDir outside;
  const stdfs::path chosen = outside / "Backups";
  stdfs::create_directories(chosen);
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path real = outside / "RealPack";
    orvi_test::write_instance_record(real, "1.20.1");
    orvi_test::worlds::make_world(real, "home", "Home");
    // A restore cut off with a marker that no longer parses, beside the world it moved aside.
    orvi_test::worlds::make_world(real, ".qorn-old-5", "Cut", "cut chunks");
    orvi_test::write_file(real / "Orvi/world-restore.json", "{not json");
    stdfs::create_directories(data / "minecraft/instances");
    stdfs::create_symlink(real, data / "minecraft/instances/pack");
    orvi_test::write_file(data / "settings.json", json{{"worlds", {{"backupDir", chosen.string()}}}}.dump());
  });
  const stdfs::path real = outside / "RealPack";
  (void)safety_call(launcher, "content_recovered");  // the worlds' start-up settle has run
  EXPECT_EQ(orvi_test::read_file(real / "saves/Cut/region/r.0.0.mca"), "cut chunks");
  EXPECT_FALSE(stdfs::exists(real / "saves/.qorn-old-5"));
  EXPECT_FALSE(stdfs::exists(real / "Orvi/world-restore.json"));

  const json args = {{"instanceId", "pack"}, {"folder", "home"}};
  ASSERT_EQ(orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_create", args).get<std::string>())["state"],
            "succeeded");
  EXPECT_EQ(safety_call(launcher, "backups_list", args).size(), 1u);
  EXPECT_EQ(safety_call(launcher, "backups_usage")["count"], 1);
  EXPECT_GT(safety_call(launcher, "backups_clear").get<double>(), 0.0);
  EXPECT_EQ(safety_call(launcher, "backups_list", args), json::array());
  EXPECT_EQ(safety_call(launcher, "backups_usage")["count"], 0);

  // Through the settings too, the backup folder never goes inside a world.
  json settings = safety_call(launcher, "settings_get");
  settings["worlds"]["backupDir"] = (real / "saves/home").string();
  auto [status, body] = launcher.invoke("settings_set", json{{"settings", settings}}.dump());
  EXPECT_NE(status, 200) << body;
  EXPECT_EQ(json::parse(body, nullptr, false)["code"], "backup.dir_inside") << body;
  EXPECT_EQ(safety_call(launcher, "settings_get")["worlds"]["backupDir"], chosen.string());
}

TEST(BackupsSafetyBridge, ARestoreMarkerThatIsAPipeNoLongerBlocksTheInstance) {
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::worlds::make_world(dir, "home", "Home");
    orvi_test::worlds::make_world(dir, ".qorn-old-7", "Cut", "cut chunks");
    ASSERT_EQ(::mkfifo((dir / "Orvi/world-restore.json").c_str(), 0600), 0);
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  // Settled at start: the world set aside is back under its name and the pipe is gone.
  safety_call(launcher, "content_recovered");
  EXPECT_EQ(orvi_test::read_file(dir / "saves/Cut/region/r.0.0.mca"), "cut chunks");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "Orvi/world-restore.json")));

  // One planted while the launcher runs: the backup settles it first and goes on.
  ASSERT_EQ(::mkfifo((dir / "Orvi/world-restore.json").c_str(), 0600), 0);
  const json args = {{"instanceId", "pack"}, {"folder", "home"}};
  json job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_create", args).get<std::string>());
  EXPECT_EQ(job["state"], "succeeded") << job;
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "Orvi/world-restore.json")));
  EXPECT_EQ(safety_call(launcher, "backups_list", args).size(), 1u);
}

TEST(BackupsSafetyBridge, BackupsKeptUnderALinkedInstancesOldKeyAreFoundAndMoved) {
  orvi_test::TempDir outside;
  const stdfs::path chosen = outside / "Backups";
  std::string old_key;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path real = outside / "RealPack";
    orvi_test::write_instance_record(real, "1.20.1");
    orvi_test::worlds::make_world(real, "home", "Home");
    stdfs::create_directories(data / "minecraft/instances");
    const stdfs::path link = data / "minecraft/instances/pack";
    stdfs::create_symlink(real, link);
    // A backup made before folder keys named the folder itself: under the link's name.
    old_key = launcher_core::saves::link_named_backup_key(link).value();
    ASSERT_TRUE(launcher_core::saves::create_backup({link, chosen / old_key, "home", launcher_core::saves::BackupReason::Manual, 5}));
    orvi_test::write_file(data / "settings.json", json{{"worlds", {{"backupDir", chosen.string()}}}}.dump());
  });
  safety_call(launcher, "content_recovered");
  const json args = {{"instanceId", "pack"}, {"folder", "home"}};
  const json listed = safety_call(launcher, "backups_list", args);
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(safety_call(launcher, "backups_usage")["count"], 1);
  EXPECT_FALSE(stdfs::exists(chosen / old_key));

  // "Use the default folder" takes it along.
  EXPECT_EQ(safety_call(launcher, "backups_dir_reset")["movedFiles"], 1);
  EXPECT_TRUE(stdfs::is_regular_file(outside / "RealPack/Orvi/backups/home" / (listed[0]["id"].get<std::string>() + ".zip")));
  EXPECT_EQ(safety_call(launcher, "backups_list", args).size(), 1u);
}

// A world of one 300 MiB file of zeros packs into a zip of a little over a megabyte, far beyond
// the ratio any zip from outside may unpack to. The launcher's own backup is restored byte for
// byte within what its index recorded; once the zip is no longer the one the index recorded
// (its size differs), the outside bound holds again and nothing is touched.
TEST(BackupsSafetyBridge, AWorldOfZerosComesBackFromItsOwnBackup) {
  constexpr uint64_t kZeros = 300ull << 20;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    const auto world = orvi_test::worlds::make_world(dir, "home", "Home", "chunks v1");
    orvi_test::write_file(world / "region/zeros.mca", "");
    stdfs::resize_file(world / "region/zeros.mca", kZeros);
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  const stdfs::path zeros = dir / "saves/home/region/zeros.mca";
  const json args = {{"instanceId", "pack"}, {"folder", "home"}};
  json job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_create", args).get<std::string>(),
                                     std::chrono::seconds(240));
  ASSERT_EQ(job["state"], "succeeded") << job;
  const json listed = safety_call(launcher, "backups_list", args);
  ASSERT_EQ(listed.size(), 1u) << listed;
  const std::string id = listed[0]["id"];
  EXPECT_LT(listed[0]["size"].get<double>(), static_cast<double>(kZeros) / 100);

  stdfs::resize_file(zeros, 5);
  orvi_test::write_file(dir / "saves/home/region/r.0.0.mca", "chunks v2");
  json restore = args;
  restore["backupId"] = id;
  job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_restore", restore).get<std::string>(),
                                std::chrono::seconds(240));
  ASSERT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(orvi_test::read_file(dir / "saves/home/region/r.0.0.mca"), "chunks v1");
  ASSERT_EQ(stdfs::file_size(zeros), kZeros);
  {
    std::ifstream in(zeros, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    uint64_t seen = 0;
    bool all_zero = true;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      const auto n = static_cast<size_t>(in.gcount());
      all_zero = all_zero && std::all_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n),
                                         [](char c) { return c == 0; });
      seen += n;
    }
    EXPECT_EQ(seen, kZeros);
    EXPECT_TRUE(all_zero);
  }

  // The index recorded what the zip holds; once it records another size for the zip, the zip is
  // read as one from outside.
  json index = json::parse(orvi_test::read_file(dir / "Orvi/backups.json"));
  ASSERT_EQ(index["home"]["entries"].size(), 2u) << index.dump();  // and the restore's safety copy
  EXPECT_GE(index["home"]["entries"][0]["unpacked"]["bytes"].get<uint64_t>(), kZeros) << index.dump();
  for (auto& e : index["home"]["entries"])
    if (e["id"] == id) e["size"] = e["size"].get<uint64_t>() + 1;
  orvi_test::write_file(dir / "Orvi/backups.json", index.dump());
  stdfs::resize_file(zeros, 7);
  job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_restore", restore).get<std::string>(),
                                std::chrono::seconds(120));
  EXPECT_EQ(job["state"], "failed") << job;
  EXPECT_NE(job.dump().find("不像一个世界"), std::string::npos) << job;
  EXPECT_EQ(stdfs::file_size(zeros), 7u);

  // Nor does an entry without the record of what its zip held: an earlier sweep listed any zip it
  // found that way, with counts read from the zip itself, so a planted zip keeps the outside bound.
  index = json::parse(orvi_test::read_file(dir / "Orvi/backups.json"));
  for (auto& e : index["home"]["entries"])
    if (e["id"] == id) {
      e["size"] = e["size"].get<uint64_t>() - 1;
      e["fingerprint"] = e["unpacked"];
      e["fingerprint"]["newest"] = 0;
      e.erase("unpacked");
      e.erase("found");
    }
  orvi_test::write_file(dir / "Orvi/backups.json", index.dump());
  job = orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_restore", restore).get<std::string>(),
                                std::chrono::seconds(120));
  EXPECT_EQ(job["state"], "failed") << job;
  EXPECT_NE(job.dump().find("不像一个世界"), std::string::npos) << job;
  EXPECT_EQ(stdfs::file_size(zeros), 7u);
}

// A kill at each step once the restored world is in place (right after the second rename; its
// backup's entry updated, before the job's end; once the old world is set aside, before the marker
// goes; after the end, before the old world's removal), and where the restore was cut before its
// end, the next start cut too in its clean-up: a start then finds the restore done, its job reads
// so, and nothing of the restore is left once the start's sweep has removed the old world.
TEST(BackupsSafetyBridge, ARestoreKilledOnceItsWorldIsBackReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  struct Cut {
    const char* moment;
    const char* next_start;  // where the next start is cut as well, or none
  };
  for (const Cut cut : {Cut{"restore-swapped", nullptr}, Cut{"restore-recorded", nullptr}, Cut{"restore-ended", nullptr},
                        Cut{"restore-cleaned", nullptr}, Cut{"restore-swapped", "restore-cleaned"},
                        Cut{"restore-recorded", "restore-cleaned"}}) {
    const char* moment = cut.moment;
    SCOPED_TRACE(std::string(moment) + (cut.next_start ? std::string(", then the next start at ") + cut.next_start : ""));
    orvi_test::TempDir gates;
    orvi_test::HeldKill kill(gates.path(), moment);
    orvi_test::RunningLauncher launcher(kill.env(), [](const stdfs::path& data) {
      const stdfs::path dir = data / "minecraft/instances/pack";
      orvi_test::write_instance_record(dir, "1.20.1");
      orvi_test::worlds::make_world(dir, "home", "Home", "chunks v1");
    });
    const stdfs::path saves = launcher.data_dir() / "minecraft/instances/pack/saves";
    const json args = {{"instanceId", "pack"}, {"folder", "home"}};
    const json restore = backed_up_then_changed(launcher, args, saves / "home");
    ASSERT_FALSE(restore.is_null());
    const std::string job_id = safety_call(launcher, "backups_restore", restore).get<std::string>();
    ASSERT_TRUE(kill.kill_once_saved(launcher, job_id, std::chrono::seconds(60)));
    if (cut.next_start) {
      launcher.start_again_unserved({{"ORVI_TEST_KILL_AT", cut.next_start}, {"ORVI_TEST_KILL_GATE", ""}});
      ASSERT_TRUE(launcher.ended_within(std::chrono::seconds(60)));
    }

    launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
    (void)safety_call(launcher, "content_recovered");  // the worlds' start-up settle has run
    EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.0.0.mca"), "chunks v1");
    EXPECT_TRUE(orvi_test::comes_within([&] { return own_folders_in(saves) == 0; }, std::chrono::seconds(30)));
    EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/pack/Orvi/world-restore.json"));
    const json job = orvi_test::wait_for_job(launcher, job_id);
    EXPECT_EQ(job["state"], "succeeded") << job;
    EXPECT_EQ(job["retryable"], false) << job;
    // Cut before its backup's entry was updated, the restored world is not known as that backup's.
    if (std::string_view(moment) == "restore-swapped") continue;
    // The restored world is known as that backup's: restoring it again keeps no second safety copy.
    const auto kept = safety_call(launcher, "backups_list", args).size();
    EXPECT_EQ(orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_restore", restore).get<std::string>())["state"],
              "succeeded");
    EXPECT_EQ(safety_call(launcher, "backups_list", args).size(), kept);
  }
}

// A world holding a folder tree 300 levels deep restores, reads done, and backs up again after.
TEST(BackupsSafetyBridge, AWorldWithATreeThreeHundredDeepRestoresAndBacksUpAgain) {
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    stdfs::path deep = orvi_test::worlds::make_world(dir, "home", "Home", "chunks v1") / "deep";
    for (int i = 0; i < 300; ++i) deep /= "d";
    orvi_test::write_file(deep / "bottom.txt", "the bottom");
  });
  const stdfs::path saves = launcher.data_dir() / "minecraft/instances/pack/saves";
  const json args = {{"instanceId", "pack"}, {"folder", "home"}};
  const json restore = backed_up_then_changed(launcher, args, saves / "home");
  ASSERT_FALSE(restore.is_null());
  const json restored =
      orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_restore", restore).get<std::string>(), std::chrono::seconds(60));
  EXPECT_EQ(restored["state"], "succeeded") << restored;
  EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.0.0.mca"), "chunks v1");
  // The old copy goes after the job's end is saved.
  EXPECT_TRUE(orvi_test::comes_within([&] { return own_folders_in(saves) == 0; }, std::chrono::seconds(30)));
  const json again =
      orvi_test::wait_for_job(launcher, safety_call(launcher, "backups_create", args).get<std::string>(), std::chrono::seconds(60));
  EXPECT_EQ(again["state"], "succeeded") << again;
}

// A planted restore marker whose folders lead through a link in saves changes nothing outside the
// instance, whether its world is there or not, and so does one carried by another launcher's game
// folder the player links, with a relative link in its saves.
TEST(BackupsSafetyBridge, APlantedRestoreMarkerThroughALinkChangesNothingOutside) {
  orvi_test::TempDir outside;
  const auto victims = [&](const stdfs::path& at) {
    orvi_test::write_file(at / "victim-old/keep.txt", "keep");
    orvi_test::write_file(at / "victim-new/sub/also.txt", "also");
  };
  const std::string marker = json{{"folder", "home"}, {"old", ".qorn-l/victim-old"}, {"new", ".qorn-l/victim-new"}}.dump();
  for (const char* id : {"here", "gone"}) victims(outside / id);
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const char* id : {"here", "gone"}) {
      const stdfs::path dir = data / "minecraft/instances" / id;
      orvi_test::write_instance_record(dir, "1.20.1");
      if (std::string(id) == "here") orvi_test::worlds::make_world(dir, "home", "Home", "mine");
      stdfs::create_directories(dir / "saves");
      stdfs::create_directory_symlink(outside / id, dir / "saves/.qorn-l");
      orvi_test::write_file(dir / "Orvi/world-restore.json", marker);
    }
  });
  const stdfs::path instances = launcher.data_dir() / "minecraft/instances";
  (void)safety_call(launcher, "content_recovered");  // the worlds' start-up settle has run
  for (const char* id : {"here", "gone"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(orvi_test::read_file(outside / id / "victim-old/keep.txt"), "keep");
    EXPECT_EQ(orvi_test::read_file(outside / id / "victim-new/sub/also.txt"), "also");
    EXPECT_FALSE(stdfs::exists(instances / id / "Orvi/world-restore.json"));
  }
  EXPECT_EQ(orvi_test::read_file(instances / "here/saves/home/region/r.0.0.mca"), "mine");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(instances / "gone/saves/home")));

  // Another launcher's folder, linked through the ordinary discovery: its link leads to the
  // folder holding the player's own "mine" beside it.
  const stdfs::path other = launcher.home() / ".minecraft";
  orvi_test::write_file(other / "versions/1.20.1/1.20.1.json", json{{"id", "1.20.1"}, {"type", "release"}}.dump());
  orvi_test::worlds::make_world(other, "home", "Home", "theirs");
  stdfs::create_directory_symlink("../..", other / "saves/.qorn-l");
  orvi_test::write_file(launcher.home() / "mine/keep.txt", "keep");
  orvi_test::write_file(other / "Orvi/world-restore.json",
                        json{{"folder", "home"}, {"old", ".qorn-l/mine"}, {"new", ".qorn-l/mine-new"}}.dump());
  const json found = safety_call(launcher, "linked_roots_discover");
  ASSERT_EQ(found.size(), 1u) << found;
  safety_call(launcher, "linked_roots_add", {{"suggestionId", found[0]["id"]}});

  launcher.start_again();
  (void)safety_call(launcher, "content_recovered");
  EXPECT_EQ(orvi_test::read_file(launcher.home() / "mine/keep.txt"), "keep");
  EXPECT_EQ(orvi_test::read_file(other / "saves/home/region/r.0.0.mca"), "theirs");
  EXPECT_FALSE(stdfs::exists(other / "Orvi/world-restore.json"));
}

// A start that must copy a cut restore's old world back (a folder of an overlay's lower layer,
// which the overlay will not rename) ends within 5 s of a SIGTERM during that copy, and the next
// start puts the world back whole.
TEST(BackupsSafetyBridge, AQuitDuringTheStartsCopyBackOfAWorldEndsPromptlyAndTheNextStartFinishesIt) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "needs mounts (root)";
  const std::string token = "0123abcd";
  const std::string old_dir = ".qorn-old-" + token;
  orvi_test::TempDir disk;
  // The mounts lie in the launcher's folder: they go first (detached), then the launcher and it.
  std::optional<orvi_test::RunningLauncher> running;
  orvi_test::BindMounts mounts;
  const stdfs::path lower = disk / "lower-disk/l";
  std::map<std::string, std::string> whole;
  bool copies = false;
  // The quit comes during the start's own work.
  running.emplace(orvi_test::RunningLauncher::Env{{orvi_test::RunningLauncher::kDuringStartWork, "yes"}}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    if (!mounts.tmpfs(disk / "lower-disk")) return;
    const stdfs::path world = orvi_test::worlds::make_world(lower, old_dir, "Home", "old chunks");
    for (int i = 0; i < 20000; ++i) orvi_test::write_file(world / region_name(i), "old " + std::to_string(i));
    orvi_test::worlds::make_world(lower, ".qorn-restore-" + token, "Home", "restored chunks");
    whole = bytes_below(world);
    orvi_test::write_file(dir / "Orvi/world-restore.json",
                          json{{"folder", "home"}, {"old", old_dir}, {"new", ".qorn-restore-" + token}}.dump());
    copies = mounts.overlay(lower / "saves", disk / "upper", disk / "work", dir / "saves") &&
             orvi_test::overlay_renames_by_copy(dir / "saves", ".qorn-restore-" + token);
  });
  if (!copies) GTEST_SKIP() << "no overlay here that renames its lower folders by copy (mounts need root)";
  auto& launcher = *running;
  const stdfs::path saves = launcher.data_dir() / "minecraft/instances/pack/saves";

  // The start's settle has begun to copy the old world back: the quit lands in that copy.
  ASSERT_TRUE(orvi_test::wait_for_log_lines(launcher, "文件夹不能直接改名，复制过去", 1, std::chrono::seconds(60)));
  const auto quit = launcher.quit_timed(std::chrono::seconds(30));
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, std::chrono::seconds(5));
  EXPECT_FALSE(stdfs::exists(saves / "home/level.dat")) << "the copy was not cut: the quit came too late to tell";

  launcher.start_again();
  EXPECT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(launcher.data_dir() / "minecraft/instances/pack/Orvi/world-restore.json"); },
                                      std::chrono::seconds(120)));
  EXPECT_EQ(bytes_below(saves / "home"), whole);
  EXPECT_TRUE(orvi_test::comes_within([&] { return own_folders_in(saves) == 0; }, std::chrono::seconds(60)));
}
