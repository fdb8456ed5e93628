// Percent-encoding of a text for a URL query value, a path segment or a form body: every byte
// except A-Z a-z 0-9 - . _ ~ becomes "%XX" (upper-case hex); a blank is "%20", never "+".
#pragma once

#include <string>
#include <string_view>

namespace launcher_core::text {

std::string url_encode(std::string_view text);

}  // namespace launcher_core::text
