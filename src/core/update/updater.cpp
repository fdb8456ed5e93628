/*
 * Carries a self-update from the feed to the replaced executable. check_for_update yields a
 * descriptor, download_update turns it into a temporary file owned by a DownloadedUpdate, and
 * install_update renames that file over the executable; they must run in this order. The signature
 * is checked twice, against the hash taken while streaming and against the file as read back
 * before the rename. Until the rename the executable is untouched, and a failure on the way leaves
 * the temporary file to the destructor of its owner. decide_update_mode is the separate gate that
 * tells whether this installation updates itself.
 */
#include "core/update/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "base/hex.h"
#include "core/fs/atomic.h"
#include "core/text/unicode.h"
#include "core/update/release.h"
#include "core/update/signature.h"

namespace launcher_core::update {

namespace {

bool is_https(std::string_view url) { return net::https_url_host(url).has_value(); }

UpdateError error(UpdateError::Kind kind, std::string detail) { return UpdateError{kind, std::move(detail)}; }

std::string os_error(int code) { return std::strerror(code); }

// Writes the whole buffer to `fd`.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal came before anything was written; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may take only part of the buffer, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// SHA-256 of a stream, for the signed statement.
class Sha256Stream {
 public:
  Sha256Stream() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(std::string_view piece) { EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size()); }
  // Finishes the hash, so it is called once per stream, after the last update.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &len);
    return to_hex(digest, len);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

}  // namespace

// Portable is decided before the settings are looked at. Otherwise every condition must hold, and
// the first that does not gives Disabled.
UpdateMode decide_update_mode(bool portable, const UpdateSettings& s) {
  if (portable) return UpdateMode::Portable;
  if (s.package != kInstallerPackage) return UpdateMode::Disabled;
  const std::string_view key = text::trim(s.public_key);
  if (key.empty() || !is_public_key_text(key)) return UpdateMode::Disabled;
  // Exactly one endpoint is accepted, and it must equal the official feed; an added or changed
  // address switches updating off.
  if (s.endpoints.size() != 1 || s.official_feed.empty() || s.endpoints[0] != s.official_feed) {
    return UpdateMode::Disabled;
  }
  if (!is_https(s.endpoints[0])) return UpdateMode::Disabled;
  return UpdateMode::Installed;
}

std::string UpdateError::to_string() const {
  switch (kind) {
    case Kind::Check: return "检查更新失败：" + detail;
    case Kind::Download: return "下载更新失败：" + detail;
    case Kind::Signature: return "更新签名验证失败：" + detail;
    case Kind::Install: return "安装更新失败：" + detail;
  }
  return detail;
}

// Has three outcomes: a descriptor for a newer version, an empty optional when there is none, and
// an error when the feed cannot be fetched or used.
Result<std::optional<UpdateDescriptor>, UpdateError> check_for_update(const net::ClientHandle& client,
                                                                      const std::string& feed_url,
                                                                      const std::string& current_version) {
  if (!client) return err(error(UpdateError::Kind::Check, "没有网络客户端"));
  net::HttpRequest request;
  request.url = feed_url;
  request.headers.push_back({"Accept", "application/json"});
  request.total_timeout = kCheckTimeout;
  auto response = client->send(request);
  if (!response) return err(error(UpdateError::Kind::Check, response.error().display()));
  if (response->status != 200) {
    return err(error(UpdateError::Kind::Check, "发布信息返回 HTTP " + std::to_string(response->status)));
  }
  auto doc = parse_release_document(response->body);
  if (!doc) return err(error(UpdateError::Kind::Check, doc.error()));
  auto current = parse_version(current_version);
  auto offered = parse_version(doc->version);
  if (!current || !offered) return err(error(UpdateError::Kind::Check, "版本号不合法"));
  // An equal or older offer is a success without an update, so the feed cannot cause a downgrade:
  // with 1.4.0 installed, 1.4.0-beta.1 compares as older. It comes before the platform lookup, so
  // a missing platform is an error only for a newer version.
  if (compare_versions(*offered, *current) <= 0) return std::optional<UpdateDescriptor>{};
  auto asset = doc->platforms.find(std::string(kPlatformKey));
  if (asset == doc->platforms.end()) {
    return err(error(UpdateError::Kind::Check, "发布信息里没有 " + std::string(kPlatformKey) + " 的文件"));
  }
  if (!is_https(asset->second.url)) return err(error(UpdateError::Kind::Check, "更新文件的地址不是 https"));
  UpdateDescriptor d;
  d.version = doc->version;
  d.notes = doc->notes;
  d.url = asset->second.url;
  d.signature = asset->second.signature;
  d.size = asset->second.size;
  return std::optional<UpdateDescriptor>{std::move(d)};
}

// An empty path means there is no file to remove.
DownloadedUpdate::~DownloadedUpdate() {
  if (!file_.empty()) ::unlink(file_.c_str());
}

Result<DownloadedUpdate, UpdateError> download_update(const net::ClientHandle& client, const UpdateDescriptor& update,
                                                      const std::string& public_key,
                                                      const std::filesystem::path& executable,
                                                      const DownloadProgress& progress) {
  if (!client) return err(error(UpdateError::Kind::Download, "没有网络客户端"));
  // The most bytes that are written: the size the feed declares, or the general ceiling without
  // one.
  const std::uint64_t cap = update.size.value_or(kUpdateSizeCeiling);
  DownloadedUpdate file(fs::atomic::temp_path_for(executable));
  // O_EXCL makes the open fail when the name exists, so the file is one created here and not a
  // link or leftover. Mode 0700 keeps it to this user until install_update widens it.
  const int fd = ::open(file.file().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) {
    // Saved first, since the calls below may change errno.
    const int open_errno = errno;
    file.release();  // never created: nothing of ours to remove
    return err(error(UpdateError::Kind::Download, os_error(open_errno) + "：" + executable.parent_path().string()));
  }
  Sha256Stream sha;
  // Stays 0 when no response head arrives, which sets a failed connection apart from an HTTP error
  // further down.
  std::uint16_t status = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::optional<std::string> stopped;  // why the download was stopped from here
  net::HttpRequest request;
  request.url = update.url;
  request.total_timeout = update.timeout;
  request.on_head = [&](std::uint16_t s, std::optional<std::uint64_t> length) {
    status = s;
    total = length;
  };
  // Runs while send is under way, for each piece of the body; returning false stops the transfer.
  // The body of an error response is not written to the file.
  request.on_body = [&](std::string_view piece) {
    if (status != 200) return false;
    // `received` never exceeds `cap`, so the subtraction cannot wrap, while a sum might. With a
    // cap of 1000 and 900 received, a piece of 100 passes and one of 101 is refused.
    if ((total && *total > cap) || piece.size() > cap - received) {
      stopped = "更新文件超过发布信息声明的 " + std::to_string(cap) + " 字节";
      return false;
    }
    if (!write_all(fd, piece)) {
      stopped = os_error(errno) + "：" + file.file().string();
      return false;
    }
    // Hashed only after it was written in full, so the digest covers the same bytes as the file.
    sha.update(piece);
    received += piece.size();
    if (progress) progress(received, total);
    return true;
  };
  auto response = client->send(request);
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  // The checks go from the most telling cause to the least. A body refused for its status or size
  // may also make send fail, and its general error would hide the reason.
  if (status != 0 && status != 200) {
    return err(error(UpdateError::Kind::Download, "更新文件返回 HTTP " + std::to_string(status)));
  }
  if (stopped) return err(error(UpdateError::Kind::Download, *stopped));
  if (!response) return err(error(UpdateError::Kind::Download, response.error().display()));
  if (response->status != 200) {
    return err(error(UpdateError::Kind::Download, "更新文件返回 HTTP " + std::to_string(response->status)));
  }
  // The feed's size takes precedence over the length the server announced. With neither,
  // completeness rests on the signature alone.
  const auto expected = update.size ? update.size : total;
  if (expected && received != *expected) {
    return err(error(UpdateError::Kind::Download, "更新文件不完整：收到 " + std::to_string(received) + " / " +
                                                      std::to_string(*expected) + " 字节"));
  }
  if (received == 0) return err(error(UpdateError::Kind::Download, "更新文件是空的"));
  if (!synced) return err(error(UpdateError::Kind::Download, os_error(errno) + "：" + file.file().string()));
  if (auto verified = verify_update_digest(public_key, update.signature, update.version, sha.hex()); !verified) {
    return err(error(UpdateError::Kind::Signature, verified.error().to_string()));
  }
  // The caller now owns the temporary file; the error returns above delete it.
  return file;
}

// On failure `downloaded` still owns the file, so it goes away with the caller's object.
Status<UpdateError> install_update(const std::filesystem::path& executable, const UpdateDescriptor& update,
                                   const std::string& public_key, DownloadedUpdate& downloaded) {
  const std::filesystem::path& temp = downloaded.file();
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return err(error(UpdateError::Kind::Install, os_error(errno) + "：" + temp.string()));
  // What is installed is what is on disk now: hash it again as it is read back.
  Sha256Stream sha;
  std::string buffer(1 << 16, '\0');
  bool read_ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_ok = false;
    // 0 is the end of the file, a negative value an error.
    if (n <= 0) break;
    sha.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  // Acts on the open descriptor, so the mode is set on the very file that was hashed, even if its
  // name now leads elsewhere. The fsync comes before the rename so that a crash cannot leave the
  // executable's name on data that never reached the disk.
  const bool ready = read_ok && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  // Kept because close and the verification may overwrite errno before it is reported.
  const int ready_errno = errno;
  ::close(fd);
  if (auto verified = verify_update_digest(public_key, update.signature, update.version, sha.hex()); !verified) {
    return err(error(UpdateError::Kind::Signature, verified.error().to_string()));
  }
  if (!ready) return err(error(UpdateError::Kind::Install, os_error(ready_errno) + "：" + temp.string()));
  if (auto ec = fs::atomic::rename_with_retry(temp, executable)) {
    return err(error(UpdateError::Kind::Install, ec.message() + "：" + executable.string()));
  }
  // The temporary name is gone after the rename; giving up ownership keeps the destructor from
  // unlinking that path.
  downloaded.release();
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is no error, because the new executable is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_unit();
}

}  // namespace launcher_core::update
