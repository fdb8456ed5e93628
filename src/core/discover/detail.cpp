/*
 * Holds the small text and address rules for building a project page; `add_link` trims first and
 * checks afterwards, so surrounding spaces neither fail an address nor hide a duplicate.
 */
#include "core/discover/detail.h"

#include "core/text/unicode.h"

namespace launcher_core::discover {

bool passes_web_check(std::string_view url) { return url.size() >= 8 && url.starts_with("https://"); }

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

void add_link(std::vector<ProjectLink>& links, LinkKind kind, const std::optional<std::string>& url) {
  if (!url) return;
  const std::string trimmed(text::trim(*url));
  if (!passes_web_check(trimmed)) return;
  // Compares addresses only, so the kind added first wins.
  for (const auto& l : links)
    if (l.url == trimmed) return;
  links.push_back({kind, trimmed});
}

}  // namespace launcher_core::discover
