/*
 * Gives the machine's RAM in bytes: totalram counts units of mem_unit bytes, hence the product.
 */
#include "platform/memory.h"

#include <sys/sysinfo.h>

namespace launcher_platform {

std::optional<std::uint64_t> total_physical_memory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace launcher_platform
