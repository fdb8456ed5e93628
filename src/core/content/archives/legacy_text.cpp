#include "core/content/archives/legacy_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <array>
#include <optional>
#include <vector>

#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

enum class Legacy { Gbk, Big5, EucKr, ShiftJis };

struct Candidate {
  Legacy which;
  const char* converter;  // ICU's name of its converter
  const char* detected;   // the name ICU's charset detector gives it
};
constexpr std::array<Candidate, 4> kCandidates{{
    {Legacy::Gbk, "GBK", "GB18030"},
    {Legacy::Big5, "Big5", "Big5"},
    {Legacy::EucKr, "EUC-KR", "EUC-KR"},
    {Legacy::ShiftJis, "Shift_JIS", "Shift_JIS"},
}};

// A reading that counts (see legacy_mod_text) and what the choice between readings asks of it.
struct Reading {
  Legacy which;
  std::string utf8;
  bool spaced_hangul = false;  // EUC-KR: Hangul only, and two syllables parted by spaces
};

// Windows-1252's 0x80..0x9F; 0 where the code page assigns nothing.
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t windows_1252(unsigned char b) {
  if (b < 0x80 || b >= 0xA0) return b;
  return kHigh1252[b - 0x80] ? kHigh1252[b - 0x80] : 0xFFFD;
}

void append_utf8(std::string& out, char32_t cp) {
  // Every code point here is a scalar value: one the converters gave, or Windows-1252's.
  char buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(cp));
  out.append(buf, static_cast<size_t>(n));
}

bool is_ascii_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Whether the byte is a letter in Windows-1252.
bool is_1252_letter(unsigned char b) {
  switch (b) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F: case 0xAA: case 0xB5:
    case 0xBA:
      return true;
    default:
      return b >= 0xC0 && b != 0xD7 && b != 0xF7;
  }
}

// Whether the byte is a typographic mark of Western text in Windows-1252: quotes, dashes, the
// ellipsis, guillemets, the euro, degree, section (the game's formatting code), copyright, ...
bool is_1252_mark(unsigned char b) {
  switch (b) {
    case 0x80: case 0x82: case 0x84: case 0x85: case 0x86: case 0x87: case 0x89: case 0x8B: case 0x91: case 0x92:
    case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: case 0x99: case 0x9B: case 0xA0: case 0xA1: case 0xA7:
    case 0xA9: case 0xAB: case 0xAE: case 0xB0: case 0xB7: case 0xBB: case 0xBF:
      return true;
    default:
      return false;
  }
}

bool reads_as_western(std::string_view bytes) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (size_t i = 0; i < bytes.size();) {
    if (byte(i) < 0x80) {
      ++i;
      continue;
    }
    size_t end = i;
    bool letter = false;
    for (; end < bytes.size() && byte(end) >= 0x80; ++end) {
      if (is_1252_letter(byte(end))) letter = true;
      else if (!is_1252_mark(byte(end))) return false;
    }
    if (end - i > 3) return false;
    if (letter && !(i > 0 && is_ascii_letter(byte(i - 1))) && !(end < bytes.size() && is_ascii_letter(byte(end))))
      return false;
    i = end;
  }
  return true;
}

std::string as_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char ch : bytes) append_utf8(out, windows_1252(static_cast<unsigned char>(ch)));
  return out;
}

bool in(char32_t cp, char32_t first, char32_t last) { return cp >= first && cp <= last; }

// CJK and full-width punctuation, and the few general marks East Asian text uses.
bool is_cjk_mark(char32_t cp) {
  return in(cp, 0x3000, 0x303F) || in(cp, 0xFF01, 0xFF5E) || in(cp, 0x2010, 0x2027) || in(cp, 0x2030, 0x2033) ||
         cp == 0x00A7 || cp == 0x00B7;
}
bool is_han(char32_t cp) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(cp), &status) == USCRIPT_HAN && U_SUCCESS(status);
}
bool is_hangul_syllable(char32_t cp) { return in(cp, 0xAC00, 0xD7A3); }
bool is_kana(char32_t cp) { return in(cp, 0x3040, 0x309F) || in(cp, 0x30A0, 0x30FF); }

// The bytes read in one candidate encoding, when the reading counts.
std::optional<Reading> read_as(const Candidate& c, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(c.converter, &status);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  Reading r{c.which, {}};
  r.utf8.reserve(bytes.size() + bytes.size() / 2);
  size_t gb2312 = 0, other = 0, big5_frequent = 0, big5_rare = 0, hangul = 0, han = 0;
  bool last_hangul = false, spaced = false, space_after_hangul = false;
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  bool counts = U_SUCCESS(status);
  while (counts && at < end) {
    const auto lead = static_cast<unsigned char>(*at);
    if (lead < 0x80) {
      // ASCII in every reading (Shift_JIS's converter would give a yen sign for the backslash).
      r.utf8.push_back(static_cast<char>(lead));
      ++at;
      if (lead == ' ') space_after_hangul = space_after_hangul || last_hangul;
      else space_after_hangul = false;
      last_hangul = false;
      continue;
    }
    const char* from = at;
    status = U_ZERO_ERROR;
    const UChar32 cp = ucnv_getNextUChar(conv, &at, end, &status);
    if (U_FAILURE(status) || at == from) {
      counts = false;
      break;
    }
    const auto c32 = static_cast<char32_t>(cp);
    const bool hangul_here = is_hangul_syllable(c32);
    const bool letter = is_han(c32) || (c.which == Legacy::EucKr && hangul_here) || (c.which == Legacy::ShiftJis && is_kana(c32));
    if (!letter && !is_cjk_mark(c32)) {
      counts = false;
      break;
    }
    if (at - from == 2) {
      const auto trail = static_cast<unsigned char>(from[1]);
      const unsigned code = lead << 8 | trail;
      ++(lead >= 0xA1 && trail >= 0xA1 ? gb2312 : other);
      if (code >= 0xA440 && code <= 0xC67E) ++big5_frequent;
      else if (code >= 0xC940 && code <= 0xF9D5) ++big5_rare;
    }
    if (hangul_here) ++hangul;
    else if (is_han(c32)) ++han;
    if (hangul_here && space_after_hangul) spaced = true;
    space_after_hangul = false;
    last_hangul = hangul_here;
    append_utf8(r.utf8, c32);
  }
  ucnv_close(conv);
  if (!counts) return std::nullopt;
  if (c.which == Legacy::Gbk && gb2312 <= other) return std::nullopt;
  if (c.which == Legacy::Big5 && big5_rare > 0 && big5_rare >= big5_frequent) return std::nullopt;
  if (c.which == Legacy::EucKr && hangul <= han) return std::nullopt;
  r.spaced_hangul = c.which == Legacy::EucKr && spaced && han == 0;
  return r;
}

// The reading ICU's detector is sure of among those that count, if any.
const Reading* detected(std::string_view bytes, const std::vector<Reading>& readings) {
  constexpr int32_t kSure = 50;
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&status);
  if (U_FAILURE(status)) return nullptr;
  ucsdet_setText(detector, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  int32_t found = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector, &found, &status);
  const Reading* best = nullptr;
  int32_t best_confidence = -1, runner_up = -1;
  for (int32_t i = 0; U_SUCCESS(status) && i < found; ++i) {
    const std::string_view name = ucsdet_getName(matches[i], &status);
    const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
    for (const Reading& r : readings) {
      if (kCandidates[static_cast<size_t>(r.which)].detected != name) continue;
      if (confidence > best_confidence) {
        runner_up = best_confidence;
        best_confidence = confidence;
        best = &r;
      } else if (confidence > runner_up) {
        runner_up = confidence;
      }
    }
  }
  ucsdet_close(detector);
  if (U_FAILURE(status) || best_confidence < kSure || best_confidence == runner_up) return nullptr;
  return best;
}

}  // namespace

std::string legacy_mod_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::from_utf8_lossy(bytes.substr(3));
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  if (reads_as_western(bytes)) return as_1252(bytes);
  std::vector<Reading> readings;
  for (const Candidate& c : kCandidates)
    if (auto r = read_as(c, bytes)) readings.push_back(std::move(*r));
  if (readings.size() == 1) return std::move(readings.front().utf8);
  if (readings.size() > 1) {
    if (const Reading* sure = detected(bytes, readings)) return sure->utf8;
    for (Reading& r : readings)
      if (r.spaced_hangul) return std::move(r.utf8);
    for (Reading& r : readings)
      if (r.which == Legacy::Gbk) return std::move(r.utf8);
  }
  return as_1252(bytes);
}

}  // namespace launcher_core::content::archives
