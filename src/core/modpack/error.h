// The one error of the modpack code: reading pack archives, the three pack readers, extraction,
// planning and running an import. Its text is the sentence the player sees; wrapped errors of the
// platforms, installs, instances and downloads pass their own text and causes through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/content/records.h"
#include "core/fs/atomic.h"
#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/net/download/records.h"
#include "core/paths.h"

namespace launcher_core::modpack {

struct ModpackError {
  enum class Kind {
    Invalid, Rejected, UnsupportedLoader, Remote, Install, Download, Instance, UnsafePath, Write,
    Cancelled, Io,
  };
  Kind kind = Kind::Invalid;
  std::string text;  // Invalid, Rejected: the message; UnsupportedLoader: loader name and version
  std::optional<content::ContentError> remote;
  std::optional<install::InstallError> install;
  std::optional<net::download::DownloadFailure> download;
  std::optional<instance::InstanceError> instance;
  std::optional<paths::SafePathError> unsafe_path;
  std::optional<fs::atomic::JsonWriteError> write;
  std::filesystem::path path;  // Io
  std::error_code source;      // Io

  static ModpackError invalid(std::string text);
  static ModpackError rejected(std::string text);
  static ModpackError unsupported_loader(std::string loader);
  static ModpackError from_remote(content::ContentError e);
  static ModpackError from_install(install::InstallError e);
  static ModpackError from_download(net::download::DownloadFailure e);
  static ModpackError from_instance(instance::InstanceError e);
  static ModpackError from_unsafe_path(paths::SafePathError e);
  static ModpackError from_write(fs::atomic::JsonWriteError e);
  static ModpackError cancelled();
  static ModpackError io(std::filesystem::path path, std::error_code source);

  // "整合包有问题：…", "出于安全考虑拒绝导入：…", "暂不支持 … 整合包（…）", a wrapped error's own
  // text, "下载已取消" / "有 N 个文件下载失败", "保存文件失败", "已取消", "文件操作失败：<path>".
  std::string to_string() const;
  // The cause's text that the display leaves out (the system error, the write error, a wrapped
  // error's own cause); empty when there is none.
  std::string source_text() const;
  // Whether the player called the work off (a cancelled download or Cancelled).
  bool is_cancelled() const;
  // "Invalid", "Rejected", ... as log lines name it.
  std::string_view kind_name() const;
};

}  // namespace launcher_core::modpack
