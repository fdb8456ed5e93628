// Compiles patterns with PCRE2 and returns matches as byte spans into the subject. Every search
// ends in find_with: find runs it once, find_all repeats it from a moving position, and
// replace_all builds its text from find_all's spans. Spans hold offsets but no text, so reading a
// group needs the same subject that was searched. Each search makes its own match data and each
// thread has its own JIT stack. The width must be defined before pcre2.h is included, since it
// selects the 8-bit functions that fit char strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/text/regex.h"

#include <pcre2.h>

namespace launcher_core::text {
namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  // A negative result means there is no complete message for this code, so the bare number is
  // reported.
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// One JIT stack per thread, shared by every pattern; grows on demand up to its maximum.
pcre2_jit_stack* thread_jit_stack(void*) {
  struct Holder {
    // Starts at 32 KiB and may grow to 4 MiB. If creation fails the pointer stays null, and PCRE2
    // falls back to its small built-in stack.
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    ~Holder() {
      if (stack) pcre2_jit_stack_free(stack);
    }
  };
  // Created at the first call on a thread and freed when that thread ends.
  thread_local Holder holder;
  return holder.stack;
}

// True for 0x80 to 0xBF: 0xA9 & 0xC0 is 0x80, while a lead byte such as 0xC3 gives 0xC0.
bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Owns both PCRE2 objects. Either may still be null when it is destroyed, as after a pattern that
// failed to compile.
struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* mctx = nullptr;
  uint32_t groups = 0;
  ~Impl() {
    if (mctx) pcre2_match_context_free(mctx);
    if (code) pcre2_code_free(code);
  }
};

// A group that is out of range or took no part gives an empty view, just like one that matched
// nothing; check `groups` to tell them apart. The view points into `subject`.
std::string_view RegexMatch::group(std::string_view subject, size_t i) const {
  if (i >= groups.size() || !groups[i]) return {};
  return subject.substr(groups[i]->begin, groups[i]->end - groups[i]->begin);
}

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because destroying the unique_ptr needs the complete Impl. A moved-from Regex has
// no Impl and must not be searched.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex, RegexError> Regex::compile(std::string_view pattern, RegexOptions options) {
  // Invalid UTF-8 in a subject never matches instead of failing the search.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  int errcode = 0;
  PCRE2_SIZE erroff = 0;
  auto impl = std::make_unique<Impl>();
  // The length is passed along, so the pattern needs no terminating zero. On failure `erroff` is
  // the offset in the pattern where the error was noticed.
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                             &errcode, &erroff, nullptr);
  if (!impl->code) {
    return err(RegexError{RegexError::Kind::Compile, pcre2_message(errcode),
                          static_cast<size_t>(erroff)});
  }
  // JIT is an optimisation only; without it the interpreter runs the same pattern.
  (void)pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);
  impl->mctx = pcre2_match_context_create(nullptr);
  // A search that exceeds a limit ends in a Match error rather than backtracking on and on. JIT
  // code ignores the depth limit, so that one counts only in the interpreter.
  pcre2_set_match_limit(impl->mctx, options.match_limit);
  pcre2_set_depth_limit(impl->mctx, options.depth_limit);
  // Registers the function, not a stack: PCRE2 calls it at match time, so a pattern compiled on
  // one thread uses the stack of the thread that searches.
  pcre2_jit_stack_assign(impl->mctx, thread_jit_stack, nullptr);
  // Does not count group 0, the whole match, hence the groups + 1 in find_with.
  pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &impl->groups);
  return Regex(std::move(impl));
}

size_t Regex::group_count() const { return impl_->groups; }

namespace {

// Sized from the pattern, so there is room for every group. Copying is deleted because two owners
// would free the same block.
struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(md); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

Result<std::optional<RegexMatch>, RegexError> find_with(const pcre2_code* code,
                                                        pcre2_match_context* mctx, uint32_t groups,
                                                        MatchData& data, std::string_view subject,
                                                        size_t start) {
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                       data.md, mctx);
  // No match is a success with an empty optional; other negative codes, such as a limit being hit,
  // are errors.
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexMatch>{};
  if (rc < 0) return err(RegexError{RegexError::Kind::Match, pcre2_message(rc), 0});
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
  RegexMatch m;
  m.groups.resize(groups + 1);
  for (uint32_t i = 0; i <= groups; ++i) {
    // `rc` is one more than the highest group that was set. For (a)|(b) on "a" it is 2, so group 2
    // is never read and stays empty; on "b" it is 3 and group 1 is PCRE2_UNSET.
    if (i < static_cast<uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET) {
      m.groups[i] = RegexMatch::Span{ov[2 * i], ov[2 * i + 1]};
    }
  }
  return std::optional<RegexMatch>(std::move(m));
}

}  // namespace

// `start` is a byte offset. The whole subject is still passed, so a lookbehind can see the text
// before it, and spans count from the subject's beginning.
Result<std::optional<RegexMatch>, RegexError> Regex::find(std::string_view subject,
                                                          size_t start) const {
  MatchData data(impl_->code);
  return find_with(impl_->code, impl_->mctx, impl_->groups, data, subject, start);
}

Result<bool, RegexError> Regex::is_match(std::string_view subject) const {
  ORVI_TRY(m, find(subject));
  return m.has_value();
}

Result<std::vector<RegexMatch>, RegexError> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  MatchData data(impl_->code);
  size_t pos = 0;
  // The end itself is searched too, because an empty match can lie there.
  while (pos <= subject.size()) {
    ORVI_TRY(m, find_with(impl_->code, impl_->mctx, impl_->groups, data, subject, pos));
    if (!m) break;
    size_t next = m->end();
    // Without this step an empty match would be found again forever. For a* on "ba": empty at 0,
    // then 1 to 2, then empty at 2; next becomes 3, past the size, and the loop ends with three
    // matches.
    if (m->end() == m->begin()) {
      // An empty match: step over one whole UTF-8 character so the next search moves on.
      next = m->end() + 1;
      while (next < subject.size() && is_utf8_continuation(static_cast<unsigned char>(subject[next])))
        ++next;
    }
    out.push_back(std::move(*m));
    pos = next;
  }
  return out;
}

// Knows $$ for a dollar sign, and $n and ${n} for a group. Any other dollar sign, including one at
// the very end, is copied as it is, and a group that is unset or does not exist adds nothing.
void expand_replacement(std::string& out, std::string_view rep, std::string_view subject,
                        const RegexMatch& m) {
  for (size_t i = 0; i < rep.size(); ++i) {
    char c = rep[i];
    if (c != '$' || i + 1 >= rep.size()) {
      out.push_back(c);
      continue;
    }
    char n = rep[i + 1];
    if (n == '$') {
      out.push_back('$');
      ++i;
    } else if (n == '{') {
      size_t close = rep.find('}', i + 2);
      size_t num = 0;
      bool digits = close != std::string_view::npos && close > i + 2;
      for (size_t k = i + 2; digits && k < close; ++k) {
        if (rep[k] < '0' || rep[k] > '9') digits = false;
        else num = num * 10 + static_cast<size_t>(rep[k] - '0');
      }
      if (!digits) {
        // Only the dollar sign is copied here; the following rounds copy the rest, so "${x}" and
        // "${}" come out unchanged.
        out.push_back(c);
        continue;
      }
      out.append(m.group(subject, num));
      i = close;
    } else if (n >= '0' && n <= '9') {
      // Takes all the digits that follow: "$12" is group 12. To put a 2 after group 1, write
      // "${1}2".
      size_t k = i + 1;
      size_t num = 0;
      while (k < rep.size() && rep[k] >= '0' && rep[k] <= '9') num = num * 10 + static_cast<size_t>(rep[k++] - '0');
      out.append(m.group(subject, num));
      // The loop's own ++i then lands on the first character after the digits.
      i = k - 1;
    } else {
      out.push_back(c);
    }
  }
}

Result<std::optional<std::string>, RegexError> Regex::replace_all(
    std::string_view subject, std::string_view replacement) const {
  ORVI_TRY(matches, find_all(subject));
  // An empty optional tells the caller that nothing matched and the subject can be kept as it is.
  if (matches.empty()) return std::optional<std::string>{};
  std::string out;
  out.reserve(subject.size());
  size_t last = 0;
  for (const auto& m : matches) {
    // Copies the text between the previous match and this one. Replacing \d by "<$0>" in "a1b2"
    // adds "a", "<1>", "b", "<2>"; the append after the loop adds the tail, empty here.
    out.append(subject.substr(last, m.begin() - last));
    expand_replacement(out, replacement, subject, m);
    last = m.end();
  }
  out.append(subject.substr(last));
  return std::optional<std::string>(std::move(out));
}

}  // namespace launcher_core::text
