// Feeds arbitrary bytes to the readers of Modrinth's version answers (a list, one version, the
// hash-keyed map) and to the install plan's item list. A refused answer must carry the format
// text; an accepted one must write and read back to the same records.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/modrinth/client.h"
#include "core/modrinth/plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mr = launcher_core::modrinth;
  namespace json = launcher_core::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = mr::decode_answer<std::vector<mr::Version>>(text);
  if (!list) {
    if (!list.error().text.starts_with("Modrinth 返回的数据格式不对：")) std::abort();
  } else {
    auto again = json::from_json<std::vector<mr::Version>>(json::to_json(*list));
    if (!again || !(*again == *list)) std::abort();
  }
  (void)mr::decode_answer<mr::Version>(text);
  (void)mr::decode_answer<std::map<std::string, mr::Version>>(text);
  auto generic = nlohmann::json::parse(text, nullptr, false);
  if (!generic.is_discarded()) {
    auto plan = mr::read_plan_item_list(generic);
    if (plan) {
      auto back = mr::plan_from_recipe(mr::plan_retry_recipe("fuzz", *plan));
      if (!back || !(*back == *plan)) std::abort();
    }
  }
  return 0;
}
