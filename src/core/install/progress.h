// How a game-and-loader install reports to its job: the three download phases as download
// batches under their own labels ("下载原版客户端", "下载加载器安装器", "下载加载器依赖"), and each
// loader processor as the step "安装加载器 i/n：name".
#pragma once

#include <cstdint>
#include <string>

#include "core/jobs/job_center.h"
#include "core/net/download_progress.h"

namespace launcher_core::install {

// Progress of a game-and-loader install.
struct InstallProgress {
  enum class Kind { GameFiles, LoaderInstaller, LoaderLibraries, Processors };
  Kind kind = Kind::GameFiles;
  net::DownloadProgress download;  // the download kinds
  uint64_t index = 0;              // Processors
  uint64_t count = 0;
  std::string name;
};

jobs::ProgressReport install_progress_report(const InstallProgress& p);

}  // namespace launcher_core::install
