// `orvi-refuse-calls ENOSYS|EPERM CALL[,CALL...] <program> [args...]`: runs the program with those
// system calls answering that errno (support/syscall_filter.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/syscall_filter.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ENOSYS|EPERM call[,call...] program [args...]\n", argv[0]);
    return 2;
  }
  const auto refused = orvi_test::refused_from(argv[1], argv[2]);
  if (!refused || !orvi_test::refuse_calls(*refused)) {
    std::fprintf(stderr, "%s: no filter for %s %s\n", argv[0], argv[1], argv[2]);
    return 2;
  }
  ::execv(argv[3], argv + 3);
  std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[3], std::strerror(errno));
  return 127;
}
