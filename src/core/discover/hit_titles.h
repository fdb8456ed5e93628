// The names a search hit is shown with: its Chinese title and the same project's id on the other
// platform, taken afresh from the built-in names table and the identity index of the game
// directory. Pages and favourites are kept without them, so a change of the names shows at once.
#pragma once

#include <vector>

#include "core/content/identify/identity_index.h"
#include "core/modrinth/hits.h"

namespace launcher_core::discover {

// Sets `title_zh` and `twin_id` of the hit from its `source` and `project_id`, replacing what it
// held (also by none); touches no other field and cannot fail.
void fill_hit_titles(const content::identify::IdentityIndex& index, modrinth::ProjectHit& hit);
void fill_hit_titles(const content::identify::IdentityIndex& index, std::vector<modrinth::ProjectHit>& hits);

}  // namespace launcher_core::discover
