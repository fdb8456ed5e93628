/*
 * Reads version JSON documents and builds the errors of version metadata. parse_version_json hands
 * the bytes to the JSON layer; the hand-written readers here serve the two values that may take
 * more than one form, an argument and the value of a conditional argument. They choose the form by
 * looking at the next character before consuming anything. Failures become a MetaError through one
 * factory per kind, and its two text methods later pick the fields that belong to that kind.
 */
#include "core/meta/version.h"

#include "base/error_of.h"

namespace launcher_core::meta {

// A single text gives a list of one, even when that text is empty; an empty list gives no
// arguments.
std::vector<std::string> ArgValue::items() const {
  if (const auto* one = std::get_if<std::string>(&value)) return {*one};
  return std::get<std::vector<std::string>>(value);
}

// A quote selects the text form and anything else is read as a list, so a number or an object
// fails in the list reader. The target is assigned only after a successful read.
bool orvi_json_read(json::Reader& r, ArgValue& v) {
  if (r.peek() == '"') {
    std::string one;
    if (!r.read_string(one)) return false;
    v.value = std::move(one);
    return true;
  }
  std::vector<std::string> list;
  if (!json::read_value(r, list)) return false;
  v.value = std::move(list);
  return true;
}

void orvi_json_write(json::Writer& w, const ArgValue& v) {
  if (const auto* one = std::get_if<std::string>(&v.value)) w.string(*one);
  else json::write_value(w, std::get<std::vector<std::string>>(v.value));
}

bool orvi_json_read(json::Reader& r, Argument& v) {
  const int c = r.peek();
  if (c == '"') {
    std::string text;
    if (!r.read_string(text)) return false;
    v.form = std::move(text);
    return true;
  }
  // Marked before the object is tried, because a failed attempt can stop partway through it. Going
  // back to the start lets skip_value below walk the whole element, and the final failure is then
  // raised after it.
  const auto start = r.mark();
  if (c == '{') {
    ConditionalArgument conditional;
    if (json::read_value(r, conditional)) {
      v.form = std::move(conditional);
      return true;
    }
    r.reset(start);
  }
  // Malformed JSON keeps the reader's own message; a well-formed element of neither form gets
  // the one message of the element, whatever failed inside it.
  if (!r.skip_value()) return false;
  return r.fail_here("data did not match any variant of untagged enum Argument");
}

// Writes the bare form without any wrapper, so the reader above can tell the two forms apart again
// by their first character.
void orvi_json_write(json::Writer& w, const Argument& v) {
  if (const auto* text = std::get_if<std::string>(&v.form)) w.string(*text);
  else json::write_value(w, std::get<ConditionalArgument>(v.form));
}

MetaError MetaError::not_found(std::string id) {
  return error_of<MetaError>(Kind::NotFound, &MetaError::text, std::move(id));
}

MetaError MetaError::invalid_id(std::string id) {
  return error_of<MetaError>(Kind::InvalidId, &MetaError::text, std::move(id));
}

MetaError MetaError::invalid_patch(std::string description) {
  return error_of<MetaError>(Kind::InvalidPatch, &MetaError::text, std::move(description));
}

// The id is the caller's label, since a document that failed to parse has no reliable id of its
// own.
MetaError MetaError::parse_error(std::string id, json::Error source) {
  return error_of<MetaError>(Kind::Parse,
                             &MetaError::text, std::move(id),
                             &MetaError::parse, std::move(source));
}

MetaError MetaError::checksum(std::string id, std::string expected, std::string actual) {
  return error_of<MetaError>(Kind::Checksum,
                             &MetaError::text, std::move(id),
                             &MetaError::expected, std::move(expected),
                             &MetaError::actual, std::move(actual));
}

MetaError MetaError::inheritance_loop(std::string chain) {
  return error_of<MetaError>(Kind::InheritanceLoop, &MetaError::text, std::move(chain));
}

MetaError MetaError::io_error(std::filesystem::path path, std::error_code source) {
  return error_of<MetaError>(Kind::Io, &MetaError::path, std::move(path), &MetaError::io, source);
}

MetaError MetaError::http_error(net::NetError source) {
  return error_of<MetaError>(Kind::Http, &MetaError::http, std::move(source));
}

// Gives the message without its cause: a Parse error names the version here, while the reader's
// message comes from source_text. Only the fields set by the factory of the same kind are used.
std::string MetaError::to_string() const {
  switch (kind) {
    case Kind::Http: return http ? http->display() : std::string();
    case Kind::NotFound: return "找不到版本 " + text;
    case Kind::InvalidId: return "版本号不合法：" + text;
    case Kind::InvalidPatch: return "补丁配置不合法：" + text;
    case Kind::Parse: return "版本 " + text + " 的描述文件格式不对";
    case Kind::Checksum: return "版本 " + text + " 的描述文件校验失败：应为 " + expected + "，实际 " + actual;
    case Kind::InheritanceLoop: return "版本继承关系出现循环或层数过多：" + text;
    case Kind::Io: return "读取版本文件失败：" + path.string();
  }
  // Reached only when kind holds a value outside the enumeration.
  return {};
}

std::string MetaError::source_text() const {
  switch (kind) {
    case Kind::Http: return http ? http->source : std::string();
    case Kind::Parse: return parse ? parse->to_string() : std::string();
    // An error code of zero means no system error, so it gives empty text instead of the system's
    // wording for success.
    case Kind::Io: return io ? io.message() : std::string();
    default: return {};
  }
}

Result<VersionJson, MetaError> parse_version_json(std::string_view id, std::string_view bytes) {
  auto parsed = json::from_json<VersionJson>(bytes);
  if (!parsed) return err(MetaError::parse_error(std::string(id), std::move(parsed).error()));
  return std::move(parsed).value();
}

}  // namespace launcher_core::meta
