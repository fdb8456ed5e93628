#include "core/content/archives/legacy_text.h"

#include <unicode/uchar.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/content/archives/legacy_utf8.h"
#include "core/content/archives/legacy_walk.h"
#include "core/content/archives/legacy_words.h"
#include "core/content/archives/legacy_words_detail.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

using legacy_utf8::chars_of_utf8;
using legacy_utf8::one_script_words;
using legacy_utf8::plainly_utf8;
using legacy_utf8::utf8_shape;
using legacy_utf8::Utf8Shape;
using legacy_walk::kMembers;
using legacy_walk::Lead;
using legacy_walk::Span;
using legacy_walk::Walk;
using legacy_words::Script;

// Which encodings read the texts, each with the bytes that begin its two-byte characters.
struct Encoding {
  const char* converter;  // ICU's name of its converter
  Lead lead;
  Script script;
};
constexpr std::array<Encoding, 15> kEncodings{{
    {"windows-1252", Lead::Single, Script::Latin},
    {"windows-1250", Lead::Single, Script::Latin},
    {"ISO-8859-2", Lead::Single, Script::Latin},
    {"windows-1251", Lead::Single, Script::Cyrillic},
    {"KOI8-R", Lead::Single, Script::Cyrillic},
    {"windows-1253", Lead::Single, Script::Greek},
    {"GBK", Lead::GbkBig5, Script::Gbk},
    {"Big5", Lead::GbkBig5, Script::Big5},
    {"EUC-KR", Lead::Single, Script::Hangul},
    {"Shift_JIS", Lead::ShiftJis, Script::Japanese},
    {"windows-1254", Lead::Single, Script::Latin},
    {"KOI8-U", Lead::Single, Script::Cyrillic},
    {"windows-1255", Lead::Single, Script::Hebrew},
    {"windows-874", Lead::Single, Script::Thai},
    {"windows-1258", Lead::Single, Script::Vietnamese},  // last: vietnamese_letters reads it
}};

// The first mod's texts judged at most.
constexpr size_t kSampleBytes = 8192;
bool has_high_byte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether a word that holds a letter beyond ASCII holds a capital, an ASCII one too ("Gỗ").
bool has_capital(std::string_view utf8) {
  bool high = false, capital = false;
  for (int32_t i = 0, n = static_cast<int32_t>(utf8.size()); i <= n;) {
    UChar32 cp = 0;
    if (i < n) U8_NEXT(utf8.data(), i, n, cp);
    else ++i;
    if (cp > 0 && (u_isalpha(cp) || u_getCombiningClass(cp) > 0)) {
      high = high || cp >= 0x80;
      capital = capital || u_isupper(cp);
      continue;
    }
    if (high && capital) return true;
    high = capital = false;
  }
  return false;
}

// The first mod's texts to judge: its shown members first, then its other strings, at most
// kSampleBytes.
std::string sample_of(std::string_view s, const Walk& w) {
  std::string out;
  auto add = [&](Span span) {
    if (out.size() >= kSampleBytes) return;
    std::string_view piece = s.substr(span.at, span.size);
    // Cut, a piece is the last one: its last character may come cut too (decode stops before it).
    if (piece.size() > kSampleBytes - out.size()) piece = piece.substr(0, kSampleBytes - out.size());
    if (!has_high_byte(piece)) return;
    if (!out.empty()) out.push_back('\n');
    out.append(piece);
  };
  for (const auto& m : w.members)
    if (m) add(*m);
  for (const Span& t : w.texts) {
    const bool member = std::any_of(w.members.begin(), w.members.end(),
                                    [&](const auto& m) { return m && m->at == t.at; });
    if (!member) add(t);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  char buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(cp));
  out.append(buf, static_cast<size_t>(n));
}

// The bytes in one encoding, each character with the bytes it came from; none when a byte
// sequence is no character of it (or, with `lossy`, U+FFFD for it).
struct Decoded {
  std::vector<legacy_words::Char> chars;
};
std::optional<Decoded> decode(const Encoding& e, std::string_view bytes, bool lossy, size_t& counted) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(e.converter, &status);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  counted += bytes.size();
  Decoded d;
  d.chars.reserve(bytes.size());
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  while (at < end) {
    const auto lead = static_cast<unsigned char>(*at);
    if (lead < 0x80) {
      // ASCII in every reading (Shift_JIS's converter would give a yen sign for the backslash).
      d.chars.push_back({lead, lead, 0});
      ++at;
      continue;
    }
    const char* from = at;
    status = U_ZERO_ERROR;
    const UChar32 cp = ucnv_getNextUChar(conv, &at, end, &status);
    if (status == U_TRUNCATED_CHAR_FOUND && !lossy) break;
    if (U_FAILURE(status) || at == from || cp == 0xFFFD || cp == 0x1A || (cp >= 0x80 && cp < 0xA0)) {
      if (!lossy) {
        ucnv_close(conv);
        return std::nullopt;
      }
      ucnv_reset(conv);
      at = from + 1;
      d.chars.push_back({0xFFFD, lead, 0});
      continue;
    }
    const unsigned char trail = at - from == 2 ? static_cast<unsigned char>(from[1]) : 0;
    d.chars.push_back({static_cast<char32_t>(cp), lead, trail});
  }
  ucnv_close(conv);
  return d;
}

// Whether Windows-1258 reads every character beyond ASCII of a one-byte sample as a Vietnamese
// letter, one of them a letter only Vietnamese writes ("Ă", "Đ", "Ơ", "Ư").
bool vietnamese_letters(std::string_view sample, size_t& counted) {
  const Encoding& vietnamese = kEncodings.back();
  const auto d = decode(vietnamese, sample, false, counted);
  if (!d) return false;
  bool own = false;
  for (const auto& c : d->chars) {
    if (c.cp < 0x80) continue;
    if (!legacy_words::detail::is_letter(Script::Vietnamese, c.cp)) return false;
    own = own || std::u32string_view(U"ĂăĐđƠơƯư").find(c.cp) != std::u32string_view::npos;
  }
  return own;
}

std::string utf8_of(const Decoded& d) {
  std::string out;
  out.reserve(d.chars.size());
  for (const auto& c : d.chars) append_utf8(out, c.cp);
  return out;
}

// Composed, each run of combining marks cut at kMarksKept first: no Vietnamese letter carries more
// than two, and the canonical reordering of a longer run costs the square of its length.
constexpr size_t kMarksKept = 4;
std::string nfc(const std::string& utf8) {
  std::string bounded;
  bounded.reserve(utf8.size());
  size_t marks = 0;
  for (int32_t i = 0, n = static_cast<int32_t>(utf8.size()); i < n;) {
    const int32_t from = i;
    UChar32 cp = 0;
    U8_NEXT(utf8.data(), i, n, cp);
    marks = cp >= 0 && u_getCombiningClass(cp) > 0 ? marks + 1 : 0;
    if (marks <= kMarksKept) bounded.append(utf8, static_cast<size_t>(from), static_cast<size_t>(i - from));
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return bounded;
  const icu::UnicodeString composed = n->normalize(icu::UnicodeString::fromUTF8(bounded), status);
  if (U_FAILURE(status)) return bounded;
  std::string out;
  return composed.toUTF8String(out);
}

std::string utf16_to_utf8(std::string_view bytes, bool little) {
  std::string out;
  out.reserve(bytes.size());
  std::vector<char16_t> units(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
  }
  for (size_t i = 0; i < units.size();) {
    UChar32 cp = 0;
    U16_NEXT(units.data(), i, units.size(), cp);
    append_utf8(out, U_IS_SURROGATE(cp) ? 0xFFFD : static_cast<char32_t>(cp));
  }
  if (bytes.size() % 2) append_utf8(out, 0xFFFD);
  return out;
}

// The document of the first mod's members, each value as `text_of` gives its bytes.
template <typename TextOf>
std::string document_of(std::string_view s, const Walk& w, TextOf text_of) {
  std::string doc = "[{";
  bool first = true;
  for (size_t m = 0; m < kMembers.size(); ++m) {
    std::optional<std::string> value;
    if (w.members[m]) value = text_of(s.substr(w.members[m]->at, w.members[m]->size), kMembers[m]);
    else if (w.composite[m]) value = "null";
    if (!value) continue;
    if (!first) doc += ',';
    first = false;
    doc += '"';
    doc += kMembers[m];
    doc += "\":";
    doc += *value;
  }
  doc += "}]";
  return doc;
}

}  // namespace

LegacyModText legacy_mod_text(std::string_view bytes) {
  LegacyModText out;
  std::string converted;
  bool fixed_utf8 = false;  // a byte-order mark said the encoding
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    fixed_utf8 = true;
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    converted = utf16_to_utf8(bytes.substr(2), bytes[0] == '\xFF');
    out.bytes_decoded += bytes.size();
    bytes = converted;
    fixed_utf8 = true;
  }
  // The walks of the two-byte encodings differ from the plain one only where a byte beyond ASCII
  // stands before a backslash or a bracket.
  bool lead_matters = false;
  for (size_t i = 1; i < bytes.size() && !lead_matters; ++i) {
    const char c = bytes[i];
    lead_matters = (c == '\\' || c == '[' || c == ']' || c == '{' || c == '}') && static_cast<unsigned char>(bytes[i - 1]) >= 0x81;
  }
  std::array<std::optional<Walk>, 3> walks;
  auto walk_for = [&](Lead lead) -> const Walk& {
    if (!lead_matters) lead = Lead::Single;
    auto& w = walks[static_cast<size_t>(lead)];
    if (!w) w = legacy_walk::walk(bytes, lead);
    return *w;
  };
  const Walk& plain = walk_for(Lead::Single);
  auto as_utf8 = [](std::string_view v, std::string_view) { return text::from_utf8_lossy(v); };
  const std::string sample = plain.ok && plain.has_mod ? sample_of(bytes, plain) : std::string();
  auto take_utf8 = [&] {
    if (plain.ok && plain.has_mod) out.document = document_of(bytes, plain, as_utf8);
    return out;
  };
  if (fixed_utf8 || (plain.ok && sample.empty())) return take_utf8();
  // UTF-8 of one script in each word: taken where a three-byte sequence stands in it, or where no
  // legacy reading counts; a short one (two letters beyond ASCII at most) a legacy reading takes
  // too is not told apart from it. With its letters few, an ASCII letter glued to one of another
  // script is two scripts.
  bool utf8_words = false, utf8_long = false, stray = false;
  Utf8Shape shape;
  if (plain.ok && (text::is_valid_utf8(sample) || plainly_utf8(sample))) {
    shape = utf8_shape(sample);
    stray = !text::is_valid_utf8(sample);
    utf8_long = shape.wide || shape.letters >= 3;
    utf8_words = one_script_words(sample, !utf8_long);
    if (utf8_words && shape.wide && !stray) return take_utf8();
  }

  // The legacy readings that count, each of its own walk of the document, and whether the bytes
  // are GBK's rarer Han throughout (all of them of its second level, or most).
  enum class RareGbk { No, Most, All };
  RareGbk rare_gbk = RareGbk::No;
  bool gbk_counts = false;
  std::vector<legacy_words::Reading> readings;
  std::vector<const Encoding*> encodings;
  for (const Encoding& e : kEncodings) {
    const Walk& w = walk_for(e.lead);
    if (!w.ok || !w.has_mod) continue;
    const std::string own = e.lead == Lead::Single ? std::string() : sample_of(bytes, w);
    auto d = decode(e, e.lead == Lead::Single ? sample : own, false, out.bytes_decoded);
    if (!d) continue;
    if (auto r = legacy_words::judge(e.script, d->chars, utf8_of(*d))) {
      if (r->rare_han) {
        rare_gbk = r->common == 0 ? RareGbk::All : RareGbk::Most;
        continue;
      }
      gbk_counts = gbk_counts || e.script == Script::Gbk;
      readings.push_back(std::move(*r));
      encodings.push_back(&e);
    }
  }
  // With a stray byte, a three-byte sequence may be GBK's by chance ("谢谢你" holds one): a GBK
  // reading that counts stands against it.
  if (utf8_words && shape.wide && !gbk_counts) return take_utf8();
  if (utf8_words && !(shape.wide && gbk_counts)) {
    // No legacy reading, or the game's formatting codes beside no letter beyond ASCII ("§9Mod";
    // read as Windows-1252, "Â§9Mod"): UTF-8. Letters no language writes so ("ĺɫ", "ˮ") are no
    // UTF-8 a maker typed: the legacy reading stands. Otherwise a long text is UTF-8, a short one
    // left unread.
    // Where each sequence is the two bytes of a GB2312 character too ("谢谢谢" is "ллл", "小邪 小邪"
    // "Са Са", GBK's rarer characters Arabic or Syriac), UTF-8 stands only as words its script's
    // reading takes, and beside GBK's reading only with a word of three letters or more (beside
    // one of rarer characters not at all); else it is left unread.
    const bool unproved = shape.han_pairs && legacy_utf8::words_of_their_script(sample) != legacy_utf8::Words::Right;
    const bool gbk_too = shape.han_pairs && (gbk_counts || rare_gbk != RareGbk::No);
    if (readings.empty() || (shape.format_codes > 0 && shape.letters == 0)) {
      if (!unproved && !gbk_too) return take_utf8();
      readings.clear();
    } else if (legacy_words::known_letters(chars_of_utf8(sample))) {
      if (utf8_long && !unproved && !(gbk_too && shape.longest_word < 3)) return take_utf8();
      readings.clear();
    }
  }
  auto chosen = legacy_words::choose(readings);
  // Bytes that are GBK's rarer Han throughout read in a one-byte encoding as a short word are not
  // told apart from them where the word has no capital ("麒麟" is Windows-1251's "чичл"), nor where
  // Windows-1258 reads the same bytes as Vietnamese letters too, a third script ("跽" is KOI8-R's
  // "Уу" and Windows-1258's "ơƠ").
  if (chosen && rare_gbk == RareGbk::All && encodings[*chosen]->lead == Lead::Single &&
      encodings[*chosen]->script != Script::Latin && readings[*chosen].letters <= 4 &&
      (!has_capital(readings[*chosen].utf8) ||
       (encodings[*chosen]->script != Script::Vietnamese && vietnamese_letters(sample, out.bytes_decoded))))
    chosen.reset();
  if (chosen) {
    const Encoding& e = *encodings[*chosen];
    out.document = document_of(bytes, walk_for(e.lead), [&](std::string_view v, std::string_view) {
      if (!has_high_byte(v)) return std::string(v);
      std::string text = utf8_of(*decode(e, v, true, out.bytes_decoded));
      // Windows-1258 writes tones as marks after their letters: shown composed, as typed today.
      return e.script == Script::Vietnamese ? nfc(text) : text;
    });
    return out;
  }
  // Not to be told: the members beyond ASCII are left out.
  const Walk& any = plain.ok ? plain : walk_for(Lead::GbkBig5).ok ? walk_for(Lead::GbkBig5) : walk_for(Lead::ShiftJis);
  if (!any.ok || !any.has_mod) return out;
  out.document = document_of(bytes, any, [&](std::string_view v, std::string_view member) -> std::optional<std::string> {
    if (!has_high_byte(v)) return std::string(v);
    out.unread.emplace_back(member);
    return std::nullopt;
  });
  return out;
}

}  // namespace launcher_core::content::archives
