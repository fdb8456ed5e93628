// Version resolution: a version id becomes the one merged version JSON that installing, repairing
// and launching work from. The chain versions/<id>/<id>.json -> inheritsFrom -> ... is read from
// disk, a document missing on disk is fetched from the official version manifest (verified against
// the manifest's SHA-1, stored unchanged), chains that loop or exceed 8 documents are refused, and
// the chain is merged from the root down. Blocking; run it on the blocking pool.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "core/install/error.h"
#include "core/jobs/cancel.h"
#include "core/meta/version.h"
#include "core/net/http_client.h"

namespace launcher_core::install::vanilla {

inline constexpr size_t kMaxInheritanceDepth = 8;

// Puts the official document of `id` at versions/<id>/<id>.json: manifest entry (exact id),
// download, SHA-1 check when the entry has one, parse check, atomic write of the bytes as received.
Status<InstallError> fetch_official_version_json(const std::filesystem::path& game_dir, std::string_view id,
                                                 const net::HttpClient& client,
                                                 const jobs::CancelToken* cancel = nullptr);

// The description of `id` without writing anything: the merged chain on disk, or, when `id`
// itself is not on disk, its official document read into memory (a document that inherits from
// another is not looked up further).
Result<meta::VersionJson, InstallError> look_up_version_json(const std::filesystem::path& game_dir,
                                                             std::string_view id, const net::HttpClient& client,
                                                             const jobs::CancelToken* cancel = nullptr);

// Reads the chain of `id` (fetching missing documents, at most four passes) and merges it; the
// root gets `jar` = its own id when it has none.
Result<meta::VersionJson, InstallError> resolve_version_json(const std::filesystem::path& game_dir,
                                                             std::string_view id, const net::HttpClient& client,
                                                             const jobs::CancelToken* cancel = nullptr);

}  // namespace launcher_core::install::vanilla
