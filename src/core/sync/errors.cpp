/*
 * Builds the sync's error values and turns them into text. Each factory sets a kind together with
 * the member that belongs to it, so a reader must look at `kind` before using a payload. A
 * ServersError travels inside a SyncError, whose message and cause both reach into it.
 */
#include "core/sync/errors.h"

#include "base/error_of.h"
#include "core/text/unicode.h"

namespace launcher_core::sync {

ServersError ServersError::address_invalid(std::string address) {
  return error_of<ServersError>(Kind::AddressInvalid, &ServersError::address, std::move(address));
}
ServersError ServersError::read(std::error_code ec) {
  return error_of<ServersError>(Kind::Read, &ServersError::source, ec);
}
ServersError ServersError::unreadable(NbtError n) {
  return error_of<ServersError>(Kind::Unreadable, &ServersError::nbt, n);
}
ServersError ServersError::save_failed(fs::atomic::JsonWriteError w) {
  return error_of<ServersError>(Kind::Save, &ServersError::save, std::move(w));
}

std::string ServersError::to_string() const {
  switch (kind) {
    case Kind::AddressInvalid: return "服务器地址不对：" + address;
    case Kind::Read: return "读服务器列表失败";
    case Kind::Unreadable: return "服务器列表文件读不懂，没有改动它";
    case Kind::Save: return "保存服务器列表失败";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // about a new kind left out.
  return {};
}

SyncError SyncError::source_not_found() {
  return error_of<SyncError>(Kind::SourceNotFound);
}
SyncError SyncError::from_servers(ServersError s) {
  return error_of<SyncError>(Kind::Servers, &SyncError::servers, std::move(s));
}
SyncError SyncError::write_failed(fs::atomic::JsonWriteError w) {
  return error_of<SyncError>(Kind::Write, &SyncError::write, std::move(w));
}


// Server errors are nested: a failed read gives "合并服务器列表失败：读服务器列表失败", with the system's reason
// left to `cause_text`.
std::string SyncError::to_string() const {
  switch (kind) {
    case Kind::SourceNotFound: return "找不到指定的源实例";
    case Kind::Servers: return "合并服务器列表失败：" + servers.to_string();
    case Kind::Write: return "写入同步文件失败";
    case Kind::Io: return "文件操作失败：" + path;
  }
  return {};
}

std::string SyncError::cause_text() const {
  switch (kind) {
    case Kind::SourceNotFound: return {};
    case Kind::Servers:
      switch (servers.kind) {
        case ServersError::Kind::Read: return servers.source.message();
        case ServersError::Kind::Unreadable: return servers.nbt.to_string();
        case ServersError::Kind::Save: return servers.save.to_string();
        // The message already carries the address, and there is no deeper cause to add.
        case ServersError::Kind::AddressInvalid: return {};
      }
      return {};
    case Kind::Write: return write.to_string();
    case Kind::Io: return source.message();
  }
  return {};
}

SyncError sync_error_with_path(std::error_code ec, const std::filesystem::path& path) {
  SyncError e;
  e.kind = SyncError::Kind::Io;
  e.source = ec;
  // A path on this platform may hold bytes that are not valid UTF-8. The lossy text is fit for
  // messages, not for opening the file again.
  e.path = text::from_utf8_lossy(path.string());
  return e;
}

}  // namespace launcher_core::sync
