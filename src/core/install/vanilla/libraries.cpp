/*
 * Walks the library list once and lets a Collector append up to two files per library: the native
 * archive for the current system, then the main file. Rules are tested first, so a refused entry
 * claims no key and a later entry with the same key can still be used. Except for a local file,
 * the order of work is the same: settle the relative path, place it under the game directory,
 * settle the download, and only then test for a duplicate. An unsafe path therefore fails the call
 * even when it belongs to a duplicate.
 */
#include "core/install/vanilla/libraries.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "base/log.h"
#include "core/install/maven.h"
#include "core/paths.h"

namespace launcher_core::install::vanilla {

namespace stdfs = std::filesystem;
using meta::Library;

namespace {

constexpr std::string_view kLog = "launcher_core::install::vanilla";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the
  // searched text cannot loop forever.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

DownloadItem item(std::vector<std::string> urls, const stdfs::path& path, std::optional<std::string> sha1,
                  std::optional<uint64_t> size) {
  return DownloadItem{std::move(urls), path, std::move(sha1), size};
}

// The coordinate's repository path with its classifier replaced.
std::optional<std::string> classifier_path(std::string_view name, const std::string& classifier) {
  auto coord = paths::MavenCoord::parse(name);
  if (!coord) return std::nullopt;
  coord->classifier = classifier;
  return coord->relative_path();
}

struct Collector {
  const stdfs::path& game_dir;
  const meta::RuleEnv& env;
  std::vector<LibraryFile> out;
  // Library keys already taken by main files. Native archives are tracked apart, by key and
  // classifier, so that a library's archive does not push out its own main file.
  std::unordered_set<std::string> keys;
  std::set<std::pair<std::string, std::string>> native_keys;

  Result<stdfs::path, InstallError> place(std::string_view relative) {
    auto path = paths::library_path(game_dir, relative);
    if (!path) return err(InstallError::from_unsafe_path(std::move(path).error()));
    return std::move(path).value();
  }

  Status<InstallError> add_native(const Library& lib) {
    if (!lib.natives) return ok_unit();
    auto it = lib.natives->find(env.os_name);
    if (it == lib.natives->end()) return ok_unit();
    // Only x86 gives 32, any other architecture gives 64: "natives-windows-${arch}" becomes
    // "natives-windows-32" on x86.
    const std::string classifier = replace_all(it->second, "${arch}", env.os_arch == "x86" ? "32" : "64");
    const meta::Artifact* artifact = nullptr;
    if (lib.downloads && lib.downloads->classifiers) {
      auto found = lib.downloads->classifiers->find(classifier);
      if (found != lib.downloads->classifiers->end()) artifact = &found->second;
    }
    // The path recorded for the classifier wins; without one it is built from the coordinate. A
    // name that is no coordinate then yields no archive, and no warning.
    std::optional<std::string> relative = artifact && artifact->path ? artifact->path : classifier_path(lib.name, classifier);
    if (!relative) return ok_unit();
    ORVI_TRY(path, place(*relative));
    std::optional<DownloadItem> download;
    if (artifact) {
      if (!artifact->url.empty()) download = item({artifact->url}, path, artifact->sha1, artifact->size);
    } else {
      // With no record for this classifier the address is put together from a repository base.
      // Trailing slashes go first, so that exactly one separates base and path; no digest or size
      // is known for such a file.
      std::string base = lib.url.value_or(std::string(kLibraryStoreBase));
      while (!base.empty() && base.back() == '/') base.pop_back();
      download = item({base + "/" + *relative}, path, std::nullopt, std::nullopt);
    }
    if (!native_keys.emplace(meta::parse_library_coordinate(lib.name), classifier).second) return ok_unit();
    // The exclude list is set even when it is empty, since its presence is what marks a native
    // archive; main files leave it unset.
    out.push_back(LibraryFile{lib.name + ":" + classifier, std::move(path), std::move(download),
                              lib.extract ? lib.extract->exclude : std::vector<std::string>{}, false});
    return ok_unit();
  }

  Status<InstallError> add_main(const Library& lib) {
    LibraryFile file;
    file.name = lib.name;
    file.on_classpath = !lib.not_on_classpath;
    // A local file's path is taken as given: it does not go through place() and gets no download.
    if (lib.local_file) {
      file.path = *lib.local_file;
    } else if (!lib.downloads || !lib.downloads->artifact) {
      auto coord = paths::MavenCoord::parse(lib.name);
      if (!coord) {
        log::warn(kLog, "无法解析库坐标，跳过", {{"library", lib.name}});
        return ok_unit();
      }
      const std::string relative = coord->relative_path();
      ORVI_TRY(path, place(relative));
      file.path = path;
      file.download = item(library_download_url(lib.url.value_or(std::string(kLibraryStoreBase)), relative),
                           path, lib.sha1, lib.size);
    } else {
      const meta::Artifact& artifact = *lib.downloads->artifact;
      std::optional<std::string> relative = artifact.path;
      if (!relative) {
        auto coord = paths::MavenCoord::parse(lib.name);
        if (!coord) {
          log::warn(kLog, "库没有路径也无法解析坐标，跳过", {{"library", lib.name}});
          return ok_unit();
        }
        relative = coord->relative_path();
      }
      ORVI_TRY(path, place(*relative));
      file.path = path;
      if (!artifact.url.empty()) file.download = item({artifact.url}, path, artifact.sha1, artifact.size);
    }
    if (!keys.insert(meta::parse_library_coordinate(lib.name)).second) return ok_unit();
    out.push_back(std::move(file));
    return ok_unit();
  }
};

}  // namespace

Result<std::vector<LibraryFile>, InstallError> collect_vanilla_libraries(const std::vector<Library>& libraries,
                                                                         const stdfs::path& game_dir,
                                                                         const meta::RuleEnv& env) {
  Collector c{game_dir, env, {}, {}, {}};
  for (const Library& lib : libraries) {
    if (!meta::rules_allow(lib.rules, env)) continue;
    ORVI_TRY(native, c.add_native(lib));
    (void)native;
    // A natives-only library of the newer form has downloads without an artifact.
    if (lib.downloads && !lib.downloads->artifact) continue;
    ORVI_TRY(main, c.add_main(lib));
    (void)main;
  }
  // A member of a local is not moved implicitly on return, so without std::move the whole list
  // would be copied.
  return std::move(c.out);
}

}  // namespace launcher_core::install::vanilla
