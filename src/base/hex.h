// Lowercase hexadecimal form of bytes (UUIDs, digests, tokens).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace launcher_core {

inline std::string to_hex(const uint8_t* bytes, size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace launcher_core
