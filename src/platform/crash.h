// Last words of a crashing process: a std::terminate handler and handlers for the fatal signals
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL). Each writes "启动器发生崩溃" with what is known to
// standard error and hands the failure to the installed reporters, then lets the process end as it
// would have without them (the previous terminate handler runs; a signal is raised again with its
// default action).
#pragma once

#include <string>

namespace launcher_platform::crash {

struct Reporters {
  // Runs on the terminating thread in normal context with a description of the failure, such as
  // "terminate called after throwing std::runtime_error: boom". May take locks and allocate.
  void (*on_terminate)(const std::string& description) = nullptr;
  // Runs inside the signal handler: must be async-signal-safe (no locks, no allocation).
  void (*on_signal)(int signo, const char* description) = nullptr;
};

// Installs (or replaces) the handlers. Safe to call more than once; the first call remembers the
// terminate handler that was in place before.
void install(Reporters reporters);

// The text written for a fatal signal, e.g. "fatal signal SIGSEGV (11)". Static storage.
const char* signal_description(int signo);

}  // namespace launcher_platform::crash
