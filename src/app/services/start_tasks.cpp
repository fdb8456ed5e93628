#include "app/services/start_tasks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "app/services/instances.h"

namespace launcher_app::services {

namespace {

struct StartTasks {
  std::mutex mutex;  // guards: first, queued, blocking, started, post_blocking
  std::vector<std::function<void()>> first;
  std::vector<std::function<void()>> queued;
  std::vector<std::function<void()>> blocking;
  bool started = false;
  std::function<void(std::function<void()>)> post_blocking;
};

// The test build's gate (ORVI_TEST_HOLD_START_SWEEPS, a FIFO): the removals of what earlier runs
// left first open it for reading, so they wait until the test opens it for writing. Never looked
// at outside the test build.
void hold_start_sweeps_for_test() {
#ifdef ORVI_TEST_SEAMS
  if (const char* gate = std::getenv("ORVI_TEST_HOLD_START_SWEEPS"); gate != nullptr) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);  // returns once the test opens it for writing
    if (fd >= 0) ::close(fd);
  }
#endif
}

// One task that runs the pieces in order: on `post`, or here when there is none.
void hand_out(const std::function<void(std::function<void()>)>& post, std::vector<std::function<void()>> work,
              bool hold_for_test) {
  if (work.empty()) return;
  auto all = [work = std::move(work), hold_for_test] {
    if (hold_for_test) hold_start_sweeps_for_test();
    for (const auto& piece : work) piece();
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

void run_blocking_after_start(AppState& state, std::function<void()> work) {
  auto tasks = start_tasks(state);
  std::function<void(std::function<void()>)> post;
  {
    std::lock_guard lock(tasks->mutex);
    if (!tasks->started) {
      tasks->blocking.push_back(std::move(work));
      return;
    }
    post = tasks->post_blocking;
  }
  std::vector<std::function<void()>> one;
  one.push_back(std::move(work));
  hand_out(post, std::move(one), false);
}

void start_background_work(AppState& state, const std::function<void(std::function<void()>)>& blocking) {
  auto tasks = start_tasks(state);
  std::vector<std::function<void()>> work, files;
  {
    std::lock_guard lock(tasks->mutex);
    if (tasks->started) return;
    tasks->started = true;
    tasks->post_blocking = blocking;
    work.swap(tasks->first);
    for (auto& piece : tasks->queued) work.push_back(std::move(piece));
    tasks->queued.clear();
    files.swap(tasks->blocking);
  }
  hand_out(blocking, std::move(files), true);
  if (work.empty()) return;
  spawn_task(state, [work = std::move(work)] {
    for (const auto& piece : work) piece();
  });
}

}  // namespace launcher_app::services
