/*
 * Keeps what each installed jar was read as in one process-wide map, so a jar whose stamp has not
 * changed is not classified again. A reading enters from read_installed_jar on a miss or from
 * keep_installed_jar, and both go through the same locked store. The stamp has to be taken before
 * the jar is read, and an entry answers only for an equal stamp.
 */
#include "core/content/archives/installed_jars.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/content/archives/classify.h"

namespace launcher_core::content::archives {

namespace {

class KeptJars {
 public:
  std::optional<DroppedFile> find(const std::string& path, const JarStamp& stamp) {
    std::lock_guard lock(mutex_);
    // An entry with another stamp is a miss but stays in place until keep() overwrites it.
    if (auto it = kept_.find(path); it != kept_.end() && it->second.first == stamp) return it->second.second;
    return std::nullopt;
  }
  void keep(std::string path, const JarStamp& stamp, DroppedFile read) {
    // Only the id and version are asked of an installed jar: nothing else is kept.
    read.icon.reset();
    read.title.reset();
    read.loaders.clear();
    std::lock_guard lock(mutex_);
    // Replacing a path already kept adds no entry, so a full map is emptied only for a new path.
    if (kept_.size() >= kKeptInstalledJars && !kept_.contains(path)) kept_.clear();
    kept_.insert_or_assign(std::move(path), std::pair{stamp, std::move(read)});
  }

 private:
  std::mutex mutex_;  // guards kept_
  std::map<std::string, std::pair<JarStamp, DroppedFile>> kept_;
};

KeptJars& kept_jars() {
  static KeptJars jars;
  return jars;
}

}  // namespace

std::optional<JarStamp> jar_stamp(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return JarStamp{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                  st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

DroppedFile read_installed_jar(const std::filesystem::path& path) {
  const auto stamp = jar_stamp(path);
  // With no stamp the reading could never be matched again, so it is returned without being kept.
  if (!stamp) return classify_dropped_file(path);
  if (auto kept = kept_jars().find(path.string(), *stamp)) return std::move(*kept);
  DroppedFile read = classify_dropped_file(path);
  // Keeps a trimmed copy: this first call still returns the icon, title and loaders, later hits do
  // not.
  kept_jars().keep(path.string(), *stamp, read);
  return read;
}

void keep_installed_jar(const std::filesystem::path& path, const JarStamp& stamp, DroppedFile read) {
  kept_jars().keep(path.string(), stamp, std::move(read));
}

}  // namespace launcher_core::content::archives
