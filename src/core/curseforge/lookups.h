// The batch look-ups of the CurseForge API: files by fingerprint, projects by id and files by id.
// Each cuts its ids into chunks of at most 500, sends one POST per chunk, one after the other, and
// merges the answers; the first failing chunk fails the whole look-up (no partial results). An
// empty list answers at once without a request, also without a key. Ids are sent unchanged (not
// sorted, not de-duplicated).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/content/records.h"
#include "core/curseforge/client.h"
#include "core/curseforge/records.h"

namespace launcher_core::curseforge {

inline constexpr size_t kBatchChunk = 500;

// Matched files keyed by their fingerprint; fingerprints that match nothing are absent, and a
// later match of the same fingerprint replaces an earlier one.
Result<std::unordered_map<uint32_t, File>, content::ContentError> curseforge_match_fingerprints(
    const CurseForgeClient& client, const std::vector<uint32_t>& fingerprints);
// Projects keyed by id (a later record of the same id replaces the earlier one).
Result<std::unordered_map<uint32_t, Mod>, content::ContentError> curseforge_get_mods(
    const CurseForgeClient& client, const std::vector<uint32_t>& mod_ids);
// Files in the order the answers list them, chunk after chunk (duplicates stay).
Result<std::vector<File>, content::ContentError> curseforge_get_files(const CurseForgeClient& client,
                                                                      const std::vector<uint32_t>& file_ids);

// File ids given as text ("+15" reads as 15); the first text that is not an unsigned 32-bit
// decimal number fails with "文件编号不对：<text>".
Result<std::vector<uint32_t>, content::ContentError> curseforge_file_ids(const std::vector<std::string>& texts);

// An unsigned 32-bit decimal number: an optional single '+', then digits only.
std::optional<uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace launcher_core::curseforge
