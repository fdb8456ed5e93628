// The start-up recovery through the real launcher: a content change cut off by a crash is rolled
// back in the background at start (held at the test build's gate, the bridge serves and the change
// is still there), `content_recovered` lists it once, and the instance's files are byte for byte as
// before the change; the start does not wait for the recovery. The jobs' notes it settles are read
// only in the instance's own folder, and only for jobs of that instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/content/journal.h"
#include "base/uuid.h"
#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "core/jobs/history.h"
#include "support/fifo_gate.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;
using json = nlohmann::json;

namespace {

json recovery_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args = json::object()) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_EQ(status, 200) << command << ": " << body;
  return json::parse(body, nullptr, false);
}

std::string recovery_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

std::map<std::string, std::string> recovery_tree(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[stdfs::relative(e.path(), root).generic_string()] = orvi_test::read_file(e.path());
  return out;
}

// A job row saved while it ran (the next start reads it interrupted).
launcher_core::jobs::StoredEntry running_job(const std::string& key, const std::string& instance) {
  launcher_core::jobs::StoredEntry e;
  e.job.id = launcher_core::uuid::new_simple();
  e.job.key = key;
  e.job.title = "任务 " + key;
  e.job.state = launcher_core::jobs::JobState::Running;
  e.job.started_at = 1000;
  e.job.instance_id = instance;
  e.job.retryable = true;
  e.retry = std::make_shared<const json>(json{{"kind", "instanceCopy"}});
  return e;
}

// Instance "pack" with a content change a crash cut off after its second step; gives the
// instance's files as they were before the change.
std::map<std::string, std::string> cut_off_change(const stdfs::path& data) {
  const stdfs::path game = data / "minecraft";
  const stdfs::path dir = game / "instances/pack";
  orvi_test::write_instance_record(dir, "1.20.1");
  orvi_test::write_file(dir / "mods/a.jar", "A");
  orvi_test::write_file(dir / "mods/b.jar", "B");
  orvi_test::write_file(data / "staging/c.jar", "C");
  auto before = recovery_tree(dir);
  ct::JournalTxn txn;
  txn.take("mods/a.jar", recovery_sha1("A"));
  txn.rename("mods/b.jar", "mods/b.jar.disabled");
  txn.place_file("mods/c.jar", recovery_sha1("C"), data / "staging/c.jar");
  ct::JournalOptions crash;
  crash.seams.crash_after = [](size_t step) { return step == 2; };
  crash.what = ct::change_what(ct::ChangeKind::Update, {"A", "B", "C", "D"});
  EXPECT_FALSE(ct::run_journal({dir, game / ".qorn-store"}, std::move(txn), "更新 A 等 3 项", crash));
  EXPECT_TRUE(ct::journal_pending(dir));
  return before;
}

json job_row(orvi_test::RunningLauncher& l, const std::string& id) {
  for (const auto& row : recovery_call(l, "jobs_history"))
    if (row.value("id", "") == id) return row;
  return nullptr;
}

}  // namespace

TEST(ContentRecoveryBridge, AChangeCutOffByACrashIsRolledBackAtStartAndListedOnce) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  orvi_test::TempDir gate_dir;
  orvi_test::FifoGate gate(gate_dir / "gate");
  std::map<std::string, std::string> before;
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_CONTENT_RECOVERY", gate.path().string()}},
                                      [&](const stdfs::path& data) { before = cut_off_change(data); });
  orvi_test::FifoGate::OpenOnExit open_on_exit{gate};
  // Served while the recovery waits at the gate, the change not yet rolled back.
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  const auto listed = recovery_call(launcher, "instances_list");
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_TRUE(ct::journal_pending(dir));
  ASSERT_TRUE(gate.open_when_waited(std::chrono::seconds(10)));

  const auto notes = recovery_call(launcher, "content_recovered");
  ASSERT_EQ(notes.size(), 1u) << notes;
  // What the change did goes with the Chinese summary, for the page to word in English.
  EXPECT_EQ(notes[0], (json{{"instanceId", "pack"}, {"instanceName", "Pack"}, {"summary", "更新 A 等 3 项"},
                            {"ok", true}, {"message", nullptr}, {"messageText", nullptr},
                            {"what", {{"kind", "update"}, {"names", {"A", "B", "C"}}, {"count", 4}}}}));
  EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
  EXPECT_EQ(recovery_tree(dir), before);
  EXPECT_FALSE(ct::journal_pending(dir));
}

// The start's one scan for unfinished work fails itself (it throws), at its start or after it
// listed the game directories: one error line under the recovery's target, nothing undone at this
// start by either recovery (the cut-off change and the restore marker stay), nothing listed; the
// next start, whose scan works, rolls the change back.
TEST(ContentRecoveryBridge, AScanThatFailsItselfUndoesNothingAtThisStart) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  for (const char* place : {"recovery-scan", "recovery-scan-changes"}) {
    SCOPED_TRACE(place);
    std::map<std::string, std::string> before;
    orvi_test::RunningLauncher launcher({{"ORVI_TEST_STEP_FAULTS", place}}, [&](const stdfs::path& data) {
      before = cut_off_change(data);
      orvi_test::write_file(data / "minecraft/instances/pack/Orvi/world-restore.json", "not a marker");
    });
    const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
    EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
    EXPECT_TRUE(ct::journal_pending(dir));
    EXPECT_TRUE(stdfs::exists(dir / "Orvi/world-restore.json"));
    launcher.send_term();
    ASSERT_TRUE(launcher.wait_stopped());
    const std::string log = orvi_test::launcher_log_text(launcher);
    const std::string line = " ERROR launcher_app_lib::recovery: 查找没做完的改动失败 ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("查找没做完的改动失败"), log.rfind("查找没做完的改动失败")) << log;
    EXPECT_TRUE(ct::journal_pending(dir));
    EXPECT_TRUE(stdfs::exists(dir / "Orvi/world-restore.json"));
    if (std::string_view(place) != "recovery-scan-changes") continue;

    launcher.start_again({{"ORVI_TEST_STEP_FAULTS", ""}});
    ASSERT_EQ(recovery_call(launcher, "content_recovered").size(), 1u);
    EXPECT_EQ(recovery_tree(dir), before);
    EXPECT_FALSE(ct::journal_pending(dir));
    EXPECT_TRUE(orvi_test::comes_within([&] { return !stdfs::exists(dir / "Orvi/world-restore.json"); },
                                        std::chrono::seconds(10)));
  }
}

// The start does not wait for the recovery: with the settling of a cut-off world restore held (its
// marker a named pipe no one writes to), the bridge serves and lists the instances; once the
// marker gives way, the recovery ends and `content_recovered` answers.
TEST(ContentRecoveryBridge, TheStartDoesNotWaitForTheRecovery) {
  stdfs::path marker;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    marker = dir / "Orvi/world-restore.json";
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
  });
  EXPECT_TRUE(recovery_call(launcher, "app_info").contains("version"));
  const auto listed = recovery_call(launcher, "instances_list");
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], "pack");

  // A reader still held on the marker gets one byte of a damaged marker and its end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  std::error_code ec;
  while (fd < 0 && std::chrono::steady_clock::now() < deadline && stdfs::exists(stdfs::symlink_status(marker, ec))) {
    fd = ::open(marker.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until someone reads
    if (fd < 0) std::this_thread::yield();
  }
  if (fd >= 0) {
    // The reader may give up between the open and the write (a loaded machine): the write then
    // meets no reader, which is an answer too (EPIPE), never the end of the test process.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    const ssize_t wrote = ::write(fd, "{", 1);
    const int failed = errno;
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_TRUE(wrote == 1 || (wrote < 0 && failed == EPIPE)) << "write: " << wrote << " errno " << failed;
    ::close(fd);
  }
  EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
}

// Another program swapped the instance's `Orvi` for a link to a folder of the player's whose
// `job-notes` holds files named as notes could be (and one named as a job id): the start reads
// nothing there and deletes none of them.
TEST(ContentRecoveryBridge, TheStartDeletesNothingThroughALinkedOrviFolder) {
  orvi_test::TempDir player;
  const stdfs::path theirs = player / "theirs";
  const auto copy = running_job("instance-copy:src", "pack");
  const std::vector<std::string> names = {"Makefile", "README", "config", "LICENSE", copy.job.id};
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(theirs.parent_path() / "record", "1.20.1");
    orvi_test::write_file(theirs / "instance.json", orvi_test::read_file(theirs.parent_path() / "record/Orvi/instance.json"));
    for (const auto& name : names) orvi_test::write_file(theirs / "job-notes" / name, "the player's " + name);
    stdfs::create_directories(dir);
    stdfs::create_directory_symlink(theirs, dir / "Orvi");
    orvi_test::write_file(data / "jobs-history.json", launcher_core::jobs::write_history_text({copy}));
  });
  EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
  for (const auto& name : names) EXPECT_EQ(orvi_test::read_file(theirs / "job-notes" / name), "the player's " + name) << name;
  EXPECT_EQ(job_row(launcher, copy.job.id).value("state", ""), "interrupted");
}

// A job killed between removing its note and its notes folder leaves the folder empty: the next
// start takes it, as it takes the folder of the notes it settles; one reached through a linked
// `Orvi` folder (the player's) stays.
TEST(ContentRecoveryBridge, AnEmptyNotesFolderACutJobLeftGoesAtTheNextStart) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a linked Orvi folder" : "the instance's own Orvi folder");
    orvi_test::TempDir player;
    orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
      const stdfs::path dir = data / "minecraft/instances/pack";
      orvi_test::write_instance_record(dir, "1.20.1");
      if (linked) {
        stdfs::rename(dir / "Orvi", player / "theirs");
        stdfs::create_directory_symlink(player / "theirs", dir / "Orvi");
      }
      stdfs::create_directories(dir / "Orvi/job-notes");
    });
    EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
    const stdfs::path orvi = launcher.data_dir() / "minecraft/instances/pack/Orvi";
    EXPECT_EQ(stdfs::exists(orvi / "job-notes"), linked);
    EXPECT_TRUE(stdfs::exists(orvi / "instance.json"));
  }
}

// A note planted in instance "other" naming jobs of other instances (a backup, a copy that never
// came to be) leaves them as they were; the note of a copy made as "other" reads that job done.
TEST(ContentRecoveryBridge, APlantedNoteLeavesAnotherInstancesJobAsItWas) {
  const auto backup = running_job("backup:pack:World", "pack");
  const auto lost_copy = running_job("instance-copy:pack", "never-made");
  const auto made_copy = running_job("instance-copy:pack", "other");
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1");
    const stdfs::path other = data / "minecraft/instances/other";
    orvi_test::write_instance_record(other, "1.20.1", {}, "Other");
    for (const auto* job : {&backup, &lost_copy, &made_copy}) orvi_test::write_file(other / "Orvi/job-notes" / job->job.id, "");
    orvi_test::write_file(data / "jobs-history.json", launcher_core::jobs::write_history_text({backup, lost_copy, made_copy}));
  });
  EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
  for (const auto* job : {&backup, &lost_copy}) {
    const json row = job_row(launcher, job->job.id);
    EXPECT_EQ(row.value("state", ""), "interrupted") << row.dump();
    EXPECT_EQ(row.value("instanceId", ""), *job->job.instance_id) << row.dump();
    EXPECT_EQ(row.value("retryable", false), true) << row.dump();
  }
  const json made = job_row(launcher, made_copy.job.id);
  EXPECT_EQ(made.value("state", ""), "succeeded") << made.dump();
  EXPECT_EQ(made.value("retryable", true), false) << made.dump();
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/other/Orvi/job-notes"));
}

// A world's backup and its restore share the world's key, but only a restore writes a note: a
// note planted for a cut-off backup in its own instance leaves it interrupted (no zip was made),
// while the same note of a restore reads that restore done.
TEST(ContentRecoveryBridge, APlantedNoteLeavesACutOffBackupOfItsOwnInstanceInterrupted) {
  struct Row {
    const char* title_key;
    const char* state;
  } const rows[] = {{"jobText.title.backupWorld", "interrupted"}, {"jobText.title.restoreWorld", "succeeded"}};
  std::vector<launcher_core::jobs::StoredEntry> jobs;
  for (const auto& row : rows) {
    auto e = running_job("backup:pack:World", "pack");
    e.job.title_text = launcher_core::LocalText{row.title_key, {{"name", "World"}}};
    e.retry = nullptr;
    jobs.push_back(std::move(e));
  }
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path pack = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(pack, "1.20.1");
    orvi_test::write_file(pack / "saves/World/level.dat", "world");
    for (const auto& e : jobs) orvi_test::write_file(pack / "Orvi/job-notes" / e.job.id, "");
    orvi_test::write_file(data / "jobs-history.json", launcher_core::jobs::write_history_text(jobs));
  });
  EXPECT_EQ(recovery_call(launcher, "content_recovered"), json::array());
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(rows[i].title_key);
    const json row = job_row(launcher, jobs[i].job.id);
    EXPECT_EQ(row.value("state", ""), rows[i].state) << row.dump();
  }
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances/pack/Orvi/job-notes"));
}
