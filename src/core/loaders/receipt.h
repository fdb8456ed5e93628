// The install receipt `versions/<id>/launcher-install.json`: written last by a completed Forge or
// NeoForge install, it lists every file the install placed with its size and SHA-1, so that a
// later install (or the state check) can skip a complete installation. The quick check looks at
// presence and sizes; the thorough one also hashes every file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/install/error.h"
#include "core/json/json.h"

namespace launcher_core::loaders {

struct ReceiptFile {
  std::string path;  // relative to the game directory, '/' separators
  uint64_t size = 0;
  std::string sha1;
  bool operator==(const ReceiptFile&) const = default;
};
ORVI_JSON_RECORD(ReceiptFile, "ReceiptFile", ORVI_FIELD(path, "path"), ORVI_FIELD(size, "size"), ORVI_FIELD(sha1, "sha1"))

struct InstallReceipt {
  uint32_t format = 1;
  std::string installer_sha1;
  std::vector<ReceiptFile> files;
  bool operator==(const InstallReceipt&) const = default;
};
ORVI_JSON_RECORD(InstallReceipt, "InstallReceipt", ORVI_FIELD(format, "format"),
                 ORVI_FIELD(installer_sha1, "installerSha1"), ORVI_FIELD(files, "files"))

inline constexpr std::string_view kReceiptName = "launcher-install.json";

Result<std::filesystem::path, install::InstallError> receipt_path(const std::filesystem::path& game_dir,
                                                                  std::string_view id);
// Every path with its size and SHA-1; Installer "<path> 不在游戏目录里" for a path outside.
Result<InstallReceipt, install::InstallError> build_install_receipt(std::string installer_sha1,
                                                                    const std::filesystem::path& game_dir,
                                                                    const std::vector<std::filesystem::path>& files);
Status<fs::atomic::JsonWriteError> write_install_receipt(const std::filesystem::path& path, const InstallReceipt& receipt);
// Version JSON present, receipt readable with format 1, every file there with its size.
bool receipt_intact(const std::filesystem::path& game_dir, std::string_view id);
// receipt_intact, the version JSON parses, and every file's SHA-1 matches.
bool receipt_verified(const std::filesystem::path& game_dir, std::string_view id);

}  // namespace launcher_core::loaders
