#include "core/auth/accounts_file.h"

#include <system_error>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"  // kDefaultReadCap
#include "core/fs/read_file.h"

namespace launcher_core::auth {

namespace stdfs = std::filesystem;

namespace {
constexpr std::string_view kLog = "launcher_core::auth::accounts";
}

LoadedAccounts load_accounts_file(const stdfs::path& path, const Clock& clock) {
  LoadedAccounts out;
  std::error_code ec;
  // Through the bounded reader: a FIFO or device is refused at once, a huge file is not read.
  auto read = fs::read_regular_file(path, fs::kDefaultReadCap, fs::LastLink::Follow);
  if (!read && read.error().kind == fs::ReadFileError::Kind::NotFound) return out;  // Missing: an empty list
  if (!read && read.error().kind != fs::ReadFileError::Kind::TooLarge) {
    log::warn(kLog, "读账户文件失败，暂以只读安全模式启动以免覆写原数据",
              {{"path", path.string()}, {"error", read.error().to_string()}});
    out.source = LoadedAccounts::Source::Unreadable;
    return out;
  }
  // A damaged file, or one far larger than any accounts file (left unread), is set aside.
  const auto set_aside = [&](const std::string& error) {
    stdfs::path backup = path;
    backup += ".corrupt-" + std::to_string(clock.now_unix_ms());
    stdfs::rename(path, backup, ec);
    log::warn(kLog, "账户文件损坏，备份后重新开始",
              {{"path", path.string()}, {"backup", backup.string()}, {"error", error}});
    out.source = LoadedAccounts::Source::Corrupt;
    return out;
  };
  if (!read) return set_aside(read.error().to_string());
  auto parsed = json::from_json_lenient<AccountsFile>(read.value());
  if (!parsed) return set_aside(parsed.error().to_string());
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
