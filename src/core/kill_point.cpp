#include "core/kill_point.h"

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace launcher_core {

void kill_point(std::string_view moment) {
#ifdef ORVI_TEST_SEAMS
  const char* wanted = std::getenv("ORVI_TEST_KILL_AT");
  if (wanted != nullptr && moment == wanted) ::kill(::getpid(), SIGKILL);
#else
  (void)moment;
#endif
}

}  // namespace launcher_core
