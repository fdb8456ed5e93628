#include "core/java/runtime/remove.h"

#include "base/log.h"
#include "core/fs/entry.h"
#include "core/fs/remove_tree.h"
#include "core/java/runtime/discovery.h"

namespace launcher_core::java::runtime {

namespace stdfs = std::filesystem;

namespace {

constexpr fs::RemovalLines kRuntimeRemovalLines{"launcher_core::java::runtime", "已删除下载的 Java",
                                                "删除下载的 Java 失败"};

}  // namespace

Status<JavaRuntimeError> delete_downloaded_java(const stdfs::path& home, const stdfs::path& runtimes_dir,
                                                JavaOrigin origin, const std::function<bool()>& stopping) {
  // A link or a mount point there is another program's (nothing behind it is touched, not even the marker).
  const bool leads_out = fs::leads_out_at(home);
  if (origin != JavaOrigin::Downloaded || !home.has_parent_path() || leads_out ||
      java_path_key(home.parent_path()) != java_path_key(runtimes_dir)) {
    return err(runtime_error(JavaRuntimeError::NotDownloaded{}));
  }
  const stdfs::path marker = home / kRuntimeMarker;
  std::error_code ec;
  stdfs::remove(marker, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return err(runtime_error(JavaRuntimeError::Io{marker, ec}));
  }
  // Under a name of its own first: whatever a stop or a file in use leaves, the next start takes
  // (a mount point is not renamed: it is removed in place, as far as the removal goes).
  // Removed in the runtimes folder it was renamed in (checked above to be the one `home` lies in),
  // whatever its path leads to meanwhile.
  const auto aside = fs::set_aside(home, kRuntimeRemovalLines);
  const auto rm = aside ? fs::remove_aside(*aside, stopping)
                        : fs::remove_tree(home, {.within = home.parent_path(), .stopping = stopping});
  if (rm.error) return err(runtime_error(JavaRuntimeError::Io{home, rm.error}));
  if (rm.stopped) {
    log::info(kRuntimeRemovalLines.log_target, "启动器要退出，剩下的留到下次启动再清理", {{"dir", home.string()}});
    return ok_unit();  // no longer a runtime: it is gone from the list
  }
  log::info(kRuntimeRemovalLines.log_target, kRuntimeRemovalLines.done, {{"home", home.string()}});
  return ok_unit();
}

std::vector<fs::SetAsideTree> runtime_removal_leftovers(const stdfs::path& runtimes_dir) {
  // The runtimes folder is the player's however it is kept (a link to another disk, a mount
  // point): the removal went through it, so its sweep does too.
  return fs::set_aside_in(runtimes_dir, [](std::string_view) { return kRuntimeRemovalLines; }, fs::LastLink::Follow);
}

}  // namespace launcher_core::java::runtime
