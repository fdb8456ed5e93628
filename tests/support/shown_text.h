// A job text for tests whose wording does not matter: the words, under a key no catalogue has
// (the interface would show the words).
#pragma once

#include <string>

#include "core/local_text.h"

namespace orvi_test {

inline launcher_core::ShownText text(std::string words) {
  return launcher_core::ShownText(std::move(words), launcher_core::LocalText{"jobText.test.words", {}});
}

}  // namespace orvi_test
