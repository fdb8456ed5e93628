// The common part of every loopback fake: a listening socket on 127.0.0.1 (a free port chosen by
// the system), one thread that accepts, and one thread per connection running the fake's handler
// on a blocking socket. stop() (also run by the destructor) closes the listener, shuts down every
// open connection, wakes handlers that wait in sleep_for(), and joins every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace orvi_test {

class LoopbackListener {
 public:
  // The handler gets the connected socket's file descriptor; it owns no part of its lifetime
  // (the listener closes it after the handler returns).
  using Handler = std::function<void(int fd)>;

  explicit LoopbackListener(Handler handler);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  void stop();
  bool stopping() const;

  // Waits for the duration or until stop(); returns false when stopped.
  bool sleep_for(std::chrono::milliseconds d);
  // Registers another descriptor (for example the upstream side of a proxy tunnel) so stop() shuts
  // it down too; unregister before closing it.
  void track(int fd);
  void untrack(int fd);

 private:
  void accept_loop();

  Handler handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::list<int> open_fds_;
  std::list<std::thread> workers_;
  std::thread acceptor_;
};

// A loopback port on which nothing listens, held so for the rest of the process: connections are
// refused.
uint16_t closed_loopback_port();

// Sets SO_LINGER to zero so that closing the socket sends a reset instead of a normal close.
void arm_reset_on_close(int fd);

}  // namespace orvi_test
