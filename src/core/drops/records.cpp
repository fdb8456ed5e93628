/*
 * Reads a DropDuplicate through its field list, but writes it by hand because its keys depend on
 * the kind.
 */
#include "core/drops/records.h"

namespace launcher_core::drops {

bool orvi_json_read(json::Reader& r, DropDuplicate& v) {
  return json::read_object(r, "struct DropDuplicate", [&](std::string_view key) {
    bool found = false, ok = true;
    json::for_each_field<DropDuplicate>([&](const auto& f) {
      if (found || !f.named(key)) return;
      found = true;
      ok = json::read_value(r, v.*(f.member));
    });
    // An unknown key is skipped, not refused.
    return found ? ok : r.skip_value();
  });
}

void orvi_json_write(json::Writer& w, const DropDuplicate& v) {
  w.begin_object();
  w.key("kind");
  json::write_value(w, v.kind);
  // For `Same`, a set file or version is not written; for another version, a missing file becomes
  // "".
  if (v.kind == DuplicateKind::OtherVersion) {
    w.key("file");
    json::write_value(w, v.file.value_or(""));
    w.key("version");
    json::write_value(w, v.version);
  }
  w.end_object();
}

}  // namespace launcher_core::drops
