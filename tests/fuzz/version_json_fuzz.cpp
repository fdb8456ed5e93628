// Feeds arbitrary bytes to the version JSON reader. A document that reads must write and read
// back to the same record, merge over itself, and give a library list for both host profiles
// (paths only, no disk) without crashing; a refused one must carry a reader's message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/install/vanilla/libraries.h"
#include "core/install/vanilla/merge.h"
#include "core/meta/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace meta = launcher_core::meta;
  namespace vanilla = launcher_core::install::vanilla;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = meta::parse_version_json("fuzz", text);
  if (!v) {
    if (!v.error().parse || v.error().parse->message.empty()) std::abort();
    return 0;
  }
  auto again = meta::parse_version_json("fuzz", launcher_core::json::to_json(*v));
  if (!again || !(*again == *v)) std::abort();
  meta::VersionJson merged = vanilla::merge_version_json(*v, *v);
  if (merged.id != v->id || merged.inherits_from) std::abort();
  for (const auto& profile : {launcher_core::HostProfile::linux(), launcher_core::HostProfile::windows()}) {
    auto env = meta::rule_env_for(profile);
    env.features = {{"is_demo_user", true}};
    (void)vanilla::collect_vanilla_libraries(merged.libraries, "/fuzz/game", env);
    if (merged.arguments)
      for (const auto& a : merged.arguments->jvm)
        if (const auto* c = std::get_if<meta::ConditionalArgument>(&a.form)) (void)meta::rules_allow(c->rules, env);
  }
  return 0;
}
