// Reading whole files and the error of reading a JSON file: the file could not be read (`Io`,
// with the path and the system error) or its content is not what the reader expects (`Parse`,
// with the path and the JSON reader's error, which carries line and column).
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "base/result.h"
#include "core/json/json.h"

namespace launcher_core::fs {

struct JsonReadError {
  enum class Kind { Io, Parse };
  Kind kind = Kind::Io;
  std::filesystem::path path;
  std::error_code source;  // Io
  json::Error parse;       // Parse

  static JsonReadError io(std::filesystem::path p, std::error_code ec);
  static JsonReadError parse_error(std::filesystem::path p, json::Error e);

  // "读取文件失败：<path>" or "文件内容不是合法的 JSON：<path>".
  std::string to_string() const;
  // The cause's text: the system error or the reader's message with its position.
  std::string source_text() const;
};

// A path as text for messages and logs (bytes that are not UTF-8 replaced).
std::string display_path(const std::filesystem::path& p);

// Reads a whole file (at most `limit` bytes). A file or folder on the way that does not exist
// gives nullopt; any other failure the system error.
Result<std::optional<std::string>, std::error_code> read_file_if_exists(
    const std::filesystem::path& path, size_t limit = std::numeric_limits<size_t>::max());

// Whether the error means "no such file" (ENOENT, ENOTDIR).
bool is_not_found_error(const std::error_code& ec);

}  // namespace launcher_core::fs
