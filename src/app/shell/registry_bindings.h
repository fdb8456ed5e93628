// The bindings catalogue built from the command registry and the event catalogue: every command
// with its argument and result types, every named record type as a TypeScript declaration.
#pragma once

#include "app/shell/bindings_ts.h"

namespace launcher_app::registry {
class CommandRegistry;
class TypeMap;
}  // namespace launcher_app::registry

namespace launcher_app::shell {

// `types` must hold the descriptions of the commands (after `finish`) and of the event payloads.
TsCatalog catalog_from_registry(const registry::CommandRegistry& reg, const registry::TypeMap& types);

}  // namespace launcher_app::shell
