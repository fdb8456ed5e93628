// The start's sweep of what world clean-ups set aside in a saves folder takes that game
// directory's turn first: a folder whose turn a job of this run holds when the sweep comes keeps
// its entries, whole (such a job may be filling one), and the next start takes them. The start's
// work is held at the test build's gate (an unsettled pack update of another instance,
// ORVI_TEST_HOLD_PACK_SETTLE) until a backup of this run holds the folder's turn, itself held at
// ORVI_TEST_HOLD_BACKUP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/saves/world_fixture.h"
#include "support/fifo_gate.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kSetAside = ".qorn-removing-0123456789abcdef0123456789abcdef-World";

std::map<std::string, std::string> files_of(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out[stdfs::relative(it->path(), root).generic_string()] = orvi_test::read_file(it->path());
  return out;
}

// Whether a job of the list waits in the queue of a game directory's turn.
bool a_job_queues(orvi_test::RunningLauncher& l) {
  for (const auto& job : orvi_test::call(l, "jobs_list", json::object()))
    if (job.dump().find("jobText.step.queued") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(WorldSweepTurnBridge, SetAsideEntriesOfAFolderBusyAtTheSweepStayWholeUntilTheNextStart) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir gates;
  orvi_test::FifoGate settle(gates / "settle");
  orvi_test::FifoGate backup(gates / "backup");
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_HOLD_PACK_SETTLE", settle.path().string()}, {"ORVI_TEST_HOLD_BACKUP", backup.path().string()}},
      [](const stdfs::path& data) {
        const stdfs::path pack = data / "minecraft/instances/pack";
        orvi_test::write_instance_record(pack, "1.20.1");
        orvi_test::worlds::make_world(pack, "home", "Home");
        orvi_test::worlds::make_world(pack, "home2", "Home 2");
        orvi_test::write_file(pack / "saves" / kSetAside / "level.dat", "set aside");
        orvi_test::write_file(pack / "saves" / kSetAside / "region/r.0.0.mca", "chunks");
        // Listed after "pack": once its entry is gone, an entry of "pack" listed with it would be too.
        const stdfs::path settling = data / "minecraft/instances/settling";
        orvi_test::write_instance_record(settling, "1.20.1");
        orvi_test::write_file(settling / "Orvi/pack-update-applying", "1.0\n2.0\n");
        orvi_test::write_file(settling / "saves" / kSetAside / "level.dat", "set aside");
      });
  // The launcher's stop waits for the held work: both gates open before it, whatever the test did.
  orvi_test::FifoGate::OpenOnExit open_settle{settle};
  orvi_test::FifoGate::OpenOnExit open_backup{backup};
  const stdfs::path pack_entry = launcher.data_dir() / "minecraft/instances/pack/saves" / kSetAside;
  const stdfs::path settling_entry = launcher.data_dir() / "minecraft/instances/settling/saves" / kSetAside;
  const auto before = files_of(pack_entry);
  ASSERT_EQ(before.size(), 2u);

  // Two backups of "pack" while the start's work waits: one holds the turn (at its gate), the
  // other queues behind it.
  const auto first = orvi_test::call(launcher, "backups_create", {{"instanceId", "pack"}, {"folder", "home"}});
  const auto second = orvi_test::call(launcher, "backups_create", {{"instanceId", "pack"}, {"folder", "home2"}});
  ASSERT_TRUE(first.is_string() && second.is_string()) << first << second;
  ASSERT_TRUE(orvi_test::comes_within([&] { return a_job_queues(launcher); }, 30s));

  // The start's work goes on; the content recovery comes after the worlds' sweep, so once it
  // answers the sweep has run, and the free folder's entry goes in the background.
  settle.open();
  EXPECT_EQ(orvi_test::call(launcher, "content_recovered", json::object()), json::array());
  ASSERT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(settling_entry); }, 30s));
  EXPECT_EQ(files_of(pack_entry), before);

  backup.open();
  for (const auto& id : {first, second})
    EXPECT_EQ(orvi_test::wait_for_job(launcher, id.get<std::string>(), 60s)["state"], "succeeded");
  EXPECT_EQ(files_of(pack_entry), before);  // kept for the next start

  ASSERT_TRUE(launcher.restart());
  EXPECT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(pack_entry); }, 30s));
  EXPECT_TRUE(stdfs::exists(launcher.data_dir() / "minecraft/instances/pack/saves/home/level.dat"));
}
