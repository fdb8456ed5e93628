/*
 * Finds the user's standard folders and the path of the running program. An environment variable
 * or xdg-user-dir is asked first, then a fixed name under the home folder is used; without a home
 * folder either, the answer is nullopt. The folders are named, not created or checked for
 * existence.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace launcher_platform {
namespace stdfs = std::filesystem;

namespace {

// Empty and relative values count as unset; a relative one would change its meaning with the
// working directory.
std::optional<stdfs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  stdfs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// With XDG_CACHE_HOME unset and the home folder /home/u, cache_dir() gives /home/u/.cache.
std::optional<stdfs::path> xdg_or_home(const char* var, const char* under_home) {
  if (auto p = absolute_env(var)) return p;
  if (auto home = home_dir()) return *home / under_home;
  return std::nullopt;
}

}  // namespace

std::string os_error_text(int errnum) {
  return std::error_code(errnum, std::generic_category()).message();
}

std::optional<stdfs::path> home_dir() {
  if (auto p = absolute_env("HOME")) return p;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  // A user without an entry gives 0 with `found` still null, so both are checked. The strings of
  // `pw` lie in `buf`, so the path is copied out before returning.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return stdfs::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<stdfs::path> roaming_data_dir() { return xdg_or_home("XDG_DATA_HOME", ".local/share"); }
std::optional<stdfs::path> local_data_dir() { return xdg_or_home("XDG_STATE_HOME", ".local/state"); }
std::optional<stdfs::path> cache_dir() { return xdg_or_home("XDG_CACHE_HOME", ".cache"); }

namespace {

// What `xdg-user-dir <kind>` answers, else ~/<fallback>. xdg-user-dir prints $HOME when the
// folder is not configured; only a different answer counts.
std::optional<stdfs::path> xdg_user_dir(const char* kind, const char* fallback) {
  std::optional<stdfs::path> home = home_dir();
  // `kind` goes into a shell command unquoted, so it must stay a fixed word like the ones passed
  // below.
  const std::string command = std::string("xdg-user-dir ") + kind + " 2>/dev/null";
  if (FILE* p = popen(command.c_str(), "r")) {
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // When xdg-user-dir is not installed the shell ends with 127, which fails this check and leads
    // to the fallback.
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.empty() &&
        out.front() == '/') {
      stdfs::path answer(out);
      if (!home || answer.lexically_normal() != home->lexically_normal()) return answer;
    }
  }
  if (home) return *home / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<stdfs::path> downloads_dir() { return xdg_user_dir("DOWNLOAD", "Downloads"); }
std::optional<stdfs::path> desktop_dir() { return xdg_user_dir("DESKTOP", "Desktop"); }
std::optional<stdfs::path> documents_dir() { return xdg_user_dir("DOCUMENTS", "Documents"); }

launcher_core::Result<stdfs::path, std::string> executable_path() {
  std::error_code ec;
  stdfs::path p = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return launcher_core::err(ec.message());
  return p;
}

}  // namespace launcher_platform
