// The text of an old mod metadata file (`mcmod.info`) as its maker wrote it, or none where that
// cannot be told. Such files were saved in the system encoding of the maker's machine; this module
// tells which one from the first mod's own texts and gives UTF-8 of only the members a reader
// shows. Every reader of these bytes goes through it, so one file reads the same everywhere.
// Pure: no state, no failure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::content::archives {

// What an `mcmod.info` says of its first mod ("modid", "name", "version", "logoFile"), read so:
// 1. A byte-order mark decides: UTF-8, UTF-16 LE or BE (what does not read in it: U+FFFD).
// 2. The first mod's texts (those members first, then its other strings, at most 8 KiB of them)
//    decide the rest. Valid UTF-8 whose words are each of one script (Latin with Han counting as
//    one) is taken as it is, and so is text that is plainly UTF-8 with a stray byte or two (that
//    byte as U+FFFD), where a sequence of three bytes stands in it (with a stray byte, unless a GBK
//    reading counts) or no legacy reading below counts. Two-byte sequences only: with three
//    letters beyond ASCII or more, UTF-8 of letters languages write; with fewer (a GBK, EUC-KR or
//    Shift_JIS character is often a valid two-byte sequence) not told apart from the legacy
//    reading, unless the UTF-8 letters are of no language ("ĺɫ"), when the legacy reading decides.
//    UTF-8 whose every character is the two bytes of a GB2312 one too stands only as Latin,
//    Cyrillic, Greek or Hebrew words that script's reading below takes, each text on its own (a
//    Polish name may have a German description; "ллл", "Сд" are GBK's "谢谢谢", "小写"), and where GBK reads it too only with a word of three letters or more ("Са
//    Са" is "小邪 小邪"; where GBK reads rarer characters, not at all). With two letters or fewer
//    an ASCII letter glued to a letter of another script makes two scripts ("СMOD").
// 3. Otherwise each legacy encoding of the era's systems reads the texts: Windows-1252, -1250,
//    -1254 and ISO-8859-2 (Latin letters of one European language, each run of them beside ASCII
//    letters and cased as words are, signs one at a time and never glued to a letter, ASCII or
//    not, but as punctuation is, or to the ASCII signs two-byte encodings take as second bytes,
//    quotes opened and closed), Windows-1251, KOI8-R and KOI8-U (Russian, Ukrainian, Belarusian,
//    Bulgarian words, cased and spelt as words are, each with a vowel and a consonant; Bulgarian
//    "ъ" a vowel between consonants, after two at most),
//    Windows-1253 (Greek words so, the final sigma last, a lower-case word of two syllables
//    accented once), GBK and Big5 (Han, the common characters of each far ahead of its rare
//    ones), EUC-KR (Hangul only), Shift_JIS (Han with kana), Windows-1255 (Hebrew, final forms
//    last), Windows-874 (Thai, its marks where Thai puts them) and Windows-1258 (Vietnamese, shown
//    composed). A reading counts when all its text is plainly its one script so. GBK of GB2312's
//    rarer characters throughout counts against no other, but a short word a one-byte encoding
//    reads in the same bytes is not told apart from it where no word with a letter beyond ASCII
//    holds a capital ("麒麟", "чичл"; "Gỗ" stands), nor where Windows-1258 reads those bytes as
//    Vietnamese letters too, one only Vietnamese writes ("跽": "Уу", "ơƠ"). Between
//    readings that count: those that read the game's formatting codes ("§a") where the others do
//    not (a code that is a Big5 character's two bytes only before an ASCII word); Hangul words
//    parted by spaces over Han (two such spaces, or one where every syllable is a common one);
//    Latin letters inside a word mostly of ASCII letters over Han; Han beside an ASCII word over
//    Latin letters two or more together outside one, unless the Han took an ASCII letter as a
//    second byte. Readings that then give the same text are one.
// 4. One reading left: its text. None, or several (a Central European name against a Western one,
//    a short name two East Asian encodings read alike): no member beyond ASCII is guessed; those
//    members are left out and named in `unread`, so the name comes from elsewhere.
// Bytes below 0x80 read as ASCII in every encoding. The rest of the file is walked, not decoded:
// it must still be one document of the loader's lenient JSON.
struct LegacyModText {
  // The first mod's members as a JSON document in UTF-8 ([{"modid":...}]), in the loader's lenient
  // form (`metadata.h`'s read_mod_metadata_json reads it); empty when the file is no such document.
  std::string document;
  std::vector<std::string> unread;  // the members left out: their text could not be told
  size_t bytes_decoded = 0;   // bytes that went through a legacy decoder, for every reading tried
};
LegacyModText legacy_mod_text(std::string_view bytes);

}  // namespace launcher_core::content::archives
