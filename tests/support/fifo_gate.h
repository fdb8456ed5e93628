// A gate of the test build's held work (a FIFO named by an ORVI_TEST_HOLD_* variable): the held
// work opens it for reading and waits there until the test opens its writing end. The gate opens at
// the latest when it goes, so a launcher that stops after the test never waits on it.
#pragma once

#include <chrono>
#include <filesystem>

namespace orvi_test {

class FifoGate {
 public:
  // Makes the FIFO at `fifo` (its folder must exist).
  explicit FifoGate(std::filesystem::path fifo);
  ~FifoGate();
  FifoGate(const FifoGate&) = delete;
  FifoGate& operator=(const FifoGate&) = delete;

  const std::filesystem::path& path() const { return fifo_; }
  // Whether the held work waits at the gate now: true once it came within `timeout` (the gate is
  // then open: it goes on).
  bool open_when_waited(std::chrono::milliseconds timeout);
  // Lets the held work through whenever it comes (read-write, which never blocks).
  void open();
  // Closes the writing end opened when the work waited: work held until the gate closes
  // (`hold_at_test_gate_until_closed`) goes on.
  void let_go();

  // Opens the gate when it goes: made after the launcher, it goes before it, so the launcher's
  // stop (which waits for the held work) never waits on a closed gate.
  struct OpenOnExit {
    FifoGate& gate;
    ~OpenOnExit() { gate.open(); }
  };

 private:
  std::filesystem::path fifo_;
  int fd_ = -1;
};

}  // namespace orvi_test
