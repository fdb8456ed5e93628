/*
 * Reads and writes the notes file of one instance, with both directions passing the text through
 * normalize_line_ends. Reading is lenient and shortens a long file, while writing refuses a long
 * text, so saved notes are not cut silently. No file and blank notes mean the same thing to
 * callers: an empty string.
 */
#include "core/instance/notes.h"

#include <system_error>

#include "core/text/unicode.h"

namespace launcher_core::instance {

namespace {
constexpr size_t kNotesReadCap = size_t{16} << 20;
}  // namespace

paths::PathResult instance_notes_path(const std::filesystem::path& root, std::string_view id) {
  auto dir = instance_own_dir(root, id);
  if (!dir) return dir;
  return dir.value() / "notes.md";
}

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, so "a\r\n\rb" gives "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

Result<std::string, InstanceError> read_instance_notes(const std::filesystem::path& root, std::string_view id) {
  auto path = instance_notes_path(root, id);
  if (!path) return err(InstanceError::unsafe_path(path.error()));
  // Another program's long file shows its first kNotesMaxBytes; one past the read cap is refused.
  auto bytes = fs::read_file_if_exists(path.value(), kNotesReadCap);
  if (!bytes) return err(InstanceError::io("读取实例笔记失败：" + bytes.error().message()));
  if (!bytes.value()) return std::string();
  // The cut may split a UTF-8 character, so it has to come before the lossy conversion, which
  // replaces the broken remainder.
  if (bytes.value()->size() > kNotesMaxBytes) bytes.value()->resize(kNotesMaxBytes);
  return normalize_line_ends(text::from_utf8_lossy(*bytes.value()));
}

Result<std::string, InstanceError> write_instance_notes(const std::filesystem::path& root, std::string_view id,
                                                        std::string_view content) {
  auto path = instance_notes_path(root, id);
  if (!path) return err(InstanceError::unsafe_path(path.error()));
  std::string normalized = normalize_line_ends(content);
  // Measured after normalising, so a CR LF pair counts as one byte.
  if (normalized.size() > kNotesMaxBytes) return err(InstanceError::io("实例笔记不能超过 256 KB"));
  if (text::trim(normalized).empty()) {
    std::error_code ec;
    std::filesystem::remove(path.value(), ec);
    // A file that is already gone is the wanted state, so clearing twice succeeds.
    if (ec && !fs::is_not_found_error(ec)) return err(InstanceError::io("清空实例笔记失败：" + ec.message()));
    return std::string();
  }
  auto written = fs::atomic::atomic_write(path.value(), normalized);
  if (!written) return err(InstanceError::write_failed(written.error()));
  return normalized;
}

}  // namespace launcher_core::instance
