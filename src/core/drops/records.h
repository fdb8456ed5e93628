// What the drag-and-drop intake exchanges with the interface and keeps between a drop and its
// install or dismissal: the rows of a drop (`DropItem`, `BundleRest`), the fit answers
// (`DropCheck`, `DropDuplicate`), the install choices (`DropChoice`) and, on the native side
// only, one `DropEntry` per item. The interface never sees a path: items travel as one-time
// tokens. Every key of a row is written, an empty optional as null.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/archives/records.h"
#include "core/drops/unpack_folder.h"
#include "core/json/json.h"
#include "core/linked/views.h"

namespace launcher_core::drops {

using content::archives::DropKind;
using content::archives::DropProblem;
using content::archives::DroppedFile;
using content::archives::ModFit;

// One dropped item as shown to the player.
struct DropItem {
  std::string token;
  std::string name;
  DropKind kind = DropKind::Unknown;
  std::optional<DropProblem> problem;
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> icon;  // a data URL
  double size = 0;
  std::optional<std::string> from;  // the (innermost) bundle it came out of
  std::optional<linked::FolderFound> folder;
  bool operator==(const DropItem&) const = default;
};
ORVI_JSON_RECORD(DropItem, "DropItem", ORVI_FIELD(token, "token"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(kind, "kind"), ORVI_FIELD(problem, "problem"), ORVI_FIELD(title, "title"),
                 ORVI_FIELD(version, "version"), ORVI_FIELD(icon, "icon"), ORVI_FIELD(size, "size"),
                 ORVI_FIELD(from, "from"), ORVI_FIELD(folder, "folder"))
constexpr std::string_view orvi_registry_module(const DropItem*) { return "launcher_app_lib::drops"; }
constexpr std::string_view orvi_registry_doc(const DropItem*) {
  return " 拖进来的一项：token 交回 drops_check / drops_install / drops_modpack / drops_discard";
}

// What one unpacked bundle held besides the items it yielded.
struct BundleRest {
  std::string name;
  uint32_t count = 0;
  bool operator==(const BundleRest&) const = default;
};
ORVI_JSON_RECORD(BundleRest, "BundleRest", ORVI_FIELD(name, "name"), ORVI_FIELD(count, "count"))
constexpr std::string_view orvi_registry_module(const BundleRest*) { return "launcher_app_lib::drops"; }
constexpr std::string_view orvi_registry_doc(const BundleRest*) { return " 一包东西里没拆出来的文件数"; }

// The payload of "files-dropped".
struct FilesDropped {
  std::vector<DropItem> items;
  std::vector<BundleRest> rests;
  bool operator==(const FilesDropped&) const = default;
};
ORVI_JSON_RECORD(FilesDropped, "FilesDropped", ORVI_FIELD(items, "items"),
                 ORVI_FIELD(rests, "rests", json::doc(" 每个拆开的包一项：这个包里没拆出来的文件")))
constexpr std::string_view orvi_registry_module(const FilesDropped*) { return "launcher_app_lib::events"; }
constexpr std::string_view orvi_registry_doc(const FilesDropped*) { return " 拖进来的东西认完了"; }

enum class DuplicateKind { Same, OtherVersion };
ORVI_JSON_ENUM(DuplicateKind, {DuplicateKind::Same, "same"}, {DuplicateKind::OtherVersion, "otherVersion"})
constexpr std::string_view orvi_registry_module(const DuplicateKind*) { return "launcher_app_lib::drops"; }
constexpr std::string_view orvi_registry_doc(const DuplicateKind*) { return " 实例里已经有的是同一个文件还是别的版本"; }

// What the instance already holds of a dropped item: {"kind":"same"} or
// {"kind":"otherVersion","file":…,"version":…} (`file` the installed file's enabled name,
// `version` its declared version or null; both always present for another version).
struct DropDuplicate {
  DuplicateKind kind = DuplicateKind::Same;
  std::optional<std::string> file;
  std::optional<std::string> version;
  bool operator==(const DropDuplicate&) const = default;
};
ORVI_JSON_RECORD(DropDuplicate, "DropDuplicate", ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(file, "file", json::kSkipIfEmpty), ORVI_FIELD(version, "version", json::kDefault))
bool orvi_json_read(json::Reader& r, DropDuplicate& v);
void orvi_json_write(json::Writer& w, const DropDuplicate& v);
constexpr std::string_view orvi_registry_module(const DropDuplicate*) { return "launcher_app_lib::drops"; }
// Described as a choice tagged by "kind": only another version carries the file and its version.
constexpr std::string_view orvi_registry_tag(const DropDuplicate*) { return "kind"; }
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> orvi_registry_variant_fields(
    const DropDuplicate*) {
  return {{{"otherVersion", "file"}, {"otherVersion", "version"}}};
}
constexpr std::string_view orvi_registry_doc(const DropDuplicate*) {
  return " 实例里已经有：same 一模一样；otherVersion 同一个模组的别的版本（file 装好的文件名，装的时候可以替换掉）";
}

// How one dropped item fits one instance.
struct DropCheck {
  std::string token;
  ModFit fit;
  std::optional<DropDuplicate> duplicate;
  bool operator==(const DropCheck&) const = default;
};
ORVI_JSON_RECORD(DropCheck, "DropCheck", ORVI_FIELD(token, "token"), ORVI_FIELD(fit, "fit"),
                 ORVI_FIELD(duplicate, "duplicate"))
constexpr std::string_view orvi_registry_module(const DropCheck*) { return "launcher_app_lib::drops"; }
constexpr std::string_view orvi_registry_doc(const DropCheck*) { return " 拖进来的一项和实例合不合适"; }

// One item ticked in the install dialog; `replace` the installed older version to take out.
struct DropChoice {
  std::string token;
  std::optional<std::string> replace;
  bool operator==(const DropChoice&) const = default;
};
ORVI_JSON_RECORD(DropChoice, "DropChoice", ORVI_FIELD(token, "token"),
                 ORVI_FIELD(replace, "replace", json::kDefault | json::kNullAsDefault))
constexpr std::string_view orvi_registry_module(const DropChoice*) { return "launcher_app_lib::drops"; }
constexpr std::string_view orvi_registry_doc(const DropChoice*) {
  return " 装的时候勾上的一项：replace 是 drops_check 给的 otherVersion.file，没有就不替换";
}

// The native side's record of one item: what the classifier found and, for an item out of a
// bundle or uploaded by the browser page, its hold on the launcher's folder the file lies in.
struct DropEntry {
  DroppedFile file;
  std::optional<UnpackFolder> unpack;
};

// A fresh drop token: a random version-4 UUID as 32 lower-case hex digits.
std::string new_drop_token();

}  // namespace launcher_core::drops
