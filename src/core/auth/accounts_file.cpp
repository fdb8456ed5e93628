#include "core/auth/accounts_file.h"

#include <cstdio>
#include <system_error>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"

namespace launcher_core::auth {

namespace stdfs = std::filesystem;

namespace {
constexpr std::string_view kLog = "launcher_core::auth::accounts";
}

LoadedAccounts load_accounts_file(const stdfs::path& path, const Clock& clock) {
  LoadedAccounts out;
  std::error_code ec;
  const auto status = stdfs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log::warn(kLog, "读账户文件失败，暂以只读安全模式启动以免覆写原数据", {{"path", path.string()}, {"error", ec.message()}});
    out.source = LoadedAccounts::Source::Unreadable;
    return out;
  }
  if (!stdfs::exists(status)) return out;  // Missing: an empty list
  std::string text;
  bool read_ok = stdfs::is_regular_file(status);
  if (read_ok) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    read_ok = f != nullptr;
    if (f != nullptr) {
      char buffer[16384];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      read_ok = std::ferror(f) == 0;
      std::fclose(f);
    }
  }
  if (!read_ok) {
    log::warn(kLog, "读账户文件失败，暂以只读安全模式启动以免覆写原数据", {{"path", path.string()}});
    out.source = LoadedAccounts::Source::Unreadable;
    return out;
  }
  auto parsed = json::from_json_lenient<AccountsFile>(text);
  if (!parsed) {
    stdfs::path backup = path;
    backup += ".corrupt-" + std::to_string(clock.now_unix_ms());
    stdfs::rename(path, backup, ec);
    log::warn(kLog, "账户文件损坏，备份后重新开始",
              {{"path", path.string()}, {"backup", backup.string()}, {"error", parsed.error().to_string()}});
    out.source = LoadedAccounts::Source::Corrupt;
    return out;
  }
  out.file = std::move(parsed).value();
  out.source = LoadedAccounts::Source::Read;
  return out;
}

Status<StoreError> write_accounts_file(const stdfs::path& path, const AccountsFile& file) {
  AccountsFile copy = file;
  copy.schema_version = kAccountsSchemaVersion;
  std::string text = json::to_json_pretty(copy);
  text += '\n';
  auto written = launcher_core::fs::atomic::atomic_write(path, text);
  if (!written) {
    const std::string detail = launcher_core::fs::atomic::write_error_detail(written.error());
    log::warn(kLog, "保存账户失败", {{"path", path.string()}, {"error", detail}});
    return err(StoreError{StoreError::Kind::SaveFailed, detail});
  }
  return ok_unit();
}

const Account* find_by_uuid(const AccountsFile& file, std::string_view uuid_text) {
  auto wanted = uuid::parse(uuid_text);
  if (!wanted) return nullptr;
  for (const auto& a : file.accounts) {
    auto have = uuid::parse(a.uuid);
    if (have && *have == *wanted) return &a;
  }
  return nullptr;
}

}  // namespace launcher_core::auth
