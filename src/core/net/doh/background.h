// Work the resolver leaves running on its own thread: the query a hedge abandoned, the Fake-IP
// probe that outlived its time limit, an edge probe sweep. Each task holds shared references to
// what it uses, so it never outlives its data.
#pragma once

#include <functional>
#include <system_error>
#include <thread>

namespace launcher_core::net::doh {

// Starts `fn` on a new detached thread; when no thread can be started, runs it here.
inline void run_detached(std::function<void()> fn) {
  try {
    std::thread(fn).detach();
  } catch (const std::system_error&) {
    fn();
  }
}

}  // namespace launcher_core::net::doh
