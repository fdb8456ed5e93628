#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/java/retry_recipe.h"
#include "core/jobs/retry.h"
#include "jobs_test_support.h"
#include "support/shown_text.h"

using namespace jobs_test;
using launcher_core::java::kJavaRecipe;
using launcher_core::java::RetryJava;
using nlohmann::json;

namespace {
JsonValuePtr recipe_value(json j) { return std::make_shared<const json>(std::move(j)); }
}  // namespace

namespace {

struct RetryFixture : Fixture {
  RetryStarters starters;
  std::vector<std::string> started;

  explicit RetryFixture(std::vector<StoredEntry> restored = {}) : Fixture(std::move(restored)) {
    starters.add<RetryJava>(std::string(kJavaRecipe), [this](const RetryJava& r) -> Result<std::string, JobError> {
      auto major = std::to_string(r.major);
      JobStartOptions o;
      o.retry = store_job_retry_recipe(kJavaRecipe, r);
      auto h = center->start_job("java:" + major, orvi_test::text("下载 Java " + major), ProgressUnit::Bytes, o);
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
    h.finish(state, orvi_test::text("x"));
    return id;
  }
};

}  // namespace

TEST(RetryJob, RefusalsAndSuccess) {
  RetryFixture f;
  auto java = store_job_retry_recipe(kJavaRecipe, RetryJava{17});

  EXPECT_EQ(retry_job(*f.center, f.starters, "missing").error().code, "jobs.not_found");
  auto ok_id = f.ended(JobState::Succeeded, java);
  EXPECT_EQ(retry_job(*f.center, f.starters, ok_id).error().message, "只有失败或取消的任务能重试");
  auto no_recipe = f.ended(JobState::Failed, nullptr);
  EXPECT_EQ(retry_job(*f.center, f.starters, no_recipe).error().message,
            "这个任务不能重试，请重新操作一次");
  auto bad = f.ended(JobState::Failed, recipe_value({{"kind", "java"}}));
  EXPECT_EQ(retry_job(*f.center, f.starters, bad).error().kind, JobError::Kind::NoRecipe);
  auto map = f.ended(JobState::Failed, recipe_value({{"kind", "mapInstall"}, {"instanceId", "i"}}), "map:p");
  auto unavailable = retry_job(*f.center, f.starters, map);
  EXPECT_EQ(unavailable.error().kind, JobError::Kind::RetryUnavailable);
  EXPECT_TRUE(f.center->find_job_entry(map));  // a refused retry changes nothing

  auto failed = f.ended(JobState::Cancelled, java);
  f.center->receipts().store(failed, orvi_test::text("l"), items({"x"}), {FailedFile{std::nullopt, true}}, 1);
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

TEST(RetryJob, InterruptedEntries) {
  StoredEntry e = stored("old", JobState::Interrupted, 1);
  e.retry = store_job_retry_recipe(kJavaRecipe, RetryJava{21});
  e.job.retryable = true;
  RetryFixture f({e});
  EXPECT_TRUE(retry_job(*f.center, f.starters, "old"));
  EXPECT_FALSE(f.center->find_job_entry("old"));
  EXPECT_EQ(f.snap(f.started.at(0)).key, "java:21");
}

TEST(RetryFailedFiles, RefetchesWithTheOldRecipe) {
  RetryFixture f;
  auto java = store_job_retry_recipe(kJavaRecipe, RetryJava{17});
  JobStartOptions o;
  o.retry = java;
  o.instance_id = "inst";
  o.source = JobSource::Java;
  auto h = f.start("java:17", o);
  std::string old_id = h.id();
  std::vector<FailedFile> failures = {{std::nullopt, true}, {std::nullopt, true}, {std::nullopt, true}};
  f.center->receipts().store(old_id, orvi_test::text(""), items({"a", "b"}), failures, 5);
  h.fail(orvi_test::text("仍有文件下载失败"));

  std::vector<RefetchJob> ran;
  RefetchRunner runner = [&](RefetchJob job) { ran.push_back(std::move(job)); };
  auto new_id = retry_failed_files(*f.center, f.starters, runner, old_id);
  ASSERT_TRUE(new_id);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(item_names(ran[0].items), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ran[0].label.words, "补齐失败文件");
  EXPECT_TRUE(json_ptr_equal(ran[0].recipe, java));
  auto s = f.snap(*new_id);
  EXPECT_EQ(s.key, "retry-failed:" + old_id);
  // Titled by the batch's failed files, though only two of the three can be fetched again.
  EXPECT_EQ(s.title, "补齐失败文件 (3) · 任务 java:17");
  EXPECT_EQ(s.instance_id, "inst");
  EXPECT_EQ(s.source, JobSource::Java);
  EXPECT_TRUE(s.retryable);
  EXPECT_FALSE(f.center->find_job_entry(old_id));
  EXPECT_FALSE(f.center->receipts().get(old_id));
  EXPECT_EQ(retry_failed_files(*f.center, f.starters, runner, old_id).error().code,
            "jobs.not_found");

  // Without a receipt it is a whole-job retry.
  ran[0].handle.finish(JobState::Failed, orvi_test::text("again"));
  auto whole = retry_failed_files(*f.center, f.starters, runner, *new_id);
  ASSERT_TRUE(whole);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(f.started.size(), 1u);

  // A recipe that does not read is dropped: the refetch job only fetches the files.
  JobStartOptions broken;
  broken.retry = recipe_value({{"kind", "java"}});
  auto b = f.start("java:broken", broken);
  std::string b_id = b.id();
  f.center->receipts().store(b_id, orvi_test::text("下载模组"), items({"c"}), {{std::nullopt, true}}, 6);
  b.fail(orvi_test::text("仍有文件下载失败"));
  ASSERT_TRUE(retry_failed_files(*f.center, f.starters, runner, b_id));
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_FALSE(ran[1].recipe);
  EXPECT_EQ(ran[1].label.words, "下载模组");
  EXPECT_TRUE(f.snap(ran[1].handle.id()).retryable);  // the stored recipe stays with the job
}

TEST(RetryFailedFiles, RefetchJobOutcomes) {
  RetryFixture f;
  auto make = [&](const std::string& key, bool with_recipe) {
    RefetchJob job{f.start(key), nullptr, orvi_test::text("下载模组"), nullptr};
    if (with_recipe) job.recipe = store_job_retry_recipe(kJavaRecipe, RetryJava{17});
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
  RefetchOutcome still{false, items({"a", "b"}), {{std::nullopt, false}, {std::nullopt, true}}};
  finish_refetch_job(*f.center, f.starters, std::move(failing), still, [&] { return active; });
  auto s = state_of(f_id);
  EXPECT_EQ(s.state, JobState::Failed);
  EXPECT_EQ(s.error, "仍有 2 个文件下载失败");
  EXPECT_EQ(s.failed_count, 2u);
  EXPECT_EQ(s.diagnosis, active);
  EXPECT_EQ(f.center->receipts().get(f_id)->label->words, "下载模组");  // it can be refetched again
  EXPECT_EQ(item_names(f.center->receipts().get(f_id)->items), (std::vector<std::string>{"a", "b"}));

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
  EXPECT_EQ(refetch_label(orvi_test::text("下载模组")), orvi_test::text("下载模组"));
  EXPECT_EQ(refetch_label(std::nullopt).words, "补齐失败文件");
  EXPECT_EQ(refetch_label(std::nullopt).text.key, "jobText.step.refetch");
}

TEST(PartialFailureReceipts, EvictionAndDiagnosisChoice) {
  PartialFailureReceipts store;
  FailedFile f{std::nullopt, true};
  auto one = items({"item"});
  for (int i = 0; i < 32; ++i) store.store("job" + std::to_string(i), orvi_test::text("l"), one, {f}, 100 + i);
  store.store("job40", orvi_test::text("l"), one, {f}, 50);  // full: the earliest (job0) goes
  EXPECT_EQ(store.size(), 32u);
  EXPECT_FALSE(store.get("job0"));
  store.store("job5", orvi_test::text("l2"), items({"a", "b"}), {f, f}, 500);  // replaced in a full map: no other goes
  EXPECT_EQ(store.size(), 32u);
  EXPECT_TRUE(store.get("job40"));
  EXPECT_EQ(store.get("job5")->failed_count, 2u);
  EXPECT_EQ(item_names(store.get("job5")->items), (std::vector<std::string>{"a", "b"}));

  // No items: nothing is stored.
  auto out = store.store("none", orvi_test::text("l"), nullptr, {FailedFile{std::nullopt, false}}, 1);
  EXPECT_FALSE(store.get("none"));
  store.store("none", orvi_test::text("l"), items({}), {FailedFile{std::nullopt, false}}, 1);
  EXPECT_FALSE(store.get("none"));
  EXPECT_EQ(out.failed_count, 1u);
  EXPECT_FALSE(out.diagnosis);
  EXPECT_TRUE(out.use_active_diagnosis);  // known cause: the network status's diagnosis
  out = store.store("none", orvi_test::text("l"), nullptr, {FailedFile{std::nullopt, true}}, 1);
  EXPECT_FALSE(out.use_active_diagnosis);
  const FailureDiagnosis d = card(RootCauseKind::SniBlocked);
  out = store.store("d", orvi_test::text("l"), one, {f, FailedFile{d, false}}, 1);
  EXPECT_EQ(out.diagnosis, d);
  EXPECT_EQ(store.get("d")->diagnosis, d);
}
