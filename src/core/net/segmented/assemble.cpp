#include "core/net/segmented/assemble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/fd.h"
#include "core/fs/atomic.h"
#include "core/fs/beneath.h"
#include "core/net/download/part_file.h"
#include "core/net/download/verify.h"
#include "core/net/failure_texts.h"

namespace launcher_core::net::segmented {

namespace fsys = std::filesystem;
namespace ft = launcher_core::net::failure_texts;
using download::segment_file_path;

namespace {

constexpr size_t kBuffer = 262144;

// Feeds the file's bytes from `from` to its end to the digest.
std::optional<std::error_code> hash_file(const fsys::path& path, uint64_t from, fs::Sha1& sha) {
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return errno_code();
  auto buf = std::make_unique<char[]>(kBuffer);
  uint64_t at = from;
  for (;;) {
    ssize_t n = ::pread(in.get(), buf.get(), kBuffer, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (n == 0) break;
    sha.update(buf.get(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

// Writes the whole buffer at `offset`.
std::optional<std::error_code> write_at(int out, const char* data, size_t size, uint64_t offset) {
  size_t put = 0;
  while (put < size) {
    ssize_t w = ::pwrite(out, data + put, size - put, static_cast<off_t>(offset + put));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    put += static_cast<size_t>(w);
  }
  return std::nullopt;
}

// Appends up to `length` bytes of `from` to `out` at `offset`; the count copied. Bytes from
// `hash_from` on (counted in this file) go to the digest: each such chunk is read once, fed to the
// digest and written from the same buffer; the kernel copies the others (copy_file_range) where it
// can.
std::optional<std::error_code> append_file(int out, uint64_t offset, const fsys::path& from, uint64_t length,
                                           fs::Sha1* sha, uint64_t hash_from, uint64_t& copied) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return errno_code();
  copied = 0;
  bool kernel_ok = true;
  auto buf = std::make_unique<char[]>(kBuffer);
  while (copied < length) {
    const bool hashing = sha != nullptr && copied >= hash_from;
    const uint64_t stop = hashing || sha == nullptr ? length : std::min(length, hash_from);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(stop - copied, 1u << 30));
    if (kernel_ok && !hashing) {
      loff_t in_off = static_cast<loff_t>(copied), out_off = static_cast<loff_t>(offset + copied);
      ssize_t n = ::copy_file_range(in.get(), &in_off, out, &out_off, want, 0);
      if (n > 0) {
        copied += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
        kernel_ok = false;
        continue;
      }
      return errno_code();
    }
    ssize_t n = ::pread(in.get(), buf.get(), std::min(want, kBuffer), static_cast<off_t>(copied));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (n == 0) break;
    if (hashing) sha->update(buf.get(), static_cast<size_t>(n));
    if (auto e = write_at(out, buf.get(), static_cast<size_t>(n), offset + copied)) return e;
    copied += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

// Removes a joined segment file. With a pool, the file is held open while its name goes, and the
// last reference (which frees its cached pages, a large share of the join's time for a big file)
// is dropped there afterwards.
class Retired {
 public:
  explicit Retired(const download::Poster* pool) : pool_(pool) {}
  ~Retired() {
    if (fds_.empty()) return;
    auto close_all = [fds = std::move(fds_)] {
      for (int fd : fds) ::close(fd);
    };
    (*pool_)(close_all);
  }
  void operator()(const fsys::path& path) {
    const int fd = pool_ && *pool_ ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    (void)fs::atomic::remove_with_retry(path);
    if (fd >= 0) fds_.push_back(fd);
  }

 private:
  const download::Poster* pool_;
  std::vector<int> fds_;
};

}  // namespace

std::optional<AssemblyFailure> assemble_segments(const fsys::path& target, std::vector<SavedSegment> segments,
                                                 uint64_t total, const std::optional<std::string>& expected_sha1,
                                                 std::optional<HashedPrefix> hashed, uint64_t joined,
                                                 const download::Poster* release) {
  Retired retire(release);
  if (segments.empty()) return AssemblyFailure{std::nullopt, std::string(ft::kSizeMismatchPrefix) + "没有分片"};
  std::stable_sort(segments.begin(), segments.end(), [](const SavedSegment& a, const SavedSegment& b) { return a.start < b.start; });
  const fsys::path first = segment_file_path(target, segments.front().id);
  std::optional<fs::Sha1> sha;
  uint64_t hashed_to = 0;  // the joined file's bytes below this are in the digest already
  // The first file may hold the segments after it already (moved onto it while they downloaded):
  // it must end exactly where one of them does.
  if (joined > 0) {
    struct stat head {};
    if (::stat(first.c_str(), &head) != 0) return AssemblyFailure{errno_code(), {}};
    const bool on_boundary = std::any_of(segments.begin(), segments.end(), [&](const SavedSegment& s) { return s.end + 1 == joined; });
    if (static_cast<uint64_t>(head.st_size) != joined || !on_boundary)
      return AssemblyFailure{std::nullopt, std::string(ft::kSizeMismatchPrefix) + "分片 " + std::to_string(segments.front().id) +
                                               " 实际 " + std::to_string(head.st_size) + " 字节，期望 " + std::to_string(joined) + " 字节"};
  }
  if (expected_sha1) {
    if (hashed) {
      sha = std::move(hashed->sha);
      hashed_to = hashed->bytes;
    } else {
      sha.emplace();
    }
    struct stat head {};
    if (::stat(first.c_str(), &head) != 0) return AssemblyFailure{errno_code(), {}};
    if (static_cast<uint64_t>(head.st_size) > hashed_to) {
      if (auto e = hash_file(first, hashed_to, *sha)) return AssemblyFailure{*e, {}};
      hashed_to = static_cast<uint64_t>(head.st_size);
    }
  }
  if (segments.size() > 1) {
    // Below a held stage folder no link on the way is followed (fs/beneath.h).
    auto opened = fs::beneath::open(first, O_WRONLY);
    if (!opened) return AssemblyFailure{opened.error(), {}};
    Fd out = std::move(opened).value();
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) return AssemblyFailure{errno_code(), {}};
    uint64_t offset = static_cast<uint64_t>(st.st_size);
    for (size_t i = 1; i < segments.size(); ++i) {
      const auto& s = segments[i];
      const uint64_t length = s.end + 1 - s.start;
      const fsys::path path = segment_file_path(target, s.id);
      if (s.end < joined) {
        retire(path);
        continue;
      }
      uint64_t copied = 0;
      const uint64_t hash_from = hashed_to > offset ? hashed_to - offset : 0;
      if (auto e = append_file(out.get(), offset, path, length, sha ? &*sha : nullptr, hash_from, copied))
        return AssemblyFailure{*e, {}};
      if (copied < length)
        return AssemblyFailure{std::nullopt, std::string(ft::kSizeMismatchPrefix) + "分片 " + std::to_string(s.id) + " 实际 " +
                                                 std::to_string(copied) + " 字节，期望 " + std::to_string(length) + " 字节"};
      offset += copied;
      retire(path);
    }
    if (::ftruncate(out.get(), static_cast<off_t>(offset)) != 0) return AssemblyFailure{errno_code(), {}};
    if (::close(out.release()) != 0) return AssemblyFailure{errno_code(), {}};
  }
  struct stat st {};
  if (::stat(first.c_str(), &st) != 0) return AssemblyFailure{errno_code(), {}};
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  if (length != total)
    return AssemblyFailure{std::nullopt, std::string(ft::kSizeMismatchPrefix) + "应为 " + std::to_string(total) + " 字节，实际 " +
                                             std::to_string(length) + " 字节"};
  if (expected_sha1) {
    const std::string actual = sha->finish_hex();
    if (!fs::same_digest(actual, *expected_sha1))
      return AssemblyFailure{std::nullopt, std::string(ft::kSha1MismatchPrefix) + "应为 " + *expected_sha1 + "，实际 " + actual};
  } else {
    download::DownloadItem probe;
    probe.path = target;
    probe.size = total;
    auto verdict = download::verify_downloaded_file(first, probe, std::nullopt);
    if (verdict.kind == download::VerifyOutcome::Kind::Unreadable) return AssemblyFailure{verdict.error, {}};
    if (verdict.kind == download::VerifyOutcome::Kind::Rejected) return AssemblyFailure{std::nullopt, verdict.reason};
  }
  if (auto ec = fs::atomic::rename_with_retry(first, target)) return AssemblyFailure{ec, {}};
  (void)fs::atomic::remove_with_retry(download::part_meta_path(target));
  return std::nullopt;
}

}  // namespace launcher_core::net::segmented
