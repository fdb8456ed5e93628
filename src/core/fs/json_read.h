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

// A path as text for messages and logs (bytes that are not UTF-8 replaced); one reached through a
// held stage folder by its real path (fs/stage.h).
std::string display_path(const std::filesystem::path& p);

// The size cap of a file read without a cap of its own.
inline constexpr size_t kDefaultReadCap = size_t{64} << 20;

// Reads a whole file through `read_regular_file`, following a link as the last component. A file
// or folder on the way that does not exist gives nullopt; a file that is not a regular one (a
// FIFO, a device, a folder) or holds more than `limit` bytes an error (`to_error_code`), as any
// other failure gives the system error.
Result<std::optional<std::string>, std::error_code> read_file_if_exists(const std::filesystem::path& path,
                                                                        size_t limit = kDefaultReadCap);

// Reads a JSON document that a player or another program can place: the file through
// `read_file_if_exists` (nullopt when missing), the text through the toolkit's reader with its
// depth limit (never an unbounded parse). Callers include <nlohmann/json.hpp>.
Result<std::optional<nlohmann::json>, JsonReadError> read_outside_json(const std::filesystem::path& path,
                                                                      size_t limit = kDefaultReadCap);

// Parses outside JSON text (a file's bytes, a server's answer) through the toolkit's reader with
// its depth limit; the message of a failure carries line and column.
Result<nlohmann::json, json::Error> parse_outside_json(std::string_view text);

// Whether the error means "no such file" (ENOENT, ENOTDIR).
bool is_not_found_error(const std::error_code& ec);

}  // namespace launcher_core::fs
