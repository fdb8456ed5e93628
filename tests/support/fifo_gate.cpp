/*
 * Holds another process at a FIFO by way of its blocking open for reading. `fd_` is the writing
 * end, -1 while the test has none open.
 */
#include "support/fifo_gate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace orvi_test {

FifoGate::FifoGate(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
  EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0) << fifo_;
}

FifoGate::~FifoGate() {
  open();
  if (fd_ >= 0) ::close(fd_);
}

bool FifoGate::open_when_waited(std::chrono::milliseconds timeout) {
  // Already open, so there is no new wait.
  if (fd_ >= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // ENXIO until a reader waits there.
    fd_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) return true;
    std::this_thread::yield();
  }
  return false;
}

void FifoGate::let_go() {
  if (fd_ >= 0) ::close(fd_);
  // Back to -1, so that a later open() or the destructor can open the FIFO again.
  fd_ = -1;
}

void FifoGate::open() {
  // On Linux a read-write open succeeds without a reader, and while `fd_` stays open a reader's
  // open returns at once.
  if (fd_ < 0) fd_ = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace orvi_test
