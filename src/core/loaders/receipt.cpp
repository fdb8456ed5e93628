/*
 * Builds, stores and checks the record of what a loader install placed. An installer hashes its
 * files with build_install_receipt and saves the result with write_install_receipt at
 * receipt_path. Later checks go through read_receipt, which gives nothing unless the version JSON
 * exists beside a readable receipt. receipt_intact compares sizes, and receipt_verified builds on
 * it by hashing the same files, so the cheap test comes before the costly one.
 */
#include "core/loaders/receipt.h"

#include "base/log.h"
#include "core/fs/read.h"
#include "core/fs/sha1.h"
#include <algorithm>

#include "core/install/vanilla/merge.h"
#include "core/paths.h"

namespace launcher_core::loaders {

namespace stdfs = std::filesystem;
using install::InstallError;

namespace {

constexpr std::string_view kTarget = "launcher_core::install::processors";

// A receipt is a small file the launcher writes.
constexpr size_t kReceiptMaxBytes = size_t{4} << 20;

}  // namespace

Result<stdfs::path, InstallError> receipt_path(const stdfs::path& game_dir, std::string_view id) {
  auto dir = paths::version_dir(game_dir, id);
  if (!dir) return err(InstallError::from_unsafe_path(dir.error()));
  return dir.value() / kReceiptName;
}

Result<InstallReceipt, InstallError> build_install_receipt(std::string installer_sha1, const stdfs::path& game_dir,
                                                           const std::vector<stdfs::path>& files) {
  InstallReceipt receipt;
  receipt.installer_sha1 = std::move(installer_sha1);
  // Both sides are normalized lexically, so "." and ".." are folded without touching the disk and
  // links are not resolved.
  const stdfs::path base = game_dir.lexically_normal();
  for (const auto& file : files) {
    std::error_code ec;
    const uint64_t size = stdfs::file_size(file, ec);
    if (ec) return err(InstallError::io_error(file, ec));
    auto digest = fs::sha1_file(file);
    if (!digest) return err(InstallError::io_error(file, digest.error()));
    const stdfs::path normal = file.lexically_normal();
    // Compares whole path components, not characters: with base /g/mc, the file
    // /g/mc/libraries/a.jar leaves f at "libraries", while /g/mc2/a.jar stops at "mc" and is
    // refused.
    auto [b, f] = std::mismatch(base.begin(), base.end(), normal.begin(), normal.end());
    // A trailing empty component of the base ("dir/") matches anything.
    if (b != base.end() && !(std::next(b) == base.end() && b->empty()))
      return err(InstallError::installer(file.string() + " 不在游戏目录里", ""));
    stdfs::path rel;
    for (; f != normal.end(); ++f) rel /= *f;
    std::string text = rel.generic_string();
    std::replace(text.begin(), text.end(), '\\', '/');
    receipt.files.push_back({text, size, digest.value()});
  }
  return receipt;
}

Status<fs::atomic::JsonWriteError> write_install_receipt(const stdfs::path& path, const InstallReceipt& receipt) {
  return fs::atomic::atomic_write(path, json::to_json_pretty(receipt) + "\n");
}

namespace {

// Reads the receipt when the version JSON is there; nullopt (after logging when damaged) otherwise.
std::optional<InstallReceipt> read_receipt(const stdfs::path& game_dir, std::string_view id, bool log_damage) {
  auto json_path = paths::version_json_path(game_dir, id);
  if (!json_path) return std::nullopt;
  std::error_code ec;
  // A receipt without its version JSON counts as no install, however complete its files are.
  if (!stdfs::exists(json_path.value(), ec) || stdfs::is_directory(json_path.value(), ec)) return std::nullopt;
  auto path = receipt_path(game_dir, id);
  if (!path) return std::nullopt;
  if (!stdfs::exists(path.value(), ec)) return std::nullopt;
  auto bytes = fs::read_whole_file(path.value(), kReceiptMaxBytes);
  auto damaged = [&](std::string why) {
    if (log_damage) log::warn(kTarget, "安装回执损坏，将重新安装", {{"version", std::string(id)}, {"error", std::move(why)}});
    return std::nullopt;
  };
  if (!bytes) return damaged(bytes.error().message());
  auto receipt = json::from_json<InstallReceipt>(bytes.value());
  if (!receipt) return damaged(receipt.error().to_string());
  // Another format number is treated as no receipt and, unlike damage, is not logged.
  if (receipt.value().format != 1) return std::nullopt;
  return std::move(receipt).value();
}

}  // namespace

// Stops at the first file that fails, so the log names one file even when several are missing.
bool receipt_intact(const stdfs::path& game_dir, std::string_view id) {
  auto receipt = read_receipt(game_dir, id, true);
  if (!receipt) return false;
  for (const auto& f : receipt->files) {
    auto joined = paths::join_relative_safe(game_dir, f.path);
    std::error_code ec;
    // The order matters: joined must hold a path before its value is used, and ec is read last,
    // after file_size has set it.
    bool ok = joined && stdfs::is_regular_file(joined.value(), ec) && stdfs::file_size(joined.value(), ec) == f.size && !ec;
    if (!ok) {
      log::info(kTarget, "加载器文件缺失或大小不对，将重新安装", {{"version", std::string(id)}, {"file", f.path}});
      return false;
    }
  }
  return true;
}

bool receipt_verified(const stdfs::path& game_dir, std::string_view id) {
  if (!receipt_intact(game_dir, id)) return false;
  // The quick check asks that the version JSON exists; here it must also parse.
  if (!install::vanilla::read_version_json(game_dir, id)) return false;
  // Read a second time without logging, since receipt_intact has already reported any damage it
  // met.
  auto receipt = read_receipt(game_dir, id, false);
  if (!receipt) return false;
  for (const auto& f : receipt->files) {
    auto joined = paths::join_relative_safe(game_dir, f.path);
    if (!joined) return false;
    auto digest = fs::sha1_file(joined.value());
    if (!digest || !fs::same_digest(digest.value(), f.sha1)) return false;
  }
  return true;
}

}  // namespace launcher_core::loaders
