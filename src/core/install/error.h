// InstallError: the error of the job that verifies and completes a version's files, of version
// resolution and of the loader installations. Each kind carries what its text needs; the text
// (`fmt_install_error`) never includes the cause, which `source_text` gives for details and logs.
#pragma once

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "core/fs/atomic.h"
#include "core/meta/version.h"
#include "core/net/download/records.h"
#include "core/net/net_error.h"
#include "core/paths.h"

namespace launcher_core::install {

using net::download::DownloadFailure;
using net::download::DownloadItem;

struct InstallError {
  enum class Kind {
    Meta,              // "<the MetaError's text>"
    Http,              // "<the network error's text>"
    UnsafePath,        // "文件路径不安全：<path error>"
    Write,             // "保存文件失败"
    Download,          // "下载已取消" / "有 N 个文件下载失败"
    NoClientDownload,  // "版本 <id> 缺少客户端下载信息"
    MissingLibrary,    // "缺少依赖库 <name>（它没有下载地址，应该由加载器安装器生成）"
    UnsupportedLoader, // "暂不支持 <loader>"
    Installer,         // "加载器安装器有问题：<description>"
    Processor,         // "安装处理器 <task> 运行失败（退出码 <code>）"
    AssetIndex,        // "资源索引 <id> 格式不对"
    Extract,           // "解压本地库失败：<jar>"
    Io,                // "文件操作失败：<path>"
  };
  Kind kind = Kind::Io;
  // NoClientDownload: the version id; MissingLibrary: the entry's name; UnsupportedLoader: the
  // loader; Installer: the description; Processor: the task; AssetIndex: the index id.
  std::string text;
  std::optional<meta::MetaError> meta;
  std::optional<net::NetError> http;
  std::optional<paths::SafePathError> unsafe_path;
  std::optional<fs::atomic::JsonWriteError> write;
  std::optional<DownloadFailure> download;
  std::optional<int> exit_code;  // Processor
  std::string output;            // Processor: the tool's output; Installer, AssetIndex: the cause
  std::filesystem::path path;    // Extract: the jar; Io: the path (may be empty)
  std::error_code io;            // Extract, Io: the system error
  std::string io_detail;         // Extract, Io: a cause without a system error code

  static InstallError from_meta(meta::MetaError e);
  static InstallError from_http(net::NetError e);
  static InstallError from_unsafe_path(paths::SafePathError e);
  static InstallError from_write(fs::atomic::JsonWriteError e);
  static InstallError from_download(DownloadFailure e);
  static InstallError no_client_download(std::string version_id);
  static InstallError missing_library(std::string name);
  static InstallError unsupported_loader(std::string loader);
  static InstallError installer(std::string description, std::string cause);
  static InstallError processor(std::string task, std::optional<int> exit_code, std::string output);
  static InstallError asset_index(std::string id, std::string parse_error);
  static InstallError extract(std::filesystem::path jar, std::error_code source, std::string detail = {});
  static InstallError io_error(std::filesystem::path path, std::error_code source, std::string detail = {});

  std::string to_string() const;
  // The cause's text (the path error, the write error, the system error, ...); empty when none.
  std::string source_text() const;
};

// The user text of an install error.
inline std::string fmt_install_error(const InstallError& e) { return e.to_string(); }

}  // namespace launcher_core::install
