#include "app/services/start_tasks.h"

#include <memory>
#include <mutex>
#include <vector>

#include "app/services/instances.h"

namespace launcher_app::services {

namespace {

struct StartTasks {
  std::mutex mutex;  // guards: queued, started
  std::vector<std::function<void()>> queued;
  bool started = false;
};

std::shared_ptr<StartTasks> start_tasks(AppState& state) {
  if (auto found = state.module_services.get<StartTasks>()) return found;
  // Made by the first setup step that queues work, on the setup thread, before anything else asks.
  auto made = std::make_shared<StartTasks>();
  state.module_services.put(made);
  return made;
}

}  // namespace

void run_after_start(AppState& state, std::function<void()> work) {
  auto tasks = start_tasks(state);
  {
    std::lock_guard lock(tasks->mutex);
    if (!tasks->started) {
      tasks->queued.push_back(std::move(work));
      return;
    }
  }
  spawn_task(state, std::move(work));
}

void start_background_work(AppState& state) {
  auto tasks = start_tasks(state);
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(tasks->mutex);
    if (tasks->started) return;
    tasks->started = true;
    work.swap(tasks->queued);
  }
  if (work.empty()) return;
  spawn_task(state, [work = std::move(work)] {
    for (const auto& piece : work) piece();
  });
}

}  // namespace launcher_app::services
