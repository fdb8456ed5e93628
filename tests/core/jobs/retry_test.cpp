#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/jobs/retry.h"
#include "jobs_test_support.h"
#include "support/temp_dir.h"

using namespace jobs_test;
using nlohmann::json;

namespace {
JsonValuePtr value(json j) { return std::make_shared<const json>(std::move(j)); }
}  // namespace

TEST(RetryRecipe, Reading) {
  struct Case {
    const char* text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"java","major":17,"other":[1]})", true},
      {R"({"major":17,"kind":"java"})", true},
      {R"({"kind":"Java","major":17})", false},
      {R"({"kind":"java","major":0})", true},
      {R"({"kind":"java","major":4294967295})", true},
      {R"({"kind":"java","major":-1})", false},
      {R"({"kind":"java","major":4294967296})", false},
      {R"({"kind":"java","major":17.0})", false},
      {R"({"kind":"java"})", false},
      {R"({"major":17})", false},
      {R"({"kind":3})", false},
      {R"({"kind":"nope"})", false},
      {R"({})", false},
      {R"([])", false},
      {R"(null)", false},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","loader":null})", true},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","loader":{"kind":"fabric"}})", false},
      {R"({"kind":"modpackInstall","projectId":"p","versionId":"v","title":"t"})", false},
      {R"({"kind":"modpackInstall","projectId":"p","versionId":"v","title":"t","source":"modrinth","name":null,"joinServer":null})", true},
      {R"({"kind":"contentInstall","instanceId":"i","plan":[]})", true},
      {R"({"kind":"contentInstall","instanceId":"i","plan":[1]})", false},
      {R"({"kind":"mapInstall","instanceId":"i","projectId":"p","title":"t"})", true},
      {R"({"kind":"modpackFile","path":"/x/pack.zip"})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(deserialize_retry(json::parse(c.text)).ok(), c.readable) << c.text;

  auto r = deserialize_retry(json::parse(R"({"kind":"java","major":17,"x":1})"));
  EXPECT_EQ(std::get<RetryJava>(*r).major, 17u);
  auto old = deserialize_retry(json::parse(
      R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","neoforge":"20.1.5"})"));
  auto& ci = std::get<RetryCreateInstance>(*old);
  EXPECT_FALSE(ci.loader);
  EXPECT_EQ(ci.effective_loader(), (LoaderRef{"neoforge", "20.1.5"}));
}

TEST(RetryRecipe, WritingKeepsKeysSorted) {
  auto vanilla = store_job_retry_recipe(RetryCreateInstance{"生存", "1.20.1", std::nullopt, std::nullopt});
  EXPECT_EQ(vanilla->dump(), R"({"gameVersion":"1.20.1","kind":"createInstance","name":"生存"})");
  auto modded = store_job_retry_recipe(
      RetryCreateInstance{"a", "1.20.1", LoaderRef{"fabric", "0.15.0"}, std::nullopt});
  EXPECT_EQ(modded->dump(),
            R"({"gameVersion":"1.20.1","kind":"createInstance","loader":{"kind":"fabric","version":"0.15.0"},"name":"a"})");
  auto pack = store_job_retry_recipe(RetryModpackInstall{"p", "v", "t", std::nullopt, "modrinth", std::nullopt});
  EXPECT_EQ(pack->dump(),
            R"({"joinServer":null,"kind":"modpackInstall","name":null,"projectId":"p","source":"modrinth","title":"t","versionId":"v"})");
  EXPECT_EQ(store_job_retry_recipe(RetryJava{17})->dump(), R"({"kind":"java","major":17})");
  // A pack path that is not valid UTF-8 cannot be stored: the job starts without a recipe.
  EXPECT_FALSE(store_job_retry_recipe(RetryModpackFile{std::string("/tmp/\xff.zip"), std::nullopt}));
  // Written recipes read back as they were.
  for (auto& v : {vanilla, modded, pack}) EXPECT_TRUE(deserialize_retry(*v)) << v->dump();
}

namespace {

struct RetryFixture : Fixture {
  RetryStarters starters;
  std::vector<std::string> started;

  explicit RetryFixture(std::vector<StoredEntry> restored = {}) : Fixture(std::move(restored)) {
    starters.add(RetryKind::Java, [this](const Retry& r) -> Result<std::string, JobError> {
      auto major = std::to_string(std::get<RetryJava>(r).major);
      JobStartOptions o;
      o.retry = store_job_retry_recipe(r);
      auto h = center->start_job("java:" + major, "下载 Java " + major, ProgressUnit::Bytes, o);
      if (!h) return err(JobError::already_running(h.error()));
      started.push_back(h->id());
      handles.push_back(std::move(*h));
      return started.back();
    });
  }
  std::vector<JobHandle> handles;

  std::string ended(JobState state, JsonValuePtr recipe, const std::string& key = "java:17") {
    JobStartOptions o;
    o.retry = std::move(recipe);
    auto h = start(key, o);
    std::string id = h.id();
    h.finish(state, "x");
    return id;
  }
};

}  // namespace

TEST(RetryJob, RefusalsAndSuccess) {
  RetryFixture f;
  auto java = store_job_retry_recipe(RetryJava{17});

  EXPECT_EQ(retry_job(*f.center, f.starters, "missing").error().code, "jobs.not_found");
  auto ok_id = f.ended(JobState::Succeeded, java);
  EXPECT_EQ(retry_job(*f.center, f.starters, ok_id).error().message, "只有失败或取消的任务能重试");
  auto no_recipe = f.ended(JobState::Failed, nullptr);
  EXPECT_EQ(retry_job(*f.center, f.starters, no_recipe).error().message,
            "这个任务不能重试，请重新操作一次");
  auto bad = f.ended(JobState::Failed, value({{"kind", "java"}}));
  EXPECT_EQ(retry_job(*f.center, f.starters, bad).error().kind, JobError::Kind::NoRecipe);
  auto map = f.ended(JobState::Failed,
                     store_job_retry_recipe(RetryMapInstall{"i", "p", "t"}), "map:p");
  auto unavailable = retry_job(*f.center, f.starters, map);
  EXPECT_EQ(unavailable.error().kind, JobError::Kind::RetryUnavailable);
  EXPECT_TRUE(f.center->find_job_entry(map));  // a refused retry changes nothing

  auto failed = f.ended(JobState::Cancelled, java);
  f.center->receipts().store(failed, "l", {FailedFile{std::string("x"), std::nullopt, true}}, 1);
  bool cleared = false;
  auto new_id = retry_job(*f.center, f.starters, failed, [&] { cleared = true; });
  ASSERT_TRUE(new_id) << new_id.error().message;
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(f.center->find_job_entry(failed));  // the new job takes the old entry's place
  EXPECT_FALSE(f.center->receipts().get(failed));
  auto fresh = f.center->find_job_entry(*new_id);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->job.retryable);

  // While the retried job runs, another retry of the same work is refused by its key.
  auto twin = f.ended(JobState::Failed, java, "java:17-old");
  auto busy = retry_job(*f.center, f.starters, twin);
  EXPECT_EQ(busy.error().code, "job.already_running");
  EXPECT_EQ(busy.error().detail, "同一个任务正在进行中（java:17）");
  EXPECT_TRUE(f.center->find_job_entry(twin));
}

TEST(RetryJob, InterruptedEntriesAndMissingPackFiles) {
  StoredEntry e = stored("old", JobState::Interrupted, 1);
  e.retry = store_job_retry_recipe(RetryJava{21});
  e.job.retryable = true;
  orvi_test::TempDir dir;
  StoredEntry pack = stored("pack", JobState::Failed, 2);
  pack.retry = store_job_retry_recipe(RetryModpackFile{dir / "gone.zip", std::nullopt});
  StoredEntry folder = stored("folder", JobState::Failed, 3);
  std::filesystem::create_directories(dir / "dir.zip");
  folder.retry = store_job_retry_recipe(RetryModpackFile{dir / "dir.zip", std::nullopt});

  RetryFixture f({e, pack, folder});
  int pack_starts = 0;
  f.starters.add(RetryKind::ModpackFile, [&](const Retry&) -> Result<std::string, JobError> {
    ++pack_starts;
    return std::string("x");
  });
  EXPECT_TRUE(retry_job(*f.center, f.starters, "old"));
  EXPECT_FALSE(f.center->find_job_entry("old"));
  EXPECT_EQ(retry_job(*f.center, f.starters, "pack").error().code, "jobs.pack_missing");
  EXPECT_EQ(retry_job(*f.center, f.starters, "folder").error().code, "jobs.pack_missing");
  EXPECT_EQ(pack_starts, 0);
  EXPECT_TRUE(f.center->find_job_entry("pack"));
}

TEST(RetryFailedFiles, RefetchesWithTheOldRecipe) {
  RetryFixture f;
  auto java = store_job_retry_recipe(RetryJava{17});
  JobStartOptions o;
  o.retry = java;
  o.instance_id = "inst";
  o.source = JobSource::Java;
  auto h = f.start("java:17", o);
  std::string old_id = h.id();
  std::vector<FailedFile> failures = {{std::string("a"), std::nullopt, true},
                                      {std::any(), std::nullopt, true},
                                      {std::string("b"), std::nullopt, true}};
  f.center->receipts().store(old_id, "", failures, 5);
  h.fail("仍有文件下载失败");

  std::vector<RefetchJob> ran;
  RefetchRunner runner = [&](RefetchJob job) { ran.push_back(std::move(job)); };
  auto new_id = retry_failed_files(*f.center, f.starters, runner, old_id);
  ASSERT_TRUE(new_id);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].items.size(), 2u);
  EXPECT_EQ(ran[0].label, "补齐失败文件");
  ASSERT_TRUE(ran[0].recipe);
  auto s = f.snap(*new_id);
  EXPECT_EQ(s.key, "retry-failed:" + old_id);
  EXPECT_EQ(s.title, "补齐失败文件 (2) · 任务 java:17");
  EXPECT_EQ(s.instance_id, "inst");
  EXPECT_EQ(s.source, JobSource::Java);
  EXPECT_TRUE(s.retryable);
  EXPECT_FALSE(f.center->find_job_entry(old_id));
  EXPECT_FALSE(f.center->receipts().get(old_id));
  EXPECT_EQ(retry_failed_files(*f.center, f.starters, runner, old_id).error().code,
            "jobs.not_found");

  // Without a receipt it is a whole-job retry.
  ran[0].handle.finish(JobState::Failed, "again");
  auto whole = retry_failed_files(*f.center, f.starters, runner, *new_id);
  ASSERT_TRUE(whole);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(f.started.size(), 1u);
}

TEST(RetryFailedFiles, RefetchJobOutcomes) {
  RetryFixture f;
  auto make = [&](const std::string& key, bool with_recipe) {
    RefetchJob job{f.start(key), {}, "下载模组", std::nullopt};
    if (with_recipe) job.recipe = RetryJava{17};
    return job;
  };
  auto state_of = [&](const std::string& id) { return f.snap(id); };

  auto cancelled = make("c", true);
  std::string c_id = cancelled.handle.id();
  f.center->cancel(c_id);
  finish_refetch_job(*f.center, f.starters, std::move(cancelled), {});
  EXPECT_EQ(state_of(c_id).state, JobState::Cancelled);
  EXPECT_TRUE(f.started.empty());

  const FailureDiagnosis active = card(RootCauseKind::ProxyUnreachable);
  auto failing = make("f", true);
  std::string f_id = failing.handle.id();
  RefetchOutcome still{false, {{std::string("a"), std::nullopt, false}, {std::string("b"), std::nullopt, true}}};
  finish_refetch_job(*f.center, f.starters, std::move(failing), still, [&] { return active; });
  auto s = state_of(f_id);
  EXPECT_EQ(s.state, JobState::Failed);
  EXPECT_EQ(s.error, "仍有 2 个文件下载失败");
  EXPECT_EQ(s.failed_count, 2u);
  EXPECT_EQ(s.diagnosis, active);
  EXPECT_EQ(f.center->receipts().get(f_id)->label, "下载模组");  // it can be refetched again

  auto plain = make("p", false);
  std::string p_id = plain.handle.id();
  finish_refetch_job(*f.center, f.starters, std::move(plain), {});
  EXPECT_EQ(state_of(p_id).state, JobState::Succeeded);
  EXPECT_TRUE(f.started.empty());

  auto chained = make("r", true);
  std::string r_id = chained.handle.id();
  finish_refetch_job(*f.center, f.starters, std::move(chained), {});
  EXPECT_EQ(state_of(r_id).state, JobState::Succeeded);
  EXPECT_EQ(f.started.size(), 1u);

  auto refused = make("x", true);  // java:17 is running now: the recipe cannot start
  std::string x_id = refused.handle.id();
  finish_refetch_job(*f.center, f.starters, std::move(refused), {});
  EXPECT_EQ(state_of(x_id).state, JobState::Failed);
  EXPECT_EQ(state_of(x_id).error, "这件事已经在进行中了，可以在任务中心查看进度");
}

TEST(RetryFailedFiles, TitlesNeverStackPrefixes) {
  EXPECT_EQ(refetch_title(3, "补齐失败文件 (2) · 安装整合包"), "补齐失败文件 (3) · 安装整合包");
  EXPECT_EQ(refetch_title(1, "补齐失败文件 (2) · 补齐失败文件 (9) · x"), "补齐失败文件 (1) · x");
  EXPECT_EQ(refetch_title(1, "补齐失败文件 (没有结尾"), "补齐失败文件 (1) · 补齐失败文件 (没有结尾");
  EXPECT_EQ(refetch_label("下载模组"), "下载模组");
}

TEST(PartialFailureReceipts, EvictionAndDiagnosisChoice) {
  PartialFailureReceipts store;
  FailedFile f{std::string("item"), std::nullopt, true};
  for (int i = 0; i < 32; ++i) store.store("job" + std::to_string(i), "l", {f}, 100 + i);
  store.store("job40", "l", {f}, 50);  // full: the earliest (job0) goes
  EXPECT_EQ(store.size(), 32u);
  EXPECT_FALSE(store.get("job0"));
  store.store("job5", "l2", {f, f}, 500);  // already present in a full map: oldest goes first
  EXPECT_EQ(store.size(), 31u);
  EXPECT_FALSE(store.get("job40"));
  EXPECT_EQ(store.get("job5")->failed_count, 2u);

  // No items: nothing is stored.
  auto out = store.store("none", "l", {FailedFile{std::any(), std::nullopt, false}}, 1);
  EXPECT_FALSE(store.get("none"));
  EXPECT_EQ(out.failed_count, 1u);
  EXPECT_FALSE(out.diagnosis);
  EXPECT_TRUE(out.use_active_diagnosis);  // known cause: the network status's diagnosis
  out = store.store("none", "l", {FailedFile{std::any(), std::nullopt, true}}, 1);
  EXPECT_FALSE(out.use_active_diagnosis);
  const FailureDiagnosis d = card(RootCauseKind::SniBlocked);
  out = store.store("d", "l", {f, FailedFile{std::string("x"), d, false}}, 1);
  EXPECT_EQ(out.diagnosis, d);
  EXPECT_EQ(store.get("d")->diagnosis, d);
}
