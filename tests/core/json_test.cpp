#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace jt {
namespace json = launcher_core::json;

enum class Kind { Fabric, Forge, NeoForge };
ORVI_JSON_ENUM(Kind, {Kind::Fabric, "fabric"}, {Kind::Forge, "forge"}, {Kind::NeoForge, "neoForge"})

enum class Side { Client, Server };
ORVI_JSON_ENUM(Side, {Side::Client, "client"}, {Side::Server, "server"})

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};
ORVI_JSON_RECORD(Point, "Point", ORVI_FIELD(x, "x"), ORVI_FIELD(y, "y"))

struct Item {
  std::string id;
  uint32_t size = 0;
  Kind kind = Kind::Fabric;
  std::optional<std::string> url;
  std::vector<std::string> tags;
  double ratio = 1.5;
  bool enabled = true;
  std::map<std::string, Point> points;
  bool operator==(const Item&) const = default;
};
ORVI_JSON_RECORD(Item, "Item",
                 ORVI_FIELD(id, "id"),
                 ORVI_FIELD(size, "sizeBytes"),
                 ORVI_FIELD(kind, "kind", json::kDefault),
                 ORVI_FIELD(url, "url", json::kSkipIfEmpty),
                 ORVI_FIELD(tags, "tags", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(ratio, "ratio", json::kDefault | json::kNullAsDefault),
                 ORVI_FIELD(enabled, "enabled", json::kDefault | json::kInvalidAsDefault),
                 ORVI_FIELD(points, "points", json::kDefault | json::kSkipIfEmpty))

struct Settings {
  uint32_t schema_version = 3;
  std::string language = "zh-CN";
  std::vector<Item> items;
  std::optional<Side> side;
  nlohmann::json extra;
  bool operator==(const Settings&) const = default;
};
ORVI_JSON_RECORD_DEFAULT(Settings, "Settings",
                         ORVI_FIELD(schema_version, "schemaVersion"),
                         ORVI_FIELD(language, "language"),
                         ORVI_FIELD(items, "items"),
                         ORVI_FIELD(side, "side", json::kSkipIfEmpty),
                         ORVI_FIELD(extra, "extra", json::kSkipIfEmpty))

// A type with its own wire form: "1.2" <-> {1, 2}.
struct Dotted {
  int major = 0;
  int minor = 0;
  bool operator==(const Dotted&) const = default;
};
inline bool orvi_json_read(json::Reader& r, Dotted& v) {
  std::string s;
  if (!json::read_value(r, s)) return false;
  if (std::sscanf(s.c_str(), "%d.%d", &v.major, &v.minor) != 2) return r.fail_here("invalid dotted version");
  return true;
}
inline void orvi_json_write(json::Writer& w, const Dotted& v) {
  w.string(std::to_string(v.major) + "." + std::to_string(v.minor));
}

// A record with open keys read through the helpers: {"<name>": <count>, ...} in file order.
struct Counts {
  std::vector<std::pair<std::string, uint32_t>> entries;
};
inline bool orvi_json_read(json::Reader& r, Counts& v) {
  return json::read_object(r, "struct Counts", [&](std::string_view key) {
    v.entries.emplace_back(std::string(key), 0);
    return json::read_value(r, v.entries.back().second);
  });
}
inline void orvi_json_write(json::Writer& w, const Counts& v) {
  w.begin_object();
  for (const auto& [k, n] : v.entries) {
    w.key(k);
    w.integer(uint64_t{n});
  }
  w.end_object();
}

}  // namespace jt

using namespace jt;


namespace {

template <class T>
std::string error_of(std::string_view text, bool lenient = false) {
  auto r = lenient ? json::from_json_lenient<T>(text) : json::from_json<T>(text);
  if (r.ok()) return "<ok>";
  return r.error().to_string();
}

struct ErrorCase {
  const char* name;
  std::string (*read)(std::string_view, bool);
  std::string text;
  std::string expected;
};

}  // namespace

TEST(JsonRead, StrictErrorsHaveExactTextAndPosition) {
  using Bytes = std::vector<uint8_t>;
  using Nums = std::vector<uint64_t>;
  using Strs = std::vector<std::string>;
  using Any = nlohmann::json;
  const std::vector<ErrorCase> cases = {
      {"empty", error_of<Item>, "", "EOF while parsing a value at line 1 column 0"},
      {"bom", error_of<Item>, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"not json", error_of<Any>, "x", "expected value at line 1 column 1"},
      {"trailing text", error_of<Item>, R"({"id":"a","sizeBytes":1} x)", "trailing characters at line 1 column 26"},
      {"missing", error_of<Item>, "{}", "missing field `id` at line 1 column 2"},
      {"duplicate", error_of<Item>, R"({"id":"a","id":"b","sizeBytes":1})", "duplicate field `id` at line 1 column 14"},
      {"string for u32", error_of<Item>, R"({"id":"a","sizeBytes":"abc"})",
       "invalid type: string \"abc\", expected u32 at line 1 column 27"},
      {"fraction", error_of<Item>, R"({"id":"a","sizeBytes":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
      {"whole float", error_of<Item>, R"({"id":"a","sizeBytes":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 25"},
      {"negative", error_of<Item>, R"({"id":"a","sizeBytes":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {"too big", error_of<Item>, R"({"id":"a","sizeBytes":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {"u8", error_of<Bytes>, "[256]", "invalid value: integer `256`, expected u8 at line 1 column 4"},
      {"beyond u64", error_of<Nums>, "[18446744073709551616]",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 21"},
      {"enum case", error_of<Item>, R"({"id":"a","sizeBytes":1,"kind":"Forge"})",
       "unknown variant `Forge`, expected one of `fabric`, `forge`, `neoForge` at line 1 column 38"},
      {"enum of two", error_of<Settings>, R"({"side":"Client"})",
       "unknown variant `Client`, expected `client` or `server` at line 1 column 16"},
      {"enum number", error_of<Settings>, R"({"side":5})", "expected value at line 1 column 9"},
      {"enum array", error_of<Settings>, R"({"side":["client"]})", "expected value at line 1 column 9"},
      {"enum null", error_of<Item>, R"({"id":"a","sizeBytes":1,"kind":null})", "expected value at line 1 column 32"},
      {"null for string", error_of<Item>, R"({"id":null,"sizeBytes":1})",
       "invalid type: null, expected a string at line 1 column 10"},
      {"sequence for int", error_of<Point>, R"({"x":[1],"y":1})",
       "invalid type: sequence, expected i32 at line 1 column 5"},
      {"int for struct", error_of<Point>, "5", "invalid type: integer `5`, expected struct Point at line 1 column 1"},
      {"bool for list", error_of<Strs>, "true", "invalid type: boolean `true`, expected a sequence at line 1 column 4"},
      {"trailing comma", error_of<Item>, R"({"id":"a","sizeBytes":1,})", "trailing comma at line 1 column 25"},
      {"trailing comma list", error_of<Strs>, R"(["a",])", "trailing comma at line 1 column 6"},
      {"comma or brace", error_of<Item>, R"({"id":"a" "sizeBytes":1})", "expected `,` or `}` at line 1 column 11"},
      {"comma or bracket", error_of<Strs>, R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
      {"colon", error_of<Item>, R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {"eof after comma", error_of<Item>, R"({"id":"a",)", "EOF while parsing a value at line 1 column 10"},
      {"eof in object", error_of<Item>, R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {"eof in list", error_of<Strs>, R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {"key not string", error_of<Any>, "{1:2}", "key must be a string at line 1 column 2"},
      {"bad ident", error_of<Any>, R"({"id":tru})", "expected ident at line 1 column 10"},
      {"leading zero", error_of<Point>, R"({"x":01})", "invalid number at line 1 column 7"},
      {"bare minus", error_of<Any>, "-x", "invalid number at line 1 column 2"},
      {"out of range", error_of<double>, "1e400", "number out of range at line 1 column 5"},
      {"lone lead", error_of<Strs>, R"(["\ud800"])", "unexpected end of hex escape at line 1 column 9"},
      {"lone trail", error_of<Strs>, R"(["\udc00"])", "lone leading surrogate in hex escape at line 1 column 8"},
      {"bad pair", error_of<Strs>, R"(["\ud800\u0041"])", "lone leading surrogate in hex escape at line 1 column 14"},
      {"control char", error_of<Strs>, "[\"a\x01\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"bad escape", error_of<Strs>, R"(["\x"])", "invalid escape at line 1 column 4"},
      {"eof in string", error_of<Strs>, R"(["abc)", "EOF while parsing a string at line 1 column 5"},
      {"bad utf8", error_of<Strs>, "[\"\xff\"]", "invalid unicode code point at line 1 column 3"},
      {"overlong utf8", error_of<Strs>, "[\"\xc0\xaf\"]", "invalid unicode code point at line 1 column 3"},
      {"multi-line", error_of<Point>, "{\n  \"x\": 1,\n  \"y\": \"s\"\n}",
       "invalid type: string \"s\", expected i32 at line 3 column 10"},
      {"short array", error_of<Point>, "[1]", "invalid length 1, expected struct Point with 2 elements at line 1 column 3"},
      {"long array", error_of<Point>, "[1,2,3,[4]]", "invalid length 4, expected fewer elements in array at line 1 column 11"},
      {"long array, bad comma", error_of<Point>, "[1,2,]", "trailing comma at line 1 column 6"},
      {"tagged enum, two keys", error_of<Kind>, R"({"forge":null,"x":1})", "expected value at line 1 column 13"},
      {"top-level enum", error_of<Kind>, R"("x")", "unknown variant `x`, expected one of `fabric`, `forge`, `neoForge`"},
      {"depth", error_of<Any>, std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128"},
      {"skipped value checked", error_of<Point>, R"({"x":1,"y":2,"z":[1,]})", "trailing comma at line 1 column 21"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text, false), c.expected) << c.name;
  EXPECT_EQ(error_of<Any>(std::string(127, '[') + std::string(127, ']')), "<ok>");
}

// An unknown key's value is skipped whatever its depth, without a stack frame per level; what is
// malformed inside it still fails the document.
TEST(JsonRead, AnUnknownValueIsSkippedAtAnyDepth) {
  constexpr size_t kDeep = 200000;
  std::string nested;
  for (size_t i = 0; i < kDeep; ++i) nested += i % 2 ? "{\"k\":" : "[";
  nested += "\"x\"";
  for (size_t i = kDeep; i-- > 0;) nested += i % 2 ? "}" : "]";
  auto p = json::from_json<Point>(R"({"x":1,"z":)" + nested + R"(,"y":2})");
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_EQ(*p, (Point{1, 2}));
  EXPECT_EQ(error_of<Point>(R"({"x":1,"y":2,"z":)" + std::string(130, '[') + "1," + std::string(130, ']') + "}"),
            "trailing comma at line 1 column 150");
  EXPECT_EQ(error_of<Point>(R"({"x":1,"y":2,"z":)" + std::string(130, '[') + std::string(129, ']') + "}"),
            "expected `,` or `]` at line 1 column 277");
  // Values that are read keep their depth limit.
  EXPECT_EQ(error_of<nlohmann::json>(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonRead, ValuesOptionalsAndPolicies) {
  auto r = json::from_json<Item>(
      R"( {"zzz":{"a":[1,{"b":null}]},"id":"a\u00e9\ud83d\ude00\n","sizeBytes":4294967295,"url":null,)"
      R"("ratio":null,"enabled":"yes","points":{"p":[1,-2],"q":{"y":3,"x":4},"p":[5,6]}} )");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->id, "a\xc3\xa9\xf0\x9f\x98\x80\n");
  EXPECT_EQ(r->size, 4294967295u);
  EXPECT_EQ(r->kind, Kind::Fabric);  // absent, declared default
  EXPECT_FALSE(r->url.has_value());
  EXPECT_EQ(r->ratio, 1.5);          // null reads as default
  EXPECT_TRUE(r->enabled);           // wrong type reads as default
  EXPECT_EQ(r->points.at("p"), (Point{5, 6}));  // positional record; repeated map key keeps the last
  EXPECT_EQ(r->points.at("q"), (Point{4, 3}));

  // Optional record members may be absent even when not declared defaulted.
  auto s = json::from_json<Settings>(R"({"side":"server"})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->side, Side::Server);
  EXPECT_EQ(s->schema_version, 3u);  // record-wide defaults
  EXPECT_EQ(s->language, "zh-CN");

  auto ints = json::from_json<std::vector<int64_t>>("[-9223372036854775808, 9223372036854775807, 0]");
  ASSERT_TRUE(ints.ok());
  EXPECT_EQ((*ints)[0], INT64_MIN);
  auto nz = json::from_json<double>("-0");
  ASSERT_TRUE(nz.ok());
  EXPECT_TRUE(std::signbit(*nz));
  EXPECT_EQ(error_of<int32_t>("-0"), "invalid type: floating point `-0.0`, expected i32 at line 1 column 2");
  auto set = json::from_json<std::set<std::string>>(R"(["b","a","b"])");
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(json::to_json(*set), R"(["a","b"])");
  auto tiny = json::from_json<double>("1e-400");
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(*tiny, 0.0);
  auto tagged = json::from_json<Kind>(R"({"forge":null})");
  ASSERT_TRUE(tagged.ok());
  EXPECT_EQ(*tagged, Kind::Forge);
  auto d = json::from_json<Dotted>(R"("1.20")");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, (Dotted{1, 20}));
  EXPECT_EQ(json::to_json(*d), R"("1.20")");
  auto counts = json::from_json<Counts>(R"({"b":1,"a":2})");
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(json::to_json_pretty(*counts), "{\n  \"b\": 1,\n  \"a\": 2\n}");
  EXPECT_EQ(error_of<Counts>(R"({"b":-1})"), "invalid value: integer `-1`, expected u32 at line 1 column 7");
  EXPECT_EQ(error_of<Counts>("[]"), "invalid type: sequence, expected struct Counts at line 1 column 0");
}

TEST(JsonRead, LenientKeepsDefaultsButRefusesWrongTypes) {
  auto r = json::from_json_lenient<Item>(R"({"sizeBytes":7,"unknown":1})");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->id, "");
  EXPECT_EQ(r->size, 7u);
  EXPECT_EQ(r->ratio, 1.5);
  EXPECT_EQ(error_of<Item>(R"({"id":5})", true), "invalid type: integer `5`, expected a string at line 1 column 7");
  EXPECT_EQ(error_of<Item>(R"({"id":"a","id":"b"})", true), "duplicate field `id` at line 1 column 14");
  auto p = json::from_json_lenient<Point>("[1]");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (Point{1, 0}));
}

TEST(JsonWrite, CompactAndPrettyForms) {
  Settings s;
  Item it;
  it.id = "q\"b\\s/\n\t\r\b\f\x01\x1f\x7f\xc3\xa9";
  it.size = 1;
  it.ratio = 1500.0;
  s.items.push_back(it);
  EXPECT_EQ(json::to_json(s),
            R"({"schemaVersion":3,"language":"zh-CN","items":[{"id":"q\"b\\s/\n\t\r\b\f\u0001\u001f)"
            "\x7f\xc3\xa9"
            R"(","sizeBytes":1,"kind":"fabric","ratio":1500.0,"enabled":true}]})");
  it.id = "a";
  it.tags = {"x", "y"};
  it.url = "u";
  it.points["p"] = Point{1, 2};
  s.items = {it};
  s.side = Side::Client;
  EXPECT_EQ(json::to_json_pretty(s), R"({
  "schemaVersion": 3,
  "language": "zh-CN",
  "items": [
    {
      "id": "a",
      "sizeBytes": 1,
      "kind": "fabric",
      "url": "u",
      "tags": [
        "x",
        "y"
      ],
      "ratio": 1500.0,
      "enabled": true,
      "points": {
        "p": {
          "x": 1,
          "y": 2
        }
      }
    }
  ],
  "side": "client"
})");
  Settings empty;
  empty.extra = nlohmann::json::object();
  EXPECT_EQ(json::to_json_pretty(empty), "{\n  \"schemaVersion\": 3,\n  \"language\": \"zh-CN\",\n  \"items\": [],\n  \"extra\": {}\n}");
  EXPECT_EQ(json::to_json(std::vector<std::string>{}), "[]");
}

TEST(JsonWrite, DoublesInShortestRoundTripForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1500.0, "1500.0"}, {0.1, "0.1"}, {1e300, "1e300"}, {-0.0, "-0.0"}, {0.0, "0.0"},
      {std::nan(""), "null"}, {INFINITY, "null"}, {1e16, "1e16"}, {1e15, "1000000000000000.0"},
      {1.5e-7, "1.5e-7"}, {0.0001, "0.0001"}, {123.456, "123.456"}, {-2.5e20, "-2.5e20"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(json::to_json(v), text);
    if (text != "null") {
      auto back = json::from_json<double>(text);
      ASSERT_TRUE(back.ok()) << text;
      EXPECT_EQ(std::signbit(*back), std::signbit(v));
      EXPECT_EQ(*back, v) << text;
    }
  }
  EXPECT_EQ(json::to_json(0.1f), "0.1");
}

TEST(JsonGeneric, RawValuesAndConversions) {
  auto g = json::from_json<nlohmann::json>(R"({"b":1,"a":[true,null,1.5,-2,"x\u0000"],"b":2})");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(json::to_json(*g), "{\"a\":[true,null,1.5,-2,\"x\\u0000\"],\"b\":2}");

  nlohmann::json v = {{"x", 1}};
  auto p = json::from_value<Point>(v);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().to_string(), "missing field `y`");
  auto k = json::from_value<Settings>(nlohmann::json{{"side", 5}});
  ASSERT_FALSE(k.ok());
  EXPECT_EQ(k.error().to_string(), "invalid type: integer `5`, expected string or map");
  // Enumerations from generic values: a map must hold exactly one key, whose value is null.
  const std::pair<nlohmann::json, std::string> enums[] = {
      {nlohmann::json::object(), "invalid value: map, expected map with a single key"},
      {{{"zzz", nullptr}, {"forge", nullptr}}, "invalid value: map, expected map with a single key"},
      {{{"forge", 1}}, "invalid type: integer `1`, expected unit"},
      {{{"x", nullptr}}, "unknown variant `x`, expected one of `fabric`, `forge`, `neoForge`"},
  };
  for (const auto& [value, message] : enums) {
    auto e = json::from_value<Kind>(value);
    ASSERT_FALSE(e.ok()) << value.dump();
    EXPECT_EQ(e.error().to_string(), message) << value.dump();
  }
  EXPECT_EQ(json::from_value<Kind>(nlohmann::json{{"forge", nullptr}}).value(), Kind::Forge);
  auto longer = json::from_value<Point>(nlohmann::json::array({1, 2, 3}));
  ASSERT_FALSE(longer.ok());
  EXPECT_EQ(longer.error().to_string(), "invalid length 3, expected fewer elements in array");
  v["y"] = 2;
  ASSERT_TRUE(json::from_value<Point>(v).ok());
  EXPECT_EQ(json::to_value(Point{3, 4}), (nlohmann::json{{"x", 3}, {"y", 4}}));
}

TEST(JsonRecords, DeclarationsAreIntrospectable) {
  std::vector<std::string> names;
  std::vector<bool> defaulted;
  json::for_each_field<Item>([&](const auto& f) {
    names.emplace_back(f.name);
    defaulted.push_back(f.has(json::kDefault));
  });
  EXPECT_EQ(names, (std::vector<std::string>{"id", "sizeBytes", "kind", "url", "tags", "ratio", "enabled", "points"}));
  EXPECT_EQ(defaulted, (std::vector<bool>{false, false, true, false, true, true, true, true}));
  EXPECT_EQ(json::record_name<Item>(), "Item");
  static_assert(json::Record<Item> && !json::Record<int> && json::Enum<Kind>);
  static_assert(json::enum_entries<Kind>().size() == 3);
  static_assert(json::is_optional_v<std::optional<Side>> && json::is_vector_v<std::vector<Item>> &&
                json::is_string_map_v<std::map<std::string, Point>> && !json::is_set_v<int>);
  EXPECT_EQ(json::enum_to_string(Kind::NeoForge), "neoForge");
  EXPECT_EQ(json::enum_name<Kind>(), "Kind");
  EXPECT_EQ(json::enum_from_string<Kind>("forge"), Kind::Forge);
  EXPECT_EQ(json::enum_from_string<Kind>("Forge"), std::nullopt);
}

TEST(JsonRecords, RoundTrip) {
  Settings s;
  Item a;
  a.id = "\xe4\xb8\xad\xe6\x96\x87 \"quoted\"";
  a.size = 42;
  a.kind = Kind::NeoForge;
  a.url = "https://example.invalid/x";
  a.tags = {"", "t"};
  a.ratio = 0.30000000000000004;
  a.enabled = false;
  a.points = {{"o", Point{-1, 2147483647}}};
  s.items = {a, Item{}};
  s.side = Side::Server;
  s.extra = nlohmann::json::parse(R"({"k":[1,2.5,"s",{"n":null}]})");
  for (const auto& text : {json::to_json(s), json::to_json_pretty(s)}) {
    auto back = json::from_json<Settings>(text);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, s);
  }
}
