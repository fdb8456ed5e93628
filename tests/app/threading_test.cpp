// The threading model end to end over the real bridge: inline commands run one at a time on the
// main loop, so a slow one holds neither the bridge's thread (events and other requests go on) nor
// the task pool; and task commands that wait hold only their own thread, so hundreds of waiting
// ones never keep a quick one from answering.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "support/shown_text.h"
#include "app/dispatch.h"
#include "app/dropped_work.h"
#include "app/elastic_pool.h"
#include "app/main_loop.h"
#include "app/runtime.h"
#include "app/shell/bridge.h"
#include "app/shell/dispatch_gateway.h"
#include "app/state.h"
#include "base/asio.h"
#include "base/spawn.h"
#include "core/barrier.h"
#include "core/thread_start.h"
#include "core/jobs/job_center.h"
#include "support/shown_text.h"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace {

using namespace launcher_app;
using registry::ExecMode;
using registry::make_command;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr auto kPatience = std::chrono::seconds(20);  // only a hang reaches it

// A gate the slow commands wait at until the test opens it.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> waiting{0};
};

std::shared_ptr<registry::CommandRegistry> test_registry(Gate& gate) {
  auto reg = std::make_shared<registry::CommandRegistry>();
  reg->add(make_command("slow_inline", ExecMode::Inline, {}, "", [&gate](CommandContext&) -> std::string {
    ++gate.waiting;
    gate.opened.wait();
    return "slow done";
  }));
  reg->add(make_command("quick_task", ExecMode::Task, {}, "", [](CommandContext&) -> std::string { return "quick"; }));
  reg->add(make_command("waiting_task", ExecMode::Task, {}, "", [&gate](CommandContext& ctx) -> std::string {
    // Waits the way a dialog does: file work on the blocking pool that does not return yet.
    return ctx.run_blocking([&gate] {
      ++gate.waiting;
      gate.opened.wait();
      return std::string("waited");
    });
  }));
  EXPECT_TRUE(reg->finish().ok());
  return reg;
}

struct Http {
  explicit Http(uint16_t port) : port(port) {}
  uint16_t port;

  // POST /invoke/<name> and the reply body; "" when nothing came within the patience.
  std::string invoke(const std::string& name, const std::string& token) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(kPatience);
    stream.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    http::request<http::string_body> req{http::verb::post, "/invoke/" + name, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set("X-Orvi-Token", token);
    req.body() = "{}";
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(stream, buffer, res, ec);
    return ec ? "" : res.body();
  }
};

TEST(Threading, SlowInlineCommandDelaysNeitherEventsNorOtherRequests) {
  Gate gate;
  AppState state;
  Runtime runtime(2, 1);
  MainLoop loop;
  Dispatcher dispatcher(test_registry(gate), state, runtime.tasks(), runtime.blocking(),
                        [&loop](std::function<void()> fn) { loop.post(std::move(fn)); });
  shell::DispatchGateway gateway(dispatcher);
  auto started = shell::BridgeServer::start({0, {}, &gateway, "", {}});
  ASSERT_TRUE(started.ok()) << started.error();
  auto bridge = std::move(started).value();
  Http client(bridge->port());

  auto slow = std::async(std::launch::async, [&] { return client.invoke("slow_inline", bridge->token()); });
  while (gate.waiting.load() == 0) std::this_thread::yield();  // the slow body holds the main loop now

  // An unrelated request answers while the slow command still runs.
  EXPECT_EQ(client.invoke("quick_task", bridge->token()), "\"quick\"");

  // And an event reaches an open event stream.
  asio::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), bridge->port()));
  const std::string get = "GET /events?token=" + bridge->token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(bridge->port()) + "\r\n\r\n";
  asio::write(sock, asio::buffer(get));
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool emitted = false;
  while (got.find("event: job-updated") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (!emitted && got.find(": connected") != std::string::npos) emitted = bridge->emit("job-updated", "{}").value_or(false);
    sock.non_blocking(true);
    char buf[512];
    boost::system::error_code ec;
    const auto n = sock.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_FALSE(ec) << ec.message();
    got.append(buf, n);
  }
  EXPECT_NE(got.find("event: job-updated\ndata: {}"), std::string::npos) << got;
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  gate.open.set_value();
  EXPECT_EQ(slow.get(), "\"slow done\"");
  sock.close();
  bridge->stop();
  loop.stop();
  runtime.shutdown();
}

TEST(Threading, TwoHundredWaitingTaskCommandsDoNotBlockAQuickOne) {
  Gate gate;
  AppState state;
  Runtime runtime(2, 1);  // far fewer threads kept than commands waiting
  Dispatcher dispatcher(test_registry(gate), state, runtime.tasks(), runtime.blocking());
  const CallerContext page{true};

  std::vector<std::future<DispatchOutcome>> waiting;
  for (int i = 0; i < 200; ++i) waiting.push_back(dispatcher.invoke("waiting_task", "{}", page));
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (gate.waiting.load() < 200 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(gate.waiting.load(), 200);  // every one of them is inside its body at once

  auto quick = dispatcher.invoke("quick_task", "{}", page);
  ASSERT_EQ(quick.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(quick.get().json, "\"quick\"");

  gate.open.set_value();
  for (auto& w : waiting) EXPECT_EQ(w.get().json, "\"waited\"");
  runtime.shutdown();
}

TEST(Threading, MainLoopRunsInArrivalOrderOnItsOwnThread) {
  MainLoop loop;
  std::vector<int> order;
  std::promise<void> done;
  std::atomic<bool> on_loop{true};
  for (int i = 0; i < 100; ++i) {
    loop.post([&, i] {
      if (!loop.on_loop_thread()) on_loop = false;
      order.push_back(i);
      if (i == 99) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(on_loop);
  EXPECT_FALSE(loop.on_loop_thread());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  loop.stop();
  EXPECT_FALSE(loop.post([] {}));
}

TEST(Threading, ElasticPoolShrinksBackAfterIdleAndRefusesWorkAfterStop) {
  ElasticPool pool(1, 8, std::chrono::milliseconds(20));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> inside{0};
  for (int i = 0; i < 8; ++i) pool.post([&] {
      ++inside;
      released.wait();
    });
  while (inside.load() < 8) std::this_thread::yield();
  EXPECT_EQ(pool.thread_count(), 8u);
  release.set_value();
  // Idle threads end on their own, down to the one kept.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pool.thread_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(pool.thread_count(), 1u);
  pool.stop();
  EXPECT_FALSE(pool.post([] {}));
}

// Work a stopping pool will never run tells whoever waits for it: refused at the post, or dropped
// from the queue by the stop (while the only thread is busy); work that runs gives no notice.
TEST(Threading, WorkTheStoppingPoolWillNotRunGivesNotice) {
  ElasticPool pool(1, 1, std::chrono::seconds(30));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> busy{false};
  std::atomic<int> ran{0}, dropped{0};
  pool.post(with_drop_notice([&] {
    busy = true;
    released.wait();
    ++ran;
  }, [&] { ++dropped; }));
  while (!busy.load()) std::this_thread::yield();
  // Queued behind the busy thread: the stop drops it.
  pool.post(with_drop_notice([&] { ++ran; }, [&] { ++dropped; }));
  std::thread stopper([&] { pool.stop(); });
  // The stop has dropped the queued work before it waits for the running one.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (dropped.load() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(dropped.load(), 1);
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran.load(), 1);
  // Refused outright once stopped.
  EXPECT_FALSE(pool.post(with_drop_notice([&] { ++ran; }, [&] { ++dropped; })));
  EXPECT_EQ(dropped.load(), 2);
  EXPECT_EQ(ran.load(), 1);
}

// A fan-out waiting inside a pool task ends when the pool stops: the branches the stop drops from
// the queue, and those a stopped pool refuses, run on the waiting thread instead, and the stop's
// join of that task returns.
TEST(Threading, AFanOutInProgressEndsWhenItsPoolStops) {
  ElasticPool pool(1, 1, std::chrono::seconds(30));
  std::atomic<int> posted{0};
  const launcher_core::Spawner spawn = [&](std::function<void()> work) {
    pool.post(std::move(work));
    ++posted;
  };
  auto branches = [] {
    std::vector<std::function<int()>> out;
    for (int i = 0; i < 3; ++i) out.emplace_back([i] { return i * 10; });
    return out;
  };
  std::promise<std::vector<int>> fanned;
  auto result = fanned.get_future();
  // The pool's only thread waits for branches queued behind it.
  pool.post([&] { fanned.set_value(launcher_core::run_all(spawn, branches())); });
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (posted.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(posted.load(), 3);
  pool.stop();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(result.get(), (std::vector<int>{0, 10, 20}));
  // Refused outright by the stopped pool: the branches run here.
  EXPECT_EQ(launcher_core::run_all(spawn, branches()), (std::vector<int>{0, 10, 20}));
  std::atomic<int> seen{0};
  launcher_core::for_each_index(spawn, 5, 3, [&](unsigned, size_t) { ++seen; });
  EXPECT_EQ(seen.load(), 5);
}

// No thread to be had (the system's limit): work that needs a new thread is refused as a stopped
// pool refuses it, its waiter told; a task command answers its own declared failure, or the
// internal error, instead of hanging or ending the launcher; and once threads can start again the
// same commands answer.
TEST(Threading, WorkThatGetsNoThreadIsRefusedAndTheLauncherGoesOn) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  struct Disarm {
    ~Disarm() { launcher_core::barrier::disarm_step_faults(); }
  } disarm;
  {
    ElasticPool pool(1, 4, std::chrono::seconds(30), "test-pool");
    launcher_core::barrier::arm_step_fault(launcher_core::thread_start_fault_place("test-pool"));
    std::atomic<int> ran{0}, dropped{0};
    EXPECT_FALSE(pool.post(with_drop_notice([&] { ++ran; }, [&] { ++dropped; })));
    EXPECT_EQ(dropped.load(), 1);
    EXPECT_EQ(pool.thread_count(), 0u);
    launcher_core::barrier::disarm_step_faults();
    std::promise<void> done;
    EXPECT_TRUE(pool.post([&] { ++ran; done.set_value(); }));
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(dropped.load(), 1);
  }

  auto reg = std::make_shared<registry::CommandRegistry>();
  reg->add(make_command("quick_task", ExecMode::Task, {}, "", [](CommandContext&) -> std::string { return "quick"; }));
  reg->add(registry::fails_as("test.read_failed", "读取失败", make_command("reading_task", ExecMode::Task, {}, "",
      [](CommandContext& ctx) -> launcher_core::Result<std::string, AppError> {
        return ctx.run_blocking([] { return std::string("read"); });
      })));
  ASSERT_TRUE(reg->finish().ok());
  AppState state;
  Runtime runtime(2, 1);
  Dispatcher dispatcher(reg, state, runtime.tasks(), runtime.blocking());
  const CallerContext page{true};
  auto answer = [&](const char* name) {
    auto f = dispatcher.invoke(name, "{}", page);
    EXPECT_EQ(f.wait_for(kPatience), std::future_status::ready) << name;
    return f.get();
  };
  struct Row {
    const char* pool;
    const char* command;
    const char* code;
  };
  // The task pool: the body never starts. The file pool: the body's blocking work never starts.
  for (const Row row : {Row{"tasks", "quick_task", "app.internal"}, Row{"tasks", "reading_task", "test.read_failed"},
                        Row{"files", "reading_task", "test.read_failed"}}) {
    SCOPED_TRACE(std::string(row.pool) + " " + row.command);
    launcher_core::barrier::arm_step_fault(launcher_core::thread_start_fault_place(row.pool));
    const DispatchOutcome refused = answer(row.command);
    launcher_core::barrier::disarm_step_faults();
    ASSERT_EQ(refused.kind, DispatchOutcome::Kind::RejectedAppError) << refused.json;
    auto error = AppError::from_json(refused.json);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, row.code);
    if (std::string_view(row.code) != "app.internal") {
      EXPECT_EQ(error->detail, "后台任务在结束前被取消");
    }
  }
  EXPECT_EQ(answer("quick_task").json, "\"quick\"");
  EXPECT_EQ(answer("reading_task").json, "\"read\"");
  runtime.shutdown();
}

// A job body that throws ends as a failed job (its handle is dropped with the work) and the
// pool's thread takes the next work: the launcher goes on.
TEST(Threading, AThrowingJobBodyFailsItsJobAndThePoolGoesOn) {
  namespace jobs = launcher_core::jobs;
  jobs::JobCenterConfig config;
  config.start_history_writer = false;
  auto center = jobs::JobCenter::create(std::move(config));
  ElasticPool pool(1, 1);
  for (auto thrower : std::vector<std::function<void()>>{[] { throw std::runtime_error("boom"); }, [] { throw 7; }}) {
    auto handle = center->start_job("thrower", orvi_test::text("t"), jobs::ProgressUnit::Items, {});
    ASSERT_TRUE(handle);
    const std::string id = handle->id();
    std::promise<void> after;
    ASSERT_TRUE(pool.post([h = std::make_shared<jobs::JobHandle>(std::move(handle).value()), thrower] { thrower(); }));
    ASSERT_TRUE(pool.post([&] { after.set_value(); }));
    ASSERT_EQ(after.get_future().wait_for(kPatience), std::future_status::ready);
    auto entry = center->find_job_entry(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->job.state, jobs::JobState::Failed);
    EXPECT_EQ(entry->job.error, std::string(jobs::kInterruptedByDrop));
  }
  pool.stop();
}

}  // namespace
