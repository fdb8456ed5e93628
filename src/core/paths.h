// Safe paths and the game-directory layout. Relative paths and names from stored records,
// manifests, version JSONs or the network become file paths only through these functions, which
// keep them inside their base folder and require every segment to be a valid file name on every
// OS the game folder may move to (Windows rules included). Nothing here touches the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher_core::paths {

struct SafePathError {
  enum class Kind { Empty, Absolute, ParentDir, InvalidName };
  Kind kind;
  std::string text;  // the offending relative path or name (empty for Empty)

  // "路径为空", "不允许绝对路径、盘符或网络路径：…", "不允许用 .. 跳出目录：…", "文件名不合法：…".
  std::string to_string() const;
  bool operator==(const SafePathError&) const = default;
};

using PathResult = Result<std::filesystem::path, SafePathError>;

// Checks one file name; returns it unchanged or InvalidName carrying it.
Result<std::string, SafePathError> push_safe_segment(std::string_view name);

// Joins a stored relative path (separators "/" or "\") below `base`; refuses absolute paths,
// drives, colons, ".." segments and invalid names. The only way such a text becomes a path.
PathResult join_relative_safe(const std::filesystem::path& base, std::string_view relative);

// Base, then the number in decimal as one segment, then the relative path joined safely.
PathResult push_numeric_segment(const std::filesystem::path& base, uint64_t number,
                                std::string_view relative);

// Layout of the game directory.
std::filesystem::path assets_dir(const std::filesystem::path& game_dir);
PathResult asset_index_path(const std::filesystem::path& game_dir, std::string_view id);
PathResult asset_object_path(const std::filesystem::path& game_dir, std::string_view hash);
PathResult log_config_path(const std::filesystem::path& game_dir, std::string_view file_name);
PathResult version_dir(const std::filesystem::path& game_dir, std::string_view id);
PathResult version_json_path(const std::filesystem::path& game_dir, std::string_view id);
PathResult version_jar_path(const std::filesystem::path& game_dir, std::string_view id);
// "natives-<os_part>-<arch_part>" in the version folder; only the id is checked.
PathResult natives_dir(const std::filesystem::path& game_dir, std::string_view id,
                       std::string_view os_part, std::string_view arch_part);
PathResult library_path(const std::filesystem::path& game_dir, std::string_view relative);
PathResult instance_dir(const std::filesystem::path& root, std::string_view id);

// A Maven coordinate "group:artifact:version[:classifier][@extension]".
struct MavenCoord {
  std::string group;
  std::string artifact;
  std::string version;
  std::optional<std::string> classifier;
  std::string extension = "jar";

  static std::optional<MavenCoord> parse(std::string_view text);
  // "net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar"
  std::string relative_path() const;
  bool operator==(const MavenCoord&) const = default;
};

// Comparison key: lossy text, "/" as "\", no trailing "\", full Unicode lower case.
std::string path_key(const std::filesystem::path& path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace launcher_core::paths
