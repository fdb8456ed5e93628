// Making sure a Java fits a required major before an install, repair, import or launch goes on:
// scan, take the player's default or the automatic choice, and download the official runtime
// when nothing fits. The scan and the install block: run this inside the calling job's body.
#pragma once

#include "base/result.h"
#include "core/java/java.h"
#include "core/java/runtime/discovery.h"
#include "core/java/runtime/error.h"
#include "core/java/runtime/install.h"

namespace launcher_core::java::runtime {

// The progress step of the download: "下载 Java " and the major.
std::string java_download_label(uint32_t major);

// The installation that serves `request.major`, or the runtime installed for it.
Result<JavaInstall, JavaRuntimeError> ensure_java_for_install(const JavaScanConfig& scan,
                                                              const RuntimeRequest& request,
                                                              const InstallContext& install);

}  // namespace launcher_core::java::runtime
