// The self-updater: which kind of copy may update itself, the check against the release feed, the
// download of the new executable with progress and its signature check, and the installation:
// the verified executable is written beside the running one and renamed over it in one step, so
// the old executable stays until the new one is verified and in place. The download streams to a
// temporary file beside the executable and never grows past the feed's declared size (or
// kUpdateSizeCeiling when the feed declares none).
//
// Nothing is installed from a download that is incomplete or whose signature does not verify for
// the announced version.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"
#include "core/net/http_client.h"

namespace launcher_core::update {

enum class UpdateMode { Installed, Portable, Disabled };
ORVI_JSON_ENUM(UpdateMode, {UpdateMode::Installed, "installed"}, {UpdateMode::Portable, "portable"},
               {UpdateMode::Disabled, "disabled"})

// The build's update configuration.
struct UpdateSettings {
  std::string package;                 // the packaging mark; "installer" for the copy that updates itself
  std::string public_key;              // base64 of the Ed25519 key
  std::vector<std::string> endpoints;  // release feeds
  std::string official_feed;           // the program's own release feed (a build constant)
};

inline constexpr std::string_view kInstallerPackage = "installer";

// Portable: Portable. Otherwise Installed when the copy carries the installer's mark, the key is
// a usable Ed25519 key, and exactly one endpoint is configured that is the official feed over
// https; Disabled otherwise.
UpdateMode decide_update_mode(bool portable, const UpdateSettings& settings);

struct UpdateError {
  enum class Kind { Check, Download, Signature, Install };
  Kind kind;
  std::string detail;
  std::string to_string() const;
};

// What a check found: everything needed to download and verify it later.
struct UpdateDescriptor {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;          // the length the feed declares, when it does
  std::chrono::milliseconds timeout{120000};  // the limit for the download
};

// The most a download may bring when the feed declares no size: many times the executable.
inline constexpr std::uint64_t kUpdateSizeCeiling = 512ull * 1024 * 1024;

inline constexpr std::chrono::milliseconds kCheckTimeout{12000};
inline constexpr std::chrono::milliseconds kDownloadTimeout{120000};

// Fetches the feed (12 s limit) and compares its version with `current_version`: none when not
// newer. A document without this platform's entry, or whose download address is not https, is a
// failed check.
Result<std::optional<UpdateDescriptor>, UpdateError> check_for_update(const net::ClientHandle& client,
                                                                      const std::string& feed_url,
                                                                      const std::string& current_version);

// Progress of a download: bytes so far, and the announced total when there is one.
using DownloadProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// A downloaded executable waiting beside the one it replaces, under the atomic writer's temporary
// name; the file is removed with this value unless it was installed.
class DownloadedUpdate {
 public:
  explicit DownloadedUpdate(std::filesystem::path file) : file_(std::move(file)) {}
  ~DownloadedUpdate();
  DownloadedUpdate(DownloadedUpdate&& other) noexcept : file_(std::move(other.file_)) { other.file_.clear(); }
  DownloadedUpdate& operator=(DownloadedUpdate&&) = delete;
  DownloadedUpdate(const DownloadedUpdate&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // The file now belongs to someone else (it was renamed into place).
  void release() { file_.clear(); }

 private:
  std::filesystem::path file_;
};

// Downloads the executable to a temporary file beside `executable` and verifies it: no more than
// the declared size (or the ceiling) is ever written, the whole declared and announced length
// must arrive, then the signature must verify for the descriptor's version with `public_key`.
Result<DownloadedUpdate, UpdateError> download_update(const net::ClientHandle& client, const UpdateDescriptor& update,
                                                      const std::string& public_key,
                                                      const std::filesystem::path& executable,
                                                      const DownloadProgress& progress);

// Verifies the downloaded file again (read back from disk), makes it mode 0755, syncs it and
// renames it over `executable`. On any failure the old executable is untouched (the temporary
// file goes with `downloaded`).
Status<UpdateError> install_update(const std::filesystem::path& executable, const UpdateDescriptor& update,
                                   const std::string& public_key, DownloadedUpdate& downloaded);

}  // namespace launcher_core::update
