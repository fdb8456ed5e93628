/*
 * Drives a job center through the life of its jobs, from the start and its key through progress,
 * steps, pausing and cancelling to the final record and the lists it ends up in. Jobs are worked
 * through the handle that a start returns, while the center answers by id and sends a copy of the
 * record to a log for the changes it announces. The fixture's clock moves only when a test
 * advances it, so times, speeds and send intervals are exact; the tests with waiting threads use
 * real time instead. The last test has many threads report at once and checks the order of what
 * was sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "jobs_test_support.h"
#include "support/shown_text.h"

using namespace jobs_test;
using namespace std::chrono_literals;

TEST(JobCenter, StartAnnouncesAndRefusesABusyKey) {
  Fixture f;
  JobStartOptions o;
  // Giving the job a retry value is what makes its record retryable, as checked below.
  o.retry = std::make_shared<const nlohmann::json>(nlohmann::json{{"kind", "java"}, {"major", 17}});
  o.source = JobSource::Java;
  auto h = f.start("java:17", o);

  ASSERT_EQ(h.id().size(), 32u);
  EXPECT_EQ(h.id().find_first_not_of("0123456789abcdef"), std::string::npos);
  // The id has the form of a version 4 UUID without hyphens: 32 lower-case hex digits, of which
  // the thirteenth is the version.
  EXPECT_EQ(h.id()[12], '4');
  ASSERT_EQ(f.log->size(), 1u);
  auto first = f.log->last();
  EXPECT_EQ(first.state, JobState::Running);
  EXPECT_EQ(first.progress.done, 0);
  EXPECT_FALSE(first.progress.total);
  EXPECT_TRUE(first.steps.empty());
  EXPECT_TRUE(first.retryable);
  EXPECT_EQ(first.started_at, 1'700'000'000'000.0);

  // Calls the center itself, because the fixture's start gives back a handle and here the refusal
  // is wanted. It names both the key and the job that has it.
  auto refused = f.center->start_job("java:17", orvi_test::text("again"), ProgressUnit::Bytes, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key, "java:17");
  EXPECT_EQ(refused.error().id, h.id());
  EXPECT_EQ(f.log->size(), 1u);  // no event for the refused start
  EXPECT_EQ(f.center->active_job_snapshots().size(), 1u);

  auto other = f.start("java:21");  // another key at the same time
  EXPECT_NE(other.id(), h.id());

  h.finish(JobState::Succeeded);
  auto again = f.start("java:17");  // the key is free once the job ended
  EXPECT_NE(again.id(), h.id());
  // Three, because the ended "java:17" stays in the list beside "java:21" and the new "java:17".
  EXPECT_EQ(f.center->active_job_snapshots().size(), 3u);
}

TEST(JobCenter, FinishSetsTheFinalRecordOnce) {
  Fixture f;
  auto h = f.start("a");
  std::string id = h.id();
  f.clock.advance(2500ms);
  const FailureDiagnosis diag = card(RootCauseKind::Unknown);
  // Ends the job by id, past its handle. The handle therefore still counts the job as unfinished,
  // which is the state the release further down needs.
  f.center->finish_job(id, JobState::Failed, orvi_test::text("下载失败"), 3, diag);
  auto s = f.snap(id);
  EXPECT_EQ(s.state, JobState::Failed);
  EXPECT_EQ(s.error, "下载失败");
  EXPECT_EQ(s.failed_count, 3u);
  EXPECT_EQ(s.diagnosis, diag);
  // The start time plus the 2500 ms the clock was moved.
  EXPECT_EQ(s.finished_at, 1'700'000'002'500.0);
  EXPECT_FALSE(s.speed);
  // Counted before the second end, so that an event sent for it would show even if the record
  // stayed the same.
  size_t events = f.log->size();

  f.center->finish_job(id, JobState::Succeeded, std::nullopt, 0, std::nullopt);  // already ended
  EXPECT_EQ(f.snap(id).state, JobState::Failed);
  EXPECT_EQ(f.log->size(), events);
  h.release();  // marked unfinished, but the job has ended: nothing changes
  EXPECT_EQ(f.snap(id).state, JobState::Failed);
  EXPECT_EQ(f.snap(id).error, "下载失败");

  // Error texts are redacted before they are kept, sent or saved.
  auto leaky = f.start("leaky");
  std::string leaky_id = leaky.id();
  leaky.fail(orvi_test::text("下载失败 https://cdn.example.com/f.jar?access_token=s3cret&x=1"));
  // Only the token's value is replaced. The host, the path and the other parameter stay, so the
  // message still tells which download failed.
  EXPECT_EQ(f.snap(leaky_id).error, "下载失败 https://cdn.example.com/f.jar?access_token=<redacted>&x=1");
  EXPECT_EQ(f.log->last().error, f.snap(leaky_id).error);

  // The wording key travels with the words, its values redacted as the words are; a job that
  // ends well carries none.
  auto keyed = f.start("keyed");
  std::string keyed_id = keyed.id();
  // Here the address is in an argument and not in the sentence, so redacting the message alone
  // would leave the token in the record.
  keyed.fail(launcher_core::shown_text("下载失败", "error.backend.net.offline",
                                       {{"url", "https://cdn.example.com/f.jar?access_token=s3cret"}}));
  const auto keyed_snap = f.snap(keyed_id);
  ASSERT_TRUE(keyed_snap.error_text);
  EXPECT_EQ(keyed_snap.error_text->key, "error.backend.net.offline");
  EXPECT_EQ(keyed_snap.error_text->args.at("url"), "https://cdn.example.com/f.jar?access_token=<redacted>");
  auto plain = f.start("plain");
  std::string plain_id = plain.id();
  plain.finish(JobState::Succeeded);
  EXPECT_FALSE(f.snap(plain_id).error_text);
}

TEST(JobCenter, DroppedHandleEndsItsJob) {
  Fixture f;
  std::string failed_id, cancelled_id;
  {
    auto h = f.start("dropped");
    failed_id = h.id();
  }
  auto s = f.snap(failed_id);
  EXPECT_EQ(s.state, JobState::Failed);
  // A body that leaves without ending its job still gives a final record: failed, with a fixed
  // text and wording key, no failed files and no diagnosis.
  EXPECT_EQ(s.error, std::string(kInterruptedByDrop));
  ASSERT_TRUE(s.error_text);
  EXPECT_EQ(s.error_text->key, kInterruptedByDropKey);
  EXPECT_EQ(s.failed_count, 0u);
  EXPECT_FALSE(s.diagnosis);
  {
    auto h = f.start("cancelled");
    cancelled_id = h.id();
    // True means that the request was taken, not that the job has ended. The request is
    // remembered, so dropping the handle then gives cancelled and not failed.
    EXPECT_TRUE(f.center->cancel(cancelled_id));
    EXPECT_EQ(f.snap(cancelled_id).state, JobState::Running);  // until the body ends it
  }
  s = f.snap(cancelled_id);
  EXPECT_EQ(s.state, JobState::Cancelled);
  EXPECT_FALSE(s.error);
  // False for a job that has ended, as for an id that is not known below.
  EXPECT_FALSE(f.center->cancel(cancelled_id));
  EXPECT_FALSE(f.center->cancel("nope"));
}

TEST(JobCenter, FailTakesTheReceiptCountAndDiagnosis) {
  Fixture f;
  auto with = f.start("with");
  auto without = f.start("without");
  std::string with_id = with.id(), without_id = without.id();
  const FailureDiagnosis diag = card(RootCauseKind::DnsPoisoned);
  std::vector<FailedFile> failures(3);
  // Only the middle one of three failures has a diagnosis, so the one in the job's record has to
  // be searched for and not taken from the first file.
  failures[1].diagnosis = diag;
  // The receipt is stored under the job's id and must be there before fail is called, because fail
  // itself is given only a text. The count of 3 is the number of failed files.
  auto out = f.center->receipts().store(with_id, orvi_test::text("下载模组"), items({"a.jar"}), failures, 1);
  EXPECT_EQ(out.failed_count, 3u);
  with.fail(orvi_test::text("有 3 个文件没下好"));
  without.fail(orvi_test::text("坏了"));
  EXPECT_EQ(f.snap(with_id).failed_count, 3u);
  EXPECT_EQ(f.snap(with_id).diagnosis, diag);
  // The receipt of the one job must not reach the other, which failed without storing any.
  EXPECT_EQ(f.snap(without_id).failed_count, 0u);
  EXPECT_FALSE(f.snap(without_id).diagnosis);
}

// The launcher's stop: every live job is told to end, one started later too, and what then ends
// cancelled or failed reads as interrupted; a job that still succeeds keeps its success.
TEST(JobCenter, InterruptAllEndsLiveJobsAsInterrupted) {
  Fixture f;
  auto cancelled = f.start("a");
  auto failed = f.start("b");
  auto finished = f.start("c");
  auto paused = f.start("d");
  // A paused job counts as live and must be reached by the stop as well.
  ASSERT_TRUE(f.center->pause(paused.id()));
  f.center->interrupt_all();
  EXPECT_TRUE(cancelled.is_cancelled());
  EXPECT_TRUE(failed.is_cancelled());
  EXPECT_TRUE(paused.is_cancelled());
  EXPECT_FALSE(paused.pause_checkpoint());  // a paused body wakes up and goes
  // The stop lasts: a job started after it is still accepted, but its handle is cancelled from the
  // beginning, so its body can leave at its first check.
  auto late = f.start("e");
  EXPECT_TRUE(late.is_cancelled());

  cancelled.finish_cancelled();
  failed.fail(orvi_test::text("下载中断"));
  finished.finish(JobState::Succeeded);
  paused.finish_cancelled();
  // Of the four ends above, two were cancelled and one failed, and these three read as
  // interrupted. The plain end states would be kept without the stop, as the other tests show.
  for (auto* h : {&cancelled, &failed, &paused}) EXPECT_EQ(f.snap(h->id()).state, JobState::Interrupted) << h->id();
  EXPECT_FALSE(f.snap(cancelled.id()).error);
  EXPECT_FALSE(f.snap(paused.id()).error);
  // A job that failed during the stop keeps why it failed.
  const auto failure = f.snap(failed.id());
  EXPECT_EQ(failure.error, "下载中断");
  ASSERT_TRUE(failure.error_text);
  EXPECT_EQ(failure.error_text->key, orvi_test::text("下载中断").text.key);
  EXPECT_EQ(f.snap(finished.id()).state, JobState::Succeeded);
}

TEST(JobCenter, PauseResumeCancelTransitions) {
  Fixture f;
  auto h = f.start("p");
  std::string id = h.id();
  // Drops the start event, so the counts below cover only the transitions.
  f.log->clear();

  EXPECT_FALSE(f.center->resume(id));  // not paused
  EXPECT_TRUE(f.center->pause(id));
  EXPECT_FALSE(f.center->pause(id));  // already paused: one event only
  EXPECT_EQ(f.log->size(), 1u);
  EXPECT_EQ(f.log->last().state, JobState::Paused);
  EXPECT_TRUE(h.is_paused());

  EXPECT_TRUE(f.center->resume(id));
  EXPECT_EQ(f.log->last().state, JobState::Running);
  EXPECT_FALSE(h.is_paused());

  EXPECT_TRUE(f.center->pause(id));
  EXPECT_TRUE(f.center->cancel(id));  // a paused job can be cancelled
  // The cancel request does not change the state; the record says paused until the body lets go.
  EXPECT_EQ(f.snap(id).state, JobState::Paused);
  // Pause, resume and pause again make three.
  EXPECT_EQ(f.log->size(), 3u);  // cancel sends nothing itself
  EXPECT_FALSE(h.pause_checkpoint());
  // Releasing a job with a pending cancel ends it as cancelled, the same as dropping its handle,
  // and goes straight there from paused.
  h.release();
  EXPECT_EQ(f.snap(id).state, JobState::Cancelled);
  EXPECT_FALSE(f.center->pause(id));
  EXPECT_FALSE(f.center->resume(id));
}

TEST(JobCenter, CheckpointsWaitWhilePaused) {
  Fixture f;
  auto h = f.start("c");
  std::string id = h.id();
  // The answer tells the body whether to go on: true to continue, false to stop. A body should
  // leave its work when it gets false.
  EXPECT_TRUE(h.pause_checkpoint());  // running: at once

  // Pause and resume before the checkpoint: no wait.
  f.center->pause(id);
  f.center->resume(id);
  EXPECT_TRUE(h.pause_checkpoint());

  // Pause, wait, resume: goes on.
  f.center->pause(id);
  // Runs on a second thread because the call blocks while the job is paused, and this thread has
  // to resume it.
  auto waiting = std::async(std::launch::async, [&] { return h.pause_checkpoint(); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  f.center->resume(id);
  EXPECT_TRUE(waiting.get());

  // A waiting checkpoint woken by a change that finds the job paused (again) keeps waiting;
  // then cancel: stops.
  f.center->pause(id);
  waiting = std::async(std::launch::async, [&] { return h.pause_checkpoint(); });
  auto waiters = [&] { return h.pause_signal()->waiting(); };
  // Waits up to about two seconds until the other thread is really inside the wait. Without this
  // the publish could come first, and the wake-up that finds the job still paused would not be
  // tested.
  for (int i = 0; i < 400 && waiters() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(waiters(), 1u);
  // Publishes paused on a signal that is already paused: the waiter wakes, looks again and must go
  // back to waiting, so it still counts as one.
  h.pause_signal()->publish(true);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(waiters(), 1u);
  // Cancelling has to wake the waiter by itself, since the job stays paused and no resume will
  // come.
  f.center->cancel(id);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(h.pause_checkpoint());  // cancelled: at once
}

TEST(JobCenter, WaitUntilPausedAndClosedSignal) {
  Fixture f;
  auto h = f.start("w");
  std::string id = h.id();
  // Gives false when the deadline passes without a pause.
  EXPECT_FALSE(h.wait_until_paused(std::chrono::steady_clock::now() + 10ms));
  auto waiter = std::async(std::launch::async, [&] {
    // The five seconds are only an upper limit; the pause sent after about 20 ms ends the wait
    // early with true.
    return h.wait_until_paused(std::chrono::steady_clock::now() + 5s);
  });
  std::this_thread::sleep_for(20ms);
  f.center->pause(id);
  EXPECT_TRUE(waiter.get());

  // A signal closed while paused ends a waiting checkpoint with false.
  auto sig = PauseSignal::create(CancelToken());
  // Uses the signal without a job, so that closing it can be tested apart from the cancelling and
  // ending that a center would add. The token given to the checkpoint is not cancelled, so only
  // the closing can end the wait.
  sig->publish(true);
  CancelToken token;
  auto cp = std::async(std::launch::async, [&] { return sig->checkpoint(token); });
  EXPECT_EQ(cp.wait_for(30ms), std::future_status::timeout);
  sig->release_holder();
  EXPECT_FALSE(cp.get());
  // Closed while not paused: a checkpoint goes on at once.
  auto sig2 = PauseSignal::create(token);
  // Closing alone does not mean stop: the answer is false only where the signal was paused when it
  // closed. Waiting for a pause on a closed signal that is not paused gives false.
  sig2->release_holder();
  EXPECT_TRUE(sig2->checkpoint(token));
  EXPECT_FALSE(sig2->wait_until_paused(std::chrono::steady_clock::now() + 5ms));
}

TEST(JobCenter, ProgressEmissionRule) {
  Fixture f;
  auto h = f.start("e");
  f.log->clear();

  h.set_progress(10, 1000, orvi_test::text("下载"));  // first report: sent
  EXPECT_EQ(f.log->size(), 1u);
  f.clock.advance(30ms);
  h.set_progress(20, 1000, orvi_test::text("下载"));  // 30 ms later: held back, but visible in the table
  EXPECT_EQ(f.log->size(), 1u);
  // The interval limits what is sent, not what is stored: a lookup by id sees the newest progress
  // at once.
  EXPECT_EQ(f.snap(h.id()).progress.done, 20);
  f.clock.advance(70ms);
  h.set_progress(30, 1000, orvi_test::text("下载"));  // 100 ms after the first: sent
  // The interval counts from the last report sent, at 0 ms, and not from the one held back at 30
  // ms.
  EXPECT_EQ(f.log->size(), 2u);
  EXPECT_EQ(f.log->last().progress.done, 30);
  f.clock.advance(1ms);
  // Only 1 ms after the last event, but reaching the total must not be held back, or the last copy
  // sent would stay short of the end. This call has no message, and the earlier one is kept.
  h.update_progress(1000, 1000);  // done reaches total: sent at once
  EXPECT_EQ(f.log->size(), 3u);
  EXPECT_EQ(f.log->last().progress.message, "下载");

  // A step resets the interval: progress right after a new step is held back.
  h.begin_step(orvi_test::text("解压"));
  // A step is sent at once and starts the interval anew, so the progress 10 ms later is held back.
  EXPECT_EQ(f.log->size(), 4u);
  f.clock.advance(10ms);
  h.update_progress(5, 100);
  EXPECT_EQ(f.log->size(), 4u);

  h.finish(JobState::Succeeded);
  size_t n = f.log->size();
  h.update_progress(1, 2);  // after the end: nothing
  EXPECT_EQ(f.log->size(), n);
}

TEST(JobCenter, SpeedNullWhilePausedAndAfterResume) {
  Fixture f;
  auto h = f.start("s");
  h.update_progress(0, 1000);
  f.clock.advance(500ms);
  h.update_progress(500, 1000);
  auto s = f.snap(h.id());
  ASSERT_TRUE(s.speed);
  // 500 units in 500 ms give 1000 a second, and the 500 units still to go then take 0.5 seconds.
  EXPECT_DOUBLE_EQ(*s.speed, 1000.0);
  EXPECT_DOUBLE_EQ(*s.eta, 0.5);

  f.center->pause(h.id());
  EXPECT_FALSE(f.snap(h.id()).speed);
  f.clock.advance(200ms);
  // Work that was under way may still report while paused. Its progress is stored, but no speed or
  // eta is worked out from it.
  h.update_progress(600, 1000);
  s = f.snap(h.id());
  EXPECT_EQ(s.progress.done, 600);
  EXPECT_FALSE(s.speed);
  EXPECT_FALSE(s.eta);

  f.center->resume(h.id());  // the window starts afresh
  f.clock.advance(100ms);
  h.update_progress(700, 1000);
  // If the samples from before the pause were kept, 700 units in 800 ms would give 875 a second, a
  // figure that counts the pause as working time. With a new window there is not yet enough to
  // work from.
  EXPECT_FALSE(f.snap(h.id()).speed);
}

TEST(JobCenter, StepsAreKeptOnceAndCappedAt60) {
  Fixture f;
  auto h = f.start("steps");
  f.log->clear();
  h.set_step(orvi_test::text("a"));
  h.set_step(orvi_test::text("a"));  // same label: nothing
  EXPECT_EQ(f.log->size(), 1u);
  h.begin_step(orvi_test::text("a"));  // same label with message: no step, still sent
  EXPECT_EQ(f.log->size(), 2u);
  EXPECT_EQ(f.snap(h.id()).steps.size(), 1u);
  // Together with "a" this makes 62 labels. The list keeps the newest 60, so "a" and "step 1" fall
  // off the front.
  for (int i = 1; i <= 61; ++i) h.set_step(orvi_test::text("step " + std::to_string(i)));
  auto steps = f.snap(h.id()).steps;
  ASSERT_EQ(steps.size(), 60u);
  EXPECT_EQ(steps.front().label, "step 2");
  EXPECT_EQ(steps.back().label, "step 61");
}

TEST(JobCenter, ListingsOrderAndEphemeralJobs) {
  // The restored entries are stored in the opposite order to their times, 10 before 20, so sorting
  // by time and keeping the stored order give different results below.
  Fixture f({stored("old1", JobState::Failed, 10), stored("old2", JobState::Succeeded, 20)});
  auto a = f.start("a");
  f.clock.advance(1000ms);
  auto b = f.start("b");
  f.clock.advance(1000ms);
  JobStartOptions eph;
  // An ephemeral job appears in the active list while it runs but stays out of the history and out
  // of the entries for the file.
  eph.ephemeral = true;
  auto launch = f.start("launch", eph);
  b.finish(JobState::Succeeded);

  auto list = f.center->active_job_snapshots();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, launch.id());  // live first, newest first
  EXPECT_EQ(list[1].id, a.id());
  // "b" started after "a" but has ended, so it comes behind the live jobs.
  EXPECT_EQ(list[2].id, b.id());

  auto hist = f.center->job_history_snapshots();
  ASSERT_EQ(hist.size(), 4u);  // no ephemeral job
  EXPECT_EQ(hist[0].id, a.id());
  EXPECT_EQ(hist[1].id, b.id());
  EXPECT_EQ(hist[2].id, "old2");
  EXPECT_EQ(hist[3].id, "old1");

  // The file order: this run's jobs by start, newest first, then the restored ones as stored.
  auto entries = f.center->collect_history_entries();
  ASSERT_EQ(entries.size(), 4u);
  // Being live does not matter in this order: "b" started later and comes first although it has
  // ended. The restored "old1" stays ahead of "old2", where the history list has them by time.
  EXPECT_EQ(entries[0].job.id, b.id());
  EXPECT_EQ(entries[2].job.id, "old1");
}

TEST(JobCenter, HistoryCapEvictsRestoredThenOldestFinished) {
  std::vector<StoredEntry> restored;
  // The time grows with i, so r199 is the newest restored entry and also the last in stored order.
  for (int i = 0; i < 200; ++i) restored.push_back(stored("r" + std::to_string(i), JobState::Failed, i));
  Fixture f(restored);
  auto h = f.start("one");
  std::string first = h.id();
  h.finish(JobState::Succeeded);
  auto hist = f.center->job_history_snapshots();
  // One finished job brings the total to 201, and a restored entry makes room. The place in the
  // list decides which: r199 goes although it has the latest time.
  ASSERT_EQ(hist.size(), 200u);
  EXPECT_FALSE(f.center->find_job_entry("r199"));  // the last restored entry went
  EXPECT_TRUE(f.center->find_job_entry("r198"));

  Fixture g;
  std::string oldest;
  for (int i = 0; i < 201; ++i) {
    auto j = g.start("job" + std::to_string(i));
    if (i == 0) oldest = j.id();
    j.finish(JobState::Succeeded);
  }
  // There are no restored entries here, so the 201st end pushes out the job of this run that is
  // oldest, the one remembered from i == 0.
  EXPECT_EQ(g.center->active_job_snapshots().size(), 200u);
  EXPECT_FALSE(g.center->find_job_entry(oldest));
  // Live jobs are not counted.
  auto live = g.start("live");
  // The 200 finished jobs and the live one: starting it pushed nothing out.
  EXPECT_EQ(g.center->active_job_snapshots().size(), 201u);
}

TEST(JobCenter, RemoveAndClearKeepLiveJobs) {
  Fixture f({stored("old", JobState::Interrupted, 5)});
  auto running = f.start("run");
  auto done = f.start("done");
  std::string done_id = done.id();
  done.finish(JobState::Failed, orvi_test::text("x"));

  // A live job cannot be removed and stays findable. A finished job of this run and a restored
  // entry can, and a second try gives false because nothing is left to remove.
  EXPECT_FALSE(f.center->remove_job_entry(running.id()));
  EXPECT_TRUE(f.center->find_job_entry(running.id()));
  EXPECT_TRUE(f.center->remove_job_entry(done_id));
  EXPECT_FALSE(f.center->find_job_entry(done_id));
  EXPECT_FALSE(f.center->remove_job_entry(done_id));
  EXPECT_TRUE(f.center->remove_job_entry("old"));
  EXPECT_FALSE(f.center->remove_job_entry("old"));

  auto gone = f.start("gone");
  gone.finish(JobState::Cancelled);
  // Clears what has ended and leaves the running job, which is still being worked on through its
  // handle.
  f.center->clear_job_history();
  auto hist = f.center->job_history_snapshots();
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0].id, running.id());
}

TEST(JobCenter, InstanceAssignmentIsSentAtOnce) {
  Fixture f;
  auto h = f.start("create");
  f.log->clear();
  // The clock has not moved since the start, so the event shows that an instance change does not
  // wait for the progress interval.
  h.set_instance("inst-1");
  EXPECT_EQ(f.log->size(), 1u);
  EXPECT_EQ(f.log->last().instance_id, "inst-1");
}

TEST(JobCenter, ConcurrentReportsNeverSendAnOlderCopyAfterANewerOne) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The handle is shared by three workers and the thread that ends the job. It must outlive them
    // all, because dropping it would end the job early as failed.
    auto h = std::make_shared<JobHandle>(f.start("job" + std::to_string(t)));
    // Several threads report for one job (parallel downloads), then one ends it.
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
      workers.emplace_back([&f, h, w] {
        for (int i = 0; i < 300; ++i) {
          // One worker in three moves the shared clock, 1 ms a round, so some reports fall inside
          // the send interval and some outside, and both paths run while other threads report.
          f.clock.advance(std::chrono::milliseconds(w == 0 ? 1 : 0));
          h->update_progress(i, 1000);
          // Three workers with labels for 0, 100 and 200 make nine different steps per job. That
          // is well below the cap of 60, so a job's list can only grow, and its length shows which
          // of two copies is newer.
          if (i % 100 == 0) h->set_step(orvi_test::text("step " + std::to_string(i) + "/" + std::to_string(w)));
        }
      });
    }
    threads.emplace_back([h, workers = std::move(workers)]() mutable {
      // The finish comes after the joins, so no worker can still be reporting and a later copy
      // would be one the center sent out of order.
      for (auto& w : workers) w.join();
      h->finish(JobState::Succeeded);
    });
  }
  for (auto& t : threads) t.join();
  for (auto& s : f.center->active_job_snapshots()) EXPECT_EQ(s.state, JobState::Succeeded);
  std::map<std::string, bool> ended;
  std::map<std::string, size_t> steps;
  // Read after all threads have been joined, so the log no longer changes. Events of different
  // jobs may be mixed; the order is checked for each id on its own.
  for (const auto& e : f.log->events) {
    EXPECT_FALSE(ended[e.id]) << "a copy was sent after the job's final one";
    EXPECT_GE(e.steps.size(), steps[e.id]) << "an older copy was sent after a newer one";
    steps[e.id] = e.steps.size();
    // Marked after the checks, so the final copy itself passes and the next one with the same id
    // would not.
    if (!is_live(e.state)) ended[e.id] = true;
  }
}
