// The installer archive and its neighbours: opening a downloaded installer (a zip archive) and
// reading entries by exact name (an entry's bytes are capped), taking entries out into the game
// directory or the installer's work folder, a jar's Main-Class, the SHA-1 a maven publishes
// beside an artifact, and the size a server announces for a download. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/install/error.h"
#include "core/net/http_client.h"

namespace launcher_core::net::doh {
class DohResolver;
}

namespace launcher_core::loaders {

// The largest entry read whole (install profiles, version JSONs, libraries carried inside).
inline constexpr uint64_t kMaxEntryBytes = 512ull << 20;

class InstallerArchive {
 public:
  struct Impl;
  explicit InstallerArchive(std::unique_ptr<Impl> impl);
  InstallerArchive(InstallerArchive&&) noexcept;
  ~InstallerArchive();
  const std::filesystem::path& path() const;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Io when the file cannot be opened; Installer "<path> 不是有效的压缩包：<reason>".
Result<InstallerArchive, install::InstallError> open_installer_archive(const std::filesystem::path& path);
// Installer "安装器里缺少 <name>" when no entry has exactly that name; Io when reading fails.
Result<std::string, install::InstallError> read_installer_entry(InstallerArchive& archive, std::string_view name);
// Each (entry, target) in order, written atomically. The writer's temporaries an earlier run left
// beside the targets when a kill cut its unpack go first (never one of this run's), here and in
// extract_installer_file.
Status<install::InstallError> extract_installer_entries(
    const std::filesystem::path& installer, const std::vector<std::pair<std::string, std::filesystem::path>>& entries);
// The primary entry, else the fallback one, written atomically to `target`.
Status<install::InstallError> extract_installer_file(const std::filesystem::path& installer, std::string_view primary,
                                                     std::string_view fallback, const std::filesystem::path& target);
// The Main-Class header of META-INF/MANIFEST.MF (continuation lines joined); Installer
// "<jar> 没有写主类" when there is none.
Result<std::string, install::InstallError> jar_main_class(const std::filesystem::path& jar);
// The first word of the main attributes' "Main-Class" in manifest text; none when absent.
std::optional<std::string> manifest_main_class(std::string_view manifest);

// "<url>.sha1" (and its mirror twin), first word, 40 hex digits lower-cased.
Result<std::string, install::InstallError> fetch_maven_sha1(const net::HttpClient& client, std::string_view url,
                                                            net::doh::DohResolver* resolver = nullptr);
// The first word of a checksum body when it is 40 hex digits (lower-cased).
std::optional<std::string> sha1_word(std::string_view body);
// A HEAD request's Content-Length when the answer is 2xx and the length a number above 0.
std::optional<uint64_t> remote_content_length(const net::HttpClient& client, std::string_view url);

// Leading '/' characters dropped.
std::string_view strip_leading_slashes(std::string_view name);

}  // namespace launcher_core::loaders
