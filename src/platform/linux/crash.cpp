/*
 * Reports a crash once on standard error and to the installed reporter, then lets the process die.
 * Uncaught exceptions arrive through on_terminate and fatal signals through on_fatal_signal; both
 * share g_reported, so whichever comes first does the reporting. The reporters sit in atomics
 * because a handler may read them at any moment.
 */
#include "platform/crash.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

namespace launcher_platform::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::atomic<void (*)(const std::string&)> g_on_terminate{nullptr};
std::atomic<void (*)(int, const char*)> g_on_signal{nullptr};
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_installed{false};
// Set once the failure has been reported, so the SIGABRT that follows a terminate is not
// reported a second time.
std::atomic<bool> g_reported{false};

void write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void write_str(int fd, const char* s) { write_all(fd, s, std::strlen(s)); }

// Falls back to the raw name when demangling fails. The demangler allocates its result with
// malloc, hence the free, which accepts null.
std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = (status == 0 && out != nullptr) ? out : name;
  std::free(out);
  return result;
}

std::string describe_current_exception() {
  std::exception_ptr ep = std::current_exception();
  if (!ep) return "terminate called without an active exception";
  std::type_info* type = abi::__cxa_current_exception_type();
  std::string type_name = type != nullptr ? demangle(type->name()) : "unknown";
  try {
    // Rethrowing is how the exception's message is reached: only types derived from std::exception
    // have what(), and the rest are described by type name alone.
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return "terminate called after throwing " + type_name + ":\n" + e.what();
  } catch (...) {
    return "terminate called after throwing " + type_name;
  }
}

void on_terminate() {
  if (!g_reported.exchange(true)) {
    std::string description = describe_current_exception();
    std::string line = "启动器发生崩溃：" + description + "\n";
    write_all(STDERR_FILENO, line.data(), line.size());
    if (auto report = g_on_terminate.load()) report(description);
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// Runs in signal context, so it writes literals straight to the descriptor and builds no
// std::string.
void on_fatal_signal(int signo) {
  if (!g_reported.exchange(true)) {
    const char* description = signal_description(signo);
    write_str(STDERR_FILENO, "启动器发生崩溃：");
    write_str(STDERR_FILENO, description);
    write_str(STDERR_FILENO, "\n");
    if (auto report = g_on_signal.load()) report(signo, description);
  }
  // Default action again, then re-raise: the process ends with the signal as before.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  // The signal is blocked while its own handler runs, so this one stays pending and ends the
  // process once the handler returns.
  raise(signo);
}

}  // namespace

const char* signal_description(int signo) {
  switch (signo) {
    case SIGSEGV: return "fatal signal SIGSEGV (11)";
    case SIGABRT: return "fatal signal SIGABRT (6)";
    case SIGBUS: return "fatal signal SIGBUS (7)";
    case SIGFPE: return "fatal signal SIGFPE (8)";
    case SIGILL: return "fatal signal SIGILL (4)";
    default: return "fatal signal";
  }
}

void install(Reporters reporters) {
  g_on_terminate.store(reporters.on_terminate);
  g_on_signal.store(reporters.on_signal);
  // A later call only swaps the reporters. Going further would save on_terminate as its own
  // predecessor, and it would then call itself without end.
  if (g_installed.exchange(true)) return;

  g_previous_terminate = std::set_terminate(on_terminate);

  // An alternate stack, so that a stack overflow on the main thread can still be reported.
  static char alt_stack[64 * 1024];
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  // SA_ONSTACK makes the handler use the alternate stack; without it that stack would be ignored.
  // SA_RESETHAND restores the default action as the handler is entered.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

}  // namespace launcher_platform::crash
