// The computer's physical memory.
#pragma once

#include <cstdint>
#include <optional>

namespace launcher_platform {

// Total physical memory in bytes; none when the system does not say.
std::optional<std::uint64_t> total_physical_memory();

}  // namespace launcher_platform
