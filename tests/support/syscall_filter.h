// A process without some system calls: each answers an errno of the test's choosing (ENOSYS as on
// an older kernel: openat2 before 5.6, listmount before 6.8, statx without a mount id before 5.8
// where the C library then fills it from fstatat; EPERM as under a container's or a service's
// syscall filter that does not know the call), every other call left alone. A classic-BPF seccomp
// filter, kept by whatever the process execs or starts after it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orvi_test {

struct Refused {
  int error = 0;             // what each call answers
  std::vector<long> calls;   // their numbers
};

// Puts the filter on the calling thread (and, with `all_threads`, on every thread of the process);
// false when this machine will not have it.
bool refuse_calls(const Refused& refused, bool all_threads = false);

// "ENOSYS" or "EPERM" and the calls by name ("openat2", "statx", "listmount",
// "name_to_handle_at"), comma-separated; none for a word not known.
std::optional<Refused> refused_from(std::string_view error, std::string_view calls);

}  // namespace orvi_test
