// Fuzz target for the names document and the language-file reader: a names document either reads
// into a table whose every row id finds a row, or is refused; any bytes read as a language file
// (both forms) and as a mod's Chinese-name candidate never crash, and an accepted candidate keeps
// the promises of acceptance (a CJK ideograph, at most 24 characters, no "%" or line feed).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/content/identify/lang_names.h"
#include "core/content/identify/names_table.h"
#include "core/text/unicode.h"

namespace {

namespace names = launcher_core::content::names;

void names_fuzz_check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto table = names::names_table_from_text(text)) {
    for (const auto& e : table->entries) {
      if (e.mr) names_fuzz_check(names::find_name_entry(*table, launcher_core::content::ContentSource::Modrinth, *e.mr) != nullptr, "every Modrinth id finds a row");
    }
    names_fuzz_check(names::search_names(*table, text).size() <= 6, "at most six results");
  }
  (void)names::parse_lang_bytes(text, true);
  (void)names::parse_lang_bytes(text, false);
  (void)names::parse_mods_toml_first_mod(text);
  (void)names::normalize_mod_name(text);
  if (auto name = names::clean_zh_mod_name(text)) {
    names_fuzz_check(names::has_cjk_ideograph(*name), "an accepted name holds a CJK ideograph");
    names_fuzz_check(launcher_core::text::count_chars(*name) <= 24, "an accepted name is short");
    names_fuzz_check(name->find('%') == std::string::npos && name->find('\n') == std::string::npos,
                     "an accepted name holds no placeholder");
  }
  return 0;
}
