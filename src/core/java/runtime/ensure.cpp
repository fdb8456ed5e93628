/*
 * Serves a required Java major from the installations the scan finds, and downloads a runtime only
 * when none of them is picked.
 */
#include "core/java/runtime/ensure.h"

#include "base/log.h"
#include "core/java/prefs/prefs.h"

namespace launcher_core::java::runtime {

std::string java_download_label(uint32_t major) { return "下载 Java " + std::to_string(major); }

Result<JavaInstall, JavaRuntimeError> ensure_java_for_install(const JavaScanConfig& scan,
                                                              const RuntimeRequest& request,
                                                              const InstallContext& install) {
  const auto found = scan_java_step(scan, "launcher_core::java::runtime");
  // A scan that threw arrives here as an empty list, so it is handled like a computer without
  // Java. The pick is a pointer, and returning it copies the installation out.
  if (const JavaInstall* hit = prefs::pick_java_for_major(scan.defaults, found, request.major)) return *hit;
  log::info("launcher_core::java::runtime", "没找到合适的 Java，开始下载",
            {{"major", std::to_string(request.major)}, {"found", std::to_string(found.size())}});
  return install_java_runtime(request, install);
}

}  // namespace launcher_core::java::runtime
