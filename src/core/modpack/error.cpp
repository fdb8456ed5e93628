/*
 * Builds the modpack error and turns it into text. Each factory sets a kind and fills only the
 * members that belong to it; the readers then switch on that kind and look at nothing else. The
 * sentence for the player and the underlying cause come from separate methods, so a caller that
 * wants both has to ask for both.
 */
#include "core/modpack/error.h"

#include "core/fs/json_read.h"

namespace launcher_core::modpack {

namespace {

// Leaves every payload empty, so a factory only has to set its own. Kind has to be right here,
// because the readers choose the member by it.
ModpackError modpack_error_of(ModpackError::Kind kind) {
  ModpackError e;
  e.kind = kind;
  return e;
}

}  // namespace

ModpackError ModpackError::invalid(std::string text) {
  auto e = modpack_error_of(Kind::Invalid);
  e.text = std::move(text);
  return e;
}
ModpackError ModpackError::rejected(std::string text) {
  auto e = modpack_error_of(Kind::Rejected);
  e.text = std::move(text);
  return e;
}
// Takes just the loader's name and version; to_string puts the sentence around it.
ModpackError ModpackError::unsupported_loader(std::string loader) {
  auto e = modpack_error_of(Kind::UnsupportedLoader);
  e.text = std::move(loader);
  return e;
}
ModpackError ModpackError::from_remote(content::ContentError c) {
  auto e = modpack_error_of(Kind::Remote);
  e.remote = std::move(c);
  return e;
}
ModpackError ModpackError::from_install(install::InstallError i) {
  auto e = modpack_error_of(Kind::Install);
  e.install = std::move(i);
  return e;
}
ModpackError ModpackError::from_download(net::download::DownloadFailure d) {
  auto e = modpack_error_of(Kind::Download);
  e.download = std::move(d);
  return e;
}
ModpackError ModpackError::from_instance(instance::InstanceError i) {
  auto e = modpack_error_of(Kind::Instance);
  e.instance = std::move(i);
  return e;
}
ModpackError ModpackError::from_unsafe_path(paths::SafePathError p) {
  auto e = modpack_error_of(Kind::UnsafePath);
  e.unsafe_path = std::move(p);
  return e;
}
ModpackError ModpackError::from_write(fs::atomic::JsonWriteError w) {
  auto e = modpack_error_of(Kind::Write);
  e.write = std::move(w);
  return e;
}
ModpackError ModpackError::cancelled() { return modpack_error_of(Kind::Cancelled); }
ModpackError ModpackError::io(std::filesystem::path path, std::error_code source) {
  auto e = modpack_error_of(Kind::Io);
  e.path = std::move(path);
  e.source = source;
  return e;
}

std::string ModpackError::to_string() const {
  switch (kind) {
    case Kind::Invalid: return "整合包有问题：" + text;
    case Kind::Rejected: return "出于安全考虑拒绝导入：" + text;
    case Kind::UnsupportedLoader:
      return "暂不支持 " + text +
             " 整合包（当前支持原版、NeoForge、Fabric、Quilt、Legacy Fabric、Babric 与 Forge 1.5.2+）";
    // The members are public, so a kind can be set without its payload. The wrapped kinds then
    // give an empty text instead of reading an empty optional.
    case Kind::Remote: return remote ? remote->to_string() : std::string();
    case Kind::Install: return install ? install->to_string() : std::string();
    case Kind::Download:
      // A Download without a payload counts as cancelled, the same rule as in is_cancelled; keep
      // the two in step. With three failures listed, the next line reports 3 files.
      if (!download || download->kind == net::download::DownloadFailure::Kind::Cancelled) return "下载已取消";
      return "有 " + std::to_string(download->failures.size()) + " 个文件下载失败";
    case Kind::Instance: return instance ? instance->to_string() : std::string();
    case Kind::UnsafePath: return unsafe_path ? unsafe_path->to_string() : std::string();
    case Kind::Write: return "保存文件失败";
    case Kind::Cancelled: return "已取消";
    case Kind::Io: return "文件操作失败：" + fs::display_path(path);
  }
  return {};
}

// Remote and Download reach the default and give an empty text, as do the kinds that wrap nothing
// except Io.
std::string ModpackError::source_text() const {
  switch (kind) {
    case Kind::Install: return install ? install->source_text() : std::string();
    case Kind::Instance: {
      if (!instance) return {};
      // Only the first cause is passed on; deeper ones are dropped.
      auto causes = instance->causes();
      return causes.empty() ? std::string() : causes.front();
    }
    case Kind::Write: return write ? write->to_string() : std::string();
    // An error_code of value zero tests false, so no "success" message is shown as a cause.
    case Kind::Io: return source ? source.message() : std::string();
    default: return {};
  }
}

bool ModpackError::is_cancelled() const {
  if (kind == Kind::Cancelled) return true;
  return kind == Kind::Download &&
         (!download || download->kind == net::download::DownloadFailure::Kind::Cancelled);
}

std::string_view ModpackError::kind_name() const {
  switch (kind) {
    case Kind::Invalid: return "Invalid";
    case Kind::Rejected: return "Rejected";
    case Kind::UnsupportedLoader: return "UnsupportedLoader";
    case Kind::Remote: return "Remote";
    case Kind::Install: return "Install";
    case Kind::Download: return "Download";
    case Kind::Instance: return "Instance";
    case Kind::UnsafePath: return "UnsafePath";
    case Kind::Write: return "Write";
    case Kind::Cancelled: return "Cancelled";
    case Kind::Io: return "Io";
  }
  // Reached only by a value outside the enumerators.
  return "Invalid";
}

}  // namespace launcher_core::modpack
