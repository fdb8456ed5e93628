/*
 * Turns a finished plan into the installs to carry out, by fetching the planned versions again and
 * pairing each one with its plan item. Files, digests and addresses come from the fresh answer,
 * while title, icon, reason and kind come from the plan. Every item has to be matched and every
 * file has to pass its checks, or the whole call fails. A separate function derives a staging name
 * from the instance and the plan.
 */
#include "core/modrinth/prepare.h"

#include <algorithm>

#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "core/modrinth/lookups.h"
#include "core/paths.h"

namespace launcher_core::modrinth {

namespace ct = content;

// The shader loader has a reason of its own, so it is not among these.
std::vector<std::string> plan_dependency_projects(const std::vector<PlanItem>& plan) {
  std::vector<std::string> out;
  for (const auto& item : plan) {
    if (item.kind == ct::ContentKind::Mod && item.reason == PlanReason::Dependency) out.push_back(item.project_id);
  }
  return out;
}

Result<std::vector<ct::PreparedInstall>, ContentError> prepare_modrinth_installs(const ModrinthClient& client,
                                                                               const std::vector<PlanItem>& plan) {
  std::vector<std::string> ids;
  for (const auto& item : plan) {
    // One item from another source fails the plan before any request is sent.
    if (item.source != ct::ContentSource::Modrinth) {
      ContentError no_key;
      no_key.kind = ContentError::Kind::NoCurseForgeKey;
      return err(std::move(no_key));
    }
    ids.push_back(item.version_id);
  }
  ORVI_TRY(versions, versions_by_ids(client, ids));
  const auto deps = plan_dependency_projects(plan);
  std::vector<ct::PreparedInstall> out;
  // One flag per plan item, read after the loop to find items that no version answered.
  std::vector<bool> matched(plan.size(), false);
  for (const auto& version : versions) {
    // Only a version the plan names, of the project the plan names it for, is placed.
    auto item = std::find_if(plan.begin(), plan.end(), [&](const PlanItem& p) {
      return p.version_id == version.id && p.project_id == version.project_id;
    });
    if (item == plan.end()) continue;
    const size_t index = static_cast<size_t>(item - plan.begin());
    // A version that appears twice in the answer is prepared once.
    if (matched[index]) continue;
    // Starts at `index` because `find_if` returned the first match. For a plan A, B, A, version A
    // flags items 0 and 2 and yields one install.
    for (size_t i = index; i < plan.size(); ++i)
      if (plan[i].version_id == version.id && plan[i].project_id == version.project_id) matched[i] = true;
    if (version.files.empty()) return err(api_error("版本 " + version.version_number + " 没有文件"));
    auto file = std::find_if(version.files.begin(), version.files.end(), [](const VersionFile& f) { return f.primary; });
    if (file == version.files.end()) file = version.files.begin();
    if (auto safe = paths::push_safe_segment(file->filename); !safe) return err(ContentError::unsafe_path(safe.error()));
    auto sha1 = file->hashes.find("sha1");
    // The digest goes into the prepared install, so a file without a well-formed one is refused
    // here.
    if (sha1 == file->hashes.end() || !ct::store::is_sha1_text(sha1->second)) {
      return err(api_error(file->filename + " 没有 SHA-1，无法校验"));
    }
    if (!is_cdn_file_url(client.endpoints, file->url)) {
      return err(api_error(file->filename + " 的下载地址不在 Modrinth 的文件服务器上"));
    }
    ct::Record record;
    record.project_id = version.project_id;
    record.version_id = version.id;
    record.title = item->title;
    record.version_number = version.version_number;
    // Filtered again because a plan can also be read from JSON, where its icon address has not
    // passed through `plan_item_of`.
    record.icon_url = https_only(item->icon_url);
    record.source = ct::ContentSource::Modrinth;
    record.auto_dependency = item->reason == PlanReason::Dependency;
    // The list is flat: if A needs B and B needs C, A records both B and C, while B and C are
    // marked as automatic and record none. A shader loader planned as a mod gets the list too.
    if (item->kind == ct::ContentKind::Mod && item->reason != PlanReason::Dependency) {
      for (const auto& d : deps)
        if (d != version.project_id) record.dep_projects.push_back(d);
    }
    out.push_back(ct::PreparedInstall{file->filename, sha1->second, std::move(record),
                                      std::vector<std::string>{file->url}, file->size, item->kind});
  }
  // Catches versions missing from the answer and those that belong to another project than
  // planned.
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!matched[i]) return err(api_error("找不到版本 " + plan[i].version_id));
  }
  return out;
}

std::string plan_staging_name(std::string_view instance_id, const std::vector<PlanItem>& plan) {
  // Each field ends with a NUL byte, so no two different plans feed the same bytes.
  fs::Sha1 digest;
  const auto field = [&digest](std::string_view text) {
    digest.update(text);
    // The length is given explicitly, since a view built from "\0" alone would be empty. With the
    // separator, "ab","c" and "a","bc" feed different bytes.
    digest.update(std::string_view("\0", 1));
  };
  // Equal instance and item fields in equal order give the same name again; titles, sizes and
  // reasons have no influence.
  field(instance_id);
  for (const auto& item : plan) {
    field(json::enum_to_string(item.source));
    field(item.project_id);
    field(item.version_id);
    field(item.file_name);
  }
  // Keeps 32 of the 40 hex digits of a SHA-1.
  return digest.finish_hex().substr(0, 32);
}

}  // namespace launcher_core::modrinth
