// Regular expressions on PCRE2 (UTF-8, Unicode properties for \s \w \b, JIT when available).
// Every match runs under a match limit and a depth limit, so a pattern from a downloaded file
// cannot hang the program: a search that exceeds them returns an error instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace launcher_core::text {

struct RegexError {
  enum class Kind { Compile, Match };
  Kind kind;
  std::string message;  // PCRE2's own text
  size_t offset = 0;    // Compile: offset in the pattern
};

struct RegexOptions {
  bool caseless = false;
  bool multiline = false;
  uint32_t match_limit = 1'000'000;
  uint32_t depth_limit = 10'000;
};

// One match: byte ranges of the whole match (group 0) and each group; nullopt for a group that
// took no part in the match.
struct RegexMatch {
  struct Span {
    size_t begin;
    size_t end;
  };
  std::vector<std::optional<Span>> groups;
  size_t begin() const { return groups[0]->begin; }
  size_t end() const { return groups[0]->end; }
  std::string_view group(std::string_view subject, size_t i) const;
};

class Regex {
 public:
  static Result<Regex, RegexError> compile(std::string_view pattern, RegexOptions options = {});

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // First match at or after byte offset `start`.
  Result<std::optional<RegexMatch>, RegexError> find(std::string_view subject,
                                                     size_t start = 0) const;
  Result<bool, RegexError> is_match(std::string_view subject) const;
  // Every non-overlapping match from left to right.
  Result<std::vector<RegexMatch>, RegexError> find_all(std::string_view subject) const;
  // Replaces every match by `replacement`, in which ${N} (and $N) stand for group N ("" when
  // the group did not take part) and $$ for a dollar sign. nullopt when nothing matched.
  Result<std::optional<std::string>, RegexError> replace_all(std::string_view subject,
                                                             std::string_view replacement) const;
  size_t group_count() const;

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Appends `replacement` with ${N}/$N/$$ expanded for one match of `subject`.
void expand_replacement(std::string& out, std::string_view replacement, std::string_view subject,
                        const RegexMatch& m);

}  // namespace launcher_core::text
