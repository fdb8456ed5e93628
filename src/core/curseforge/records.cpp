/*
 * Hands answer text to the JSON decoder for the wanted record type; each reader expects the bare
 * record or list, not the `data` envelope around it.
 */
#include "core/curseforge/records.h"

namespace launcher_core::curseforge {

Result<Mod, json::Error> read_mod(std::string_view text) { return json::from_json<Mod>(text); }
Result<std::vector<Mod>, json::Error> read_mods(std::string_view text) { return json::from_json<std::vector<Mod>>(text); }
Result<File, json::Error> read_file(std::string_view text) { return json::from_json<File>(text); }
Result<std::vector<File>, json::Error> read_files(std::string_view text) {
  return json::from_json<std::vector<File>>(text);
}

}  // namespace launcher_core::curseforge
