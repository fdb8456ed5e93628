// `orvi-refuse-openat2 ENOSYS|EPERM <program> [args...]`: runs the program with openat2(2)
// answering that errno (support/openat2_filter.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/openat2_filter.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ENOSYS|EPERM program [args...]\n", argv[0]);
    return 2;
  }
  const int error = std::strcmp(argv[1], "EPERM") == 0 ? EPERM : std::strcmp(argv[1], "ENOSYS") == 0 ? ENOSYS : 0;
  if (error == 0 || !orvi_test::refuse_openat2(error)) {
    std::fprintf(stderr, "%s: no filter for %s\n", argv[0], argv[1]);
    return 2;
  }
  ::execv(argv[2], argv + 2);
  std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
  return 127;
}
