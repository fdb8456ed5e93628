// A process that has no openat2(2): the call answers an errno of the test's choosing (ENOSYS as on
// a kernel older than 5.6, EPERM as under a container's or a service's syscall filter that does
// not know it), every other call left alone. A classic-BPF seccomp filter, kept by whatever the
// process execs or starts after it.
#pragma once

namespace orvi_test {

// Puts the filter on the calling thread (and, with `all_threads`, on every thread of the process);
// false when this machine will not have it.
bool refuse_openat2(int error, bool all_threads = false);

}  // namespace orvi_test
