#include "base/uuid.h"

#include "base/hex.h"

#include <openssl/rand.h>

#include <cstring>
#include <random>
#include <string_view>

namespace launcher_core::uuid {

Bytes random_v4() {
  Bytes b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::random_device rd;  // the kernel's source as a fallback
    for (auto& x : b) x = static_cast<uint8_t>(rd());
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return b;
}

std::string to_simple(const Bytes& b) { return to_hex(b.data(), b.size()); }

std::string to_hyphenated(const Bytes& b) {
  std::string simple = to_simple(b);
  std::string s;
  s.reserve(36);
  s.append(simple, 0, 8).push_back('-');
  s.append(simple, 8, 4).push_back('-');
  s.append(simple, 12, 4).push_back('-');
  s.append(simple, 16, 4).push_back('-');
  s.append(simple, 20, 12);
  return s;
}

static bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_uuid_text(std::string_view t) {
  if (t.size() == 32) {
    for (char c : t) if (!is_hex(c)) return false;
    return true;
  }
  if (t.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

std::optional<Bytes> parse(std::string_view t) {
  if (!is_uuid_text(t)) return std::nullopt;
  Bytes b{};
  size_t n = 0;
  int high = -1;
  for (char c : t) {
    if (c == '-') continue;
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      b[n++] = static_cast<uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  return b;
}

}  // namespace launcher_core::uuid
