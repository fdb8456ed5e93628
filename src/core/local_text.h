// A text the interface words in the player's language. Native code that hands the interface a
// text of its own (a job's title, step or progress line) sends it twice: as words (Chinese, for
// the log and for readers that know no keys) and as a `LocalText`, a key of the interface's
// catalogues ("jobText.<group>.<name>") and the values its wording takes. An argument named
// "<name>Key" holds another key, worded with the same values and put in as "<name>"; the
// interface shows the words when it knows no wording for the key.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace launcher_core {

struct LocalText {
  std::string key;
  std::map<std::string, std::string> args;
  bool operator==(const LocalText&) const = default;
};
ORVI_JSON_RECORD(LocalText, "LocalText", ORVI_FIELD(key, "key"), ORVI_FIELD(args, "args", json::kDefault))

constexpr std::string_view orvi_registry_module(const LocalText*) { return "launcher_core"; }
constexpr std::string_view orvi_registry_doc(const LocalText*) {
  return "界面按玩家的语言措辞的文字：词条键和它的参数";
}

// `key` with its arguments, given as name/value pairs.
inline LocalText local_text(std::string key, std::initializer_list<std::pair<const std::string, std::string>> args = {}) {
  return LocalText{std::move(key), std::map<std::string, std::string>(args)};
}

}  // namespace launcher_core
