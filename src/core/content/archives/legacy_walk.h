// Where an old mod metadata file (`mcmod.info`) keeps its first mod's members and texts, found by
// walking its bytes without decoding them, as the loader's lenient JSON reader would read the
// document (`lenient_json.h` says its rules): in an encoding of one byte a character, or in one of two-byte characters whose second
// byte may be an ASCII quote or backslash (`legacy_text.h` decodes what this finds). Pure: no
// state, no failure; each byte is looked at once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace launcher_core::content::archives::legacy_walk {

// Which bytes begin a two-byte character: none, GBK's and Big5's, Shift_JIS's. EUC-KR's second
// bytes are never ASCII, so it reads its structure as a one-byte encoding does.
enum class Lead { Single, GbkBig5, ShiftJis };

struct Span {
  size_t at = 0, size = 0;
};

// Members: 0 "modid", 1 "name", 2 "version", 3 "logoFile".
inline constexpr std::array<std::string_view, 4> kMembers{"modid", "name", "version", "logoFile"};
struct Walk {
  bool ok = false;
  bool has_mod = false;
  std::array<std::optional<Span>, 4> members;  // a value that is a string or a bare word
  std::array<bool, 4> composite{};             // the last value of the member was an object or array
  std::vector<Span> texts;                     // every string inside the first mod, in order
};
// The walk of the whole document; `ok` false when it is no document of the lenient reader.
Walk walk(std::string_view bytes, Lead lead);

}  // namespace launcher_core::content::archives::legacy_walk
