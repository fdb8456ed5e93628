/*
 * Makes the kernel answer chosen system calls with an errno, through a small BPF program handed to
 * seccomp. refused_from turns words into a Refused, and refuse_calls builds and installs the
 * filter from it. An installed filter cannot be taken off again, so it lasts as long as the thread
 * does.
 */
#include "support/syscall_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace orvi_test {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

// listmount(2) is 458 on every architecture (the C library may not name it yet).
constexpr long kListmount = 458;

}  // namespace

bool refuse_calls(const Refused& refused, bool all_threads) {
  const auto count = static_cast<unsigned char>(refused.calls.size());
  // Jump distances are 8 bits wide, so the list must stay short enough for the first compare to
  // reach the errno.
  if (refused.calls.empty() || refused.calls.size() > 200) return false;
  // Call numbers mean something only within one architecture, so it is compared first: a match
  // skips the allow and goes on to load the number. With two calls, the first compare jumps 2
  // ahead and the second 1, both landing on the errno return.
  std::vector<sock_filter> code = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  // Each refused call jumps over the others to the errno; none of them: allowed.
  for (unsigned char i = 0; i < count; ++i)
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(refused.calls[i]),
                            static_cast<unsigned char>(count - i), 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(refused.error) & SECCOMP_RET_DATA)));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  // Without this an unprivileged process may not install a filter.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  const unsigned flags = all_threads ? SECCOMP_FILTER_FLAG_TSYNC : 0;
  // With TSYNC a thread that cannot take the filter is reported as a positive id, which counts as
  // failure here too.
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program) == 0;
}

std::optional<Refused> refused_from(std::string_view error, std::string_view calls) {
  Refused out;
  out.error = error == "EPERM" ? EPERM : error == "ENOSYS" ? ENOSYS : 0;
  if (out.error == 0) return std::nullopt;
  // "openat2,statx" gives "openat2", then "statx" as the rest without a comma. An empty word
  // between two commas is not known and refuses the whole list.
  while (!calls.empty()) {
    const size_t comma = calls.find(',');
    const std::string_view name = calls.substr(0, comma);
    calls = comma == std::string_view::npos ? std::string_view{} : calls.substr(comma + 1);
    if (name == "openat2") out.calls.push_back(SYS_openat2);
    else if (name == "statx") out.calls.push_back(SYS_statx);
    else if (name == "listmount") out.calls.push_back(kListmount);
    else if (name == "name_to_handle_at") out.calls.push_back(SYS_name_to_handle_at);
    else return std::nullopt;
  }
  if (out.calls.empty()) return std::nullopt;
  return out;
}

}  // namespace orvi_test
