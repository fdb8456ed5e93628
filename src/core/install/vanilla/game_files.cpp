/*
 * Brings a version's vanilla files to disk and reports where they are. install_vanilla_files
 * collects the libraries, client jar and logging file, downloads the asset index on its own, then
 * fetches everything in one batch without repeated paths. After that it unpacks natives, copies
 * legacy assets and builds the classpath. The order matters because unpacking and copying read
 * files the batch put in place. The first failure ends the run, and what was already written
 * stays.
 */
#include "core/install/vanilla/game_files.h"

#include <unordered_set>

#include "core/fs/read.h"
#include "core/install/file_step.h"
#include "core/install/vanilla/assets.h"
#include "core/install/vanilla/libraries.h"
#include "core/net/download/batch.h"
#include "core/paths.h"

namespace launcher_core::install::vanilla {

namespace stdfs = std::filesystem;

namespace {

InstallError unsafe(paths::SafePathError e) { return InstallError::from_unsafe_path(std::move(e)); }

DownloadItem single(const std::string& url, const stdfs::path& path, const std::optional<std::string>& sha1,
                    std::optional<uint64_t> size) {
  return DownloadItem{{url}, path, sha1, size};
}

// Runs one batch and tags each progress snapshot with `stage`, so two batches can share one
// callback. `on_progress` may be empty. A failed batch becomes an error of kind Download.
Status<InstallError> run_batch(const net::download::DownloadContext& download, const std::vector<DownloadItem>& items,
                               const jobs::CancelToken& cancel, GameFilesStage stage,
                               const GameFilesProgressFn& on_progress) {
  auto done = net::download::download_all(items, download, cancel, [&](const net::download::ProgressSnapshot& p) {
    if (on_progress) on_progress(GameFilesProgress{stage, p});
  });
  if (!done) return err(InstallError::from_download(std::move(done).error()));
  return ok_unit();
}

// Keeps the parsed index and its id beyond the block that downloads it, because the legacy copy
// needs both after the main batch.
struct AssetLayout {
  std::string id;
  AssetIndex index;
};

}  // namespace

// Stage 0 is the index download and 1 the main batch; unpacking, reported as 2, takes the default.
std::string_view game_files_stage_label(GameFilesStage stage) {
  switch (stage) {
    case 0: return "下载资源索引";
    case 1: return "补全游戏文件";
    default: return "解压本地库";
  }
}

// Gives different spellings of a path one key by dropping empty and "." parts and joining with
// '/': "/a//b/./c/" becomes "/a/b/c". The work is purely textual, so "..", letter case and
// symbolic links stay as they are.
std::string path_compare_key(const stdfs::path& path) {
  const std::string text = path.string();
  std::string key;
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) key = "/";
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t sep = text.find_first_of("/\\", pos);
    if (sep == std::string::npos) sep = text.size();
    std::string_view part(text.data() + pos, sep - pos);
    pos = sep + 1;
    if (part.empty() || part == ".") continue;
    // After a leading "/" the key already ends in a separator, so none is added before the first
    // part.
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
  }
  return key;
}

Result<VanillaFiles, InstallError> install_vanilla_files(meta::VersionJson version, const stdfs::path& game_dir,
                                                         const meta::RuleEnv& env,
                                                         const net::download::DownloadContext& download,
                                                         const jobs::CancelToken& cancel,
                                                         const GameFilesProgressFn& on_progress,
                                                         const GameFilesOptions& options) {
  // The file list: libraries, client jar, logging configuration.
  ORVI_TRY(libraries, collect_vanilla_libraries(version.libraries, game_dir, env));
  // A version with id "a" and `jar` "b" uses the jar of "b", while its natives folder below still
  // goes by the id "a".
  const std::string jar_name = version.jar.value_or(version.id);
  auto jar_path = paths::version_jar_path(game_dir, jar_name);
  if (!jar_path) return err(unsafe(std::move(jar_path).error()));
  std::vector<DownloadItem> items;
  for (const auto& lib : libraries)
    if (lib.download) items.push_back(*lib.download);
  const meta::Artifact* client = version.downloads && version.downloads->client ? &*version.downloads->client : nullptr;
  if (client) {
    items.push_back(single(client->url, *jar_path, client->sha1, client->size));
  } else {
    std::error_code ec;
    // Without a client download, a jar already on disk is enough. A lookup that fails with an
    // error counts as absent.
    if (!stdfs::exists(*jar_path, ec)) return err(InstallError::no_client_download(version.id));
  }
  std::optional<stdfs::path> logging_config;
  if (version.logging && version.logging->client) {
    const meta::LoggingFile& file = version.logging->client->file;
    auto path = paths::log_config_path(game_dir, file.id);
    if (!path) return err(unsafe(std::move(path).error()));
    items.push_back(single(file.url, *path, file.sha1, file.size));
    logging_config = *path;
  }

  // The asset index goes first, alone: its objects join the game files batch.
  std::optional<AssetLayout> layout;
  if (version.asset_index) {
    const meta::AssetIndexRef& ref = *version.asset_index;
    auto index_path = paths::asset_index_path(game_dir, ref.id);
    if (!index_path) return err(unsafe(std::move(index_path).error()));
    const std::vector<DownloadItem> index_item = {single(ref.url, *index_path, ref.sha1, ref.size)};
    ORVI_TRY(index_done, run_batch(download, index_item, cancel, 0, on_progress));
    (void)index_done;
    auto bytes = fs::read_whole_file(*index_path);
    if (!bytes) return err(InstallError::io_error(*index_path, bytes.error()));
    ORVI_TRY(index, parse_asset_index(ref.id, *bytes));
    ORVI_TRY(objects, asset_object_items(game_dir, index));
    for (auto& object : objects) items.push_back(std::move(object));
    layout = AssetLayout{ref.id, std::move(index)};
  }

  // One item per path, the first one kept.
  std::unordered_set<std::string> seen;
  std::vector<DownloadItem> unique;
  unique.reserve(items.size());
  // Libraries were added first, then the client jar, the logging file and the asset objects, so on
  // a clash the earlier group's address and hash are the ones used.
  for (auto& it : items)
    if (seen.insert(path_compare_key(it.path)).second) unique.push_back(std::move(it));
  ORVI_TRY(files_done, run_batch(download, unique, cancel, 1, on_progress));
  (void)files_done;

  // Libraries with no download must already be on disk; one that is not there ends the run here,
  // before anything is unpacked.
  for (const auto& lib : libraries) {
    std::error_code ec;
    if (!lib.download && !stdfs::exists(lib.path, ec)) return err(InstallError::missing_library(lib.name));
  }

  auto natives = paths::natives_dir(game_dir, version.id, env.os_name, env.os_arch);
  if (!natives) return err(unsafe(std::move(natives).error()));
  std::error_code ec;
  // The folder is made even when there is no jar to unpack, since the result names it in either
  // case.
  stdfs::create_directories(*natives, ec);
  if (ec) return err(InstallError::io_error(*natives, ec));
  std::vector<NativesJar> jars;
  for (const auto& lib : libraries)
    if (lib.extract) jars.push_back(NativesJar{lib.path, *lib.extract});
  if (!jars.empty()) {
    if (on_progress) on_progress(GameFilesProgress{2, {}});
    // file_step turns an exception thrown while unpacking into an Io error, so it leaves through
    // the same return path as an ordinary failure.
    ORVI_TRY(extracted, install::file_step("natives-extract", [&] { return extract_natives(jars, *natives, options.extract_limits); }));
    (void)extracted;
  }

  VanillaFiles result;
  if (layout) {
    result.asset_index_id = layout->id;
    result.map_to_resources = layout->index.map_to_resources;
    ORVI_TRY(folder, legacy_asset_folder(game_dir, layout->id, layout->index));
    if (folder) {
      // Lets a cancel take effect between two copies; it then comes back as a Download error, like
      // a cancelled batch.
      const auto stopping = [&cancel] { return cancel.is_cancelled(); };
      ORVI_TRY(copied, install::file_step("legacy-assets-copy", [&] { return copy_missing_asset_objects(game_dir, layout->index.objects, *folder, stopping); }));
      (void)copied;
      result.legacy_assets_dir = std::move(folder);
    }
  }

  // Library order is kept and the client jar goes last; a path met twice keeps its first place.
  std::unordered_set<std::string> on_path;
  for (const auto& lib : libraries)
    if (lib.on_classpath && on_path.insert(path_compare_key(lib.path)).second) result.classpath.push_back(lib.path);
  if (on_path.insert(path_compare_key(*jar_path)).second) result.classpath.push_back(*jar_path);
  result.client_jar = std::move(jar_path).value();
  result.natives_folder = std::move(natives).value();
  result.logging_config = std::move(logging_config);
  // `version` is moved out last, because its id is read above and `client` points into it.
  result.version = std::move(version);
  return result;
}

}  // namespace launcher_core::install::vanilla
