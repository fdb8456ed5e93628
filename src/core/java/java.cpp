/*
 * Derives the identity and the order of Java installations from text alone. An id is a shortened
 * hash of the path key, so spellings with one key share one id, and versions compare as lists of
 * numbers.
 */
#include "core/java/java.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <vector>

#include "base/hex.h"
#include "core/paths.h"

namespace launcher_core::java {

std::string java_path_key(const std::filesystem::path& path) { return paths::path_key(path); }

std::string java_id(const std::filesystem::path& home) {
  const std::string key = java_path_key(home);
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(key.data(), key.size(), digest.data(), &len, EVP_sha1(), nullptr);
  return to_hex(digest.data(), 6);
}

namespace {

std::vector<uint64_t> version_numbers(std::string_view text) {
  std::vector<uint64_t> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The loop runs one step past the end so that the last piece is stored too: 1.8.0_392 gives 1,
    // 8, 0, 392, and an empty text gives a single 0.
    if (i < text.size() && text[i] != '.' && text[i] != '_' && text[i] != '-' && text[i] != '+') continue;
    const std::string_view piece = text.substr(start, i - start);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    const bool digits_only = !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
    out.push_back(digits_only && ec == std::errc{} && end == piece.data() + piece.size() ? value : 0);
    start = i + 1;
  }
  return out;
}

}  // namespace

std::strong_ordering compare_java_versions(std::string_view a, std::string_view b) {
  const auto x = version_numbers(a);
  const auto y = version_numbers(b);
  // Numbers decide, not characters: 17.0.10 is above 17.0.9, and 17 is below 17.0.
  return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace launcher_core::java
