// Fuzz target for the instance files read from disk and pictures picked by the player: an
// instance.json that reads must write back to bytes that read as the same record (and writing
// those again gives the same bytes); the overrides normaliser is idempotent; PNG and JPEG decoding
// stays within its memory allowance and never crashes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/image/codec.h"
#include "core/instance/config.h"
#include "core/saves/cover.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  using namespace launcher_core::instance;
  if (auto config = instance_config_from_json(input)) {
    auto bytes = instance_config_to_json(config.value());
    if (bytes) {
      auto again = instance_config_from_json(bytes.value());
      check(again.ok(), "written record reads");
      check(instance_config_to_json(again.value()).value() == bytes.value(), "second write is identical");
      check(again.value() == config.value(), "the record reads back equal");
    }
    auto normalized = normalize_instance_overrides(config->overrides);
    check(normalize_instance_overrides(normalized) == normalized, "normaliser is idempotent");
  }
  namespace image = launcher_core::image;
  if (auto format = image::detect_format(input)) {
    auto decoded = image::decode(input, *format, size_t(1) << 24);
    if (decoded) {
      check(decoded->pixels.size() == size_t(decoded->width) * decoded->height * decoded->channels, "pixel count");
      check(decoded->pixels.size() <= (size_t(1) << 24), "memory allowance");
    }
    (void)launcher_core::saves::cover::detect_cover_format(input);
  }
  return 0;
}
