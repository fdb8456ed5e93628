/*
 * Walks the JSON recursively and builds arrays and objects itself, so a repeated string is dropped
 * while its array is being read; other values go to the reader's read_generic.
 */
#include "core/content/archives/metadata_json.h"

#include <deque>
#include <string>
#include <unordered_set>

#include "core/json/json.h"

namespace launcher_core::content::archives {

namespace {

// A level entered is left again only on success: a failure returns false through every caller at
// once, and the half-filled `out` is discarded.
bool read_set_like(json::Reader& r, std::string_view text, nlohmann::json& out) {
  const int c = r.peek();
  if (c == '[') {
    if (!r.enter()) return false;
    r.advance();
    out = nlohmann::json::array();
    // The texts of the strings held so far; an escaped one is kept here (its view is the
    // reader's scratch, which the next read overwrites).
    std::unordered_set<std::string_view> held;
    // A deque, because emplace_back leaves its existing elements where they are and the views in
    // `held` point into them.
    std::deque<std::string> escaped;
    for (bool first = true;; first = false) {
      const int k = r.array_next(first);
      if (k < 0) return false;
      if (k == 0) break;
      if (r.peek() == '"') {
        std::string_view s;
        if (!r.read_string_view(s)) return false;
        // Only strings are compared, and only within one array: ["a","b","a",1,1] becomes
        // ["a","b",1,1].
        if (held.contains(s)) continue;
        // A view into `text` stays valid for the whole read, so `held` can keep it without a copy.
        const bool in_text = s.data() >= text.data() && s.data() <= text.data() + text.size();
        if (!in_text) s = escaped.emplace_back(s);
        held.insert(s);
        out.push_back(std::string(s));
        continue;
      }
      nlohmann::json v;
      if (!read_set_like(r, text, v)) return false;
      out.push_back(std::move(v));
    }
    r.leave();
    return true;
  }
  if (c == '{') {
    if (!r.enter()) return false;
    r.advance();
    out = nlohmann::json::object();
    std::string key;
    for (bool first = true;; first = false) {
      const int k = r.object_next(first);
      if (k < 0) return false;
      if (k == 0) break;
      if (!r.read_string(key) || !r.object_colon()) return false;
      nlohmann::json v;
      if (!read_set_like(r, text, v)) return false;
      out[key] = std::move(v);  // a repeated key keeps the last value
    }
    r.leave();
    return true;
  }
  return r.read_generic(out);
}

}  // namespace

std::optional<nlohmann::json> parse_set_like_json(std::string_view text) {
  json::Reader r(text, json::Reader::Mode::Strict);
  nlohmann::json v;
  if (!read_set_like(r, text, v) || !r.finish()) return std::nullopt;
  return v;
}

}  // namespace launcher_core::content::archives
