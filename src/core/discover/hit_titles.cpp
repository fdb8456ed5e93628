/*
 * Fills in display names by looking up each hit's platform and project id in the index; the list
 * overload applies the single one to every hit in place.
 */
#include "core/discover/hit_titles.h"

#include "core/content/identify/items.h"

namespace launcher_core::discover {

void fill_hit_titles(const content::identify::IdentityIndex& index, modrinth::ProjectHit& hit) {
  hit.title_zh = content::zh_title_for_project(index, hit.source, hit.project_id);
  hit.twin_id = content::twin_id_for_project(index, hit.source, hit.project_id);
}

void fill_hit_titles(const content::identify::IdentityIndex& index, std::vector<modrinth::ProjectHit>& hits) {
  for (auto& hit : hits) fill_hit_titles(index, hit);
}

}  // namespace launcher_core::discover
