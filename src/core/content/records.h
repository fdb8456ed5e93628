// The vocabulary of the content library: the three kinds of content an instance holds, the two
// platforms content comes from, how an install obtains a file, the resource centre's sort orders,
// the per-file record of the content index, and `ContentError`, the error of every content
// operation with its Chinese message and the wording of its refusals. The enumerations' spellings are a stored format: they are
// read back from side files, histories and snapshots, so they never change.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/json/json.h"
#include "core/paths.h"

namespace launcher_core::content {

enum class ContentKind { Mod, Shader, ResourcePack };
ORVI_JSON_ENUM(ContentKind, {ContentKind::Mod, "mod"}, {ContentKind::Shader, "shader"},
               {ContentKind::ResourcePack, "resourcePack"})
constexpr std::string_view orvi_registry_module(const ContentKind*) { return "launcher_core::content"; }

enum class ContentSource { Modrinth, CurseForge };
ORVI_JSON_ENUM(ContentSource, {ContentSource::Modrinth, "modrinth"}, {ContentSource::CurseForge, "curseForge"})
constexpr std::string_view orvi_registry_module(const ContentSource*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const ContentSource*) { return " 内容来自哪个平台。"; }

enum class Delivery { Direct, Modrinth, Manual };
ORVI_JSON_ENUM(Delivery, {Delivery::Direct, "direct", " 从平台直接下载"},
               {Delivery::Modrinth, "modrinth", " CurseForge 作者禁止第三方下载，但 Modrinth 上有一模一样的文件，从 Modrinth 下载"},
               {Delivery::Manual, "manual", " 只能由用户在浏览器里下载（补件）"})
constexpr std::string_view orvi_registry_module(const Delivery*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const Delivery*) { return " 安装时怎么拿到这个文件。"; }

enum class SearchSort { Relevance, Downloads, Updated, Newest };
ORVI_JSON_ENUM(SearchSort, {SearchSort::Relevance, "relevance", " 有搜索词时按相关度，没有搜索词时按总下载量"},
               {SearchSort::Downloads, "downloads", " 按总下载量"}, {SearchSort::Updated, "updated", " 最近更新的在前"},
               {SearchSort::Newest, "newest", " 最新的在前（按项目创建时间）"})
constexpr std::string_view orvi_registry_module(const SearchSort*) { return "launcher_core::content"; }

inline constexpr ContentKind kAllContentKinds[] = {ContentKind::Mod, ContentKind::Shader, ContentKind::ResourcePack};

// The kind's folder in the instance directory: "mods", "shaderpacks" or "resourcepacks".
std::string_view kind_folder(ContentKind kind);

// What the content index knows about one installed file.
struct Record {
  std::string project_id;
  std::string version_id{};
  std::string title;
  std::string version_number;
  std::optional<std::string> icon_url{};
  ContentSource source = ContentSource::Modrinth;
  bool auto_dependency = false;
  std::vector<std::string> dep_projects{};
  bool operator==(const Record&) const = default;
};
ORVI_JSON_RECORD(Record, "Record", ORVI_FIELD(project_id, "projectId"), ORVI_FIELD(version_id, "versionId"),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(version_number, "versionNumber"),
                 ORVI_FIELD(icon_url, "iconUrl"), ORVI_FIELD(source, "source", json::kDefault),
                 ORVI_FIELD(auto_dependency, "autoDependency", json::kDefault),
                 ORVI_FIELD(dep_projects, "depProjects", json::kDefault | json::kSkipIfEmpty))

// An operating-system failure of a file operation, or one of the content library's own failures of
// the same shape ("invalid data": a file whose bytes are not what was recorded).
struct IoFailure {
  std::error_code code;
  std::string text;           // set for the library's own failures; else code's text is used
  bool invalid_data = false;  // the bytes are not what they should be

  static IoFailure os(std::error_code ec) { return IoFailure{ec, {}, false}; }
  static IoFailure data(std::string text) {
    return IoFailure{std::make_error_code(std::errc::illegal_byte_sequence), std::move(text), true};
  }
  static IoFailure input(std::string text) {
    return IoFailure{std::make_error_code(std::errc::invalid_argument), std::move(text), false};
  }
  static IoFailure already_exists() {
    return IoFailure{std::make_error_code(std::errc::file_exists), "已经有同名文件", false};
  }
  std::string message() const { return text.empty() ? code.message() : text; }
  bool not_found() const;
};

struct ContentError {
  enum class Kind {
    Http, Api, NoCurseForgeKey, CurseForgeDenied, CurseForge, NoCompatibleVersion, NeedsLoader, UnsafePath,
    Download, Write, Read, NotFound, Message, Io, Reverted, NotReverted, Pending, Twin,
  };
  Kind kind = Kind::Message;
  std::string text;          // Api, CurseForge, CurseForgeDenied (what), NotFound and Twin (file
                             // name), Message;
                             // Http: the client's error text (not shown)
  std::string project;       // NoCompatibleVersion
  std::string game_version;  // NoCompatibleVersion
  paths::SafePathError path_error{};  // UnsafePath
  bool download_cancelled = false;    // Download
  size_t failed_files = 0;            // Download
  fs::atomic::JsonWriteError write_error{};  // Write
  fs::JsonReadError read_error{};            // Read
  std::filesystem::path path;                // Io
  IoFailure source;                          // Io
  std::string summary;                       // Reverted, Pending
  std::string reason;                        // Reverted, NotReverted, Pending
  // How the interface words it, where its code's plain text would lose the cause or what to do:
  // the form of that text ("file_taken" words "content.failed" by "content.failed_file_taken") and the values
  // it fills in. Set by `refusal`, `not_found`, `unsafe_path`, `io` and `write`.
  std::string wording;
  std::map<std::string, std::string> wording_args;

  static ContentError message(std::string text);
  // A refusal that tells the player its cause and what to do: the Chinese text, and its wording.
  static ContentError refusal(std::string text, std::string wording, std::map<std::string, std::string> args = {});
  static ContentError unsafe_path(paths::SafePathError e);
  static ContentError not_found(std::string file_name);
  static ContentError io(std::filesystem::path path, IoFailure source);
  static ContentError io(std::filesystem::path path, std::error_code ec) { return io(std::move(path), IoFailure::os(ec)); }
  static ContentError write(fs::atomic::JsonWriteError e);
  static ContentError read(fs::JsonReadError e);
  static ContentError reverted(std::string summary, std::string reason);
  static ContentError not_reverted(std::string reason);
  static ContentError pending(std::string summary, std::string reason);
  // An item found under its name and under its name with ".disabled", where a switch of it can
  // change nothing without losing one of the two files.
  static ContentError twin(std::string file_name);

  // The user's text (Chinese); never includes the cause of Http, Write, Read or Io.
  std::string to_string() const;
};

// The refusal to place content named `file_name` where a folder of that name is: "实例里已经有一个叫「…」的文件夹".
ContentError content_folder_in_the_way(const std::string& file_name);

// `ContentError::Io` for a path and an operating-system error.
inline ContentError content_error_with_path(const std::filesystem::path& path, std::error_code ec) {
  return ContentError::io(path, ec);
}

}  // namespace launcher_core::content
