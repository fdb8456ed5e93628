/*
 * Walks a lenient JSON document by recursive descent over raw bytes and reports the first mod's
 * members and strings as byte spans. One cursor is shared by the whole walk: each reader leaves it
 * just past what it read, and the next starts there. A role passed down the recursion tells
 * containers whether they are the document, the mod list, the mod or something inside it. Any
 * failed step fails the whole walk, and the partial result is dropped.
 */
#include "core/content/archives/legacy_walk.h"

#include <algorithm>
#include <string>

#include "core/content/archives/lenient_json.h"

namespace launcher_core::content::archives::legacy_walk {

namespace {

// Deeper nesting than this is no mcmod.info.
constexpr int kMaxDepth = 64;

bool is_lead(Lead lead, unsigned char b) {
  switch (lead) {
    case Lead::Single: return false;
    case Lead::GbkBig5: return b >= 0x81 && b <= 0xFE;
    case Lead::ShiftJis: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  }
  return false;
}
// The range takes in the ASCII backslash (0x5C), brackets and braces, which is why pairs must be
// stepped over whole; a quote (0x22) lies below it.
bool is_trail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

class Walker {
 public:
  Walker(std::string_view s, Lead lead) : s_(s), lead_(lead) {}

  Walk run() {
    skip_blanks();
    if (!value(Role::Top, 0)) return {};
    skip_blanks();
    // The flag is tested as well as the position, because an unclosed comment also moves the
    // cursor to the end.
    if (broken_ || i_ != s_.size()) return {};
    out_.ok = true;
    return std::move(out_);
  }

 private:
  enum class Role { Top, ModList, Mod, InMod, Other };

  // Blanks and comments; a comment never closed ends the walk.
  void skip_blanks() {
    const auto end = lenient_json::skip_blanks(s_, i_);
    broken_ = broken_ || !end;
    i_ = end.value_or(s_.size());
  }
  // A lead byte without a valid second byte counts as one byte, so the scan doesn't swallow what
  // follows it.
  bool lead_at(size_t i) const {
    return is_lead(lead_, static_cast<unsigned char>(s_[i])) && i + 1 < s_.size() &&
           is_trail(static_cast<unsigned char>(s_[i + 1]));
  }
  // A string or bare word from i_; its span, quotes included.
  std::optional<Span> scalar() {
    const size_t from = i_;
    if (s_[i_] == '"') {
      if (lead_ == Lead::Single) return single_byte_string(from);
      for (++i_; i_ < s_.size();) {
        if (s_[i_] == '"') return Span{from, ++i_ - from};
        // In Shift_JIS the bytes 0x83 0x5C are skipped as one character, so that 0x5C escapes
        // nothing and a quote after it ends the string.
        i_ += s_[i_] == '\\' || lead_at(i_) ? 2 : 1;
      }
      return std::nullopt;
    }
    while (i_ < s_.size() && !lenient_json::ends_word(s_[i_])) i_ += lead_at(i_) ? 2 : 1;
    // A backslash pair can't occur here as an escape, but the clamp keeps any two-byte step within
    // the input.
    i_ = std::min(i_, s_.size());
    if (i_ == from) return std::nullopt;
    return Span{from, i_ - from};
  }
  // A string where every byte is a character of its own: the next quote no backslash escapes. Each
  // byte is looked at once, so a walk stays linear in the file's size.
  std::optional<Span> single_byte_string(size_t from) {
    for (size_t at = from + 1;;) {
      at = s_.find_first_of("\"\\", at);
      if (at == std::string_view::npos || (s_[at] == '\\' && at + 1 >= s_.size())) return std::nullopt;
      if (s_[at] == '\\') {
        at += 2;  // an escape: the byte after it is no quote of the string's end
        continue;
      }
      i_ = at + 1;
      return Span{from, i_ - from};
    }
  }
  std::string_view key_of(Span span) const {
    std::string_view k = s_.substr(span.at, span.size);
    // Only the quotes go; escapes stay undecoded, so a key spelled with them matches no member
    // name.
    if (k.size() >= 2 && k.front() == '"') k = k.substr(1, k.size() - 2);
    return k;
  }

  bool value(Role role, int depth) {
    // The depth limit also bounds the recursion between this method and container().
    if (i_ >= s_.size() || depth > kMaxDepth) return false;
    const char c = s_[i_];
    if (c == '[' || c == '{') return container(role, depth);
    auto span = scalar();
    if (!span) return false;
    // Keys never get here, since container() reads them with scalar() directly; bare words are
    // left out too.
    if (role == Role::InMod && s_[span->at] == '"') out_.texts.push_back(*span);
    return true;
  }

  bool container(Role role, int depth) {
    const bool object = s_[i_] == '{';
    const char close = object ? '}' : ']';
    ++i_;
    if (role == Role::Mod) {
      // A repeated "modList" with a first element that is a container starts afresh, so the later
      // one replaces what was gathered.
      out_ = Walk{};
      out_.has_mod = object;
      if (!object) role = Role::Other;
    }
    skip_blanks();
    if (i_ < s_.size() && s_[i_] == close) {
      ++i_;
      return true;
    }
    for (size_t n = 0;; ++n) {
      skip_blanks();
      Role inner = role == Role::Mod || role == Role::InMod ? Role::InMod : Role::Other;
      std::optional<size_t> member;
      if (object) {
        if (i_ >= s_.size() || s_[i_] == '[' || s_[i_] == '{') return false;
        auto key = scalar();
        if (!key) return false;
        const std::string_view k = key_of(*key);
        if (role == Role::Top && k == "modList") inner = Role::ModList;
        if (role == Role::Mod)
          for (size_t m = 0; m < kMembers.size(); ++m)
            if (k == kMembers[m]) member = m;
        skip_blanks();
        const size_t colon = lenient_json::colon_at(s_, i_);
        if (colon == 0) return false;
        i_ += colon;
        skip_blanks();
      } else if ((role == Role::Top || role == Role::ModList) && n == 0) {
        inner = Role::Mod;
      }
      const size_t from = i_;
      if (!value(inner, depth + 1)) return false;
      if (member) {
        const bool nested = s_[from] == '[' || s_[from] == '{';
        out_.composite[*member] = nested;
        // A repeated member overwrites the earlier one, and a nested value clears its span. For
        // "name":"Ab" the span has size 4, quotes included.
        out_.members[*member] = nested ? std::nullopt : std::optional<Span>(Span{from, i_ - from});
      }
      skip_blanks();
      if (i_ >= s_.size()) return false;
      if (lenient_json::is_comma(s_[i_])) {
        ++i_;
        continue;
      }
      if (s_[i_] != close) return false;
      ++i_;
      return true;
    }
  }

  std::string_view s_;
  Lead lead_;
  size_t i_ = 0;
  bool broken_ = false;
  Walk out_;
};


}  // namespace

Walk walk(std::string_view bytes, Lead lead) { return Walker(bytes, lead).run(); }

}  // namespace launcher_core::content::archives::legacy_walk
