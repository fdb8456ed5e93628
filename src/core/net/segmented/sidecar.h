// The resume sidecar of a segmented download: "<name>.part.meta" beside the target records the
// segment layout whenever an attempt stops before the file is complete, so that the next attempt
// resumes each segment where it stopped. A saved state is used only when it parses, declares the
// item's size, lists segments, and every segment file on disk holds exactly the bytes it claims;
// anything else throws the whole state (sidecar and every "<name>.part.s<id>") away, so parts of
// two different versions of a file are never joined.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/net/segmented/plan.h"

namespace launcher_core::net::segmented {

struct PartMeta {
  uint64_t total_size = 0;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::vector<SavedSegment> segments;
  bool operator==(const PartMeta&) const = default;
};

// The pretty JSON document and its newline.
std::string write_part_meta_text(const PartMeta& meta);
// The error text when the document is not a valid sidecar.
Result<PartMeta, std::string> read_part_meta_text(std::string_view text);

// Blocking. None when the file does not exist; an error for any other read failure or bad text.
Result<std::optional<PartMeta>, std::string> read_part_meta(const std::filesystem::path& sidecar);
// Blocking; the atomic writer's error text when it fails.
std::optional<std::string> write_part_meta(const std::filesystem::path& sidecar, const PartMeta& meta);

// The live segments, copied under the table's lock (a segment whose end fell below its start is
// left out; `written` is capped at the segment's length).
PartMeta snapshot_part_meta(const SegmentTable& table, uint64_t total, std::optional<std::string> etag,
                            std::optional<std::string> last_modified);

// The first segment's file holds the file's first `joined` bytes (the segments within them were
// moved onto it): the saved state says so, with those segments folded into the first one.
void fold_joined_prefix(PartMeta& meta, uint64_t joined);

// Blocking. The saved state of the target when it passes the resume check for a file of `size`.
std::optional<PartMeta> usable_saved_state(const std::filesystem::path& target, uint64_t size);

// Blocking; never fails. Removes the sidecar and every entry named "<name>.part.s…" beside it.
void discard_segment_state(const std::filesystem::path& target);

// The saved validators still describe the remote file: ETag first, then Last-Modified; when
// neither pair can be compared, yes.
bool part_meta_matches_remote(const PartMeta& saved, const std::optional<std::string>& etag,
                              const std::optional<std::string>& last_modified);

}  // namespace launcher_core::net::segmented
