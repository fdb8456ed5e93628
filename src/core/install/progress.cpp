#include "core/install/progress.h"

namespace launcher_core::install {

jobs::ProgressReport install_progress_report(const InstallProgress& p) {
  using Kind = InstallProgress::Kind;
  switch (p.kind) {
    case Kind::GameFiles:
      return net::download_progress_report("下载原版客户端", p.download, local_text("jobText.step.clientDownload"));
    case Kind::LoaderInstaller:
      return net::download_progress_report("下载加载器安装器", p.download,
                                           local_text("jobText.step.loaderInstaller"));
    case Kind::LoaderLibraries:
      return net::download_progress_report("下载加载器依赖", p.download,
                                           local_text("jobText.step.loaderLibraries"));
    case Kind::Processors:
      break;
  }
  jobs::ProgressReport r;
  r.step = "安装加载器 " + std::to_string(p.index) + "/" + std::to_string(p.count) + "：" + p.name;
  r.step_text = local_text("jobText.step.processor", {{"index", std::to_string(p.index)},
                                                      {"count", std::to_string(p.count)},
                                                      {"name", p.name}});
  r.step_is_message = true;
  return r;
}

}  // namespace launcher_core::install
