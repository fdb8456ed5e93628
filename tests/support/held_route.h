// A fake's route that holds its answers until the test releases them (or a time limit passes), and
// tells when the first request arrived: for catching a job while it waits on the network.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "fakes/http_server.h"

namespace orvi_test {

class HeldRoute {
 public:
  explicit HeldRoute(std::chrono::seconds limit) : limit_(limit) {}
  ~HeldRoute() { release(); }
  HeldRoute(const HeldRoute&) = delete;
  HeldRoute& operator=(const HeldRoute&) = delete;

  // Holds the calling request until released or the limit passed, then gives `answer`.
  FakeResponse hold(FakeResponse answer);
  // A route handler that holds every request and then answers `answer`.
  RouteHandler handler(FakeResponse answer);
  // Whether a request arrived within the limit.
  bool wait_reached();
  void release();

 private:
  const std::chrono::seconds limit_;
  std::mutex mu_;  // guards: reached_, released_
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

}  // namespace orvi_test
