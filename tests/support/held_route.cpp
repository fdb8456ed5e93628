/*
 * Parks requests on a condition variable that serves both directions: arrival wakes the test,
 * release wakes the requests.
 */
#include "support/held_route.h"

#include <utility>

namespace orvi_test {

FakeResponse HeldRoute::hold(FakeResponse answer) {
  std::unique_lock lock(mu_);
  reached_ = true;
  changed_.notify_all();
  changed_.wait_for(lock, limit_, [&] { return released_; });
  return answer;
}

RouteHandler HeldRoute::handler(FakeResponse answer) {
  // Captures `this`, so the route must not be called once this object is gone.
  return [this, answer = std::move(answer)](const RecordedRequest&) { return hold(answer); };
}

bool HeldRoute::wait_reached() {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit_, [&] { return reached_; });
}

void HeldRoute::release() {
  std::lock_guard lock(mu_);
  // Never reset, so later requests are answered without a wait.
  released_ = true;
  changed_.notify_all();
}

}  // namespace orvi_test
