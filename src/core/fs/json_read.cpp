/*
 * Reads JSON in layers: `read_file_if_exists` turns a size-limited read into text, nothing or a
 * system error, `parse_outside_json` turns text into a document, and `read_outside_json` joins the
 * two and wraps either failure in a `JsonReadError` with the path. A missing file stays a success
 * without a value all the way up, so callers have to check for it separately from an error.
 */
#include "core/fs/json_read.h"

#include <nlohmann/json.hpp>

#include "base/error_of.h"
#include "core/fs/read_file.h"
#include "core/fs/holds.h"
#include "core/text/unicode.h"

namespace launcher_core::fs {

// Fills only the fields that belong to its kind; `parse` is not set here, which is why
// `source_text` picks its field by `kind`.
JsonReadError JsonReadError::io(std::filesystem::path p, std::error_code ec) {
  return error_of<JsonReadError>(Kind::Io, &JsonReadError::path, std::move(p), &JsonReadError::source, ec);
}

JsonReadError JsonReadError::parse_error(std::filesystem::path p, json::Error err) {
  return error_of<JsonReadError>(Kind::Parse,
                                 &JsonReadError::path, std::move(p),
                                 &JsonReadError::parse, std::move(err));
}

std::string JsonReadError::to_string() const {
  return (kind == Kind::Io ? "读取文件失败：" : "文件内容不是合法的 JSON：") + display_path(path);
}

std::string JsonReadError::source_text() const {
  return kind == Kind::Io ? source.message() : parse.to_string();
}

// A path reached through a held stage folder is shown by its real path: the descriptor it names
// means nothing outside the hold.
std::string display_path(const std::filesystem::path& p) { return text::from_utf8_lossy(named_path(p).native()); }

bool is_not_found_error(const std::error_code& ec) {
  // ENOTDIR counts too: for a/b/c where b is a plain file, c cannot exist either.
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

Result<std::optional<std::string>, std::error_code> read_file_if_exists(const std::filesystem::path& path,
                                                                        size_t limit) {
  auto bytes = read_regular_file(path, limit, LastLink::Follow);
  // An empty file comes back as an empty string, not as nullopt, which is kept for a missing one.
  if (bytes) return std::optional<std::string>{std::move(bytes).value()};
  if (bytes.error().kind == ReadFileError::Kind::NotFound) return std::optional<std::string>{};
  return err(to_error_code(bytes.error()));
}

Result<nlohmann::json, json::Error> parse_outside_json(std::string_view text) {
  return json::from_json<nlohmann::json>(text);
}

Result<std::optional<nlohmann::json>, JsonReadError> read_outside_json(const std::filesystem::path& path,
                                                                      size_t limit) {
  auto bytes = read_file_if_exists(path, limit);
  if (!bytes) return err(JsonReadError::io(path, bytes.error()));
  // Only a missing file ends here; an empty one still goes to the parser.
  if (!bytes.value()) return std::optional<nlohmann::json>{};
  auto doc = parse_outside_json(*bytes.value());
  if (!doc) return err(JsonReadError::parse_error(path, std::move(doc).error()));
  return std::optional<nlohmann::json>{std::move(doc).value()};
}

}  // namespace launcher_core::fs
