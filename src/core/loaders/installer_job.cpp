/*
 * Installs a Forge or NeoForge version from its installer archive into the game directory.
 * install_loader runs install_in_work, which takes the version folder's lock, stops early if a
 * receipt shows the version is already there, and otherwise fetches the game's client jar and the
 * installer. The installer's profile then decides the path: an old one goes to
 * install_legacy_forge, a modern one to install_modern, which places libraries, runs the
 * processors and stores the version JSON. The receipt is written after all of these, because a
 * later run trusts it to skip the work. Errors travel back up to install_loader, which rewrites
 * their paths for display.
 */
#include "core/loaders/installer_job.h"

#include <map>
#include <set>

#include "base/log.h"
#include "core/fs/beneath.h"
#include "core/fs/atomic.h"
#include "core/fs/held_text.h"
#include "core/fs/json_read.h"
#include "core/fs/stage.h"
#include "core/fs/remove_tree.h"
#include "core/install/file_step.h"
#include "core/install/vanilla/resolve.h"
#include "core/install/vanilla/game_files.h"
#include "core/kill_point.h"
#include "core/loaders/archive.h"
#include "core/loaders/installer_profile.h"
#include "core/loaders/legacy.h"
#include "core/loaders/processors.h"
#include "core/loaders/receipt.h"
#include "core/net/download/batch.h"
#include "core/net/download/refetch.h"
#include "core/paths.h"

namespace launcher_core::loaders {

namespace stdfs = std::filesystem;
using install::InstallError;
using install::InstallProgress;

namespace {

constexpr std::string_view kInstallerJobTarget = "launcher_core::install::processors";

// A cancel noticed between steps is reported as a download failure of kind Cancelled, so callers
// have one form to recognise.
InstallError cancelled() { return InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}}); }

// One batch reported under `kind`.
Status<InstallError> batch(const InstallContext& ctx, const std::vector<net::download::DownloadItem>& items,
                           InstallProgress::Kind kind, const InstallProgressSink& progress) {
  auto report = [&](const net::download::ProgressSnapshot& s) {
    if (!progress) return;
    InstallProgress p;
    p.kind = kind;
    p.download = net::download::to_download_progress(s);
    progress(p);
  };
  auto done = net::download::download_all(items, ctx.downloads, ctx.cancel, report);
  if (!done) return err(InstallError::from_download(std::move(done).error()));
  // Asked again after a successful batch, so a cancel that arrives as the last file finishes still
  // stops the install before its next step.
  if (ctx.cancel.is_cancelled()) return err(cancelled());
  return ok_unit();
}

// Expects the version folder's lock to be held and the client jar and installer to be on disk.
// Targets are collected first, then filled by extraction and download, since the processors may
// need these files. An error return leaves the work folder in place.
Result<std::string, InstallError> install_modern(const InstallContext& ctx, const LoaderInstallRequest& request,
                                                 const InstallProgressSink& progress, const stdfs::path& work,
                                                 const meta::VersionJson& game, const stdfs::path& client_jar,
                                                 const stdfs::path& installer, const std::string& installer_sha1,
                                                 ModernInstaller content) {
  const InstallProfile& profile = content.profile;
  const std::string& id = request.id;
  if (profile.minecraft != request.game_version)
    return err(InstallError::installer("安装器对应的游戏版本是 " + profile.minecraft + "，不是 " + request.game_version, ""));
  // The version JSON to store: the installer's, under our id.
  auto parsed = meta::parse_version_json(id, content.version_json);
  if (!parsed) return err(InstallError::from_meta(std::move(parsed).error()));
  std::string version_bytes = content.version_json;
  if (parsed.value().id != id) {
    // Only the name given as legacy_id is accepted in place of our id; the JSON is then written
    // out again with its "id" replaced. When the ids already agree, the installer's text is stored
    // byte for byte.
    if (!request.legacy_id || parsed.value().id != *request.legacy_id)
      return err(InstallError::installer("安装器里的版本名是 " + parsed.value().id + "，和预期的 " + id + " 不一致", ""));
    try {
      auto doc = nlohmann::json::parse(content.version_json);
      doc["id"] = id;
      version_bytes = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& e) {
      return err(InstallError::installer(std::string("重写版本描述失败：") + e.what(), e.what()));
    }
  }

  std::set<std::string> handled;
  std::vector<stdfs::path> receipt_files;
  std::vector<std::pair<std::string, stdfs::path>> extract;
  std::vector<net::download::DownloadItem> downloads;
  // True only the first time a target is seen, compared by path_compare_key. The first library to
  // claim a path decides how it is filled, and the receipt lists it once.
  auto take = [&](const stdfs::path& target) {
    return handled.insert(install::vanilla::path_compare_key(target)).second;
  };
  for (const auto& lib : profile.libraries) {
    const meta::Artifact* a = lib.downloads && lib.downloads->artifact ? &*lib.downloads->artifact : nullptr;
    std::string relative;
    if (a && a->path) {
      relative = *a->path;
    } else {
      auto coord = paths::MavenCoord::parse(lib.name);
      if (!coord) return err(InstallError::installer("无法识别的库：" + lib.name, ""));
      relative = coord->relative_path();
    }
    auto target = paths::library_path(ctx.game_dir, relative);
    if (!target) return err(InstallError::from_unsafe_path(target.error()));
    if (!take(target.value())) continue;
    receipt_files.push_back(target.value());
    // A library without a download address is carried inside the installer under "maven/". One
    // with an address but no SHA-1 is accepted over https alone, and its file must later open as
    // an archive.
    if (!a || a->url.empty()) extract.emplace_back("maven/" + relative, target.value());
    else if (!a->sha1 && !a->url.starts_with("https://"))
      return err(InstallError::installer("库 " + lib.name + " 没有校验值，只能通过 https 下载", ""));
    else downloads.push_back({{a->url}, target.value(), a->sha1, a->size});
  }
  if (profile.path) {
    // A path that does not parse as a maven coordinate is passed over here, while the same failure
    // in a library's name ends the install.
    if (auto coord = paths::MavenCoord::parse(*profile.path)) {
      const std::string relative = coord->relative_path();
      auto target = paths::library_path(ctx.game_dir, relative);
      if (!target) return err(InstallError::from_unsafe_path(target.error()));
      if (take(target.value())) {
        receipt_files.push_back(target.value());
        extract.emplace_back("maven/" + relative, target.value());
      }
    }
  }
  ORVI_TRY(vars, build_processor_variables(profile.data, ctx.game_dir, work, client_jar, installer, request.game_version));
  // These entries join the same extraction pass but are not added to receipt_files, so the receipt
  // does not depend on them.
  extract.insert(extract.end(), vars.extract.begin(), vars.extract.end());
  if (auto x = install::file_step("installer-extract", [&] { return extract_installer_entries(installer, extract); }); !x)
    return err(std::move(x).error());
  if (auto b = batch(ctx, downloads, InstallProgress::Kind::LoaderLibraries, progress); !b) return err(std::move(b).error());
  // A library without a SHA-1 must at least be a readable archive.
  for (const auto& item : downloads)
    if (!item.sha1)
      if (auto opened = open_installer_archive(item.path); !opened) return err(std::move(opened).error());

  const auto processors = client_side_processors(profile.processors);
  for (size_t i = 0; i < processors.size(); ++i) {
    if (ctx.cancel.is_cancelled()) return err(cancelled());
    const auto& p = processors[i];
    const std::string name = processor_name(p);
    if (progress) {
      InstallProgress ev;
      ev.kind = InstallProgress::Kind::Processors;
      ev.index = i + 1;
      ev.count = processors.size();
      ev.name = name;
      progress(ev);
    }
    // The mappings download is done by the launcher itself through download_mojmaps. With
    // "--sanitize" among the arguments the processor has to run as given.
    const bool sanitize = std::find(p.args.begin(), p.args.end(), "--sanitize") != p.args.end();
    auto ran = name == "DOWNLOAD_MOJMAPS" && !sanitize ? download_mojmaps(ctx, work, game, p, vars.table)
                                                       : run_processor(ctx, work, p, name, vars.table);
    if (!ran) return err(std::move(ran).error());
  }
  for (const auto& generated : processor_library_outputs(processors, profile.data, ctx.game_dir)) {
    std::error_code ec;
    // symlink_status looks at the name itself and does not follow a link. A missing output fails
    // the install; one that is there but is no regular file passes and is left out of the receipt.
    auto st = stdfs::symlink_status(generated, ec);
    if (ec || !stdfs::exists(st))
      return err(InstallError::installer("处理器运行完了，但没有生成 " + generated.string(), ""));
    if (stdfs::is_regular_file(st) && take(generated)) receipt_files.push_back(generated);
  }
  auto json_path = paths::version_json_path(ctx.game_dir, id);
  if (!json_path) return err(InstallError::from_unsafe_path(json_path.error()));
  // The JSON goes before the receipt: a run killed between the two leaves no new receipt, so an
  // unfinished install is not recorded as complete.
  if (auto w = fs::atomic::atomic_write(json_path.value(), version_bytes); !w)
    return err(InstallError::from_write(std::move(w).error()));
  ORVI_TRY(receipt, build_install_receipt(installer_sha1, ctx.game_dir, receipt_files));
  ORVI_TRY(rpath, receipt_path(ctx.game_dir, id));
  if (auto w = write_install_receipt(rpath, receipt); !w) return err(InstallError::from_write(std::move(w).error()));
  // By now the install is recorded, so a failed clean-up is only logged and the id is still
  // returned.
  if (const auto rm = fs::remove_tree(work, {.within = ctx.temp_root, .stopping = ctx.stopping}); rm.error)
    log::warn(kInstallerJobTarget, "清理临时目录失败", {{"error", rm.error.message()}, {"dir", fs::display_path(work)}});
  log::info(kInstallerJobTarget, "加载器安装完成", {{"version", id}, {"files", std::to_string(receipt.files.size())}});
  return id;
}

}  // namespace

// The map holds weak pointers, so a lock lives as long as some install keeps its shared_ptr, and
// dead entries are cleared on each call. The key is the path's text: two spellings of one folder
// would get two locks.
std::shared_ptr<std::timed_mutex> InstallLocks::lock_for(const stdfs::path& version_folder) {
  std::lock_guard lock(mu_);
  for (auto it = locks_.begin(); it != locks_.end();) it = it->second.expired() ? locks_.erase(it) : std::next(it);
  auto& slot = locks_[version_folder.string()];
  // Null for a slot just created, and also when the last holder let go after the sweep above,
  // since holders release without taking mu_.
  if (auto live = slot.lock()) return live;
  auto made = std::make_shared<std::timed_mutex>();
  slot = made;
  return made;
}

namespace {

// `e` as it is shown and written down: a path or a text naming the work folder through the held
// stage folder names it by its real path (a failed download keeps the path it was written to, for
// its retry to hold the folder again: fs/stage.h).
InstallError named_error(InstallError e, int stage_fd) {
  // Without a held stage folder the paths are plain already.
  if (stage_fd < 0) return e;
  e.path = fs::named_path(e.path);
  e.text = fs::named_text(std::move(e.text), stage_fd);
  e.output = fs::named_text(std::move(e.output), stage_fd);
  e.io_detail = fs::named_text(std::move(e.io_detail), stage_fd);
  return e;
}

Result<std::string, InstallError> install_in_work(const InstallContext& ctx, const LoaderInstallRequest& request,
                                                  const InstallProgressSink& progress, bool thorough) {
  const std::string& id = request.id;
  auto folder = paths::version_dir(ctx.game_dir, id);
  if (!folder) return err(InstallError::from_unsafe_path(folder.error()));
  // With no shared locks the mutex is private to this call and the wait below ends at once.
  auto lock = ctx.locks ? ctx.locks->lock_for(folder.value()) : std::make_shared<std::timed_mutex>();
  // Waiting in slices of 100 ms lets a cancel end the wait soon, even while another install holds
  // the folder for minutes.
  while (!lock->try_lock_for(std::chrono::milliseconds(100))) {
    if (ctx.cancel.is_cancelled()) return err(cancelled());
  }
  // The mutex is already locked, so it is adopted, not locked again; every return from here on
  // releases it.
  std::unique_lock held(*lock, std::adopt_lock);
  if (ctx.cancel.is_cancelled()) return err(cancelled());
  // Must be asked under the lock: an install that waited for another of the same version finds the
  // receipt just written and skips the work.
  if (thorough ? receipt_verified(ctx.game_dir, id) : receipt_intact(ctx.game_dir, id)) {
    log::info(kInstallerJobTarget, "加载器已安装，跳过", {{"version", id}});
    return id;
  }
  auto work = paths::join_relative_safe(ctx.temp_root, id);
  if (!work) return err(InstallError::from_unsafe_path(work.error()));
  log::info(kInstallerJobTarget, "开始安装加载器", {{"version", id}});
  // In the held stage: never made through a link put in place of a folder made there (fs/beneath.h).
  if (const std::error_code ec = fs::beneath::make_folders(work.value())) return err(InstallError::io_error(work.value(), ec));

  ORVI_TRY(game, install::vanilla::resolve_version_json(ctx.game_dir, request.game_version, *ctx.client, &ctx.cancel));
  // A version may borrow another version's jar through `jar`; otherwise the jar carries the
  // version's own id.
  const std::string jar_name = game.jar ? *game.jar : game.id;
  auto client_jar = paths::version_jar_path(ctx.game_dir, jar_name);
  if (!client_jar) return err(InstallError::from_unsafe_path(client_jar.error()));
  if (game.downloads && game.downloads->client) {
    const auto& c = *game.downloads->client;
    if (auto b = batch(ctx, {{{c.url}, client_jar.value(), c.sha1, c.size}}, InstallProgress::Kind::GameFiles, progress); !b)
      return err(std::move(b).error());
  } else if (std::error_code ec; !stdfs::exists(client_jar.value(), ec)) {
    return err(InstallError::no_client_download(game.id));
  }
  const stdfs::path installer = work.value() / "installer.jar";
  // Fetched before the installer so that the download has a checksum to meet; without one the
  // install ends here. The same hash later goes into the receipt.
  ORVI_TRY(installer_sha1, fetch_maven_sha1(*ctx.client, request.installer_url, ctx.resolver));
  if (auto b = batch(ctx, {{{request.installer_url}, installer, installer_sha1, std::nullopt}},
                     InstallProgress::Kind::LoaderInstaller, progress);
      !b)
    return err(std::move(b).error());
  // The test build may hold the install here, its installer fetched into the work folder, while
  // the test puts something else at the work folder's name.
  hold_at_test_gate("ORVI_TEST_HOLD_LOADER_INSTALL");
  ORVI_TRY(content, install::file_step("installer-read", [&] { return read_installer_profile(installer); }));
  // Null when the profile is a modern one, which is then moved out of `content` below.
  if (auto* legacy = std::get_if<LegacyInstallProfile>(&content))
    return install_legacy_forge(installer_sha1, *legacy, ctx, request, work.value(), installer);
  return install_modern(ctx, request, progress, work.value(), game, client_jar.value(), installer, installer_sha1,
                        std::move(std::get<ModernInstaller>(content)));
}

}  // namespace

Result<std::string, InstallError> install_loader(const InstallContext& ctx, const LoaderInstallRequest& request,
                                                 const InstallProgressSink& progress, bool thorough) {
  auto installed = install_in_work(ctx, request, progress, thorough);
  // The one place where errors are renamed, so the steps below can report paths as they used them.
  if (!installed) return err(named_error(std::move(installed).error(), ctx.stage_fd));
  return installed;
}

}  // namespace launcher_core::loaders
