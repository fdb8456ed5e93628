#include "core/instance/leftovers.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "core/fs/atomic.h"
#include "core/instance/config.h"
#include "core/instance/copy.h"
#include "core/instance/foreign_import.h"

namespace launcher_core::instance {

namespace {
constexpr std::string_view kJobWork[] = {"maps", "loaders", "create", "repair"};
}  // namespace

bool is_job_work_name(std::string_view name) {
  return std::find(std::begin(kJobWork), std::end(kJobWork), name) != std::end(kJobWork);
}

LeftoverSweep sweep_interrupted_work(const std::filesystem::path& game_dir) {
  namespace stdfs = std::filesystem;
  LeftoverSweep out;
  const std::string own(kOwnFolder);
  auto sweep = [&out](const stdfs::path& dir) { out.temp_files += fs::atomic::sweep_stale_temp_files(dir); };
  sweep(game_dir / own);
  sweep(game_dir / own / "shared");
  std::error_code ec;
  for (stdfs::directory_iterator it(game_dir / "instances", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // A linked folder is another program's: only real instance folders are swept.
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    sweep(it->path());
    sweep(it->path() / own);
    sweep(it->path() / own / "launches");
    for (const auto& dir : {it->path(), it->path() / "resourcepacks", it->path() / "shaderpacks"})
      for (auto& t : fs::set_aside_in(dir, [](std::string_view) { return kUnfinishedMoveRemoval; }))
        out.unfinished_moves.push_back(std::move(t));
  }
  // A loader's profile is written atomically into its version folder.
  ec.clear();
  for (stdfs::directory_iterator it(game_dir / "versions", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) sweep(it->path());
  }
  ec.clear();
  out.unfinished_copies = copy::set_aside_unfinished_copies(game_dir);
  // No job runs yet: each work folder goes whole, and one a quit stopped removing is found again.
  const stdfs::path tmp = game_dir / ".qorn-tmp";
  if (fs::is_real_folder(tmp)) {
    out.job_work = fs::set_aside_in(tmp, [](std::string_view) { return kJobWorkRemoval; });
    std::erase_if(out.job_work, [&](const fs::SetAsideTree& t) { return !is_job_work_name(t.folder.filename().string()); });
    for (const auto name : kJobWork)
      if (auto aside = fs::set_aside(tmp / name, kJobWorkRemoval)) out.job_work.push_back(std::move(*aside));
  }
  // A failed import's folder is removed within the instances folder as it is reached.
  const stdfs::path instances = stdfs::canonical(game_dir / "instances", ec);
  if (!ec) out.failed_imports = fs::set_aside_in(instances, [](std::string_view) { return kFailedImportRemoval; });
  return out;
}

}  // namespace launcher_core::instance
