// The error of the Java runtime module: what the official runtime installation and the deletion
// of a downloaded runtime can fail with, and the Chinese text the player sees for each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "core/fs/atomic.h"
#include "core/net/download/records.h"
#include "core/net/net_error.h"
#include "core/paths.h"

namespace launcher_core::java::runtime {

struct JavaRuntimeError {
  struct NotOffered { uint32_t major = 0; };
  struct Http { net::NetError error; };
  struct Manifest { std::string text; };
  struct UnsafePath { paths::SafePathError error; };
  struct Download { net::download::DownloadFailure failure; };
  struct Write { fs::atomic::JsonWriteError error; };
  struct Io { std::filesystem::path path; std::error_code source; };
  struct Broken { uint32_t major = 0; };
  struct NotDownloaded {};

  std::variant<NotOffered, Http, Manifest, UnsafePath, Download, Write, Io, Broken, NotDownloaded> value;

  template <class V>
  bool is() const { return std::holds_alternative<V>(value); }
  template <class V>
  const V* get() const { return std::get_if<V>(&value); }

  // The player's text, e.g. "有 3 个文件下载失败" or "只能删除启动器自己下载的 Java".
  std::string to_string() const;
  // The variant and its fields, for logs.
  std::string debug_string() const;
  // The inner error's text (network, write, I/O), empty when there is none.
  std::string cause_text() const;
  // True for a Download failure that was cancelled.
  bool cancelled() const;
};

inline JavaRuntimeError runtime_error(auto variant) { return JavaRuntimeError{std::move(variant)}; }

}  // namespace launcher_core::java::runtime
