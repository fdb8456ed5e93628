// Random UUIDs, version 4 with the RFC 4122 variant, from the operating system's random source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_core::uuid {

using Bytes = std::array<uint8_t, 16>;

Bytes random_v4();
// 32 lowercase hexadecimal digits, no hyphens: "3f2b...".
std::string to_simple(const Bytes& b);
// 8-4-4-4-12 lowercase form: "3f2b0c1d-....".
std::string to_hyphenated(const Bytes& b);

inline std::string new_simple() { return to_simple(random_v4()); }
inline std::string new_hyphenated() { return to_hyphenated(random_v4()); }

// True when the text is a UUID in the 32-hex form (any case) or the hyphenated form.
bool is_uuid_text(std::string_view text);
// The bytes of a UUID in either form (any case); nullopt for anything else.
std::optional<Bytes> parse(std::string_view text);

}  // namespace launcher_core::uuid
