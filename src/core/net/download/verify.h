// Checking what arrived: a file on disk (or a body in memory) against its item: the expected
// size, then the expected SHA-1, and when no SHA-1 is known the structure its extension calls for
// (zip archives: local header and end-of-central-directory record; XML: a tag and no HTML page;
// JSON: one well-formed value). Also the small tests the transfers use to refuse an HTML page
// served in place of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/net/download/records.h"

namespace launcher_core::net::download {

struct VerifyOutcome {
  enum class Kind { Accepted, Unreadable, Rejected };
  Kind kind = Kind::Accepted;
  std::error_code error;  // Unreadable
  std::string reason;     // Rejected: the text shown to the user
  // Unreadable because the check's own task failed (it threw, or its pool dropped it): that
  // failure's text, with `error` the catch-all I/O error.
  std::string task_failure{};

  // The text of an Unreadable outcome: the task's failure, else the I/O error's.
  std::string unreadable_text() const { return task_failure.empty() ? error.message() : task_failure; }
};

// Blocking (run it on the blocking pool). `file` is the file to examine (a `.part` or a target in
// place); the item's target path decides the structure check. `streamed_sha1` is a digest taken
// while the whole file streamed in, used instead of reading it again. `stopping` ends the reading
// of a large file for its SHA-1 (Unreadable, `operation_canceled`).
VerifyOutcome verify_downloaded_file(const std::filesystem::path& file, const DownloadItem& item,
                                     const std::optional<std::string>& streamed_sha1,
                                     const std::function<bool()>& stopping = {});

// The structure check of a body held in memory; the reason text when rejected.
std::optional<std::string> check_content_in_memory(std::string_view body, const std::filesystem::path& target);

// so, gz, xz, jar, zip, exe, dll, png, ogg, class and mrpack, in any letter case.
bool is_binary_kind(const std::filesystem::path& target);
// The extension (after the last '.', none for ".name" or ".."), ASCII lower case.
std::optional<std::string> extension_of(const std::filesystem::path& target);
// A visible-ASCII "content-type" that begins with "text/html" after leading white space.
bool content_type_is_html(const std::optional<std::string>& value);
// After leading ASCII white space, the bytes begin with "<!doctype html" or "<html" (any case).
bool looks_like_html(std::string_view bytes);

std::optional<std::string> check_zip_tail(std::string_view tail, uint64_t file_length);
std::optional<std::string> check_xml_head(std::string_view head);

}  // namespace launcher_core::net::download
