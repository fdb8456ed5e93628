// The memory trim of the elevated `--clean-memory` run: write dirty pages out, drop the clean
// page cache and reclaimable slab objects, and compact memory, through /proc/sys/vm. Needs the
// administrator's rights; the launcher starts itself through pkexec for it.
#pragma once

#include <filesystem>
#include <system_error>

namespace launcher_core::launch::memory {

struct TrimOutcome {
  int exit_code = 0;    // 0 done, 2 no privilege, 3 another failure
  std::error_code error;  // the failure's cause (exit codes 2 and 3)
};

TrimOutcome trim_system_memory(const std::filesystem::path& vm = "/proc/sys/vm");

}  // namespace launcher_core::launch::memory
