// Feeds arbitrary bytes to the JSON reader: into a nested record (strict and lenient) and into a
// generic value; whatever reads back must write and read again to the same value.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace fuzz_json {
namespace json = launcher_core::json;

enum class Color { Red, Green };
ORVI_JSON_ENUM(Color, {Color::Red, "red"}, {Color::Green, "green"})

struct Leaf {
  std::string name;
  int64_t n = 0;
  std::optional<double> f;
  bool operator==(const Leaf&) const = default;
};
ORVI_JSON_RECORD(Leaf, "Leaf", ORVI_FIELD(name, "name"), ORVI_FIELD(n, "n", json::kDefault),
                 ORVI_FIELD(f, "f", json::kSkipIfEmpty))

struct Tree {
  // A number such as 300 fits big but not small, which ends at 255, so one input can probe both
  // widths.
  uint8_t small = 0;
  uint64_t big = 0;
  Color color = Color::Red;
  std::vector<Leaf> leaves;
  std::map<std::string, Leaf> named;
  nlohmann::json raw;
  bool flag = false;
};
ORVI_JSON_RECORD_DEFAULT(Tree, "Tree", ORVI_FIELD(small, "small"), ORVI_FIELD(big, "big"),
                         ORVI_FIELD(color, "color"), ORVI_FIELD(leaves, "leaves"),
                         ORVI_FIELD(named, "named"), ORVI_FIELD(raw, "raw"),
                         ORVI_FIELD(flag, "flag", json::kInvalidAsDefault))

}  // namespace fuzz_json

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json = launcher_core::json;
  using fuzz_json::Tree;
  // A view onto the fuzzer's own bytes: nothing is copied, and no zero byte marks the end.
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto generic = json::from_json<nlohmann::json>(text);
  if (generic.ok()) {
    // The first written form is the reference, since the input may differ from it in spacing
    // alone.
    std::string once = json::to_json(*generic);
    auto again = json::from_json<nlohmann::json>(once);
    if (!again.ok() || json::to_json(*again) != once) std::abort();
    auto pretty = json::from_json<nlohmann::json>(json::to_json_pretty(*generic));
    // The indented form must lead back to the same compact text.
    if (!pretty.ok() || json::to_json(*pretty) != once) std::abort();
  } else if (generic.error().message.empty()) {
    // A refusal is a normal outcome, but it must say why.
    std::abort();
  }

  for (auto mode : {json::Reader::Mode::Strict, json::Reader::Mode::Lenient}) {
    // A fresh record for each mode keeps fields filled by a failed strict read out of the lenient
    // one.
    Tree t;
    auto st = json::read_into(text, t, mode);
    if (!st.ok()) continue;
    std::string out = json::to_json(t);
    // No mode is passed here, so what a lenient read let in must still be written in a form this
    // call accepts.
    auto back = json::from_json<Tree>(out);
    // Tree has no equality operator, so the written texts are compared.
    if (!back.ok() || json::to_json(*back) != out) std::abort();
  }
  return 0;
}
