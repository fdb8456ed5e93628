#include "core/fs/own_work.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_core::fs {

namespace {

constexpr std::string_view kOwnWorkLog = "launcher_core::fs";
// A record holds one path.
constexpr size_t kRecordCap = 16 * 1024;

bool is_record_name(std::string_view name) {
  return name.size() == 32 && std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

OwnWork::OwnWork(std::filesystem::path records) : records_(std::move(records)) {
  (void)atomic::sweep_stale_temp_files(records_);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(records_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_record_name(it->path().filename().string())) continue;
    auto bytes = read_regular_file(it->path(), kRecordCap);
    if (!bytes || bytes->empty()) {
      // Not one this ledger wrote whole: it names nothing.
      std::error_code rm;
      std::filesystem::remove(it->path(), rm);
      continue;
    }
    earlier_.push_back({std::filesystem::path(std::move(*bytes)), it->path()});
  }
}

OwnWork::Note::Note(Note&& other) noexcept : record_(std::exchange(other.record_, {})) {}

OwnWork::Note& OwnWork::Note::operator=(Note&& other) noexcept {
  record_ = std::exchange(other.record_, {});
  return *this;
}

void OwnWork::Note::settle() {
  if (record_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(record_, ec);
  record_.clear();
}

OwnWork::Note OwnWork::note(OwnWork* own, const std::filesystem::path& entry) {
  Note out;
  if (own == nullptr) return out;
  const std::filesystem::path record = own->records_ / uuid::new_simple();
  // Written through to the disk (the file and its folder) before the entry it names is made.
  if (auto written = atomic::write_private_file(record, entry.native()); !written) {
    log::warn(kOwnWorkLog, "记不下正在做的文件，被打断时留给以后清理",
              {{"path", entry.string()}, {"error", written.error().to_string()}});
    return out;
  }
  out.record_ = record;
  return out;
}

std::vector<std::filesystem::path> OwnWork::earlier() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> out;
  for (const auto& e : earlier_) out.push_back(e.entry);
  return out;
}

void OwnWork::forget_earlier(const std::filesystem::path& entry) {
  std::lock_guard lock(mutex_);
  std::erase_if(earlier_, [&](const Earlier& e) {
    if (e.entry != entry) return false;
    std::error_code ec;
    std::filesystem::remove(e.record, ec);
    return true;
  });
}

}  // namespace launcher_core::fs
