// AppError: the one error record a failed command hands back to the interface, and the shared
// ways of building it from the errors of the core modules.
//
// code    stable "<domain>.<reason>" key the interface picks its next-step buttons by
// message complete Chinese sentence for the user
// detail  technical detail (the cause chain), always redacted; absent only for records built from
//         a code and a message alone
// args    the values the code's wording fills in ("count", "folder", ...); sent only when there
//         are some, so every place that words the code shows them
//
// Core modules expose their errors to this layer as an ErrorChain (their own text, then the texts
// of their causes, outermost first). Give an error type a free function
// `launcher_app::ErrorChain to_error_chain(const E&)` (found by ADL) and it can be passed to
// AppError::from_error directly.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "core/local_text.h"

namespace launcher_core::paths {
struct SafePathError;
}
namespace launcher_core::fs::atomic {
struct JsonWriteError;
}
namespace launcher_core::config {
struct SettingsError;
}
namespace launcher_core::barrier {
struct Fault;
}

namespace launcher_app {

// An error's own display text and the display texts of its causes, nearest cause first.
struct ErrorChain {
  std::string text;
  std::vector<std::string> causes;

  static ErrorChain of(std::string text, std::vector<std::string> causes = {}) {
    return ErrorChain{std::move(text), std::move(causes)};
  }
};

inline const ErrorChain& to_error_chain(const ErrorChain& e) { return e; }
// The chains of the core errors that exist so far.
ErrorChain to_error_chain(const launcher_core::paths::SafePathError& e);    // no source
ErrorChain to_error_chain(const launcher_core::fs::atomic::JsonWriteError& e);  // I/O or JSON cause
ErrorChain to_error_chain(const launcher_core::config::SettingsError& e);      // the file error, then its cause

template <class E>
concept ChainedError = requires(const E& e) {
  { to_error_chain(e) } -> std::convertible_to<ErrorChain>;
};

// The error's text, then " ← " and each cause's text in turn.
std::string error_chain_text(const ErrorChain& error);

struct AppError {
  std::string code;
  std::string message;
  std::optional<std::string> detail;
  // The values the interface's wording of the code fills in: sent with the record as "args" and
  // carried by `local_text()` (a job's failure, a notice).
  std::map<std::string, std::string> text_args{};

  // A record of a code and a message, without detail. Logs nothing.
  static AppError make(std::string code, std::string message);

  // message := the error's own text; detail := the redacted cause chain. Logs "命令失败" at error
  // level with the fields `code` and `error` (the chain).
  static AppError from_error(std::string code, const ErrorChain& error);
  template <ChainedError E>
  static AppError from_error(std::string code, const E& error) {
    return from_error(std::move(code), ErrorChain(to_error_chain(error)));
  }

  // Replaces the detail by the redacted text (an empty text gives an empty, present detail).
  AppError with_detail(std::string_view text) &&;
  AppError with_detail(std::string_view text) const&;

  // The JSON object {"code","message","detail"[,"args"]} with which a failed call is rejected;
  // "detail" is always present and null when absent, "args" only when the wording has values.
  std::string to_json() const;
  // Reads that object back (strictly; detail may be null). nullopt when the text is not such an
  // object.
  static std::optional<AppError> from_json(std::string_view json);

  // The code's text as the interface words it ("error.backend.<code>"); where the interface has
  // none, it shows `message`.
  launcher_core::LocalText local_text() const { return launcher_core::LocalText{"error.backend." + code, text_args}; }

  bool operator==(const AppError&) const = default;
};
ORVI_JSON_RECORD(AppError, "AppError", ORVI_FIELD(code, "code"), ORVI_FIELD(message, "message"),
                 ORVI_FIELD(detail, "detail"),
                 ORVI_FIELD(text_args, "args", launcher_core::json::kDefault | launcher_core::json::kSkipIfEmpty,
                            launcher_core::json::doc(" 错误码的措辞要填的值（例如 count、folder）；没有时不发")))

// Common records.
AppError cancelled_error();  // "job.cancelled", "已取消", no detail, nothing logged

// A failure of the shell (window, paths, runtime): "app.internal" with the redacted chain as
// detail, after the error-level log line "窗口或运行时操作失败".
AppError app_error_internal(const ErrorChain& shell_error);

// A command body that threw (caught at the dispatcher's barrier, which logged the detail):
// "app.internal" with the fault's reference in the message and the detail, so a report of the
// message finds its log line. The exception's text stays in the log.
AppError app_error_from_fault(const launcher_core::barrier::Fault& fault, std::string_view command);

// Any failure to read or save the settings: "settings.save_failed" with a fixed message and the
// redacted chain, after the error-level log line "设置读写失败".
AppError app_error_from_settings_error(const launcher_core::config::SettingsError& e);

// One failed file of a batch download: its local path and the reason text.
struct FileFailureView {
  std::string path;
  std::string reason;
  std::error_code disk_error{};  // the disk failed the file (see FileFailure::disk_error)
};

// Whether a failure reason starts with one of the download engine's integrity prefixes.
bool is_integrity_failure(std::string_view reason);
// "name：reason" for the first five integrity failures, in list order.
std::vector<std::string> integrity_failure_lines(std::span<const FileFailureView> failures);

// "folder.stage_taken": the game folder's stage folder, or a folder the work made in it, was found
// taken by something else (a link or a mount put there), and nothing was put into it.
AppError folder_stage_taken();

// "folder.stage_taken", `carrier` its detail, when a file of a failed batch download met a link
// on its way below a held stage folder (core/fs/beneath.h); none otherwise. Every mapping of a
// failed download into a stage asks it first.
std::optional<AppError> download_stage_taken(std::span<const FileFailureView> failures, const ErrorChain& carrier);

// The mapping of a failed batch download (stage taken, refusal, integrity, other), with `carrier`
// the error that holds the list.
AppError app_error_from_download_error(std::span<const FileFailureView> failures,
                                       const ErrorChain& carrier);

}  // namespace launcher_app
