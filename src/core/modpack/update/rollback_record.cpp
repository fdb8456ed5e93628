/*
 * Keeps an instance's rollback record as one JSON file, whose location both the reader and the
 * writer take from the same path function. Reading ends in one of three ways: no file, which is a
 * success without a record; a file that can't be read or parsed, which is an error; or a decoded
 * record.
 */
#include "core/modpack/update/rollback_record.h"

#include <system_error>

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::update {

namespace {

// 16 << 20 is 16,777,216 bytes (16 MiB).
constexpr size_t kMaxRecordBytes = size_t{16} << 20;

// `why` has to end with its own colon, because the path follows it directly.
ModpackError rollback_unreadable(std::string_view why, const std::filesystem::path& p) {
  return ModpackError::invalid("读取回滚记录失败：" + std::string(why) + text::from_utf8_lossy(p.string()));
}

}  // namespace

std::filesystem::path pack_rollback_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "pack-rollback.json";
}

Result<std::optional<PackRollbackRecord>, ModpackError> read_pack_rollback(const std::filesystem::path& instance_dir) {
  const auto path = pack_rollback_path(instance_dir);
  // Written by the launcher and small; anything larger (or not a regular file) is refused unread.
  auto read = fs::read_file_if_exists(path, kMaxRecordBytes);
  if (!read) return err(rollback_unreadable("读取文件失败：", path));
  // Absence is a success with an empty optional, so a caller must test the inner value as well as
  // the result.
  if (!read.value()) return std::optional<PackRollbackRecord>{};
  const std::string& bytes = *read.value();
  auto parsed = json::from_json<PackRollbackRecord>(bytes);
  if (!parsed) return err(rollback_unreadable("文件内容不是合法的 JSON：", path));
  return std::optional<PackRollbackRecord>(std::move(parsed).value());
}

Status<ModpackError> write_pack_rollback(const std::filesystem::path& instance_dir, const PackRollbackRecord& record) {
  std::string text = json::to_json_pretty(record);
  text.push_back('\n');
  // The old record is replaced as a whole, so a reader doesn't meet half of a new one.
  auto written = fs::atomic::atomic_write(pack_rollback_path(instance_dir), text);
  if (!written) return err(ModpackError::from_write(std::move(written).error()));
  return ok_unit();
}

}  // namespace launcher_core::modpack::update
