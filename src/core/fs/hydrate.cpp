/*
 * Tries the candidates in order, doing the checks that only look at a file before the hash that
 * reads it whole, and places the first one that matches. A candidate that fails any step is passed
 * over for the next one. Where both flags allow it, a hard link made under a temporary name is
 * renamed over the target; if linking or renaming fails, the same candidate is copied instead.
 */
#include "core/fs/hydrate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/beneath.h"
#include "core/fs/sha1.h"

namespace launcher_core::fs {

namespace fsys = std::filesystem;

namespace {

// Compares the paths as written, component by component, without asking the disk: a//b equals a/b,
// while a/./b or another link to the same file counts as different.
bool same_path(const fsys::path& a, const fsys::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib)
    if (*ia != *ib) return false;
  return ia == a.end() && ib == b.end();
}

// Lies in the target's own folder, so the later rename never crosses file systems; the fresh uuid
// keeps parallel runs apart.
fsys::path link_temp_for(const fsys::path& target) {
  return target.parent_path() / ("." + target.filename().string() + "." + uuid::new_simple() + ".hydrate.tmp");
}

}  // namespace

Hydrated hydrate_from_local(const fsys::path& target, const std::string& expected_sha1,
                            std::optional<uint64_t> expected_size, const std::vector<HydrateCandidate>& candidates,
                            bool may_link, const std::function<bool()>& cancelled) {
  for (const auto& c : candidates) {
    if (cancelled && cancelled()) return {};
    if (same_path(c.path, target)) continue;
    struct stat st {};
    if (::stat(c.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (expected_size && *expected_size != size) continue;
    auto digest = sha1_file(c.path, cancelled);
    if (!digest || !same_digest(*digest, expected_sha1)) continue;
    // Below a held stage folder no link on the way is followed (fs/beneath.h).
    if (target.has_parent_path() && beneath::make_folders(target.parent_path())) continue;
    if (c.may_link && may_link) {
      const fsys::path temp = link_temp_for(target);
      auto at = beneath::place_of(temp);
      // `linkat` refuses a name that exists, so linking straight onto the target could not replace
      // an old file there; the rename can.
      if (at && ::linkat(AT_FDCWD, c.path.c_str(), at->dir.get(), at->name.c_str(), 0) == 0) {
        if (!atomic::rename_with_retry(temp, target)) return {true, size};
        (void)atomic::remove_with_retry(temp);
      }
    }
    int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    auto written = atomic::atomic_write_from_reader(target, [fd](char* buf, size_t cap) -> Result<size_t, std::error_code> {
      ssize_t n = ::read(fd, buf, cap);
      if (n < 0) return err(std::error_code(errno, std::generic_category()));
      return static_cast<size_t>(n);
    });
    ::close(fd);
    if (written) return {true, size};
  }
  return {};
}

}  // namespace launcher_core::fs
