// The command surface as one JSON document, for the tool that generates the interface bindings
// (one method per command in registration order, types from the type map, the event names).
//
// {"commands":[{"name","method","async","args":[{"name","key","type"}],"result","fallible","doc"}],
//  "types":{"<key>":{"name","module","doc","params","definition"}},
//  "events":[{"name","payload"}]}
//
// A type is {"kind":"primitive","primitive":"u32"} | {"kind":"list","element"} |
// {"kind":"map","key","value"} | {"kind":"struct","shape","fields","attributes"} |
// {"kind":"enum","variants","attributes"} | {"kind":"tuple","items"} | {"kind":"nullable","inner"} |
// {"kind":"generic","name"} | {"kind":"reference","key","args":[{"param","type","fullName"}]}.
#pragma once

#include <string>

#include "app/registry/surface.h"

namespace launcher_app::registry {

std::string export_surface_json(const CommandSurface& surface, bool pretty = true);

}  // namespace launcher_app::registry
