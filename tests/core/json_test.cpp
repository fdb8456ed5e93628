#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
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

}  // namespace jt

using namespace jt;

TEST(JsonRead, SmokeRoundTrip) {
  auto r = json::from_json<Item>(R"({"id":"a","sizeBytes":5,"kind":"forge","tags":["x"]})");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->size, 5u);
  EXPECT_EQ(r->kind, Kind::Forge);
  EXPECT_EQ(json::to_json(*r), R"({"id":"a","sizeBytes":5,"kind":"forge","tags":["x"],"ratio":1.5,"enabled":true})");
}
