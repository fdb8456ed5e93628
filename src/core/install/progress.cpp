/*
 * Maps an install phase to the report its job shows. The three download kinds differ only in their
 * label and pass `download` on to net::download_progress_report, while Processors leaves the
 * switch and builds a step from index, count and name.
 */
#include "core/install/progress.h"

namespace launcher_core::install {

jobs::ProgressReport install_progress_report(const InstallProgress& p) {
  using Kind = InstallProgress::Kind;
  switch (p.kind) {
    case Kind::GameFiles:
      return net::download_progress_report(ShownText("下载原版客户端", local_text("jobText.step.clientDownload")),
                                           p.download);
    case Kind::LoaderInstaller:
      return net::download_progress_report(
          ShownText("下载加载器安装器", local_text("jobText.step.loaderInstaller")), p.download);
    case Kind::LoaderLibraries:
      return net::download_progress_report(
          ShownText("下载加载器依赖", local_text("jobText.step.loaderLibraries")), p.download);
    case Kind::Processors:
      break;
  }
  jobs::ProgressReport r;
  // Index 2, count 5 and name "x" give "安装加载器 2/5：x"; the localised form gets the same three
  // values as named arguments.
  r.step = ShownText("安装加载器 " + std::to_string(p.index) + "/" + std::to_string(p.count) + "：" + p.name,
                     local_text("jobText.step.processor", {{"index", std::to_string(p.index)},
                                                           {"count", std::to_string(p.count)},
                                                           {"name", p.name}}));
  r.step_is_message = true;
  return r;
}

}  // namespace launcher_core::install
