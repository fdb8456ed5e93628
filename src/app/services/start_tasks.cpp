#include "app/services/start_tasks.h"

#include <memory>
#include <mutex>
#include <vector>

#include "app/logging.h"
#include "app/services/instances.h"
#include "core/kill_point.h"

namespace launcher_app::services {

namespace {

constexpr std::string_view kStartTasksLog = "launcher_app_lib::start";

using BlockingWork = std::function<void(const Stopping&)>;

struct StartTasks {
  std::mutex mutex;  // guards: first, queued, blocking, started, post_blocking, stopping
  std::vector<std::function<void()>> first;
  std::vector<std::function<void()>> queued;
  std::vector<BlockingWork> blocking;
  bool started = false;
  std::function<void(std::function<void()>)> post_blocking;
  Stopping stopping = [] { return false; };
};

// One task that runs the work in order: on `post`, or here when there is none.
void hand_out(const std::function<void(std::function<void()>)>& post, std::vector<BlockingWork> work,
              const Stopping& stopping, bool hold_for_test) {
  if (work.empty()) return;
  auto all = [work = std::move(work), stopping, hold_for_test] {
    // The removals of what earlier runs left wait at the test build's gate.
    if (hold_for_test) hold_start_work_for_test("ORVI_TEST_HOLD_START_SWEEPS");
    for (const auto& task : work) {
      if (stopping()) return;
      task(stopping);
    }
  };
  if (post) post(std::move(all));
  else all();
}

std::shared_ptr<StartTasks> start_tasks(AppState& state) {
  if (auto found = state.module_services.get<StartTasks>()) return found;
  // Made by the first setup step that queues work, on the setup thread, before anything else asks.
  auto made = std::make_shared<StartTasks>();
  state.module_services.put(made);
  return made;
}

}  // namespace

void hold_start_work_for_test(const char* gate_variable) { launcher_core::hold_at_test_gate(gate_variable); }

void run_after_start(AppState& state, std::function<void()> work, bool first) {
  auto tasks = start_tasks(state);
  {
    std::lock_guard lock(tasks->mutex);
    if (!tasks->started) {
      (first ? tasks->first : tasks->queued).push_back(std::move(work));
      return;
    }
  }
  spawn_task(state, std::move(work));
}

void run_blocking_after_start(AppState& state, std::function<void(const Stopping& stopping)> work) {
  auto tasks = start_tasks(state);
  std::function<void(std::function<void()>)> post;
  Stopping stopping;
  {
    std::lock_guard lock(tasks->mutex);
    if (!tasks->started) {
      tasks->blocking.push_back(std::move(work));
      return;
    }
    post = tasks->post_blocking;
    stopping = tasks->stopping;
  }
  std::vector<BlockingWork> one;
  one.push_back(std::move(work));
  hand_out(post, std::move(one), stopping, false);
}

void run_blocking_after_start(AppState& state, std::function<void()> work) {
  run_blocking_after_start(state, [work = std::move(work)](const Stopping&) { work(); });
}

Stopping quitting(AppState& state) {
  auto tasks = start_tasks(state);
  return [tasks] {
    Stopping stopping;
    {
      std::lock_guard lock(tasks->mutex);
      stopping = tasks->stopping;
    }
    return stopping();
  };
}

void start_background_work(AppState& state, const std::function<void(std::function<void()>)>& blocking,
                           std::shared_ptr<const std::atomic<bool>> quitting) {
  auto tasks = start_tasks(state);
  std::vector<std::function<void()>> work;
  std::vector<BlockingWork> files;
  Stopping stopping;
  {
    std::lock_guard lock(tasks->mutex);
    if (tasks->started) return;
    tasks->started = true;
    tasks->post_blocking = blocking;
    if (quitting) tasks->stopping = [quitting] { return quitting->load(); };
    stopping = tasks->stopping;
    work.swap(tasks->first);
    for (auto& task : tasks->queued) work.push_back(std::move(task));
    tasks->queued.clear();
    files.swap(tasks->blocking);
  }
  hand_out(blocking, std::move(files), stopping, true);
  // The start's own work on the game folders (the worlds' tidy, the content recovery, the settles)
  // holds a folder's turn for a moment each; its end is logged, for whoever reads why a change was
  // refused just after the start.
  spawn_task(state, [work = std::move(work)] {
    for (const auto& task : work) task();
    log_info(kStartTasksLog, "启动后的收尾做完了");
  });
}

void drop_background_work(AppState& state) {
  auto tasks = start_tasks(state);
  std::vector<std::function<void()>> first;
  std::vector<std::function<void()>> queued;
  std::vector<BlockingWork> blocking;
  {
    std::lock_guard lock(tasks->mutex);
    if (tasks->started) return;
    tasks->started = true;
    // Work queued from now on is dropped in the post, and whatever asks is told to stop.
    tasks->post_blocking = [](std::function<void()>) {};
    tasks->stopping = [] { return true; };
    first.swap(tasks->first);
    queued.swap(tasks->queued);
    blocking.swap(tasks->blocking);
  }
  // Destroyed here, outside the lock: a drop notice may ask the queue again.
}

}  // namespace launcher_app::services
