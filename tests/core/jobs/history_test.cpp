/*
 * Follows a job record between a running center and its JSON history file, in both directions. The
 * first tests fix the text of one record and which records can be read at all; the next ones load
 * whole files, where unfinished jobs come back as interrupted. The rest run real centers on
 * temporary files to check when saves happen, what is set aside before a file is replaced, and how
 * a later center takes over the entries. Most tests build their input from one filled record and
 * change it, so that record has to stay readable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/jobs/history.h"
#include "jobs_test_support.h"
#include "support/temp_dir.h"
#include "support/shown_text.h"

using namespace jobs_test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Fills the fields with values unlike those of a new record, so one lost in writing or reading
// breaks the equality check. The reading cases edit steps[0] and the diagnosis in place, so both
// must stay filled.
JobSnapshot full_snapshot() {
  JobSnapshot s;
  s.id = "0123456789abcdef0123456789abcdef";
  s.key = "modpack:mr-1";
  s.title = "安装整合包";
  s.state = JobState::Failed;
  s.progress = {3, 10, ProgressUnit::Items, "下载模组 3/10"};
  s.error = "网络不通";
  // Times are milliseconds since the Unix epoch, so this job ran from ...000 to ...1500, which is
  // 1.5 seconds.
  s.started_at = 1700000000000;
  s.finished_at = 1700000001500;
  s.source = JobSource::CurseForge;
  s.instance_id = "inst";
  s.steps = {{"准备", 1700000000000}, {"下载", 1700000000500}};
  s.retryable = true;
  s.fallbacks = 2;
  s.failed_count = 1;
  s.reused_bytes = 1.5;
  s.reused_files = 4;
  s.diagnosis = card(RootCauseKind::DnsPoisoned);
  s.diagnosis->host = "piston-meta.mojang.com";
  return s;
}

// Goes through the real writer, so the cases that change a record start from what is written to
// disk and not from a copy kept by hand.
json base_record() { return json::parse(write_snapshot_json(full_snapshot())); }

// Polls up to 400 times with 5 ms between, about two seconds. It does not report a timeout: the
// caller simply goes on, and its own checks have to notice that the condition was not met.
void wait_for(const std::function<bool()>& cond) {
  for (int i = 0; i < 400 && !cond(); ++i) std::this_thread::sleep_for(5ms);
}

}  // namespace

TEST(JobRecords, WriteThenReadGivesTheSameRecord) {
  auto s = full_snapshot();
  auto text = write_snapshot_json(s);
  auto back = read_snapshot_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);

  JobSnapshot fresh;  // a new job: every key present, nulls, floats with ".0"
  fresh.id = "i";
  fresh.key = "k";
  fresh.title = "t";
  fresh.started_at = 1700000000000;
  // JSON has no way to write infinity, so the expected text has "speed":null, the same as for a
  // speed that is not known.
  fresh.speed = std::numeric_limits<double>::infinity();
  // Comparing the exact text also fixes the key order and the number style, which a round trip
  // would not notice: done, startedAt and reusedBytes are written as floats, while fallbacks,
  // failedCount and reusedFiles stay integers.
  EXPECT_EQ(write_snapshot_json(fresh),
            R"({"id":"i","key":"k","title":"t","titleText":null,"state":"running","progress":{"done":0.0,"total":null,)"
            R"("unit":"bytes","message":null,"messageText":null},"error":null,"errorText":null,"startedAt":1700000000000.0,)"
            R"("finishedAt":null,"source":"other","instanceId":null,"iconUrl":null,"steps":[],)"
            R"("speed":null,"eta":null,"retryable":false,"fallbacks":0,"failedCount":0,)"
            R"("reusedBytes":0.0,"reusedFiles":0,"diagnosis":null})");
}

TEST(JobRecords, ReadingRules) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    bool readable;
  };
  // Each row makes one kind of change to a good record. Missing failedCount, reusedBytes,
  // reusedFiles and error are accepted, but fallbacks and retryable are required. A key that may
  // be missing must still have the right type when present, as the numeric error shows. Enum names
  // match exactly, including case. Counters must be whole, not negative and fit 32 bits:
  // 4294967296 is 2^32, one more than the largest value.
  const std::vector<Case> cases = {
      {"counters default to zero",
       [](json& j) { j.erase("failedCount"); j.erase("reusedBytes"); j.erase("reusedFiles"); }, true},
      {"missing fallbacks", [](json& j) { j.erase("fallbacks"); }, false},
      {"missing retryable", [](json& j) { j.erase("retryable"); }, false},
      {"missing id", [](json& j) { j.erase("id"); }, false},
      {"missing steps", [](json& j) { j.erase("steps"); }, false},
      {"progress without unit", [](json& j) { j["progress"].erase("unit"); }, false},
      {"step without at", [](json& j) { j["steps"][0].erase("at"); }, false},
      {"extra keys everywhere",
       [](json& j) { j["x"] = 1; j["progress"]["y"] = 2; j["steps"][0]["z"] = 3; j["diagnosis"]["w"] = 4; },
       true},
      {"state with capital", [](json& j) { j["state"] = "Failed"; }, false},
      {"source in lower case", [](json& j) { j["source"] = "curseforge"; }, false},
      {"unit with capital", [](json& j) { j["progress"]["unit"] = "Bytes"; }, false},
      {"fractional fallbacks", [](json& j) { j["fallbacks"] = 2.5; }, false},
      {"negative failedCount", [](json& j) { j["failedCount"] = -1; }, false},
      {"reusedFiles beyond 32 bits", [](json& j) { j["reusedFiles"] = 4294967296ULL; }, false},
      {"integer done and startedAt", [](json& j) { j["progress"]["done"] = 3; j["startedAt"] = 5; }, true},
      {"missing error", [](json& j) { j.erase("error"); }, true},
      {"numeric error", [](json& j) { j["error"] = 3; }, false},
      {"diagnosis without primaryFix", [](json& j) { j["diagnosis"].erase("primaryFix"); }, false},
      {"diagnosis without summary", [](json& j) { j["diagnosis"].erase("summary"); }, false},
      {"diagnosis with an unknown cause", [](json& j) { j["diagnosis"]["cause"] = "cosmicRays"; }, false},
      {"diagnosis with an unknown fix", [](json& j) { j["diagnosis"]["primaryFix"] = "reboot"; }, false},
      {"diagnosis without host and second fix",
       [](json& j) { j["diagnosis"].erase("host"); j["diagnosis"].erase("secondaryFix"); }, true},
      {"null diagnosis", [](json& j) { j["diagnosis"] = nullptr; }, true},
      {"interrupted state", [](json& j) { j["state"] = "interrupted"; }, true},
  };
  for (const auto& c : cases) {
    // A new record for each row, so that the changes do not add up from one case to the next.
    json j = base_record();
    c.change(j);
    auto r = read_snapshot_json(j.dump());
    EXPECT_EQ(r.ok(), c.readable) << c.name;
  }
  auto r = read_snapshot_json(R"({"id":"a","id":"b"})");
  EXPECT_FALSE(r);  // incomplete anyway; a repeated key keeps its last value:
  json j = base_record();
  std::string text = j.dump();
  // Position 1 is just after the opening brace, so the added title comes before the real one in
  // the text and the real one is the last value read.
  text.insert(1, R"("title":"first",)");
  auto rep = read_snapshot_json(text);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->title, "安装整合包");
  j = base_record();
  j.erase("failedCount");
  // The table checks only that such a record can be read; this checks that the missing counter
  // really comes out as zero.
  EXPECT_EQ(read_snapshot_json(j.dump())->failed_count, 0u);
}

TEST(JobHistory, LoadRules) {
  orvi_test::TempDir dir;
  auto file = dir / "jobs-history.json";
  EXPECT_TRUE(load_jobs_history(file).empty());  // no file

  // Builds one entry as it stands in the file, with the state as its written name. Speed and eta
  // get values here so that the load can be seen to drop them.
  auto entry = [](const std::string& id, const std::string& state, json steps = json::array()) {
    json j = base_record();
    j["id"] = id;
    j["state"] = state;
    j["steps"] = steps;
    j["speed"] = 5.0;
    j["eta"] = 1.0;
    return json{{"job", j}, {"retry", {{"kind", "java"}, {"major", 17}}}};
  };
  auto write = [&](json env) { orvi_test::write_file(file, env.dump(2)); };

  // Format 2 is newer than the 1 the writer puts out and gives no entries, while format 0 is read:
  // the rule turns on newer, not on different.
  write({{"format", 2}, {"jobs", json::array({entry("a", "failed")})}});
  EXPECT_TRUE(load_jobs_history(file).empty());
  write({{"format", 0}, {"jobs", json::array({entry("a", "failed")})}});
  EXPECT_EQ(load_jobs_history(file).size(), 1u);
  // The part before the extra word is a complete document, but text after the closing brace makes
  // the whole file unreadable.
  orvi_test::write_file(file, "{\"format\":1,\"jobs\":[]} trailing");
  EXPECT_TRUE(load_jobs_history(file).empty());
  write({{"format", 1}});
  EXPECT_TRUE(load_jobs_history(file).empty());

  json jobs = json::array();
  for (int i = 0; i < 10; ++i) jobs.push_back(entry("e" + std::to_string(i), "failed"));
  // One bad entry costs only itself. Of ten entries nine are left, and e5 moves up to index 4.
  jobs[4] = json{{"job", {{"id", "broken"}}}};
  write({{"format", 1}, {"jobs", jobs}});
  auto loaded = load_jobs_history(file);
  ASSERT_EQ(loaded.size(), 9u);
  EXPECT_EQ(loaded[4].job.id, "e5");
  EXPECT_FALSE(loaded[0].job.speed);
  EXPECT_FALSE(loaded[0].job.eta);
  ASSERT_TRUE(loaded[0].retry);
  EXPECT_EQ(loaded[0].retry->dump(), R"({"kind":"java","major":17})");

  jobs = json::array();
  // The load stops at 200 entries and cuts from the end: e0 to e199 stay, e200 to e249 go. This
  // run's jobs are written newest first, so the end is the older side.
  for (int i = 0; i < 250; ++i) jobs.push_back(entry("e" + std::to_string(i), "succeeded"));
  write({{"format", 1}, {"jobs", jobs}});
  loaded = load_jobs_history(file);
  ASSERT_EQ(loaded.size(), 200u);
  EXPECT_EQ(loaded.back().job.id, "e199");

  // A job saved as running or paused did not get to its end, so it loads as interrupted with an
  // estimated finish: the time of its last step, 2000 here, or its start time when it has no
  // steps. No error text is made up for it.
  json with_steps = json::array({{{"label", "a"}, {"at", 1000.0}}, {{"label", "b"}, {"at", 2000.0}}});
  json plain = entry("p", "paused", json::array());
  // A missing retry key is accepted and leaves the entry without a retry value.
  plain.erase("retry");
  write({{"format", 1}, {"jobs", json::array({entry("r", "running", with_steps), plain})}});
  loaded = load_jobs_history(file);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].job.state, JobState::Interrupted);
  EXPECT_FALSE(loaded[0].job.error);
  EXPECT_EQ(loaded[0].job.finished_at, 2000.0);
  EXPECT_EQ(loaded[1].job.state, JobState::Interrupted);
  EXPECT_EQ(loaded[1].job.finished_at, loaded[1].job.started_at);
  EXPECT_FALSE(loaded[1].retry);
}

TEST(JobHistory, SavesMergeAndSurviveARestart) {
  orvi_test::TempDir dir;
  // The "data" folder is not created here, so the first save has to make it.
  auto file = dir / "data" / "jobs-history.json";
  std::string running_id, failed_id, on_disk;
  {
    Fixture f({}, file);
    JobStartOptions o;
    o.retry = std::make_shared<const json>(json{{"major", 21}, {"kind", "java"}});
    auto failed = f.start("java:21", o);
    failed_id = failed.id();
    // Each new label asks for a save, 200 in quick succession, which gives the background writer a
    // burst to merge. It is also more than the 60 steps a job keeps.
    for (int i = 0; i < 200; ++i) failed.set_step(orvi_test::text("step " + std::to_string(i)));
    failed.fail(orvi_test::text("下载失败"));
    f.clock.advance(5ms);
    auto running = f.start("running");
    running_id = running.id();
    running.set_step(orvi_test::text("下载"));
    // The newest start comes first in the file, so the running job is at 0 and the failed one at
    // 1. A saved running job loads as interrupted whatever it has done, so its step is what shows
    // that the latest change has been written.
    wait_for([&] {
      auto h = load_jobs_history(file);
      return h.size() == 2 && h[1].job.state == JobState::Failed && !h[0].job.steps.empty();
    });
    auto stats = f.center->stats();
    EXPECT_GT(stats.save_requests, 200u);
    // With 204 requests, for example, fewer than 51 writes are allowed.
    EXPECT_LT(stats.saves_written, stats.save_requests / 4);  // bursts become one write
    // Read while the center is still alive and written back after the scope has closed. Dropping
    // the running handle ends that job, and the end would otherwise be in the file the second
    // center starts from.
    on_disk = orvi_test::read_file(file);  // the launcher stops here without another save
  }
  EXPECT_EQ(on_disk.substr(0, 27), "{\n  \"format\": 1,\n  \"jobs\": ");
  EXPECT_EQ(on_disk.back(), '\n');
  orvi_test::write_file(file, on_disk);

  Fixture g(load_jobs_history(file), file);
  auto hist = g.center->job_history_snapshots();
  ASSERT_EQ(hist.size(), 2u);
  // Restored entries belong to the history list; the active list covers jobs started by this
  // center.
  EXPECT_TRUE(g.center->active_job_snapshots().empty());
  auto old = g.center->find_job_entry(failed_id);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->job.state, JobState::Failed);
  EXPECT_EQ(old->job.steps.size(), 60u);
  ASSERT_TRUE(old->retry);
  // The value was built with major first, but nlohmann's default object type sorts its keys, so
  // kind comes out first.
  EXPECT_EQ(old->retry->dump(), R"({"kind":"java","major":21})");
  auto interrupted = g.center->find_job_entry(running_id);
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(interrupted->job.state, JobState::Interrupted);
  EXPECT_EQ(interrupted->job.finished_at, interrupted->job.steps.back().at);
}

// What cannot be read is kept beside the file before the first save replaces it: a newer or
// damaged file, one with unreadable entries (copied), a special file in its place (moved aside).
TEST(JobHistory, WhatCannotBeReadIsNeverLostToASave) {
  json good = {{"job", base_record()}, {"retry", nullptr}};
  json broken = good;
  // The summary is a required part of a diagnosis, so this entry cannot be read although its JSON
  // is well formed.
  broken["job"]["diagnosis"].erase("summary");
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    size_t entries;
  } cases[] = {
      {"newer format",
       [&](const auto& f) { orvi_test::write_file(f, json{{"format", 2}, {"jobs", json::array({good})}}.dump()); }, 0},
      {"damaged", [](const auto& f) { orvi_test::write_file(f, "{\"format\":1,\"jobs\":[{"); }, 0},
      {"entry without summary",
       [&](const auto& f) { orvi_test::write_file(f, json{{"format", 1}, {"jobs", json::array({good, broken})}}.dump()); },
       1},
      {"fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, 0},
      {"folder", [](const auto& f) { std::filesystem::create_directories(f / "x"); }, 0},
  };
  for (const auto& c : cases) {
    orvi_test::TempDir dir;
    const auto file = dir / "jobs-history.json";
    c.make(file);
    // Looks at the type without opening anything. A plain open of a fifo for reading waits for a
    // writer, and the test has none, so the contents of the special cases are not read here.
    const bool special = std::filesystem::symlink_status(file).type() != std::filesystem::file_type::regular;
    const std::string before = special ? "" : orvi_test::read_file(file);
    // The fixed time becomes the end of the backup's name, which is how the expected path below
    // can be spelled out.
    ManualClock clock(4242);
    auto loaded = read_jobs_history(file, clock);
    // Saving is allowed because the old content has been put aside first; the last case of this
    // test shows the opposite answer.
    EXPECT_TRUE(loaded.may_save) << c.what;
    EXPECT_EQ(loaded.entries.size(), c.entries) << c.what;
    const auto backup = dir / "jobs-history.json.corrupt-4242";
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(backup))) << c.what;
    if (!special) {
      EXPECT_EQ(orvi_test::read_file(backup), before) << c.what;
    }

    // A new center saves over the same path with the entries that could be read. The file then
    // holds those and the new job, and the backup must still have its first bytes.
    Fixture f(std::move(loaded.entries), file);
    f.start("new").finish(JobState::Succeeded);
    f.center->save_jobs_history();
    EXPECT_EQ(load_jobs_history(file).size(), c.entries + 1) << c.what;
    if (!special) {
      EXPECT_EQ(orvi_test::read_file(backup), before) << c.what;
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask leaves the permission bits: the saved file can be read and written by its owner and
    // by nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
  }

  // Nowhere to keep it (the backup name is too long to check): the history stays in memory.
  orvi_test::TempDir dir;
  // The name has 240 + 5 = 245 bytes, which fits the usual limit of 255. The suffix ".corrupt-"
  // alone brings it to 254, so a time of two or more digits goes over.
  const auto file = dir / (std::string(240, 'h') + ".json");
  orvi_test::write_file(file, "{\"format\":2,\"jobs\":[]}");
  EXPECT_FALSE(read_jobs_history(file).may_save);
}

TEST(JobHistory, FileFormatIsIndentedWithKeysInOrder) {
  StoredEntry e;
  e.job = full_snapshot();
  // Empties the list so that the check below can see an empty array kept on one line in otherwise
  // indented text.
  e.job.steps.clear();
  auto text = write_history_text({e});
  // A search that may start only at position 0 and must return 0 is a test for how the text
  // begins.
  EXPECT_EQ(text.rfind("{\n  \"format\": 1,\n  \"jobs\": [\n    {\n      \"job\": {\n        \"id\"", 0), 0u);
  EXPECT_NE(text.find("\"steps\": [],"), std::string::npos);
  // There is no comma after null, so retry is the last key of its entry; it is written even when
  // there is nothing to retry.
  EXPECT_NE(text.find("\"retry\": null\n"), std::string::npos);
  EXPECT_EQ(write_history_text({}), "{\n  \"format\": 1,\n  \"jobs\": []\n}\n");
}

TEST(JobHistory, UnwritableFileLeavesHistoryInMemory) {
  orvi_test::TempDir dir;
  auto blocker = dir / "file";
  orvi_test::write_file(blocker, "x");
  Fixture f({}, blocker / "jobs-history.json");  // parent is a file: every write fails
  auto h = f.start("a");
  h.finish(JobState::Succeeded);
  f.center->save_jobs_history();
  // A write that fails is not counted as written, and the finished job is still in the list kept
  // in memory.
  EXPECT_EQ(f.center->stats().saves_written, 0u);
  EXPECT_EQ(f.center->job_history_snapshots().size(), 1u);
}

// A job's end is in the file when its end returns, not later from the background writer: a kill
// right after a job ended still finds it ended. A run's cut-short entries (saved running) are the
// ones the start-up may settle; once settled they read succeeded, with nothing to retry, on disk too.
TEST(JobHistory, AJobsLastStateIsOnDiskWhenItEnds) {
  orvi_test::TempDir dir;
  const auto file = dir / "jobs-history.json";
  {
    Fixture f({}, file);
    JobStartOptions o;
    o.retry = std::make_shared<const json>(json{{"kind", "java"}});
    auto cut = f.start("backup:pack:home", o);
    cut.set_step(orvi_test::text("打包世界"));
    auto done = f.start("download");
    done.finish(JobState::Succeeded);
    // Read at once, with no wait_for: waiting here would hide an end that reaches the file late.
    // The unfinished job is in the same save and loads as interrupted.
    const auto saved = load_jobs_history(file);
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& e : saved) EXPECT_EQ(e.job.state, e.job.key == "download" ? JobState::Succeeded : JobState::Interrupted);
    // The copy must be taken inside this scope. When the "cut" handle goes, its job ends and the
    // file no longer shows a job saved as running.
    orvi_test::write_file(dir / "kept.json", orvi_test::read_file(file));  // the kill: "cut" never ends
  }
  auto loaded = read_jobs_history(dir / "kept.json");
  // Holds the entries that were saved unfinished; "download" had ended and is not among them.
  ASSERT_EQ(loaded.cut_short.size(), 1u);
  Fixture g(std::move(loaded.entries), file);
  EXPECT_TRUE(g.center->cut_short_jobs().empty());  // not handed the cut-short ids: nothing to settle
  // The entries of the first read were moved into g, so the second center needs its own. It is
  // configured by hand because the cut-short ids have to be passed in with the entries they belong
  // to.
  auto reread = read_jobs_history(dir / "kept.json");
  launcher_core::jobs::JobCenterConfig c;
  c.history_path = file;
  c.restored = std::move(reread.entries);
  c.cut_short = reread.cut_short;
  auto center = launcher_core::jobs::JobCenter::create(std::move(c));
  const auto cut = center->cut_short_jobs();
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].key, "backup:pack:home");
  // Settling answers true only when it changes something: an unknown id gets false here, and so
  // does an id that was settled before.
  EXPECT_FALSE(center->settle_cut_short("no-such-job"));
  EXPECT_TRUE(center->settle_cut_short(cut[0].id));
  EXPECT_FALSE(center->settle_cut_short(cut[0].id));  // once
  EXPECT_TRUE(center->cut_short_jobs().empty());
  // Read straight after the settling, so the change has to be on disk by the time the call
  // returns.
  for (const auto& e : load_jobs_history(file)) {
    if (e.job.id != cut[0].id) continue;
    EXPECT_EQ(e.job.state, JobState::Succeeded);
    EXPECT_FALSE(e.job.retryable);
    EXPECT_FALSE(e.retry);
  }
}
