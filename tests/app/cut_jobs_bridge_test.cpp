// Job rows after a kill agree with the disk: a backup whose archive the index already listed and a
// restore whose worlds were already swapped are finished by the start-up and read succeeded
// (nothing to retry), while a backup cut before its listing stays interrupted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/history.h"
#include "core/jobs/job_center.h"
#include "core/saves/backup_index.h"
#include "core/saves/world_fixture.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace jobs = launcher_core::jobs;
using json = nlohmann::json;

constexpr double kStarted = 1700000000000;

jobs::StoredEntry running_world_job(const std::string& id, const std::string& folder, bool restore) {
  jobs::StoredEntry e;
  e.job.id = id;
  e.job.key = "backup:pack:" + folder;
  e.job.title = (restore ? "恢复世界「" : "备份世界「") + folder + "」";
  e.job.title_text = launcher_core::LocalText{restore ? "jobText.title.restoreWorld" : "jobText.title.backupWorld",
                                              {{"name", folder}}};
  e.job.state = jobs::JobState::Running;
  e.job.started_at = kStarted;
  e.job.source = jobs::JobSource::Local;
  e.job.instance_id = "pack";
  e.job.steps.push_back({restore ? "恢复世界" : "打包世界", kStarted + 10, std::nullopt});
  e.job.retryable = true;
  return e;
}

json row_of(const json& history, const std::string& id) {
  for (const auto& row : history)
    if (row["id"] == id) return row;
  return nullptr;
}

}  // namespace

TEST(CutJobsBridge, WhatTheStartUpFinishesReadsFinished) {
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::worlds::make_world(dir, "home", "Home", "chunks");
    orvi_test::worlds::make_world(dir, "cut", "Cut", "chunks");
    // The backup of "home" was listed, its archive not yet renamed; that of "cut" was still written.
    launcher_core::saves::BackupIndex index;
    index["home"].entries.push_back({"1700000005000", kStarted + 5000, launcher_core::saves::BackupReason::Manual, 6, {}});
    ASSERT_TRUE(launcher_core::saves::save_world_index(dir / "Orvi", index));
    orvi_test::write_file(dir / "Orvi/backups/home/1700000005000.zip.part", "a zip");
    orvi_test::write_file(dir / "Orvi/backups/cut/1700000006000.zip.part", "half a zip");
    // The restore of "land" had swapped the worlds; only its clean-up was left.
    orvi_test::worlds::make_world(dir, "land", "Land", "restored chunks");
    orvi_test::worlds::make_world(dir, ".qorn-old-1", "Land", "old chunks");
    orvi_test::write_file(dir / "Orvi/world-restore.json", R"({"folder":"land","old":".qorn-old-1","new":".qorn-restore-1"})");
    orvi_test::write_file(data / jobs::kHistoryFileName,
                          jobs::write_history_text({running_world_job("b-home", "home", false),
                                                    running_world_job("b-cut", "cut", false),
                                                    running_world_job("r-land", "land", true)}));
  });
  // Answers once the start-up's settling has run.
  ASSERT_EQ(launcher.invoke("content_recovered", "{}").first, 200);
  const auto [status, body] = launcher.invoke("jobs_history", "{}");
  ASSERT_EQ(status, 200) << body;
  const json history = json::parse(body);
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";

  const json home = row_of(history, "b-home");
  EXPECT_EQ(home["state"], "succeeded") << home;
  EXPECT_EQ(home["retryable"], false);
  EXPECT_TRUE(stdfs::exists(dir / "Orvi/backups/home/1700000005000.zip"));
  const json land = row_of(history, "r-land");
  EXPECT_EQ(land["state"], "succeeded") << land;
  EXPECT_FALSE(stdfs::exists(dir / "saves/.qorn-old-1"));
  // Cut before its listing: nothing of it is left, and it is what it was, interrupted.
  const json cut = row_of(history, "b-cut");
  EXPECT_EQ(cut["state"], "interrupted") << cut;
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/backups/cut/1700000006000.zip.part"));

  // The file holds the settled states too.
  const auto saved = jobs::load_jobs_history(launcher.data_dir() / jobs::kHistoryFileName);
  const auto state_of = [&](const std::string& id) {
    for (const auto& e : saved)
      if (e.job.id == id) return e.job.state;
    return jobs::JobState::Running;
  };
  EXPECT_EQ(state_of("b-home"), jobs::JobState::Succeeded);
  EXPECT_EQ(state_of("r-land"), jobs::JobState::Succeeded);
  EXPECT_EQ(state_of("b-cut"), jobs::JobState::Interrupted);
}
