// Stand-in until the JSON toolkit is merged.
#include "core/net/profile.h"

namespace launcher_core::net {
std::string write_profiles_file(const ProfilesFile&) { return "{}\n"; }
std::optional<ProfilesFile> read_profiles_file(std::string_view) { return std::nullopt; }
}  // namespace launcher_core::net
