/*
 * Derives two results from an export plan: the rows and totals the interface shows, and the pack
 * fields with the player's options laid over the plan's values. Both functions copy what they need
 * and leave the plan unchanged, so a preview made again after the link matching shows the new link
 * flags.
 */
#include "core/modpack/export/records.h"

#include <limits>

#include "core/text/unicode.h"

namespace launcher_core::modpack::pack_export {

ExportPreview export_preview(const ExportPlan& plan, bool curseforge_available) {
  ExportPreview preview;
  preview.name = plan.name;
  preview.game_version = plan.game_version;
  if (plan.loader) {
    preview.loader = std::string(instance::loader_display_name(plan.loader->kind)) + " " + plan.loader->version;
  }
  preview.recommended_memory_mb = plan.recommended_memory_mb;
  if (plan.patches) {
    const size_t n = plan.patches->patches.size();
    // The count is capped, because a plain cast would keep only the low 32 bits: 4294967297
    // patches would show as 1.
    preview.patch_count = n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                    : static_cast<uint32_t>(n);
  }
  preview.has_notes = plan.notes.has_value();
  preview.curseforge_available = curseforge_available;
  preview.linked_folders = plan.linked_folders;
  preview.items.reserve(plan.items.size());
  for (const auto& item : plan.items) {
    ExportItemView view;
    view.key = item.key;
    view.label = item.label;
    view.group = item.group;
    view.folder = item.folder;
    uint64_t size = 0;
    // A folder's row shows the sum of its files, added up in whole bytes and converted to double
    // once.
    for (const auto& f : item.files) size += f.size;
    view.size = static_cast<double>(size);
    view.default_on = item.default_on;
    view.disabled = item.disabled;
    view.is_content_file = item.is_content_file;
    view.modrinth_linked = item.modrinth_link.has_value();
    view.curseforge_linked = item.curseforge_link.has_value();
    preview.items.push_back(std::move(view));
  }
  return preview;
}

ResolvedPack resolve_pack(const ExportPlan& plan, const ExportOptions& options) {
  ResolvedPack r;
  const std::string_view name = text::trim(options.name);
  r.name = name.empty() ? plan.name : std::string(name);
  const std::string_view version = text::trim(options.version);
  r.version = version.empty() ? std::string("1.0.0") : std::string(version);
  // An absent author and a blank one both end as the empty view and so get the default.
  const std::string_view author = options.author ? text::trim(*options.author) : std::string_view{};
  r.author = author.empty() ? std::string("Orvi Player") : std::string(author);
  if (options.summary) {
    const std::string_view summary = text::trim(*options.summary);
    if (!summary.empty()) r.summary = std::string(summary);
  }
  // The test is on presence, so an option set to 0 still replaces the plan's value.
  r.recommended_memory_mb = options.recommended_memory_mb ? options.recommended_memory_mb : plan.recommended_memory_mb;
  return r;
}

}  // namespace launcher_core::modpack::pack_export
