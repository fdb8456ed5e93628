// A stand-in for the application's task pool in core tests: each task on a thread of its own,
// detached (the callers wait for their tasks themselves).
#pragma once

#include <functional>
#include <thread>

#include "base/spawn.h"

namespace orvi_test {

inline launcher_core::Spawner thread_spawner() {
  return [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
}

}  // namespace orvi_test
