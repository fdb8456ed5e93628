// The text of an old mod metadata file (`mcmod.info`) as its maker wrote it. Such files were
// saved in the system encoding of the maker's machine; this module tells which one from the
// whole file's bytes and gives UTF-8. Every reader of these bytes goes through it, so one file
// reads the same everywhere. Pure: no state, no failure.
#pragma once

#include <string>
#include <string_view>

namespace launcher_core::content::archives {

// The bytes as UTF-8 text, judged on the whole file at once (one name alone is too short to tell):
// 1. Valid UTF-8: as they are (a leading byte-order mark dropped; after a mark, invalid UTF-8
//    reads as U+FFFD).
// 2. Western text: every run of bytes 0x80 and above is at most 3 long and made of Windows-1252
//    letters and typographic marks, and a run holding a letter stands beside an ASCII letter
//    ("Gr\xF6\xDF" "e", "Decora\xE7\xE3" "o"): Windows-1252, whatever else the bytes could be.
// 3. The East Asian encodings of the era's systems, GBK, Big5, EUC-KR and Shift_JIS: a reading
//    counts when every byte sequence is a character of it, and every character beyond ASCII is a
//    letter of its language (Han; Hangul syllables outnumbering Han for EUC-KR; Han and kana for
//    Shift_JIS, half-width kana not) or CJK or full-width punctuation; a GBK reading also needs most
//    of its characters in the GB2312 area (both bytes 0xA1 or above), a Big5 one more of its
//    frequent characters (0xA440..0xC67E) than of its less frequent ones: there the common ones are.
//    One reading counts: that one. Several: ICU's charset detector decides when it is sure
//    (confidence 50 or more, above the others; it needs more than ten two-byte characters);
//    else a Korean reading of Hangul words parted by spaces (Chinese and Japanese put none
//    between characters); else GBK when it counts (the encoding of this launcher's players).
// 4. Anything else: Windows-1252, as before (its five unassigned bytes read as U+FFFD).
// Bytes below 0x80 read as ASCII in every encoding.
std::string legacy_mod_text(std::string_view bytes);

}  // namespace launcher_core::content::archives
