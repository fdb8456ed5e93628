/*
 * Loads a launch record with the texts beside it and sorts the failure into a CrashKind.
 * read_record_texts gathers the record, the end of the log and the start of the crash report;
 * classify_crash joins them into one lower-cased text and tries its tests in a fixed order, where
 * the first match wins. diagnose_record chains the two. Missing side texts are normal and come
 * back empty, while other read failures are passed up as errors.
 */
#include "core/launch/diagnostics/crash.h"

#include <array>
#include <cstdio>

#include "core/text/unicode.h"

namespace launcher_core::launch::diagnostics {

namespace stdfs = std::filesystem;
using record::RecordIoError;

namespace {

// The phrases in this and the following tables are compared with text whose ASCII letters were
// lowered, so they must be written in lower case; one with a capital could never match.
constexpr std::array kJavaPhrases = {
    std::string_view("unsupportedclassversionerror"), std::string_view("unsupported class file major version"),
    std::string_view("compiled by a more recent version of the java runtime"),
    std::string_view("could not create the java virtual machine: java version")};
constexpr std::array kMemoryPhrases = {
    std::string_view("outofmemoryerror"), std::string_view("could not reserve enough space for"),
    std::string_view("insufficient memory for the java runtime environment"),
    std::string_view("native memory allocation (malloc) failed"), std::string_view("gc overhead limit exceeded")};
// A match here counts only if the text also mentions mods or "mandatory dependencies", since
// wording such as "which is missing." is too general alone.
constexpr std::array kDependencyPhrases = {
    std::string_view("hard_dep_no_candidate"), std::string_view("missing or unsupported mandatory dependencies"),
    std::string_view("missing mandatory dependencies"), std::string_view("missingmods exception"),
    std::string_view("missingmodsexception"), std::string_view("missing dependencies:"),
    std::string_view("which is missing!"), std::string_view("which is missing."), std::string_view("but it is missing"),
    std::string_view("但没有安装它")};
constexpr std::array kConflictPhrases = {
    std::string_view("neg_hard_dep"), std::string_view("hard_break"), std::string_view("duplicatemodsfoundexception"),
    std::string_view("found duplicate mods"), std::string_view("duplicate mod id"), std::string_view("conflicts with"),
    std::string_view("incompatible with"), std::string_view("some of your mods are incompatible"),
    std::string_view("但存在匹配的版本"), std::string_view("模组冲突")};
constexpr std::array kBrokenFilePhrases = {std::string_view("invalid or corrupt jarfile"),
                                           std::string_view("could not find or load main class net.minecraft.client.main.main")};
// These messages do not say which archive is broken, so classify_crash also looks for a jar path
// in one of the game's own folders.
constexpr std::array kZipPhrases = {std::string_view("zip end header not found"), std::string_view("invalid loc header"),
                                    std::string_view("zip file is empty")};

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  for (auto p : phrases)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Calls f(line) for each line (split at "\n", a "\r" before it dropped) until f returns true.
template <class F>
bool any_line(std::string_view text, F&& f) {
  // Text that ends in "\n" gives one last empty line, and empty text still calls f once with an
  // empty line.
  size_t pos = 0;
  while (true) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (f(line)) return true;
    if (nl == std::string_view::npos) return false;
    pos = nl + 1;
  }
}

// Needs ".jar" and the folder name between two separators on the same line, with either kind of
// slash. "/mc/libraries/a.jar" counts, "/mc/mods/a.jar" does not. Expects lower-cased text.
bool jar_under_game_folder(std::string_view text) {
  return any_line(text, [](std::string_view line) {
    if (!contains(line, ".jar")) return false;
    for (std::string_view folder : {"libraries", "versions", "assets"}) {
      if (contains(line, "/" + std::string(folder) + "/") || contains(line, "\\" + std::string(folder) + "\\")) return true;
    }
    return false;
  });
}

}  // namespace

Result<record::LaunchRecord, RecordIoError> read_launch_record(const stdfs::path& game_dir, std::string_view record_id) {
  auto file = record::open_record_file(game_dir, record_id, record::kJson);
  if (!file) return err(std::move(file).error());
  // A longer file is cut at the cap and what was read goes to the parser, which decides whether it
  // is still a record.
  std::string bytes(std::min<uint64_t>(file->size, kReportCap), '\0');
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), file->file.get());
  if (std::ferror(file->file.get())) return err(RecordIoError{std::error_code(errno, std::generic_category()), "读取启动记录失败"});
  bytes.resize(n);
  auto parsed = record::parse_launch_record(bytes);
  if (!parsed) return err(RecordIoError{std::make_error_code(std::errc::bad_message), parsed.error().to_string()});
  // The id inside the file must agree with the name it was opened by, so a record copied or
  // renamed to another id is refused.
  if (parsed->id != record_id) return err(RecordIoError{std::make_error_code(std::errc::bad_message), "启动记录编号不一致"});
  return std::move(parsed).value();
}

Result<std::optional<std::string>, RecordIoError> read_record_text(const stdfs::path& game_dir, std::string_view record_id,
                                                                   std::string_view extension, uint64_t cap,
                                                                   bool keep_tail) {
  auto file = record::open_record_file(game_dir, record_id, extension);
  if (!file) {
    // A record without this side file is an ordinary case, so it gives an empty optional; other
    // failures to open remain errors.
    if (file.error().not_found()) return std::optional<std::string>();
    return err(std::move(file).error());
  }
  const uint64_t size = file->size;
  // Skips to the last cap bytes. A 3 MiB log with a 2 MiB cap is read from offset 1048576.
  if (keep_tail && size > cap && std::fseek(file->file.get(), static_cast<long>(size - cap), SEEK_SET) != 0) {
    return err(RecordIoError{std::error_code(errno, std::generic_category()), "读取启动记录失败"});
  }
  std::string bytes(std::min(size, cap), '\0');
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), file->file.get());
  if (std::ferror(file->file.get())) return err(RecordIoError{std::error_code(errno, std::generic_category()), "读取启动记录失败"});
  // The size was taken when the file was opened; if fewer bytes arrive without an error, the
  // unused zeros are removed.
  bytes.resize(n);
  std::string text = text::from_utf8_lossy(bytes);
  if (size <= cap) return std::optional<std::string>(std::move(text));
  if (keep_tail) {
    // The cut can fall inside a line, or even inside a character, so everything through the first
    // newline goes. If no newline was read, only the marker remains.
    const size_t nl = text.find('\n');
    std::string kept = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    return std::optional<std::string>("[只保留最近的部分输出]\n" + kept);
  }
  // The mirror case: the start was kept, so the possibly incomplete last line is dropped and the
  // marker goes at the end.
  const size_t nl = text.rfind('\n');
  std::string kept = nl == std::string::npos ? std::string() : text.substr(0, nl);
  return std::optional<std::string>(kept + "\n[崩溃报告超出导出大小限制]");
}

// The order of the tests is part of the result: a text with both an out-of-memory error and a mod
// conflict is Memory. Any outcome other than Crashed or Failed gives Unknown, whatever the output
// says.
CrashKind classify_crash(const record::LaunchRecord& rec, const std::optional<std::string>& game_output,
                         const std::optional<std::string>& crash_report) {
  using record::LaunchOutcome;
  if (rec.outcome != LaunchOutcome::Crashed && rec.outcome != LaunchOutcome::Failed) return CrashKind::Unknown;
  // The newlines between the parts keep a phrase or a line from forming across two sources.
  std::string text = rec.error.value_or("") + "\n" + crash_report.value_or("") + "\n" + game_output.value_or("");
  // Only A to Z are changed, so the bytes of the Chinese phrases stay intact and still match.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const bool java_missing = rec.error_code && *rec.error_code == "java.missing";
  if (java_missing) return CrashKind::Java;
  // Tested before the dependencies because a loader reports an unsuitable Java as an unmet
  // dependency. A line such as "HARD_DEP_NO_CANDIDATE {depends java @ [>=21]}" would otherwise be
  // taken for a missing mod. Both parts must be on one line.
  if (any_line(text, [](std::string_view line) { return contains(line, "hard_dep") && contains(line, "depends java @"); }))
    return CrashKind::Java;
  if (contains_any(text, kJavaPhrases)) return CrashKind::Java;
  if (contains_any(text, kMemoryPhrases)) return CrashKind::Memory;
  const bool mentions_mod = contains(text, "mod") || contains(text, "模组");
  if (contains_any(text, kDependencyPhrases) && (mentions_mod || contains(text, "mandatory dependencies")))
    return CrashKind::Dependency;
  if (contains_any(text, kConflictPhrases) && mentions_mod) return CrashKind::Conflict;
  // Comes after the phrase tests above, so a recognised Java, memory or mod problem takes
  // precedence over this code.
  if (rec.error_code && *rec.error_code == "install.files_invalid") return CrashKind::Files;
  if (contains_any(text, kBrokenFilePhrases)) return CrashKind::Files;
  // The jar path may be on a different line from the zip message. Without such a path the broken
  // archive could be anything, so the kind stays Unknown.
  if (contains_any(text, kZipPhrases)) return jar_under_game_folder(text) ? CrashKind::Files : CrashKind::Unknown;
  return CrashKind::Unknown;
}

// Stops at the first error, so the side texts are not opened unless the record itself was read and
// accepted.
Result<RecordTexts, RecordIoError> read_record_texts(const stdfs::path& game_dir, std::string_view record_id) {
  auto rec = read_launch_record(game_dir, record_id);
  if (!rec) return err(std::move(rec).error());
  auto output = read_record_text(game_dir, record_id, record::kLog, kOutputCap, true);
  if (!output) return err(std::move(output).error());
  auto report = read_record_text(game_dir, record_id, record::kCrash, kReportCap, false);
  if (!report) return err(std::move(report).error());
  return RecordTexts{std::move(rec).value(), std::move(output).value(), std::move(report).value()};
}

// An unrecognised crash is a successful Unknown; an error means the record or its texts could not
// be loaded.
Result<CrashKind, RecordIoError> diagnose_record(const stdfs::path& game_dir, std::string_view record_id) {
  auto texts = read_record_texts(game_dir, record_id);
  if (!texts) return err(std::move(texts).error());
  return classify_crash(texts->record, texts->output, texts->crash_report);
}

}  // namespace launcher_core::launch::diagnostics
