/*
 * Builds install errors and turns them back into text. Each factory hands error_of a kind followed
 * by pairs of member pointer and value, so a kind's data lands in the members that to_string and
 * source_text read when they switch on that kind. The two readers split the work: to_string gives
 * the sentence for the user, source_text the cause behind it. A factory and the cases for its kind
 * must therefore agree on the members used.
 */
#include "core/install/error.h"

#include "base/error_of.h"

namespace launcher_core::install {

// The whole MetaError is kept, not its text, because to_string and source_text each ask it for a
// different string.
InstallError InstallError::from_meta(meta::MetaError m) {
  return error_of<InstallError>(Kind::Meta, &InstallError::meta, std::move(m));
}

InstallError InstallError::from_http(net::NetError n) {
  return error_of<InstallError>(Kind::Http, &InstallError::http, std::move(n));
}

InstallError InstallError::from_unsafe_path(paths::SafePathError p) {
  return error_of<InstallError>(Kind::UnsafePath, &InstallError::unsafe_path, std::move(p));
}

InstallError InstallError::from_write(fs::atomic::JsonWriteError w) {
  return error_of<InstallError>(Kind::Write, &InstallError::write, std::move(w));
}

// Cancellation arrives here too, as a DownloadFailure of kind Cancelled, so it has no install kind
// of its own.
InstallError InstallError::from_download(DownloadFailure d) {
  return error_of<InstallError>(Kind::Download, &InstallError::download, std::move(d));
}

InstallError InstallError::no_client_download(std::string version_id) {
  return error_of<InstallError>(Kind::NoClientDownload, &InstallError::text, std::move(version_id));
}

InstallError InstallError::missing_library(std::string name) {
  return error_of<InstallError>(Kind::MissingLibrary, &InstallError::text, std::move(name));
}

InstallError InstallError::unsupported_loader(std::string loader) {
  return error_of<InstallError>(Kind::UnsupportedLoader, &InstallError::text, std::move(loader));
}

// The cause goes into `output`, the member that also holds a processor's output, so source_text
// serves both with one return.
InstallError InstallError::installer(std::string description, std::string cause) {
  return error_of<InstallError>(Kind::Installer,
                                &InstallError::text, std::move(description),
                                &InstallError::output, std::move(cause));
}

InstallError InstallError::processor(std::string task, std::optional<int> exit_code, std::string output) {
  return error_of<InstallError>(Kind::Processor,
                                &InstallError::text, std::move(task),
                                &InstallError::exit_code, exit_code,
                                &InstallError::output, std::move(output));
}

InstallError InstallError::asset_index(std::string id, std::string parse_error) {
  return error_of<InstallError>(Kind::AssetIndex,
                                &InstallError::text, std::move(id),
                                &InstallError::output, std::move(parse_error));
}

InstallError InstallError::extract(std::filesystem::path jar, std::error_code source, std::string detail) {
  return error_of<InstallError>(Kind::Extract,
                                &InstallError::path, std::move(jar),
                                &InstallError::io, source,
                                &InstallError::io_detail, std::move(detail));
}

// `path` may be empty, as when file_step reports a throw; to_string then ends right after the
// colon.
InstallError InstallError::io_error(std::filesystem::path path, std::error_code source, std::string detail) {
  return error_of<InstallError>(Kind::Io,
                                &InstallError::path, std::move(path),
                                &InstallError::io, source,
                                &InstallError::io_detail, std::move(detail));
}

// The optional members are tested before use: `kind` is a public field, so an error built without
// a factory can name a kind whose member is empty.
std::string InstallError::to_string() const {
  switch (kind) {
    case Kind::Meta: return meta ? meta->to_string() : std::string();
    case Kind::Http: return http ? http->display() : std::string();
    case Kind::UnsafePath: return "文件路径不安全：" + (unsafe_path ? unsafe_path->to_string() : std::string());
    case Kind::Write: return "保存文件失败";
    case Kind::Download:
      return download ? download->display() : std::string("下载已取消");
    case Kind::NoClientDownload: return "版本 " + text + " 缺少客户端下载信息";
    case Kind::MissingLibrary: return "缺少依赖库 " + text + "（它没有下载地址，应该由加载器安装器生成）";
    case Kind::UnsupportedLoader: return "暂不支持 " + text;
    case Kind::Installer: return "加载器安装器有问题：" + text;
    case Kind::Processor:
      // Task "jar" with exit code 1 reads "安装处理器 jar 运行失败（退出码 1）"; without a code the number is
      // replaced by "未知".
      return "安装处理器 " + text + " 运行失败（退出码 " +
             (exit_code ? std::to_string(*exit_code) : std::string("未知")) + "）";
    case Kind::AssetIndex: return "资源索引 " + text + " 格式不对";
    case Kind::Extract: return "解压本地库失败：" + path.string();
    case Kind::Io: return "文件操作失败：" + path.string();
  }
  // Reached only if `kind` holds a value outside the enumerators, since each of them returns
  // above.
  return {};
}

std::string InstallError::source_text() const {
  switch (kind) {
    case Kind::Meta: return meta ? meta->source_text() : std::string();
    case Kind::Http: return http ? http->source : std::string();
    case Kind::Write: return write ? write->to_string() : std::string();
    case Kind::Download:
      // Only the first failed file is quoted, however many there are; an empty list gives an empty
      // cause.
      if (download && !download->failures.empty())
        return download->failures.front().path.string() + "：" + download->failures.front().reason;
      return {};
    case Kind::Installer:
    case Kind::Processor:
    case Kind::AssetIndex: return output;
    case Kind::Extract:
    case Kind::Io:
      // The detail wins over the code: file_step pairs the thrown text with a generic io_error,
      // whose message would say less.
      if (!io_detail.empty()) return io_detail;
      return io ? io.message() : std::string();
    default: return {};
  }
}

}  // namespace launcher_core::install
