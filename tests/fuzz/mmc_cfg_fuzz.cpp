// Feeds arbitrary bytes to the readers of Prism and MultiMC settings files: the quick single-key
// read of the listing, the whole-file read of the import and the check of its JVM arguments. The
// settings taken over stay within the bounds the launcher allows, text read from valid UTF-8 stays
// valid UTF-8 (the shortened notes included), and checking the kept JVM arguments again refuses
// nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/linked/mmc_cfg.h"
#include "core/linked/mmc_pack.h"
#include "core/text/unicode.h"

namespace {

void cfg_check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace lk = launcher_core::linked;
  namespace text = launcher_core::text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool utf8 = text::is_valid_utf8(input);

  if (auto name = lk::read_cfg_value(input, "name")) {
    cfg_check(name->find('\n') == std::string::npos, "the listed name holds a line break");
    if (utf8) cfg_check(text::is_valid_utf8(*name), "the listed name is not UTF-8");
  }
  const auto cfg = lk::read_mmc_instance_cfg(input);
  if (cfg.max_memory_mb) cfg_check(*cfg.max_memory_mb >= 512 && *cfg.max_memory_mb <= 65536, "memory out of bounds");
  if (cfg.overrides.memory) cfg_check(cfg.overrides.memory->max_memory_mb == cfg.max_memory_mb, "memory override differs");
  if (cfg.overrides.window) {
    cfg_check(cfg.overrides.window->width >= 320 && cfg.overrides.window->width <= 16384, "window width out of bounds");
    cfg_check(cfg.overrides.window->height >= 240 && cfg.overrides.window->height <= 16384, "window height out of bounds");
  }
  if (utf8) {
    if (cfg.name) cfg_check(text::is_valid_utf8(*cfg.name), "the name is not UTF-8");
    if (cfg.notes) cfg_check(text::is_valid_utf8(*cfg.notes), "the notes are not UTF-8");
  }

  const auto kept = lk::keep_allowed_jvm_arguments(input).first;
  cfg_check(lk::keep_allowed_jvm_arguments(kept).second.empty(), "a kept argument is refused on a second check");
  return 0;
}
