/*
 * Stores a segmented download's layout as JSON and decides whether a later attempt may resume from
 * it. snapshot_part_meta turns the live table into a PartMeta for write_part_meta;
 * usable_saved_state reads it back and checks it against the segment files, and
 * part_meta_matches_remote compares its validators with the server's. Read and write failures come
 * back as text, while usable_saved_state reduces every failure to no saved state.
 */
#include "core/net/segmented/sidecar.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/json/json.h"
#include "core/net/download/part_file.h"

namespace launcher_core::net::segmented {

// The quoted names are the JSON keys on disk, so changing one breaks the match with sidecars
// already written.
ORVI_JSON_RECORD(SavedSegment, "SavedSegment", ORVI_FIELD(id, "id"), ORVI_FIELD(start, "start"),
                 ORVI_FIELD(end, "end"), ORVI_FIELD(written, "written"))
ORVI_JSON_RECORD(PartMeta, "PartMeta", ORVI_FIELD(total_size, "totalSize"), ORVI_FIELD(etag, "etag"),
                 ORVI_FIELD(last_modified, "lastModified"), ORVI_FIELD(segments, "segments"))

namespace fsys = std::filesystem;
using download::part_meta_path;
using download::segment_file_path;

std::string write_part_meta_text(const PartMeta& meta) { return json::to_json_pretty(meta) + "\n"; }

Result<PartMeta, std::string> read_part_meta_text(std::string_view text) {
  auto parsed = json::from_json<PartMeta>(text);
  if (!parsed) return err(parsed.error().to_string());
  return *parsed;
}

Result<std::optional<PartMeta>, std::string> read_part_meta(const fsys::path& sidecar) {
  auto bytes = fs::read_regular_file(sidecar, 64 * 1024 * 1024);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadFileError::Kind::NotFound) return std::optional<PartMeta>();
    return err(sidecar.string() + "：" + bytes.error().to_string());
  }
  auto meta = read_part_meta_text(*bytes);
  if (!meta) return err(sidecar.string() + "：" + meta.error());
  return std::optional<PartMeta>(std::move(*meta));
}

// An empty result means success here.
std::optional<std::string> write_part_meta(const fsys::path& sidecar, const PartMeta& meta) {
  auto written = fs::atomic::atomic_write(sidecar, write_part_meta_text(meta));
  if (!written) return fs::atomic::write_error_detail(written.error());
  return std::nullopt;
}

PartMeta snapshot_part_meta(const SegmentTable& table, uint64_t total, std::optional<std::string> etag,
                            std::optional<std::string> last_modified) {
  PartMeta meta{total, std::move(etag), std::move(last_modified), {}};
  for (const auto& s : table.segments()) {
    // usable_saved_state rejects the whole state for one inverted range, so leaving it out keeps
    // the other segments resumable.
    if (s->end.load() < s->start) continue;
    meta.segments.push_back(s->saved());
  }
  return meta;
}

std::optional<PartMeta> usable_saved_state(const fsys::path& target, uint64_t size) {
  auto read = read_part_meta(part_meta_path(target));
  if (!read || !*read) return std::nullopt;
  PartMeta meta = std::move(**read);
  if (meta.total_size != size || meta.segments.empty()) return std::nullopt;
  for (const auto& s : meta.segments) {
    // end is inclusive, so end == size is already out of range. This also keeps the end + 1 below
    // from overflowing.
    if (s.end >= size || s.end < s.start) return std::nullopt;
    // A segment with nothing written needs no file on disk.
    if (s.written == 0) continue;
    struct stat st {};
    if (::stat(segment_file_path(target, s.id).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<uint64_t>(st.st_size) != s.written) return std::nullopt;
    if (s.written > s.end + 1 - s.start) return std::nullopt;
  }
  return meta;
}

void discard_segment_state(const fsys::path& target) {
  (void)fs::atomic::remove_with_retry(part_meta_path(target));
  // Without a file name the prefix would shrink to a bare ".part.s" and match files of other
  // downloads.
  if (!target.has_parent_path() || !target.has_filename()) return;
  const std::string prefix = target.filename().string() + ".part.s";
  std::error_code ec;
  fsys::directory_iterator it(target.parent_path(), ec);
  // A listing error ends the loop quietly through ec instead of throwing.
  for (; !ec && it != fsys::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > prefix.size() - 1 && name.compare(0, prefix.size(), prefix) == 0)
      (void)fs::atomic::remove_with_retry(it->path());
  }
}

bool part_meta_matches_remote(const PartMeta& saved, const std::optional<std::string>& etag,
                              const std::optional<std::string>& last_modified) {
  // When both sides have an ETag it decides alone, even if Last-Modified differs.
  if (etag && saved.etag) return *etag == *saved.etag;
  if (last_modified && saved.last_modified) return *last_modified == *saved.last_modified;
  return true;
}

// With joined = 300, segments [0,99], [100,299] and [300,499] become [0,299] with 300 written, and
// [300,499] unchanged. The middle one is dropped because its bytes now live in the first file.
void fold_joined_prefix(PartMeta& meta, uint64_t joined) {
  // Zero would make joined - 1 wrap to the largest value.
  if (joined == 0) return;
  std::vector<SavedSegment> kept;
  for (const auto& s : meta.segments) {
    if (s.start == 0) {
      kept.push_back(SavedSegment{s.id, 0, std::max(s.end, joined - 1), std::max(s.written, joined)});
    } else if (s.end >= joined) {
      kept.push_back(s);
    }
  }
  meta.segments = std::move(kept);
}

}  // namespace launcher_core::net::segmented
