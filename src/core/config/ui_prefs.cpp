/*
 * Keeps a small map of names to texts in memory and mirrors it to one JSON file. The same two
 * tests, one for the single entry and one for the whole record, guard both loading and setting, so
 * a record that was written can be read back under the same limits. Loading drops the entries that
 * fail, while setting reports the reason.
 */
#include "core/config/ui_prefs.h"

#include <nlohmann/json.hpp>

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::config {

namespace {

constexpr std::string_view kPrefix = "qorn.";
// Counts the bytes after the prefix: 5 + 58 gives names of at most 63 bytes.
constexpr std::size_t kMaxNameRest = 58;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

// Whether `prefs` with `name` set to `value` stays within the record's limits, as written.
bool fits(const UiPrefs& prefs, const std::string& name, const std::string& value) {
  // Tested on a copy with the entry already in place, so overwriting a name counts it once and the
  // old value's size is not charged.
  UiPrefs next = prefs;
  next[name] = value;
  // Strictly less leaves one byte for the line feed that set appends: 262143 + 1 is exactly the
  // 262144 bytes the reader accepts.
  return next.size() <= kUiPrefsMaxEntries && json::to_json(next).size() < kUiPrefsMaxBytes;
}

}  // namespace

std::optional<std::string> ui_pref_refusal(std::string_view name, std::string_view value) {
  if (!name.starts_with(kPrefix)) return "界面偏好的名字要以 qorn. 开头";
  const auto rest = name.substr(kPrefix.size());
  if (rest.empty() || rest.size() > kMaxNameRest) return "界面偏好的名字太长或为空";
  for (char c : rest) {
    if (!name_char(c)) return "界面偏好的名字只能有字母、数字和点";
  }
  if (value.size() > kUiPrefMaxValueBytes) return "界面偏好的值太长";
  if (!text::is_valid_utf8(value)) return "界面偏好的值不是 UTF-8 文本";
  return std::nullopt;
}

UiPrefs ui_prefs_from_bytes(std::string_view bytes) {
  UiPrefs prefs;
  auto parsed = fs::parse_outside_json(bytes);
  if (!parsed || !parsed.value().is_object()) return prefs;
  for (const auto& [name, value] : parsed.value().items()) {
    if (!value.is_string()) continue;
    const auto& text = value.get_ref<const std::string&>();
    // An entry that does not fit is skipped, not a stop: a smaller one after it can still be kept.
    if (ui_pref_refusal(name, text) || !fits(prefs, name, text)) continue;
    prefs[name] = text;
  }
  return prefs;
}

UiPrefsStore::UiPrefsStore(std::filesystem::path file) : file_(std::move(file)) {
  // A link in the file's place is not followed: the file is the launcher's own.
  if (auto bytes = fs::read_regular_file(file_, kUiPrefsMaxBytes)) prefs_ = ui_prefs_from_bytes(bytes.value());
}

UiPrefs UiPrefsStore::snapshot() const {
  std::lock_guard lock(mu_);
  return prefs_;
}

Status<std::string> UiPrefsStore::set(const std::string& name, const std::optional<std::string>& value) {
  // A removal is checked with an empty value, so only its name can be refused.
  if (auto refused = ui_pref_refusal(name, value.value_or(""))) return err(std::move(*refused));
  std::lock_guard lock(mu_);
  UiPrefs next = prefs_;
  if (value) {
    if (!fits(prefs_, name, *value)) return err(std::string("界面偏好太多或太大，没有记下"));
    next[name] = *value;
  } else if (next.erase(name) == 0) {
    // Removing a name that is not held succeeds without touching the file.
    return ok_unit();
  }
  auto written = fs::atomic::write_private_file(file_, json::to_json(next) + "\n");
  if (!written) return err("记不下界面偏好：" + fs::atomic::write_error_detail(written.error()));
  prefs_ = std::move(next);
  return ok_unit();
}

}  // namespace launcher_core::config
