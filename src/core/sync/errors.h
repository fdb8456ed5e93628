// The errors of the cross-instance sync: `ServersError` for a servers.dat operation and `SyncError`
// for every core sync operation (its kinds SourceNotFound, Servers, Write and Io). Their texts are
// what the log and the command details show; the carried causes are not part of the texts.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "core/fs/atomic.h"
#include "core/sync/nbt.h"

namespace launcher_core::sync {

struct ServersError {
  enum class Kind { AddressInvalid, Read, Unreadable, Save };
  Kind kind = Kind::Read;
  std::string address;       // AddressInvalid: the trimmed address
  std::error_code source;    // Read
  NbtError nbt;              // Unreadable
  fs::atomic::JsonWriteError save{fs::atomic::JsonWriteError::Kind::Io, {}, {}, {}};  // Save

  static ServersError address_invalid(std::string address);
  static ServersError read(std::error_code ec);
  static ServersError unreadable(NbtError e);
  static ServersError save_failed(fs::atomic::JsonWriteError e);

  // "服务器地址不对：<address>", "读服务器列表失败", "服务器列表文件读不懂，没有改动它", "保存服务器列表失败".
  std::string to_string() const;
};

struct SyncError {
  enum class Kind { SourceNotFound, Servers, Write, Io };
  Kind kind = Kind::Io;
  ServersError servers;  // Servers
  fs::atomic::JsonWriteError write{fs::atomic::JsonWriteError::Kind::Io, {}, {}, {}};  // Write
  std::error_code source;  // Io: the operating system's error
  std::string path;        // Io: the path concerned, as text

  static SyncError source_not_found();
  static SyncError from_servers(ServersError e);
  static SyncError write_failed(fs::atomic::JsonWriteError e);

  // "找不到指定的源实例", "合并服务器列表失败：<servers text>", "写入同步文件失败", "文件操作失败：<path>".
  std::string to_string() const;
  // The cause's text (the OS error, the write error, the codec error), empty when none.
  std::string cause_text() const;
};

// The one constructor of the Io kind.
SyncError sync_error_with_path(std::error_code ec, const std::filesystem::path& path);

}  // namespace launcher_core::sync
