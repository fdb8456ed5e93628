/*
 * Builds the AppError records that failed commands hand to the interface. Core errors are first
 * flattened into an ErrorChain, error_chain_text joins that into one line, and with_detail redacts
 * the line before storing it. Failed batch downloads take a separate path:
 * app_error_from_download_error tests the list of failed files against one cause after another,
 * and the first cause that matches decides the code and message for the whole batch. The functions
 * share no mutable state; some also write a log line, so calling one of those twice logs twice.
 */
#include "app/error.h"

#include "core/barrier.h"

#include "core/config/settings_store.h"
#include "core/fs/atomic.h"
#include "core/fs/beneath.h"
#include "core/net/download/failures.h"
#include "core/net/download/transfer_loop.h"
#include "core/net/failure_texts.h"
#include "base/log.h"
#include "core/paths.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_app {
namespace {

constexpr std::string_view kErrorTarget = "launcher_app_lib::error";
// U+2190 is the left arrow: text "A" with causes "B" and "C" joins to "A ← B ← C".
constexpr std::string_view kChainSeparator = " \u2190 ";

using launcher_core::net::failure_texts::kIntegrityPrefixes;
using launcher_core::net::failure_texts::kRefusalPrefix;
using launcher_core::net::failure_texts::kUnknownLengthCapPrefix;
using launcher_core::net::download::kUnknownLengthBodyCap;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The last component of a path: trailing separators and "." components are ignored; a path
// that ends in ".." or has no component gives the empty name.
std::string file_name_of(std::string_view path) {
  // Each round strips trailing slashes, then one "/." component, until neither is left.
  // "mods/a.jar/./" becomes "mods/a.jar/.", then "mods/a.jar", and yields "a.jar". "/" shrinks to
  // nothing and gives the empty name.
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return {};
    // The slash is part of the test, so a file name that merely ends in a dot, such as "name.", is
    // kept whole.
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  return launcher_core::text::from_utf8_lossy(name);
}

// A batch the disk failed, not the network: a full disk, or a name the file system refuses as too
// long. Named with the folder of the first such file and the number of files it failed.
std::optional<AppError> disk_failure_error(std::span<const FileFailureView> failures) {
  // One row of the table below. `before` and `after` surround the file count, and `after` must
  // contain "{}", because the replace further down throws std::out_of_range when find returns
  // npos.
  struct Cause {
    const char* code;
    bool (*matches)(const std::error_code&);
    const char* before;
    const char* after;
  };
  static constexpr Cause kCauses[] = {
      {"download.disk_full", [](const std::error_code& e) { return launcher_core::net::download::is_disk_full(e); },
       "磁盘空间不足：有 ", " 个文件没能写入「{}」，请释放磁盘空间后重试"},
      {"download.name_too_long", [](const std::error_code& e) { return e == std::errc::filename_too_long; },
       "文件名或路径太长：有 ", " 个文件没能写入「{}」，系统不允许这么长的名字"},
  };
  // Row order is priority: with 2 files failed by a full disk and 3 by long names, the disk_full
  // row wins and the count is 2, not 5.
  for (const auto& cause : kCauses) {
    const FileFailureView* first = nullptr;
    size_t count = 0;
    for (const auto& f : failures) {
      // An error code of zero means the disk did not fail this file, so it is neither counted nor
      // used for the folder.
      if (!f.disk_error || !cause.matches(f.disk_error)) continue;
      if (first == nullptr) first = &f;
      ++count;
    }
    if (first == nullptr) continue;
    const std::string folder = launcher_core::text::from_utf8_lossy(std::filesystem::path(first->path).parent_path().string());
    std::string after = cause.after;
    // Only the first "{}" is replaced, so a folder name that itself contains "{}" is inserted
    // unchanged. Three files, the first being "/g/mods/a.jar", give "有 3 个文件没能写入「/g/mods」" in the
    // middle of the message.
    after.replace(after.find("{}"), 2, folder);
    AppError e = AppError::make(cause.code, cause.before + std::to_string(count) + after);
    e.text_args = {{"count", std::to_string(count)}, {"folder", folder}};
    return e;
  }
  return std::nullopt;
}

}  // namespace

ErrorChain to_error_chain(const launcher_core::paths::SafePathError& e) { return ErrorChain::of(e.to_string()); }

ErrorChain to_error_chain(const launcher_core::fs::atomic::JsonWriteError& e) {
  std::string cause = e.source_text();
  // An empty source text adds no cause; otherwise the joined chain would end in a bare arrow.
  if (cause.empty()) return ErrorChain::of(e.to_string());
  return ErrorChain::of(e.to_string(), {std::move(cause)});
}

ErrorChain to_error_chain(const launcher_core::config::SettingsError& e) {
  // A write error takes precedence over the `cause` text. Its own chain is spliced in flat:
  // settings text S with a write error W caused by C gives S ← W ← C.
  if (e.write) {
    ErrorChain inner = to_error_chain(*e.write);
    ErrorChain chain = ErrorChain::of(e.to_string(), {std::move(inner.text)});
    for (auto& c : inner.causes) chain.causes.push_back(std::move(c));
    return chain;
  }
  if (e.cause.empty()) return ErrorChain::of(e.to_string());
  return ErrorChain::of(e.to_string(), {e.cause});
}

AppError app_error_from_settings_error(const launcher_core::config::SettingsError& e) {
  std::string chain = error_chain_text(to_error_chain(e));
  launcher_core::log::error(kErrorTarget, "设置读写失败", {{"error", chain}});
  return AppError::make("settings.save_failed", "保存设置失败，请检查磁盘空间是否足够").with_detail(chain);
}

std::string error_chain_text(const ErrorChain& error) {
  std::string out = error.text;
  for (const auto& cause : error.causes) {
    out += kChainSeparator;
    out += cause;
  }
  return out;
}

AppError AppError::make(std::string code, std::string message) {
  return AppError{std::move(code), std::move(message), std::nullopt};
}

// `code` is copied into the log fields before it is moved into the record; swapping the two steps
// would log a moved-from string.
AppError AppError::from_error(std::string code, const ErrorChain& error) {
  std::string chain = error_chain_text(error);
  launcher_core::log::error(kErrorTarget, "命令失败", {{"code", code}, {"error", chain}});
  return AppError::make(std::move(code), error.text).with_detail(chain);
}

// Runs on temporaries, so a chained make(...).with_detail(...) moves the record instead of copying
// it. Detail text that goes through here is redacted on the way in, so callers pass the raw chain.
AppError AppError::with_detail(std::string_view text) && {
  detail = launcher_core::redact::redact(text);
  return std::move(*this);
}

// Leaves the original untouched: the copy is cast to an rvalue to reach the overload above, and
// without that cast this overload would call itself forever.
AppError AppError::with_detail(std::string_view text) const& {
  AppError copy = *this;
  return std::move(copy).with_detail(text);
}

std::string AppError::to_json() const { return launcher_core::json::to_json(*this); }

std::optional<AppError> AppError::from_json(std::string_view json) {
  auto r = launcher_core::json::from_json<AppError>(json);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

AppError cancelled_error() { return AppError::make("job.cancelled", "已取消"); }

AppError app_error_internal(const ErrorChain& shell_error) {
  std::string chain = error_chain_text(shell_error);
  launcher_core::log::error(kErrorTarget, "窗口或运行时操作失败", {{"error", chain}});
  return AppError::make("app.internal", "启动器内部出错了，请重试；反复出现请导出日志反馈")
      .with_detail(chain);
}

// The fault's reference is put in both message and detail, so either one alone is enough to find
// the log line. Nothing is logged here.
AppError app_error_from_fault(const launcher_core::barrier::Fault& fault, std::string_view command) {
  return AppError::make("app.internal", "启动器内部出错了，请重试；反复出现请导出日志反馈（参考编号 " +
                                            fault.reference + "）")
      .with_detail("命令 " + std::string(command) + " 异常结束，参考编号 " + fault.reference);
}

bool is_integrity_failure(std::string_view reason) {
  for (auto prefix : kIntegrityPrefixes) {
    if (starts_with(reason, prefix)) return true;
  }
  return false;
}

std::vector<std::string> integrity_failure_lines(std::span<const FileFailureView> failures) {
  std::vector<std::string> lines;
  for (const auto& f : failures) {
    // Tested before adding, so the result has at most five lines however long the list is;
    // failures of other kinds do not use up a place.
    if (lines.size() == 5) break;
    if (!is_integrity_failure(f.reason)) continue;
    lines.push_back(file_name_of(f.path) + "：" + f.reason);
  }
  return lines;
}

AppError folder_stage_taken() {
  return AppError::make("folder.stage_taken", "启动器的暂存文件夹被换成了链接或挂载点，没有往里面放任何东西。把它删掉再试");
}

// One matching file is enough to classify the whole batch, wherever it stands in the list.
std::optional<AppError> download_stage_taken(std::span<const FileFailureView> failures, const ErrorChain& carrier) {
  // A folder the work made there was taken by something else, and nothing went through it.
  for (const auto& f : failures)
    if (launcher_core::fs::beneath::met_link(f.disk_error)) return folder_stage_taken().with_detail(error_chain_text(carrier));
  return std::nullopt;
}

// The order of the tests is the priority: stage taken, refusal, size cap, integrity, disk, then
// the general failure. One refused file among fifty integrity failures therefore reports the
// refusal. Moving a block changes which advice the user sees for a mixed batch.
AppError app_error_from_download_error(std::span<const FileFailureView> failures,
                                       const ErrorChain& carrier) {
  if (auto taken = download_stage_taken(failures, carrier)) return std::move(*taken);
  for (const auto& f : failures) {
    // The first refusal settles the result. Among the branches here, this is the one that writes a
    // log line itself.
    if (!starts_with(f.reason, kRefusalPrefix)) continue;
    std::string chain = error_chain_text(carrier);
    launcher_core::log::error(kErrorTarget, "下载被拒绝", {{"error", chain}});
    return AppError::make("curseforge.denied",
                          "CurseForge 拒绝了下载：启动器的 API Key 可能无效或被撤销，请更新启动器")
        .with_detail(chain);
  }

  for (const auto& f : failures) {
    if (!starts_with(f.reason, kUnknownLengthCapPrefix)) continue;
    const std::string name = file_name_of(f.path);
    // Shifting right by 30 turns bytes into whole units of 2^30: a cap of 2147483648 would read "2
    // GB". A cap that is not a multiple of 2^30 would be rounded down.
    AppError e = AppError::make("download.too_large", "「" + name + "」的下载源没有给出文件大小，发来的内容超过了 " +
                                                          std::to_string(kUnknownLengthBodyCap >> 30) + " GB 的上限，已停止下载");
    e.text_args = {{"file", name}, {"gb", std::to_string(kUnknownLengthBodyCap >> 30)}};
    // `e` is a named variable, so the move is needed to pick the overload that does not copy the
    // record.
    return std::move(e).with_detail(error_chain_text(carrier));
  }

  // Counts all integrity failures, while the detail below lists at most five: with eight, the
  // message names the first file and says 8, and the detail has five lines.
  const FileFailureView* first = nullptr;
  size_t count = 0;
  for (const auto& f : failures) {
    if (!is_integrity_failure(f.reason)) continue;
    if (first == nullptr) first = &f;
    ++count;
  }
  if (first != nullptr) {
    const std::string name = file_name_of(first->path);
    std::string message =
        count == 1 ? "文件「" + name + "」未通过完整性校验，请重试下载"
                   : "「" + name + "」等 " + std::to_string(count) + " 个文件未通过完整性校验，请重试下载";
    std::string detail;
    for (const auto& line : integrity_failure_lines(failures)) {
      if (!detail.empty()) detail += "\n";
      detail += line;
    }
    return AppError::make("download.integrity", std::move(message)).with_detail(detail);
  }

  if (auto disk = disk_failure_error(failures)) return std::move(*disk).with_detail(error_chain_text(carrier));

  // Reached when no specific cause matched, so the count is the full length of the list.
  return AppError::make("download.failed", "有 " + std::to_string(failures.size()) +
                                               " 个文件下载失败，请检查网络后重试")
      .with_detail(error_chain_text(carrier));
}

}  // namespace launcher_app
