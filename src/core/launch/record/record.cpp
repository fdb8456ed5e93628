/*
 * Turns launch records into their JSON text and back, and builds new ones. new_launch_record fills
 * in what is known at the start, taking the id from make_record_id and ordering the mods through
 * sort_mods; load_launch_record reads a file and passes its text to parse_launch_record. The
 * functions share no state, but the quick-play reader and writer must change together, since one
 * reads what the other writes.
 */
#include "core/launch/record/record.h"

#include <algorithm>
#include <cstdio>

#include "base/uuid.h"
#include "core/text/unicode.h"

namespace launcher_core::launch::record {

// Collects the three known keys first and decides afterwards, because "kind" may come after the
// field it selects. A key of the other kind is read and then dropped, and v is assigned only on
// success.
bool orvi_json_read(json::Reader& r, QuickPlayRecord& v) {
  std::optional<std::string> kind;
  std::optional<std::string> folder;
  std::optional<std::string> address;
  const bool ok = json::read_object(r, "struct QuickPlayRecord", [&](std::string_view key) {
    std::optional<std::string>* slot = key == "kind" ? &kind : key == "folder" ? &folder : key == "address" ? &address : nullptr;
    if (!slot) return r.skip_value();
    std::string value;
    if (!json::read_value(r, value)) return false;
    *slot = std::move(value);
    return true;
  });
  if (!ok) return false;
  if (!kind) return r.fail_here("missing field `kind`");
  if (*kind == "world") {
    if (!folder) return r.fail_here("missing field `folder`");
    v = QuickPlayRecord::world(std::move(*folder));
    return true;
  }
  if (*kind == "server") {
    if (!address) return r.fail_here("missing field `address`");
    v = QuickPlayRecord::server(std::move(*address));
    return true;
  }
  return r.fail_here("unknown variant `" + *kind + "`, expected `world` or `server`");
}

// Writes the field of the current kind even when it is empty, because the reader refuses a world
// without "folder" or a server without "address".
void orvi_json_write(json::Writer& w, const QuickPlayRecord& v) {
  w.begin_object();
  w.key("kind");
  if (v.kind == QuickPlayRecord::Kind::World) {
    w.string("world");
    w.key("folder");
    w.string(v.folder);
  } else {
    w.string("server");
    w.key("address");
    w.string(v.address);
  }
  w.end_object();
}

std::optional<std::string_view> loader_display_name(std::string_view kind) {
  if (kind == "neoforge") return "NeoForge";
  if (kind == "fabric") return "Fabric";
  if (kind == "forge") return "Forge";
  if (kind == "quilt") return "Quilt";
  if (kind == "legacyfabric") return "Legacy Fabric";
  if (kind == "babric") return "Babric";
  return std::nullopt;
}

std::string make_record_id(uint64_t started_ms) {
  char digits[32];
  // Padding makes text order match numeric order: 5 becomes 0000000000005 and sorts before
  // 1700000000000.
  std::snprintf(digits, sizeof digits, "%013llu", static_cast<unsigned long long>(started_ms));
  return std::string(digits) + "-" + uuid::new_simple().substr(0, 6);
}

void sort_mods(std::vector<RecordedMod>& mods) {
  std::vector<std::pair<std::string, RecordedMod>> keyed;
  keyed.reserve(mods.size());
  // The key is complete before the pair's constructor moves m, so the title is still there to be
  // lower-cased; it is computed once per mod, not once per comparison.
  for (auto& m : mods) keyed.emplace_back(text::to_lower_full(m.title), std::move(m));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  mods.clear();
  for (auto& [key, m] : keyed) mods.push_back(std::move(m));
}

LaunchRecord new_launch_record(uint64_t started_ms, std::string game_version, std::optional<std::string> loader,
                               std::optional<QuickPlayRecord> quick_play, std::vector<RecordedMod> mods) {
  LaunchRecord r;
  r.id = make_record_id(started_ms);
  r.started_at = static_cast<double>(started_ms);
  r.game_version = std::move(game_version);
  r.loader = std::move(loader);
  r.quick_play = std::move(quick_play);
  r.mods = std::move(mods);
  sort_mods(r.mods);
  return r;
}

std::string record_file_text(const LaunchRecord& record) { return json::to_json_pretty(record) + "\n"; }

Result<LaunchRecord, json::Error> parse_launch_record(std::string_view text) {
  return json::from_json<LaunchRecord>(text);
}

Result<std::optional<LaunchRecord>, fs::JsonReadError> load_launch_record(const std::filesystem::path& path) {
  auto bytes = fs::read_file_if_exists(path);
  if (!bytes) return err(fs::JsonReadError::io(path, bytes.error()));
  // A missing file is a success holding nothing, so callers can tell it from an unreadable or
  // malformed one.
  if (!bytes.value()) return std::optional<LaunchRecord>();
  auto parsed = parse_launch_record(*bytes.value());
  if (!parsed) return err(fs::JsonReadError::parse_error(path, parsed.error()));
  return std::optional<LaunchRecord>(std::move(parsed).value());
}

}  // namespace launcher_core::launch::record
