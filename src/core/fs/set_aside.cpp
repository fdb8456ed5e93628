#include "core/fs/set_aside.h"

#include <string>
#include <system_error>

#include "base/log.h"
#include "base/uuid.h"

namespace launcher_core::fs {

bool is_set_aside_name(std::string_view name) { return name.starts_with(kSetAsidePrefix); }

std::optional<std::filesystem::path> set_aside(const std::filesystem::path& tree) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(tree, ec))) return std::nullopt;
  const auto renamed = tree.parent_path() / (std::string(kSetAsidePrefix) + uuid::new_simple());
  std::filesystem::rename(tree, renamed, ec);
  if (ec) return tree;
  return renamed;
}

std::vector<std::filesystem::path> set_aside_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (is_set_aside_name(it->path().filename().native())) out.push_back(it->path());
  return out;
}

void remove_set_aside(const std::vector<std::filesystem::path>& trees, std::string_view log_target,
                      std::string_view done) {
  for (const auto& tree : trees) {
    std::error_code ec;
    std::filesystem::remove_all(tree, ec);
    if (ec) log::warn(log_target, "清理临时文件失败", {{"error", ec.message()}, {"dir", tree.string()}});
    else log::info(log_target, done, {{"dir", tree.string()}});
  }
}

}  // namespace launcher_core::fs
