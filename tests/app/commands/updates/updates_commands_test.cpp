// The self-update commands against a fake feed: the offer with its notes cut to 1200 characters,
// the install into a temporary installed copy with progress events and a restart, and the
// refusals (portable, a second operation, no or another offer, a busy launcher, a bad signature,
// a truncated download).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/commands/updates/updates.h"
#include "app/events.h"
#include "app/recording_sink.h"
#include "app/services/self_update.h"
#include "app/services/sessions.h"
#include "app/state.h"
#include "core/jobs/job_center.h"
#include "support/temp_dir.h"
#include "support/update_feed.h"
#include "support/shown_text.h"

namespace {

using namespace launcher_app;
using launcher_core::update::UpdateMode;
namespace updates = launcher_app::commands::updates;

struct Fixture {
  orvi_test::UpdateFeed feed;
  orvi_test::TempDir dir;
  std::filesystem::path exe = dir / "orvi-launcher";
  std::shared_ptr<orvi_test::RecordingSink> sink = std::make_shared<orvi_test::RecordingSink>();
  AppState state;
  int restarts = 0;

  explicit Fixture(UpdateMode mode = UpdateMode::Installed) {
    orvi_test::write_file(exe, "old launcher");
    state.events = std::make_shared<events::EventEmitter>(
        std::make_shared<events::EventRegistry>(events::EventRegistry::standard()), sink);
    services::SelfUpdateState::Config config;
    config.settings = {"installer", feed.key.public_text, {feed.feed_url()}, feed.feed_url()};
    config.current_version = "0.7.0";
    config.executable = exe;
    config.client = [this] { return feed.client(); };
    state.updates = std::make_shared<services::SelfUpdateState>(mode, std::move(config));
    state.updates->set_restart([this] { ++restarts; });
  }
  std::string code_of(const AppError& e) { return e.code; }
  std::vector<std::string> progress_events() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink->events()) {
      if (name == "update-progress") out.push_back(payload);
    }
    return out;
  }
};

TEST(UpdatesCommands, OffersDownloadsWithProgressInstallsAndRestarts) {
  Fixture f;
  const std::string bytes(400000, 'n');
  f.feed.publish("0.8.0", bytes, std::string(5000, 'x'));

  auto offer = updates::check(f.state);
  ASSERT_TRUE(offer) << offer.error().code;
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "0.8.0");
  EXPECT_EQ((*offer)->notes, std::string(1200, 'x'));

  auto installed = updates::install(f.state, "0.8.0");
  ASSERT_TRUE(installed) << installed.error().code;
  EXPECT_EQ(orvi_test::read_file(f.exe), bytes);
  EXPECT_EQ(f.restarts, 1);
  const auto progress = f.progress_events();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), R"({"downloaded":400000.0,"total":400000.0})");
  // The offer stays for another try; nothing else was written beside the executable.
  EXPECT_TRUE(f.state.updates->pending());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 1);
}

TEST(UpdatesCommands, RefusalsLeaveTheOldExecutable) {
  {
    Fixture portable(UpdateMode::Portable);
    EXPECT_EQ(updates::check(portable.state).error().code, "updates.unavailable");
    EXPECT_EQ(updates::install(portable.state, "0.8.0").error().code, "updates.unavailable");
    EXPECT_TRUE(portable.feed.server.requests().empty());
  }
  Fixture f;
  const std::string bytes(100000, 'b');
  EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.recheck");  // no check yet
  f.feed.publish("0.8.0", bytes);
  ASSERT_TRUE(updates::check(f.state));
  EXPECT_EQ(updates::install(f.state, "0.8.1").error().code, "updates.recheck");
  {
    auto held = f.state.updates->try_hold();  // another check or install runs
    EXPECT_EQ(updates::check(f.state).error().code, "updates.running");
    EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.running");
  }

  // Signed for another version.
  f.feed.publish("0.8.0", bytes, "", "0.8.5");
  ASSERT_TRUE(updates::check(f.state));
  EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.signature_invalid");

  // Cut short after its length was announced.
  f.feed.publish("0.8.0", bytes);
  ASSERT_TRUE(updates::check(f.state));
  auto cut = orvi_test::FakeResponse::text(bytes);
  cut.cut_after = 5000;
  f.feed.server.route("/orvi-launcher", cut);
  EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.download_failed");

  // A check that finds nothing newer withdraws the offer.
  f.feed.publish("0.7.0", bytes);
  auto none = updates::check(f.state);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.recheck");

  // A failed check keeps the earlier offer.
  f.feed.publish("0.8.0", bytes);
  ASSERT_TRUE(updates::check(f.state));
  f.feed.server.route("/feed.json", orvi_test::FakeResponse::status_only(503));
  EXPECT_EQ(updates::check(f.state).error().code, "updates.check_failed");
  EXPECT_TRUE(f.state.updates->pending());

  EXPECT_EQ(orvi_test::read_file(f.exe), "old launcher");
  EXPECT_EQ(f.restarts, 0);
}

TEST(UpdatesCommands, ABusyLauncherDoesNotInstall) {
  Fixture f;
  launcher_core::jobs::JobCenterConfig config;
  config.start_history_writer = false;
  f.state.jobs = launcher_core::jobs::JobCenter::create(std::move(config));
  f.feed.publish("0.8.0", std::string(1000, 'j'));
  ASSERT_TRUE(updates::check(f.state));
  auto job = f.state.jobs->start_job("download-x", orvi_test::text("下载"), launcher_core::jobs::ProgressUnit::Bytes, {});
  ASSERT_TRUE(job);
  EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.app_busy");
  job->finish(launcher_core::jobs::JobState::Succeeded);
  EXPECT_TRUE(updates::install(f.state, "0.8.0"));
}

TEST(UpdatesCommands, ARunningGameKeepsTheLauncherFromInstalling) {
  Fixture f;
  bool game = true;
  f.state.game_running = [&game] { return game; };
  f.feed.publish("0.8.0", std::string(1000, 'g'));
  ASSERT_TRUE(updates::check(f.state));
  EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.app_busy");
  EXPECT_EQ(orvi_test::read_file(f.exe), "old launcher");
  EXPECT_EQ(f.restarts, 0);
  game = false;
  EXPECT_TRUE(updates::install(f.state, "0.8.0"));
  EXPECT_EQ(f.restarts, 1);
}

// From the last busy check to the hand-over both tables stay held: a game session or a job that
// tries to begin meanwhile waits until the installer has been started.
TEST(UpdatesCommands, NoGameAndNoJobBeginsBetweenTheLastCheckAndTheHandOver) {
  Fixture f;
  f.state.sessions = std::make_shared<services::GameSessions>();
  launcher_core::jobs::JobCenterConfig config;
  config.start_history_writer = false;
  f.state.jobs = launcher_core::jobs::JobCenter::create(std::move(config));
  f.feed.publish("0.8.0", std::string(1000, 'h'));
  ASSERT_TRUE(updates::check(f.state));
  std::future<bool> game, job;
  bool game_waited = false, job_waited = false;
  f.state.updates->set_restart([&] {
    ++f.restarts;
    game = std::async(std::launch::async, [&] {
      return f.state.sessions->table.begin("other", f.dir / "other", 0).has_value();
    });
    job = std::async(std::launch::async, [&] {
      return f.state.jobs->start_job("download-y", orvi_test::text("下载"), launcher_core::jobs::ProgressUnit::Bytes, {}).has_value();
    });
    // Held: neither gets through while the hand-over runs (without the hold both would at once).
    game_waited = game.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    job_waited = job.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
  });
  ASSERT_TRUE(updates::install(f.state, "0.8.0"));
  EXPECT_EQ(f.restarts, 1);
  EXPECT_TRUE(game_waited);
  EXPECT_TRUE(job_waited);
  // Released with the reply.
  EXPECT_TRUE(game.get());
  EXPECT_TRUE(job.get());
  // A busy launcher is refused with the tables released again: a later session still begins.
  EXPECT_EQ(updates::install(f.state, "0.8.0").error().code, "updates.app_busy");
  EXPECT_TRUE(f.state.sessions->table.begin("third", f.dir / "third", 0).has_value());
}

TEST(UpdateProgressPacing, FirstChunkThenEvery100msAndAlwaysTheLast) {
  launcher_core::ManualClock clock;
  services::ProgressPacer pacer(clock);
  EXPECT_TRUE(pacer.should_emit(10, 100));
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_FALSE(pacer.should_emit(20, 100));
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_TRUE(pacer.should_emit(30, 100));
  EXPECT_TRUE(pacer.should_emit(100, 100));  // complete: sent at once
  services::ProgressPacer unknown(clock);
  EXPECT_TRUE(unknown.should_emit(10, std::nullopt));
  EXPECT_FALSE(unknown.should_emit(20, std::nullopt));
}

}  // namespace
