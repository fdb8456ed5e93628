// How the English interface words a text the launcher sends with a key, for tests that check what
// an English player reads: the key looked up in ui/src/i18n/locales/en.json (and errors.en.json as
// "error.backend.<code>"), its "{{name}}" values put in, an argument "<name>Key" worded first and
// put in as "<name>" (as ui/src/i18n/localText.ts does). A key the catalogue has no text for gives
// the words the launcher sent.
#pragma once

#include <string>
#include <string_view>

#include "core/local_text.h"

namespace orvi_test {

std::string english_text(const launcher_core::LocalText& text, std::string_view words = {});
inline std::string english_text(const launcher_core::ShownText& shown) { return english_text(shown.text, shown.words); }

// Whether the text holds a Han character or CJK punctuation ("「", "，", ...), which an English
// interface never shows outside the player's own names.
bool has_chinese(std::string_view text);

}  // namespace orvi_test
