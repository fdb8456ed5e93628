#include "core/content/archives/legacy_words.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "core/content/archives/legacy_words_detail.h"

namespace launcher_core::content::archives::legacy_words {

using detail::hebrew_words;
using detail::in;
using detail::is_ascii_letter;
using detail::is_letter;
using detail::is_mark;
using detail::quotes_paired;
using detail::signs_after_words;
using detail::signs_apart;
using detail::thai_words;
using detail::vietnamese_words;

namespace {

bool is_han(char32_t cp) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(cp), &status) == USCRIPT_HAN && U_SUCCESS(status);
}
bool is_kana(char32_t cp) { return in(cp, 0x3041, 0x309F) || in(cp, 0x30A0, 0x30FF); }
bool is_hangul(char32_t cp) { return in(cp, 0xAC00, 0xD7A3); }

bool european(Script s) { return s == Script::Latin || s == Script::Cyrillic || s == Script::Greek; }
bool east_asian(Script s) { return s == Script::Gbk || s == Script::Big5 || s == Script::Hangul || s == Script::Japanese; }

// The Hangul syllables Korean text uses most: a Korean name is nearly all of them, Chinese or
// Japanese bytes read as Hangul give any of the 2,350 of the encoding.
constexpr std::u32string_view kCommonHangul =
    U"가각간갈감갑강개객거건걸검겁게겨격견결겸경계고곡곤골곰공과곽관광괴교구국군굴굿궁권궐궤귀규균그극근글금급긍기긴길김깊까깨꼬꽃꾸꿈끝끼나낙난날남납낭내냉너널넘넣네녀녁년념녕노녹논놀농높뇌누눈뉴느는늘능니님다닥단달닭담답당대댁더덕던덤데도독돈돌동되된될두둑둘둠뒤드득든들듬등디따딸땅때떠떤또뚜뜨뜻라락란람랍랑래랜랫량러럼렁레려력련렬렴령례로록론롭료루룡류륙률르른를름릇릉리린림립링마막만많말맑망맞매맥맨머먹먼멀멈메며면멸명모목몬몰몸몹못몽묘무묵문물뭐므미민밀밑바박밖반받발밝밤밥방배백밴뱀버번벌범법벽변별병보복본볼봄봉부북분불붉붕비빈빌빛빠빨뼈뿌쁘사삭산살삶삼상새색샌생서석선설섬섭성세센셋소속손솔송쇄쇠수숙순술숨숲쉬스슬습승시식신실심십싸쌍써쓰씨아악안앉알암압앙앞애액야약양어억언얼엄업없엇었에엔여역연열염엽영예오옥온올옷와완왕외요욕용우욱운울움웃워원월웨위유육윤율으은을음응의이익인일읽임입있잊자작잔잘잠잡장재쟁저적전절젊점접정제조족존졸종좋좌죄주죽준줄중즈즉즐증지직진질짐집짓징짜째쪽찌차착찬찰참창채책처척천철첨첩청체초촉촌총촬최추축춘출춤충취측층치칙친칠침칼캐커컴케켜코콘콜쿠크큰클키킬타탁탄탈탐탑탕태택터턴털테텔토톤톨통퇴투툼튀트특틀티팀파판팔패퍼페편평폐포폭표푸품풍프플피픽필핏하학한할함합항해핵했행향허헌험헤혀혁현혈협형혜호혹혼홀홍화확환활황회획효후훈훌훼휘휴흐흑흔흘흥희흰히힘블템렌맵몹툴슬샵봇";
bool common_hangul(char32_t cp) { return kCommonHangul.find(cp) != std::u32string_view::npos; }

// Vietnamese letters beyond ASCII as Windows-1258 writes them (the tones as combining marks).
constexpr std::u32string_view kVietnamese = U"ÀÁÂĂÈÉÊÌÍÒÓÔƠÙÚƯÝĐàáâăèéêìíòóôơùúưýđ";

}  // namespace

namespace detail {

// The letters of each script a reading may hold: Latin letters with their marks (not the florin
// sign), the Cyrillic of Russian, Ukrainian and Belarusian, monotonic Greek, Han, Hangul syllables,
// Han and full-width kana.
bool is_letter(Script s, char32_t cp) {
  switch (s) {
    case Script::Latin:
      return ((in(cp, 0xC0, 0x24F) && cp != 0xD7 && cp != 0xF7 && cp != 0x192) || in(cp, 0x1E00, 0x1EFF)) &&
             u_isalpha(static_cast<UChar32>(cp));
    case Script::Cyrillic:
      return in(cp, 0x410, 0x44F) || cp == 0x401 || cp == 0x451 || cp == 0x406 || cp == 0x456 || cp == 0x407 ||
             cp == 0x457 || cp == 0x404 || cp == 0x454 || cp == 0x490 || cp == 0x491 || cp == 0x40E || cp == 0x45E;
    case Script::Greek:
      return cp == 0x386 || in(cp, 0x388, 0x38A) || cp == 0x38C || in(cp, 0x38E, 0x3A1) || in(cp, 0x3A3, 0x3CE);
    case Script::Gbk:
    case Script::Big5: return is_han(cp);
    case Script::Hangul: return is_hangul(cp);
    case Script::Japanese: return is_han(cp) || is_kana(cp);
    case Script::Hebrew: return in(cp, 0x5D0, 0x5EA);
    case Script::Thai: return in(cp, 0xE01, 0xE3A) || in(cp, 0xE40, 0xE4E);
    case Script::Vietnamese: return is_ascii_letter(cp) || kVietnamese.find(cp) != std::u32string_view::npos;
  }
  return false;
}

// Punctuation and signs text of the script uses: for European text the Latin-1 signs, quotes,
// dashes, the ellipsis, the euro, numero and trade mark; for East Asian text CJK and full-width
// punctuation and the few general marks such text uses.
bool is_mark(Script s, char32_t cp) {
  if (european(s))
    return in(cp, 0xA0, 0xBF) || cp == 0xD7 || cp == 0xF7 || in(cp, 0x2010, 0x2044) || cp == 0x20AC ||
           cp == 0x2116 || cp == 0x2122 || cp == 0x384 || cp == 0x385;
  return in(cp, 0x3000, 0x303F) || in(cp, 0xFF01, 0xFF5E) || in(cp, 0x2010, 0x2027) || in(cp, 0x2030, 0x2033) ||
         cp == 0xA7 || cp == 0xB7;
}

}  // namespace detail

namespace {

bool is_vowel(Script s, char32_t lower) {
  static constexpr std::u32string_view kCyrillic = U"аеёиоуыэюяіїєў";
  static constexpr std::u32string_view kGreek = U"αεηιουωάέήίόύώϊϋΐΰ";
  return (s == Script::Cyrillic ? kCyrillic : kGreek).find(lower) != std::u32string_view::npos;
}
char32_t lower(char32_t cp);
// A vowel of the word ending at `end`: Bulgarian writes one with "ъ" before a consonant ("Път",
// "четвъртък"), where Russian writes the hard sign only before a vowel; after two consonants at
// most ("гръб"), where the Hebrew letter tav, "ъ" in Windows-1251, stands anywhere ("הרפתקה" is
// "дшфъчд").
bool vowel_at(Script s, const std::vector<Char>& c, size_t k, size_t end) {
  const char32_t cp = lower(c[k].cp);
  if (is_vowel(s, cp)) return true;
  if (s != Script::Cyrillic || cp != U'ъ' || k + 1 >= end) return false;
  // The word is Bulgarian: no letter of Ukrainian or Belarusian, "ъ" between consonants.
  const auto consonant = [&](size_t i) {
    const char32_t l = lower(c[i].cp);
    return is_letter(s, l) && !is_vowel(s, l) && l != U'ь' && l != U'ъ' && l != U'й';
  };
  size_t from = k;
  while (from > 0 && is_letter(s, c[from - 1].cp)) --from;
  for (size_t i = from; i < end; ++i)
    if (std::u32string_view(U"іїєґў").find(lower(c[i].cp)) != std::u32string_view::npos) return false;
  size_t before = 0;
  while (before < k - from && consonant(k - 1 - before)) ++before;
  return before > 0 && before <= 2 && consonant(k + 1);
}
bool has_tonos(char32_t cp) {
  static constexpr std::u32string_view kTonos = U"άέήίόύώΐΰΆΈΉΊΌΎΏ";
  return kTonos.find(cp) != std::u32string_view::npos;
}

// The letters beyond ASCII of the European languages written in Windows-1252, -1250 and
// ISO-8859-2: one text is of one of them.
constexpr std::u32string_view kLanguages[] = {
    U"àâæçéèêëîïôœùûüÿ",  // French
    U"äöüß",              // German
    U"áéíñóúü",           // Spanish
    U"áâãàçéêíóôõú",      // Portuguese
    U"àèéìíîòóùú",        // Italian
    U"àçèéíïòóúü",        // Catalan
    U"áéèëíïóöúü",        // Dutch
    U"æøåéó",             // Danish, Norwegian
    U"åäöé",              // Swedish
    U"åäöšž",             // Finnish
    U"áðéíóúýþæö",        // Icelandic
    U"áðíóúýæø",          // Faroese
    U"ąćęłńóśźż",         // Polish
    U"áčďéěíňóřšťúůýž",   // Czech
    U"áäčďéíľňóôšťúýž",   // Slovak (not its rare "ŕ" and "ĺ": they are French "à", Nordic "å")
    U"áéíóöőúüű",         // Hungarian
    U"čćđšž",             // Slovene, Croatian
    U"ăâîșțşţ",           // Romanian
    U"çë",                // Albanian
    U"äõöüšž",            // Estonian
    U"çğıiöşüâîû",        // Turkish ("İ" is "i" in lower case)
};

char32_t lower(char32_t cp) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))); }
bool upper(char32_t cp) { return u_isupper(static_cast<UChar32>(cp)); }

// Whether the letters of one Cyrillic or Greek word follow each other as in the language: no
// long runs of consonants; in Russian, Ukrainian and Belarusian no word begins with a sign or
// "ы", and no sign follows a vowel; in Greek the diaeresis stands only after a vowel, and a lower
// case word of two syllables or more carries its one accent.
bool sounds_right(Script s, const std::vector<Char>& c, size_t from, size_t end) {
  size_t consonants = 0, syllables = 0, tonos = 0, any_consonant = 0;
  bool lower_case = false, after_vowel = false;
  for (size_t k = from; k < end; ++k) {
    const char32_t cp = lower(c[k].cp);
    const bool vowel = vowel_at(s, c, k, end);
    if (s == Script::Cyrillic) {
      const bool sign = (cp == U'ь' || cp == U'ъ') && !vowel;
      if ((k == from && (sign || cp == U'ы')) || (sign && after_vowel)) return false;
      // After a sign no "а", "у", "ы", "э" or sign; "э" only after a vowel or first; no "ы", "ю"
      // or "я" after "ж", "ш", "ч", "щ": Russian spelling, which Greek read as Cyrillic breaks.
      const char32_t before = k > from ? lower(c[k - 1].cp) : 0;
      if ((before == U'ь' || before == U'ъ') && std::u32string_view(U"ауыэьъ").find(cp) != std::u32string_view::npos)
        return false;
      if (cp == U'э' && k > from && !after_vowel) return false;
      // Ukrainian writes "ї" first, after a vowel or an apostrophe, and "є" so or last: "кмємб",
      // "Їмї" are Thai read as KOI8-U.
      if ((cp == U'ї' || (cp == U'є' && k + 1 < end)) && k > from && !after_vowel && c[k - 1].cp != 0x2019 &&
          c[k - 1].cp != '\'')
        return false;
      if (std::u32string_view(U"жшчщ").find(before) != std::u32string_view::npos && before != 0 &&
          std::u32string_view(U"ыюя").find(cp) != std::u32string_view::npos)
        return false;
      // "ьо" follows only the consonants that write it ("бульон", "сьогодні", "трьох").
      if (before == U'ь' && cp == U'о' &&
          (k < from + 2 || std::u32string_view(U"лнсзтцдр").find(lower(c[k - 2].cp)) == std::u32string_view::npos))
        return false;
    } else {
      if ((cp == U'ϊ' || cp == U'ϋ' || cp == U'ΐ' || cp == U'ΰ') && !after_vowel) return false;
      // No "ξ" or "ψ" before a consonant, no three vowels in a row without a digraph among them:
      // Russian read as Greek ("Ρξλό", "Μεαελό").
      const char32_t before = k > from ? lower(c[k - 1].cp) : 0;
      if ((before == U'ξ' || before == U'ψ') && !vowel) return false;
      if (vowel && k >= from + 2 && is_vowel(s, before) && is_vowel(s, lower(c[k - 2].cp))) {
        static constexpr std::u32string_view kDigraphs[] = {U"αι", U"ει", U"οι", U"ου", U"αυ", U"ευ", U"υι",
                                                            U"αί", U"εί", U"οί", U"ού", U"αύ", U"εύ", U"υί"};
        const std::u32string pair1{lower(c[k - 2].cp), before}, pair2{before, cp};
        if (std::none_of(std::begin(kDigraphs), std::end(kDigraphs),
                         [&](std::u32string_view d) { return d == pair1 || d == pair2; }))
          return false;
      }
      if (has_tonos(c[k].cp)) ++tonos;
    }
    lower_case = lower_case || !upper(c[k].cp);
    if (vowel && !after_vowel) ++syllables;
    consonants = vowel ? 0 : consonants + 1;
    if (!vowel && cp != U'ь' && cp != U'ъ') ++any_consonant;
    if (consonants > (s == Script::Greek ? 3u : 4u)) return false;
    after_vowel = vowel;
  }
  // A word of three letters or more is not all vowels ("Іюе" is half-width katakana).
  if (end - from >= 3 && any_consonant == 0) return false;
  return s != Script::Greek || !lower_case || syllables < 2 || tonos == 1;
}

// A European reading: every sign outside words, words of one script, cased as words are.
bool european_words(Script s, const std::vector<Char>& c, Reading& r) {
  auto letter = [&](size_t i) { return i < c.size() && (is_ascii_letter(c[i].cp) || is_letter(s, c[i].cp)); };
  std::set<char32_t> used;
  bool long_word = false;
  // ASCII punctuation the two-byte encodings take as second bytes stands beside no character
  // beyond ASCII in European text: such text is no reading.
  auto trail_sign = [](char32_t cp) { return cp == '@' || in(cp, '[', '`') || in(cp, '{', '~'); };
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if ((c[i].cp >= 0x80 && trail_sign(c[i + 1].cp)) || (trail_sign(c[i].cp) && c[i + 1].cp >= 0x80)) return false;
  // Two signs beyond ASCII stand apart (but for a no-break space): "‹Ť", "”L", "–‚Źp" are
  // two-byte characters' halves.
  if (!quotes_paired(s, c)) return false;
  for (size_t i = 0; i < c.size(); ++i) {
    const auto sign = [&](size_t k) { return k < c.size() && c[k].cp > 0xA0 && !is_letter(s, c[k].cp); };
    if (sign(i) && sign(i + 1)) return false;
  }
  // A sign touches a letter beyond ASCII only as punctuation does: an opening one before it, a
  // closing one after it ("‰Š", "°Ë" are a two-byte character's halves).
  static constexpr std::u32string_view kOpening = U"\u00A0«“‘„‚‹¡¿";
  static constexpr std::u32string_view kClosing = U"\u00A0»”’›…™®";
  // Any sign touches an ASCII letter so too ("¯elazo" is Windows-1250's "Żelazo", "¼adová" its
  // "Ľadová"; "’Z", "‰J", "•X" are Shift_JIS characters whose second byte is a letter), but for
  // the copyright and degree signs.
  auto high_letter = [&](size_t i) { return i < c.size() && c[i].cp >= 0x80 && is_letter(s, c[i].cp); };
  auto any_letter = [&](size_t i) { return i < c.size() && (is_ascii_letter(c[i].cp) || is_letter(s, c[i].cp)); };
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp;
    if (cp < 0x80 || is_letter(s, cp)) continue;
    const bool near_ascii = cp != 0xA9 && cp != 0xB0;
    const auto letter = [&](size_t k) { return near_ascii ? any_letter(k) : high_letter(k); };
    if (cp == 0x2019 && i > 0 && letter(i - 1) && letter(i + 1)) continue;  // an apostrophe
    if (letter(i + 1) && kOpening.find(cp) == std::u32string_view::npos) return false;
    if (i > 0 && letter(i - 1) && kClosing.find(cp) == std::u32string_view::npos) return false;
  }
  if (!signs_after_words(s, c)) return false;
  for (size_t i = 0; i < c.size(); ++i) {
    const char32_t cp = c[i].cp;
    if (cp < 0x80) continue;
    if (!is_letter(s, cp)) {
      if (!is_mark(s, cp)) return false;
      // A sign inside a word is no sign (an apostrophe is).
      if (i > 0 && letter(i - 1) && letter(i + 1) && cp != 0x2019) return false;
    }
  }
  for (size_t i = 0; i < c.size();) {
    if (!letter(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (letter(end) || (s == Script::Latin && end > i && end < c.size() && c[end].cp == 0x2019 && letter(end + 1))) ++end;
    size_t ascii = 0, own = 0, vowels = 0, tonos = 0;
    bool saw_lower = false;
    for (size_t k = i; k < end; ++k) {
      const char32_t cp = c[k].cp;
      if (cp == 0x2019) continue;
      if (is_ascii_letter(cp)) {
        ++ascii;
        saw_lower = saw_lower || in(cp, 'a', 'z');
        continue;
      }
      ++own;
      ++r.letters;
      if (upper(cp) && saw_lower) return false;
      // "KÄq": a capital between a capital and a lower-case letter ("ÅKÄq" is Big5's "鐵礦").
      if (upper(cp) && k > i && upper(c[k - 1].cp) && k + 1 < end && !upper(c[k + 1].cp) && c[k + 1].cp != 0x2019)
        return false;
      saw_lower = saw_lower || !upper(cp);
      if (s != Script::Latin && k >= i + 2 && upper(c[i].cp) && upper(c[i + 1].cp) && !upper(cp)) return false;
      used.insert(lower(cp));
      if (s != Script::Latin && vowel_at(s, c, k, end)) ++vowels;
      if (has_tonos(cp)) ++tonos;
      if (s == Script::Greek && ((cp == 0x3C3 && k + 1 == end) || (cp == 0x3C2 && k + 1 != end))) return false;
      // Greek capitals carry no accent inside a word of capitals ("ΟΠΛΑ", not "ΌΠΛΑ").
      if (s == Script::Greek && has_tonos(cp) && upper(cp) &&
          ((k + 1 < end && upper(c[k + 1].cp)) || (k > i && upper(c[k - 1].cp))))
        return false;
    }
    if (s != Script::Latin && own > 0) {
      if (ascii > 0 || (own >= 2 && vowels == 0) || tonos > 1 || !sounds_right(s, c, i, end)) return false;
      long_word = long_word || own >= 2;
    }
    i = end;
  }
  if (s != Script::Latin) return long_word;
  // Latin letters beyond ASCII come one to three at a time, beside ASCII letters (a lone accented
  // letter may be a word of its own), and all of one language.
  size_t pairs = 0, unpaired = 0;
  size_t taken = c.size();  // the ASCII letter the last pair took as its second byte
  size_t word_to = 0, word_ascii = 0, word_own = 0;  // the last word counted: its end, its letters
  for (size_t i = 0; i < c.size();) {
    if (c[i].cp < 0x80) {
      ++i;
      continue;
    }
    size_t end = i, letters = 0;
    for (; end < c.size() && c[end].cp >= 0x80; ++end)
      if (is_letter(s, c[end].cp)) ++letters;
    if (end - i > 3) return false;
    const bool before = i > 0 && is_ascii_letter(c[i - 1].cp), after = end < c.size() && is_ascii_letter(c[end].cp);
    const bool before_own = before && taken != i - 1;
    // A lower-case letter beyond ASCII before an ASCII capital ("áéúReborn" is Hebrew's "ביתReborn").
    if (!upper(c[end - 1].cp) && is_letter(s, c[end - 1].cp) && end < c.size() && in(c[end].cp, 'A', 'Z')) return false;
    // A letter of the bytes 0x80-0x9F and one ASCII letter, a word of their own ("ŠC", "ŤA") or
    // after another such pair ("ŤQŠW"): a Shift_JIS character's two bytes.
    const bool pair = end - i == 1 && !before_own && after && c[i].lead >= 0x80 && c[i].lead <= 0x9F &&
                      !(end + 1 < c.size() && is_ascii_letter(c[end + 1].cp));
    if (pair) taken = end;
    if (letters > 0) ++(pair ? pairs : unpaired);
    if (letters > 1 && !before && !after) return false;
    if (letters == 0 && end - i > 1) return false;  // signs come one at a time
    // Loose: not inside an ASCII word, nor a cased word's start ("Ďábel").
    const bool starts_word = !before && after && in(c[end].cp, 'a', 'z') && upper(c[i].cp) && !upper(c[end - 1].cp);
    if (letters >= 2 && !(before && after) && !starts_word) r.loose_latin = true;
    // Inside an ASCII word: between ASCII letters, in a word mostly of them ("źpźt", "ŻPłl" are
    // Big5 characters whose second bytes are letters).
    if (letters > 0 && before && end < c.size() && in(c[end].cp, 'a', 'z')) {
      if (i >= word_to) {  // each word counted once
        word_to = i;
        while (word_to > 0 && letter(word_to - 1)) --word_to;
        word_ascii = word_own = 0;
        for (; letter(word_to); ++word_to) ++(is_ascii_letter(c[word_to].cp) ? word_ascii : word_own);
      }
      if (word_ascii > word_own) r.inside_word = true;
    }
    i = end;
  }
  if (pairs > 0 && unpaired == 0) return false;
  return std::any_of(std::begin(kLanguages), std::end(kLanguages), [&](std::u32string_view language) {
    return std::all_of(used.begin(), used.end(), [&](char32_t cp) { return language.find(cp) != std::u32string_view::npos; });
  });
}

// An East Asian reading: letters and signs of its script only, no letter inside an ASCII word, and
// the common characters of its encoding far ahead of the rare ones.
bool east_asian_words(Script s, const std::vector<Char>& c, Reading& r) {
  size_t common = 0, rare = 0, kana = 0, letters = 0, uncommon_hangul = 0, outside_gb2312 = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i].trail != 0 && is_ascii_letter(c[i].trail)) r.ascii_trails = true;
    const char32_t cp = c[i].cp;
    if (cp < 0x80) continue;
    if (!is_letter(s, cp)) {
      if (!is_mark(s, cp)) return false;
      continue;
    }
    ++letters;
    ++r.letters;
    if (i > 0 && i + 1 < c.size() && is_ascii_letter(c[i - 1].cp) && is_ascii_letter(c[i + 1].cp)) return false;
    if (is_kana(cp)) ++kana;
    const unsigned code = static_cast<unsigned>(c[i].lead) << 8 | c[i].trail;
    if (s == Script::Gbk) ++(c[i].lead >= 0xB0 && c[i].lead <= 0xD7 && c[i].trail >= 0xA1 ? common : rare);
    if (s == Script::Gbk && !(c[i].lead >= 0xB0 && c[i].lead <= 0xF7 && c[i].trail >= 0xA1)) ++outside_gb2312;
    if (s == Script::Big5) ++(code >= 0xA440 && code <= 0xC67E ? common : rare);
    if (is_hangul(cp) && i >= 2 && c[i - 1].cp == ' ' && is_hangul(c[i - 2].cp)) ++r.hangul_breaks;
    if (is_hangul(cp) && !common_hangul(cp)) ++uncommon_hangul;
  }
  r.common_hangul = s == Script::Hangul && letters > 0 && uncommon_hangul == 0;
  r.common = common;
  if (s == Script::Gbk && rare * 3 > common) {
    r.rare_han = outside_gb2312 == 0 && letters > 0;
    return r.rare_han;
  }
  if (s == Script::Big5 && rare * 4 > common) return false;
  if (s == Script::Japanese && letters > 0 && kana == 0) return false;
  return true;
}


}  // namespace

bool is_format_code(char32_t cp) {
  return std::u32string_view(U"0123456789abcdefklmnorABCDEFKLMNOR").find(cp) != std::u32string_view::npos;
}

std::optional<Reading> judge(Script script, const std::vector<Char>& chars, std::string utf8) {
  Reading r{script, std::move(utf8)};
  // A formatting code is no part of the words it stands before ("§cМоды"): the game shows none.
  // A code whose sign is the byte 0xA7 and whose letter is ASCII is a two-byte character of Big5
  // as well ("低" is "§C", "吧" "§a"): it speaks for the reading only before an ASCII word ("§aMod").
  std::vector<Char> shown = chars;
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    if (shown[i].cp != 0xA7 || !is_format_code(shown[i + 1].cp)) continue;
    const auto ascii_word = [&](size_t k) { return k < shown.size() && (is_ascii_letter(shown[k].cp) || in(shown[k].cp, '0', '9')); };
    if (!(shown[i].lead == 0xA7 && shown[i].trail == 0 && is_ascii_letter(shown[i + 1].cp) && !ascii_word(i + 2)))
      ++r.format_codes;
    shown[i] = shown[i + 1] = Char{' ', ' ', 0};
  }
  bool words = false;
  switch (script) {
    case Script::Hebrew: words = signs_apart(script, shown) && hebrew_words(shown, r); break;
    case Script::Thai: words = signs_apart(script, shown) && thai_words(shown, r); break;
    case Script::Vietnamese: words = signs_apart(script, shown) && vietnamese_words(shown, r); break;
    default: words = european(script) ? european_words(script, shown, r) : east_asian_words(script, shown, r);
  }
  if (!words) return std::nullopt;
  return r;
}

bool known_letters(const std::vector<Char>& chars) {
  bool after_letter = false;
  for (const Char& ch : chars) {
    const char32_t cp = ch.cp;
    if (cp < 0x80) {
      after_letter = is_ascii_letter(cp);
      continue;
    }
    if (u_getCombiningClass(static_cast<UChar32>(cp)) > 0) {
      if (!after_letter) return false;
      continue;
    }
    if (!u_isalpha(static_cast<UChar32>(cp))) {
      after_letter = false;
      continue;
    }
    const char32_t l = lower(cp);
    const bool latin = std::any_of(std::begin(kLanguages), std::end(kLanguages),
                                   [&](std::u32string_view language) { return language.find(l) != std::u32string_view::npos; });
    if (!latin && !is_letter(Script::Cyrillic, cp) && !is_letter(Script::Greek, cp) && !is_letter(Script::Hebrew, cp) &&
        !in(cp, 0x621, 0x64A))
      return false;
    after_letter = true;
  }
  return true;
}

std::optional<size_t> choose(const std::vector<Reading>& readings) {
  std::vector<size_t> left(readings.size());
  for (size_t i = 0; i < left.size(); ++i) left[i] = i;
  auto drop = [&](auto&& pred) {
    std::vector<size_t> kept;
    for (size_t i : left)
      if (!pred(readings[i])) kept.push_back(i);
    if (!kept.empty()) left = std::move(kept);
  };
  size_t codes = 0;
  for (size_t i : left) codes = std::max(codes, readings[i].format_codes);
  drop([&](const Reading& r) { return r.format_codes < codes; });
  // A space between Hangul words is Korean's: Chinese and Japanese put none between characters.
  // One such space counts where every syllable is a common one.
  if (std::any_of(left.begin(), left.end(), [&](size_t i) {
        return readings[i].hangul_breaks >= 2 || (readings[i].hangul_breaks == 1 && readings[i].common_hangul);
      }))
    drop([](const Reading& r) { return r.script == Script::Gbk || r.script == Script::Big5 || r.script == Script::Japanese; });
  const bool latin = std::any_of(left.begin(), left.end(), [&](size_t i) { return readings[i].script == Script::Latin; });
  const bool asian = std::any_of(left.begin(), left.end(), [&](size_t i) { return east_asian(readings[i].script); });
  if (latin && asian) {
    // Han beside an ASCII word over Latin letters two or more together outside one, unless the
    // Han took an ASCII letter as its second byte (then the Latin letters stand beside it too);
    // Latin letters inside an ASCII word over Han. Otherwise both stay, and nothing is guessed.
    auto latin_all = [&](auto&& pred) {
      return std::all_of(left.begin(), left.end(), [&](size_t i) { return readings[i].script != Script::Latin || pred(readings[i]); });
    };
    const bool loose = latin_all([](const Reading& r) { return r.loose_latin || r.letters == 0; });
    const bool inside = latin_all([](const Reading& r) { return r.inside_word && !r.loose_latin; });
    const bool asian_letters = std::any_of(left.begin(), left.end(), [&](size_t i) {
      return east_asian(readings[i].script) && readings[i].letters > 0 && !readings[i].ascii_trails;
    });
    if (loose && asian_letters) drop([](const Reading& r) { return r.script == Script::Latin; });
    else if (inside) drop([](const Reading& r) { return east_asian(r.script); });
  }
  if (left.empty()) return std::nullopt;
  for (size_t i : left)
    if (readings[i].utf8 != readings[left.front()].utf8) return std::nullopt;
  return left.front();
}

}  // namespace launcher_core::content::archives::legacy_words
