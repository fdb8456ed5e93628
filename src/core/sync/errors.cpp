#include "core/sync/errors.h"

#include "core/text/unicode.h"

namespace launcher_core::sync {

ServersError ServersError::address_invalid(std::string address) {
  ServersError e;
  e.kind = Kind::AddressInvalid;
  e.address = std::move(address);
  return e;
}
ServersError ServersError::read(std::error_code ec) {
  ServersError e;
  e.kind = Kind::Read;
  e.source = ec;
  return e;
}
ServersError ServersError::unreadable(NbtError n) {
  ServersError e;
  e.kind = Kind::Unreadable;
  e.nbt = n;
  return e;
}
ServersError ServersError::save_failed(fs::atomic::JsonWriteError w) {
  ServersError e;
  e.kind = Kind::Save;
  e.save = std::move(w);
  return e;
}

std::string ServersError::to_string() const {
  switch (kind) {
    case Kind::AddressInvalid: return "服务器地址不对：" + address;
    case Kind::Read: return "读服务器列表失败";
    case Kind::Unreadable: return "服务器列表文件读不懂，没有改动它";
    case Kind::Save: return "保存服务器列表失败";
  }
  return {};
}

SyncError SyncError::source_not_found() {
  SyncError e;
  e.kind = Kind::SourceNotFound;
  return e;
}
SyncError SyncError::from_servers(ServersError s) {
  SyncError e;
  e.kind = Kind::Servers;
  e.servers = std::move(s);
  return e;
}
SyncError SyncError::write_failed(fs::atomic::JsonWriteError w) {
  SyncError e;
  e.kind = Kind::Write;
  e.write = std::move(w);
  return e;
}

SyncError SyncError::game_running() {
  SyncError e;
  e.kind = Kind::GameRunning;
  return e;
}
SyncError SyncError::unreadable(std::string what, const std::filesystem::path& path) {
  SyncError e;
  e.kind = Kind::Unreadable;
  e.what = std::move(what);
  e.path = path.string();
  return e;
}

std::string SyncError::to_string() const {
  switch (kind) {
    case Kind::SourceNotFound: return "找不到指定的源实例";
    case Kind::Servers: return "合并服务器列表失败：" + servers.to_string();
    case Kind::Write: return "写入同步文件失败";
    case Kind::Io: return "文件操作失败：" + path;
    case Kind::GameRunning: return "游戏正在运行，请先退出游戏再执行批量同步";
    case Kind::Unreadable: return "共享库里的" + what + "文件读不了";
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
        case ServersError::Kind::AddressInvalid: return {};
      }
      return {};
    case Kind::Write: return write.to_string();
    case Kind::Io: return source.message();
    case Kind::GameRunning: return {};
    case Kind::Unreadable: return "文件操作失败：" + path;
  }
  return {};
}

SyncError sync_error_with_path(std::error_code ec, const std::filesystem::path& path) {
  SyncError e;
  e.kind = SyncError::Kind::Io;
  e.source = ec;
  e.path = text::from_utf8_lossy(path.string());
  return e;
}

}  // namespace launcher_core::sync
