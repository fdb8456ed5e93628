/*
 * Test hooks that can kill, hold or slow the program at chosen steps, each steered by an
 * environment variable. Without ORVI_TEST_SEAMS the bodies do nothing, so callers need no
 * conditions of their own.
 */
#include "core/kill_point.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace launcher_core {

void kill_point(std::string_view moment) {
#ifdef ORVI_TEST_SEAMS
  const char* wanted = std::getenv("ORVI_TEST_KILL_AT");
  if (wanted == nullptr || moment != wanted) return;
  // With the gate variable unset, or its open failing, this returns at once and the kill follows
  // without a wait.
  hold_at_test_gate("ORVI_TEST_KILL_GATE");
  ::kill(::getpid(), SIGKILL);
#else
  (void)moment;
#endif
}

void hold_at_test_gate(const char* gate_variable) {
#ifdef ORVI_TEST_SEAMS
  if (const char* gate = std::getenv(gate_variable); gate != nullptr) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);  // returns once the test opens it for writing
    if (fd >= 0) ::close(fd);
  }
#else
  (void)gate_variable;
#endif
}

void hold_at_test_gate_until_closed(const char* gate_variable) {
#ifdef ORVI_TEST_SEAMS
  if (const char* gate = std::getenv(gate_variable); gate != nullptr) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);  // returns once the test opens it for writing
    if (fd < 0) return;
    char byte = 0;
    for (;;) {  // the end of the file comes once the test closes its end
      const ssize_t n = ::read(fd, &byte, 1);
      // Bytes read are dropped and an interrupted read is retried; 0 or another error ends the
      // wait.
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    ::close(fd);
  }
#else
  (void)gate_variable;
#endif
}

void pause_at_test_step(const char* pause_variable) {
#ifdef ORVI_TEST_SEAMS
  const char* value = std::getenv(pause_variable);
  if (value == nullptr) return;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  // Text that isn't wholly a number in range means no pause: "50ms" stops at 'm' and is ignored.
  if (end == value || *end != '\0' || ms < 1 || ms > 1000) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#else
  (void)pause_variable;
#endif
}

}  // namespace launcher_core
