// The release feed of the self-update: a JSON document naming the newest version, its notes and,
// per platform, the download address of the new executable with its detached signature; and the
// comparison of versions (major.minor.patch with an optional pre-release part, as semantic
// versioning orders them; a leading "v" is allowed).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/json.h"

namespace launcher_core::update {

// The platform key of this build's executable in the feed.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct ReleaseAsset {
  std::string url;        // https:// address of the executable
  std::string signature;  // the detached signature text (signature.h)
  std::optional<uint64_t> size;  // the executable's length in bytes, when the feed declares it
  bool operator==(const ReleaseAsset&) const = default;
};
ORVI_JSON_RECORD(ReleaseAsset, "ReleaseAsset", ORVI_FIELD(url, "url"), ORVI_FIELD(signature, "signature"),
                 ORVI_FIELD(size, "size", json::kDefault | json::kSkipIfEmpty))

struct ReleaseDocument {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ReleaseAsset> platforms;
  bool operator==(const ReleaseDocument&) const = default;
};
ORVI_JSON_RECORD(ReleaseDocument, "ReleaseDocument", ORVI_FIELD(version, "version"),
                 ORVI_FIELD(notes, "notes", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(pub_date, "pub_date", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(platforms, "platforms"))

struct Version {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre;  // empty: a release
};

// "1.2.3", "v1.2.3", "1.2.3-beta.2" (build metadata after "+" is ignored); none otherwise.
std::optional<Version> parse_version(std::string_view text);
// <0, 0, >0 as a is older than, equal to or newer than b.
int compare_versions(const Version& a, const Version& b);

// The document's text; an error text when it does not read.
Result<ReleaseDocument, std::string> parse_release_document(std::string_view text);

}  // namespace launcher_core::update
