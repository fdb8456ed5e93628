/*
 * Reduces Maven names to keys: "org.x:lib:1.0" and "org.x:lib:2.0" both give "org.x:lib:", while
 * "plain" stays "plain".
 */
#include "core/meta/library.h"

#include "core/paths.h"

namespace launcher_core::meta {

std::string parse_library_coordinate(std::string_view name) {
  auto coord = paths::MavenCoord::parse(name);
  if (!coord) return std::string(name);
  return coord->group + ":" + coord->artifact + ":" + coord->classifier.value_or("");
}

}  // namespace launcher_core::meta
