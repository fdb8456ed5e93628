// A text the interface words in the player's language. Native code that hands the interface a
// text of its own (a job's title, step or progress line) sends it twice: as words (Chinese, for
// the log and for readers that know no keys) and as a `LocalText`, a key of the interface's
// catalogues ("jobText.<group>.<name>") and the values its wording takes. An argument named
// "<name>Key" holds another key, worded with the same values and put in as "<name>"; the
// interface shows the words when it knows no wording for the key. A list of names goes as a list
// ("lists"), joined by the interface as its language joins names; "args" holds the same names
// joined with "、" for readers that know no lists.
#pragma once

#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"

namespace launcher_core {

struct LocalText {
  std::string key;
  std::map<std::string, std::string> args;
  std::map<std::string, std::vector<std::string>> lists{};  // a value that is a list of names
  bool operator==(const LocalText&) const = default;
};
ORVI_JSON_RECORD(LocalText, "LocalText", ORVI_FIELD(key, "key"), ORVI_FIELD(args, "args", json::kDefault),
                 ORVI_FIELD(lists, "lists", json::kDefault | json::kSkipIfEmpty))

constexpr std::string_view orvi_registry_module(const LocalText*) { return "launcher_core"; }
constexpr std::string_view orvi_registry_doc(const LocalText*) {
  return "界面按玩家的语言措辞的文字：词条键和它的参数";
}

// `key` with its arguments, given as name/value pairs.
inline LocalText local_text(std::string key, std::initializer_list<std::pair<const std::string, std::string>> args = {}) {
  return LocalText{std::move(key), std::map<std::string, std::string>(args)};
}

// Names as the Chinese words list them ("甲、乙").
inline std::string listed_words(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "、") + n;
  return out;
}

// A text the launcher shows the player: its Chinese words (for the log, the saved history and
// readers that know no keys) together with its wording for the interface. Nothing builds one from
// words alone: a job's title, step, message or failure, or a notice, is either a catalogue key
// ("jobText.<group>.<name>", worded in both catalogues) or a coded error, worded by its code
// ("error.backend.<code>").
struct ShownText {
  std::string words;
  LocalText text;

  ShownText(std::string words, LocalText text) : words(std::move(words)), text(std::move(text)) {}
  // A coded error (an `AppError`): its message, worded by its code.
  template <class E>
    requires requires(const E& e) {
      { e.message } -> std::convertible_to<std::string>;
      { e.local_text() } -> std::same_as<LocalText>;
    }
  ShownText(const E& error) : words(error.message), text(error.local_text()) {}

  bool operator==(const ShownText&) const = default;
};

// Parts joined with " · " ("新增 3 · 更新 2", `Dots`, worded by "jobText.join.<n>") or with "；"
// (`List`, "jobText.list.<n>"); the wording puts each part's wording in as "a", "b", ... (their
// arguments must not share names). At most kMaxJoinedParts parts; none gives empty words.
inline constexpr size_t kMaxJoinedParts = 6;
enum class JoinStyle { Dots, List };
inline ShownText joined_text(const std::vector<ShownText>& parts, JoinStyle style = JoinStyle::Dots) {
  const size_t n = parts.size() < kMaxJoinedParts ? parts.size() : kMaxJoinedParts;
  ShownText out("", LocalText{(style == JoinStyle::Dots ? "jobText.join." : "jobText.list.") + std::to_string(n), {}});
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out.words += style == JoinStyle::Dots ? " · " : "；";
    out.words += parts[i].words;
    for (const auto& [name, value] : parts[i].text.args) out.text.args[name] = value;
    for (const auto& [name, list] : parts[i].text.lists) out.text.lists[name] = list;
    const std::string slot(1, static_cast<char>('a' + i));
    out.text.args[slot + "Key"] = parts[i].text.key;
    out.text.args[slot] = parts[i].words;
  }
  return out;
}

// `words`, worded in the interface by the catalogue key `key` with its arguments.
inline ShownText shown_text(std::string words, std::string key,
                            std::initializer_list<std::pair<const std::string, std::string>> args = {}) {
  return ShownText(std::move(words), local_text(std::move(key), args));
}

// `before` followed by the names, worded by `key` with the names as the list `arg`.
inline ShownText listed_text(std::string_view before, std::string key, const std::string& arg,
                             const std::vector<std::string>& names) {
  const std::string words = listed_words(names);
  ShownText out(std::string(before) + words, local_text(std::move(key), {{arg, words}}));
  out.text.lists[arg] = names;
  return out;
}

}  // namespace launcher_core
