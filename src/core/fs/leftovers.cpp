#include "core/fs/leftovers.h"

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "base/log.h"
#include "core/fs/atomic.h"

namespace launcher_core::fs {

namespace fsys = std::filesystem;

namespace {
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
uint64_t add_sat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
}  // namespace

bool is_download_leftover(std::string_view name) {
  if (ends_with(name, ".part") || ends_with(name, ".part.meta")) return true;
  auto pos = name.rfind(".part.s");
  if (pos == std::string_view::npos) return false;
  std::string_view digits = name.substr(pos + 7);
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

LeftoverCount clean_download_leftovers(const fsys::path& game_dir, uint64_t min_age_secs, bool remove,
                                       const Clock& clock) {
  LeftoverCount out;
  const int64_t now_s = static_cast<int64_t>(clock.now_unix_ms() / 1000);
  std::vector<std::pair<fsys::path, int>> stack{{game_dir, 0}};
  while (!stack.empty()) {
    auto [folder, depth] = stack.back();
    stack.pop_back();
    std::error_code ec;
    fsys::directory_iterator it(folder, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const fsys::path p = it->path();
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      const std::string name = p.filename().string();
      if (S_ISDIR(st.st_mode)) {
        if (depth == 0) {
          for (const char* allowed : {".qorn-tmp", ".qorn-store", "libraries", "assets", "versions", "instances"})
            if (name == allowed) stack.emplace_back(p, 1);
        } else if (depth < 8) {
          stack.emplace_back(p, depth + 1);
        }
        continue;
      }
      if (!is_download_leftover(name)) continue;
      const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
      if (mtime > now_s || static_cast<uint64_t>(now_s - mtime) < min_age_secs) continue;
      if (remove && atomic::remove_with_retry(p)) continue;
      out.bytes = add_sat(out.bytes, static_cast<uint64_t>(st.st_size));
      out.files = add_sat(out.files, 1);
    }
  }
  return out;
}

LeftoverCount orphan_segment_sweep(const fsys::path& game_dir, const std::function<bool(std::chrono::milliseconds)>& wait,
                                   const Clock& clock) {
  if (wait && !wait(std::chrono::seconds(15))) return {};
  LeftoverCount removed = clean_download_leftovers(game_dir, 259200, true, clock);
  if (removed.files > 0)
    log::info("launcher_core::fs", "启动后台清理孤儿分段碎片完成",
              {{"files", std::to_string(removed.files)}, {"bytes", std::to_string(removed.bytes)}});
  return removed;
}

}  // namespace launcher_core::fs
