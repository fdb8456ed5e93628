#include "core/install/error.h"

namespace launcher_core::install {

namespace {
InstallError of(InstallError::Kind kind) {
  InstallError e;
  e.kind = kind;
  return e;
}
}  // namespace

InstallError InstallError::from_meta(meta::MetaError m) {
  auto e = of(Kind::Meta);
  e.meta = std::move(m);
  return e;
}

InstallError InstallError::from_http(net::NetError n) {
  auto e = of(Kind::Http);
  e.http = std::move(n);
  return e;
}

InstallError InstallError::from_unsafe_path(paths::SafePathError p) {
  auto e = of(Kind::UnsafePath);
  e.unsafe_path = std::move(p);
  return e;
}

InstallError InstallError::from_write(fs::atomic::JsonWriteError w) {
  auto e = of(Kind::Write);
  e.write = std::move(w);
  return e;
}

InstallError InstallError::from_download(DownloadFailure d) {
  auto e = of(Kind::Download);
  e.download = std::move(d);
  return e;
}

InstallError InstallError::no_client_download(std::string version_id) {
  auto e = of(Kind::NoClientDownload);
  e.text = std::move(version_id);
  return e;
}

InstallError InstallError::missing_library(std::string name) {
  auto e = of(Kind::MissingLibrary);
  e.text = std::move(name);
  return e;
}

InstallError InstallError::unsupported_loader(std::string loader) {
  auto e = of(Kind::UnsupportedLoader);
  e.text = std::move(loader);
  return e;
}

InstallError InstallError::installer(std::string description, std::string cause) {
  auto e = of(Kind::Installer);
  e.text = std::move(description);
  e.output = std::move(cause);
  return e;
}

InstallError InstallError::processor(std::string task, std::optional<int> exit_code, std::string output) {
  auto e = of(Kind::Processor);
  e.text = std::move(task);
  e.exit_code = exit_code;
  e.output = std::move(output);
  return e;
}

InstallError InstallError::asset_index(std::string id, std::string parse_error) {
  auto e = of(Kind::AssetIndex);
  e.text = std::move(id);
  e.output = std::move(parse_error);
  return e;
}

InstallError InstallError::extract(std::filesystem::path jar, std::error_code source, std::string detail) {
  auto e = of(Kind::Extract);
  e.path = std::move(jar);
  e.io = source;
  e.io_detail = std::move(detail);
  return e;
}

InstallError InstallError::io_error(std::filesystem::path path, std::error_code source, std::string detail) {
  auto e = of(Kind::Io);
  e.path = std::move(path);
  e.io = source;
  e.io_detail = std::move(detail);
  return e;
}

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
      return "安装处理器 " + text + " 运行失败（退出码 " +
             (exit_code ? std::to_string(*exit_code) : std::string("未知")) + "）";
    case Kind::AssetIndex: return "资源索引 " + text + " 格式不对";
    case Kind::Extract: return "解压本地库失败：" + path.string();
    case Kind::Io: return "文件操作失败：" + path.string();
  }
  return {};
}

std::string InstallError::source_text() const {
  switch (kind) {
    case Kind::Meta: return meta ? meta->source_text() : std::string();
    case Kind::Http: return http ? http->source : std::string();
    case Kind::Write: return write ? write->to_string() : std::string();
    case Kind::Download:
      if (download && !download->failures.empty())
        return download->failures.front().path.string() + "：" + download->failures.front().reason;
      return {};
    case Kind::Installer:
    case Kind::Processor:
    case Kind::AssetIndex: return output;
    case Kind::Extract:
    case Kind::Io:
      if (!io_detail.empty()) return io_detail;
      return io ? io.message() : std::string();
    default: return {};
  }
}

}  // namespace launcher_core::install
