/*
 * Takes a linked version out of the launcher's view: one function marks it hidden in the list of
 * mounted folders, the other deletes the launcher's own record of the instance. The list is edited
 * as a JSON document in its stored key order, not through typed records, which is how fields
 * unknown to this code survive the rewrite.
 */
#include "core/external/linked_roots.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/paths.h"

namespace launcher_core::external {
namespace stdfs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "launcher_core::external::linked";
}

Status<fs::atomic::JsonWriteError> hide_linked_version(const stdfs::path& data_dir, const std::string& root,
                                                       const std::string& version) {
  const stdfs::path path = data_dir / kLinkedRootsFile;
  nlohmann::ordered_json doc = {{"roots", nlohmann::ordered_json::array()}};
  if (auto bytes = fs::read_file_if_exists(path); bytes && bytes.value()) {
    auto parsed = nlohmann::ordered_json::parse(*bytes.value(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("roots") && parsed["roots"].is_array()) {
      doc = std::move(parsed);
    } else {
      log::warn(kTarget, "挂上的目录清单读不了，按空的处理", {{"path", fs::display_path(path)}});
    }
  }
  for (auto& stored : doc["roots"]) {
    if (!stored.is_object() || !stored.contains("path") || !stored["path"].is_string()) continue;
    if (!paths::same_path(stored["path"].get<std::string>(), root)) continue;
    // Indexing creates a null value when the field is absent, so the next line covers both a
    // missing list and one of the wrong type.
    auto& hidden = stored["hidden"];
    if (!hidden.is_array()) hidden = nlohmann::ordered_json::array();
    bool present = false;
    for (const auto& h : hidden) present = present || (h.is_string() && h.get<std::string>() == version);
    if (!present) hidden.push_back(version);
  }
  // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler
  // would throw.
  std::string out = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  out += '\n';
  return fs::atomic::atomic_write(path, out);
}

Status<std::string> remove_linked_record(const stdfs::path& instance_dir) {
  std::error_code ec;
  stdfs::remove(instance_dir / "Orvi" / "instance.json", ec);
  if (ec && !fs::is_not_found_error(ec)) return err("删不掉挂上的实例的设置：" + ec.message());
  // The inner folder goes first, since the instance folder can only be empty once Orvi is gone. A
  // folder that does not exist sets the error and is passed over silently.
  for (const stdfs::path& dir : {instance_dir / "Orvi", instance_dir}) {
    std::error_code rm;
    if (stdfs::is_empty(dir, rm) && !rm) {
      stdfs::remove(dir, rm);
    } else if (!rm) {
      log::debug(kTarget, "文件夹不是空的，留着", {{"dir", fs::display_path(dir)}});
    }
  }
  log::info(kTarget, "移除了挂上的实例（别家的文件没动）", {{"instance", instance_dir.filename().string()}});
  return ok_unit();
}

}  // namespace launcher_core::external
