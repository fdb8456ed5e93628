// JSON records: every record declares its fields once (ORVI_JSON_RECORD) and this toolkit reads
// and writes it from that declaration. A streaming reader reads text straight into records (strict
// or lenient, with line/column errors worded as the launcher's files and peers expect); a writer
// produces the exact compact and two-space pretty forms. Enumerations carry one string table each
// (ORVI_JSON_ENUM). The declarations can be walked (for_each_field, enum_entries) to describe types.
//
//   struct Version { std::string id; LoaderKind kind; std::optional<std::string> url; };
//   ORVI_JSON_ENUM(LoaderKind, {LoaderKind::Fabric, "fabric"}, {LoaderKind::Forge, "forge"})
//   ORVI_JSON_RECORD(Version, "Version",
//       ORVI_FIELD(id, "id"), ORVI_FIELD(kind, "kind", json::kDefault),
//       ORVI_FIELD(url, "url", json::kSkipIfEmpty))
//
// Both macros go in the namespace of the type (they are found by argument-dependent lookup).
#pragma once

#include <array>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace launcher_core::json {

// A reading error. line/column are 1-based (column counts bytes, pointing at the offending byte);
// line 0 means the error has no position (e.g. a value read without source text).
struct Error {
  std::string message;
  size_t line = 0;
  size_t column = 0;
  // "message at line L column C", or just the message when there is no position.
  std::string to_string() const;
  bool operator==(const Error&) const = default;
};

// ---- field policies ------------------------------------------------------------------------
enum Policy : unsigned {
  kRequired = 0,            // missing key -> "missing field `x`" (std::optional members: nullopt)
  kDefault = 1u << 0,       // missing key -> the value of a default-constructed record
  kSkipIfEmpty = 1u << 1,   // not written when nullopt / empty string, vector or map
  kNullAsDefault = 1u << 2, // null reads as the default value instead of an error
  kInvalidAsDefault = 1u << 3,  // a well-formed value of the wrong shape reads as the default
  kSkip = 1u << 4,          // never read nor written
};
constexpr Policy operator|(Policy a, Policy b) { return Policy(unsigned(a) | unsigned(b)); }

// Record-level flags.
enum RecordFlags : unsigned {
  kRecordPlain = 0,
  kRecordAllDefault = 1u << 0,  // every field behaves as kDefault
};

// The documentation of a field or of an enumeration's value, declared beside it and carried into
// the command registry and the interface's generated bindings. Written as after a comment marker:
// every line keeps its one leading blank; lines are joined by a line feed.
struct Doc {
  std::string_view text;
};
constexpr Doc doc(std::string_view text) { return Doc{text}; }

template <class C, class M>
struct Field {
  using record_type = C;
  using member_type = M;
  std::string_view name;  // wire name
  M C::*member;
  Policy policy = kRequired;
  // A second name the key is also read under (never written); both names count as one key, so
  // an object holding both is a repeated key.
  std::string_view alias{};
  std::string_view doc{};  // the field's documentation (empty when it has none)
  constexpr bool has(Policy p) const { return (unsigned(policy) & unsigned(p)) != 0; }
  constexpr bool named(std::string_view key) const { return name == key || (!alias.empty() && alias == key); }
};

template <class C, class M>
constexpr Field<C, M> field(M C::*member, std::string_view name, Policy policy = kRequired,
                            std::string_view alias = {}, Doc d = {}) {
  return Field<C, M>{name, member, policy, alias, d.text};
}
template <class C, class M>
constexpr Field<C, M> field(M C::*member, std::string_view name, Doc d) {
  return Field<C, M>{name, member, kRequired, {}, d.text};
}
template <class C, class M>
constexpr Field<C, M> field(M C::*member, std::string_view name, Policy policy, Doc d) {
  return Field<C, M>{name, member, policy, {}, d.text};
}

template <class C, class... Fs>
struct RecordDesc {
  std::string_view name;  // e.g. "Settings"
  unsigned flags;
  std::tuple<Fs...> fields;
  static constexpr size_t size = sizeof...(Fs);
};

template <class E>
struct EnumEntry {
  E value;
  std::string_view name;
  std::string_view doc{};  // the value's documentation (empty when it has none)
};

namespace detail {
template <class C, class... Fs>
constexpr RecordDesc<C, Fs...> make_record(std::string_view name, unsigned flags, Fs... fs) {
  return RecordDesc<C, Fs...>{name, flags, std::tuple<Fs...>{fs...}};
}
}  // namespace detail

// ---- introspection ---------------------------------------------------------------------------
template <class T>
concept Record = requires { orvi_json_describe(static_cast<const T*>(nullptr)); };
template <class T>
concept Enum = requires { orvi_json_enum_table(static_cast<const T*>(nullptr)); };

template <Record T>
inline constexpr auto record_desc = orvi_json_describe(static_cast<const T*>(nullptr));
template <Enum E>
inline constexpr auto enum_table = orvi_json_enum_table(static_cast<const E*>(nullptr));

template <Record T>
constexpr std::string_view record_name() { return record_desc<T>.name; }

// Calls f(field) for each declared field in order; field is a Field<T, M> (wire name, member
// pointer, policy; Field::member_type is the member's type).
template <Record T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... fs) { (f(fs), ...); }, record_desc<T>.fields);
}

// The declared (value, wire name) pairs of an enumeration, in declaration order.
template <Enum E>
constexpr const auto& enum_entries() { return enum_table<E>; }

// The enumeration's type name as declared ("LoaderKind").
template <Enum E>
constexpr std::string_view enum_name() { return orvi_json_enum_name(static_cast<const E*>(nullptr)); }

template <Enum E>
constexpr std::string_view enum_to_string(E v) {
  for (const auto& e : enum_table<E>)
    if (e.value == v) return e.name;
  return {};
}
template <Enum E>
constexpr std::optional<E> enum_from_string(std::string_view s) {
  for (const auto& e : enum_table<E>)
    if (e.name == s) return e.value;
  return std::nullopt;
}

// ---- reader ------------------------------------------------------------------------------
// A pull reader over one text. Read functions return false on failure and leave the error in
// error(). Custom types may provide `bool orvi_json_read(json::Reader&, T&)` (found by ADL).
class Reader {
 public:
  enum class Mode { Strict, Lenient };
  Reader(std::string_view text, Mode mode = Mode::Strict, bool positions = true)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
        lenient_(mode == Mode::Lenient), positions_(positions) {}

  bool lenient() const { return lenient_; }
  // True when reading a generic value (from_value): errors carry no position.
  bool from_generic() const { return !positions_; }
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

  // Skips whitespace and returns the next byte (0..255), or -1 at the end.
  int peek() {
    while (p_ != end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++p_;
        continue;
      }
      return c;
    }
    return -1;
  }
  void advance() { ++p_; }
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }
  // A saved position to return to (e.g. to skip a value that failed to read).
  struct Mark {
    size_t offset;
    int remaining_depth;
  };
  Mark mark() const { return {offset(), remaining_depth_}; }
  void reset(Mark m) {
    p_ = begin_ + m.offset;
    remaining_depth_ = m.remaining_depth;
    error_ = Error{};
  }

  // Error pointing at the next byte (or the end).
  bool fail_peek(std::string message);
  // Error at the current position (pointing at the last consumed byte).
  bool fail_here(std::string message);
  // Error without position.
  bool fail_unpositioned(std::string message);
  // "invalid type: <what comes next>, expected <expected>" (consumes a scalar to describe it).
  bool invalid_type(std::string_view expected);
  bool expect_ident(const char* rest);  // after the first byte of true/false/null was consumed

  // Depth guard for arrays and objects ("recursion limit exceeded").
  bool enter() {
    if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
    return true;
  }
  void leave() { ++remaining_depth_; }
  bool at_top() const { return remaining_depth_ == kMaxDepth; }

  // Reads a string value; peek() must have returned '"'.
  bool read_string(std::string& out);
  // Reads a string (object key or enum name); the view is valid until the next read.
  bool read_string_view(std::string_view& out);

  struct Number {
    enum Kind { U64, I64, F64 } kind;
    uint64_t u;
    int64_t i;
    double f;
  };
  // Reads a number; peek() must have returned '-' or a digit.
  bool read_number(Number& n);

  // Skips one value of any nesting depth (the depth limit is for values that are read).
  bool skip_value();
  bool skip_scalar();  // a string, number, true, false or null
  bool read_generic(nlohmann::json& out);

  // Array/object element helpers following the usual comma rules. Return 1 for "an element
  // follows", 0 for "end reached (closing bracket consumed)", -1 on error.
  int array_next(bool first);
  int object_next(bool first);  // leaves peek() at the key's '"'
  bool object_colon();
  // Checks that only whitespace follows.
  bool finish();

  // Error position bookkeeping for custom readers.
  Error make_error(std::string message, size_t consumed) const;

 private:
  static constexpr int kMaxDepth = 128;
  bool parse_string_into(std::string& out, std::string_view* view);

  const char* begin_;
  const char* p_;
  const char* end_;
  bool lenient_;
  bool positions_;
  int remaining_depth_ = kMaxDepth;
  std::string scratch_;
  Error error_;
};

// ---- writer ------------------------------------------------------------------------------
// Custom types may provide `void orvi_json_write(json::Writer&, const T&)` (found by ADL).
class Writer {
 public:
  explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

  void null() { before_value(); out_ += "null"; }
  void boolean(bool b) { before_value(); out_ += b ? "true" : "false"; }
  void integer(uint64_t v) { before_value(); append_int(v); }
  void integer(int64_t v) { before_value(); append_int(v); }
  void number(double v);
  void number(float v);
  void string(std::string_view s) { before_value(); append_string(s); }
  void generic(const nlohmann::json& v);
  // Inserts already formatted JSON text as a value.
  void raw(std::string_view text) { before_value(); out_ += text; }

  void begin_array() { before_value(); out_ += '['; stack_.push_back(true); }
  void end_array() { close(']'); }
  void begin_object() { before_value(); out_ += '{'; stack_.push_back(true); }
  void key(std::string_view k);
  void end_object() { close('}'); }

  std::string& out() { return out_; }

 private:
  template <class I>
  void append_int(I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void append_string(std::string_view s);
  void newline_indent();
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (stack_.empty()) return;
    if (!stack_.back()) out_ += ',';
    stack_.back() = false;
    if (pretty_) newline_indent();
  }
  void close(char c) {
    bool empty = stack_.back();
    stack_.pop_back();
    if (pretty_ && !empty) newline_indent();
    out_ += c;
  }

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> stack_;  // per open container: no element written yet
};

// Shortest round-trip text of a double as written in documents ("1500.0", "0.1", "1e300",
// "-0.0"); non-finite values are written as null by the writer.
std::string format_double(double v);

// ---- helpers for custom readers ----------------------------------------------------------
// Reads an object key by key: on_key(std::string_view key) must read (or r.skip_value()) the
// value and return false on error. Anything but an object is "invalid type: ..., expected <expected>".
template <class F>
bool read_object(Reader& r, std::string_view expected, F&& on_key) {
  if (r.peek() != '{') return r.invalid_type(expected);
  if (!r.enter()) return false;
  r.advance();
  std::string key;
  for (bool first = true;; first = false) {
    int k = r.object_next(first);
    if (k < 0) return false;
    if (k == 0) break;
    if (!r.read_string(key) || !r.object_colon() || !on_key(std::string_view(key))) return false;
  }
  r.leave();
  return true;
}

// Reads an array element by element: on_element() reads one value, returning false on error.
template <class F>
bool read_array(Reader& r, std::string_view expected, F&& on_element) {
  if (r.peek() != '[') return r.invalid_type(expected);
  if (!r.enter()) return false;
  r.advance();
  for (bool first = true;; first = false) {
    int k = r.array_next(first);
    if (k < 0) return false;
    if (k == 0) break;
    if (!on_element()) return false;
  }
  r.leave();
  return true;
}

// ---- per-type read/write -----------------------------------------------------------------
template <class T>
struct Codec;  // defined below for every supported type

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_set : std::false_type {};
template <class T, class C, class A>
struct is_set<std::set<T, C, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}

template <class T>
concept HasCustomRead = requires(Reader& r, T& v) {
  { orvi_json_read(r, v) } -> std::same_as<bool>;
};
template <class T>
concept HasCustomWrite = requires(Writer& w, const T& v) { orvi_json_write(w, v); };

bool number_to_int(Reader& r, const Reader::Number& n, bool is_signed, int64_t min, uint64_t max,
                   std::string_view name, uint64_t& out_u, int64_t& out_i);
bool unknown_variant(Reader& r, std::string_view got, const std::string_view* names, size_t n);
bool invalid_length(Reader& r, size_t got, std::string_view record, size_t fields);
// An array with more elements than the record has fields.
bool invalid_length_longer(Reader& r, size_t got);
bool missing_field(Reader& r, std::string_view name);
bool duplicate_field(Reader& r, std::string_view name);
bool is_empty_json_value(const nlohmann::json& v);
nlohmann::json parse_generic_unchecked(std::string_view text);

template <class T>
bool is_empty_value(const T& v) {
  if constexpr (is_optional<T>::value) return !v.has_value();
  else if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value || is_set<T>::value ||
                     is_string_map<T>::value)
    return v.empty();
  else if constexpr (std::is_same_v<T, nlohmann::json>) return is_empty_json_value(v);
  else return false;
}
}  // namespace detail

// Shape traits of member types, for code that describes records (e.g. the type registry).
template <class T>
inline constexpr bool is_optional_v = detail::is_optional<T>::value;
template <class T>
inline constexpr bool is_vector_v = detail::is_vector<T>::value;
template <class T>
inline constexpr bool is_set_v = detail::is_set<T>::value;
template <class T>
inline constexpr bool is_string_map_v = detail::is_string_map<T>::value;

template <class T>
bool read_value(Reader& r, T& v) { return Codec<T>::read(r, v); }
template <class T>
void write_value(Writer& w, const T& v) { Codec<T>::write(w, v); }

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& v) {
    int c = r.peek();
    if (c == 't') { r.advance(); v = true; return r.expect_ident("rue"); }
    if (c == 'f') { r.advance(); v = false; return r.expect_ident("alse"); }
    return r.invalid_type("a boolean");
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static bool read(Reader& r, T& v) {
    int c = r.peek();
    if (c != '-' && !(c >= '0' && c <= '9')) return r.invalid_type(detail::int_name<T>());
    Reader::Number n;
    if (!r.read_number(n)) return false;
    // Fast path: a non-negative integer that fits.
    if (n.kind == Reader::Number::U64 && n.u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      v = static_cast<T>(n.u);
      return true;
    }
    uint64_t u = 0;
    int64_t i = 0;
    if (!detail::number_to_int(r, n, std::is_signed_v<T>,
                               static_cast<int64_t>(std::numeric_limits<T>::min()),
                               static_cast<uint64_t>(std::numeric_limits<T>::max()),
                               detail::int_name<T>(), u, i))
      return false;
    v = std::is_signed_v<T> ? static_cast<T>(i) : static_cast<T>(u);
    return true;
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.integer(static_cast<int64_t>(v));
    else w.integer(static_cast<uint64_t>(v));
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct Codec<T> {
  static bool read(Reader& r, T& v) {
    int c = r.peek();
    if (c != '-' && !(c >= '0' && c <= '9'))
      return r.invalid_type(sizeof(T) == 4 ? "f32" : "f64");
    Reader::Number n;
    if (!r.read_number(n)) return false;
    switch (n.kind) {
      case Reader::Number::U64: v = static_cast<T>(n.u); break;
      case Reader::Number::I64: v = static_cast<T>(n.i); break;
      case Reader::Number::F64: v = static_cast<T>(n.f); break;
    }
    return true;
  }
  static void write(Writer& w, T v) { w.number(v); }
};

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& v) {
    if (r.peek() != '"') return r.invalid_type("a string");
    return r.read_string(v);
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& v) {
    if (r.peek() == 'n') {
      r.advance();
      v.reset();
      return r.expect_ident("ull");
    }
    if (!v) v.emplace();
    return read_value(r, *v);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) write_value(w, *v);
    else w.null();
  }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static bool read(Reader& r, std::vector<T, A>& v) {
    v.clear();
    return read_array(r, "a sequence", [&] {
      v.emplace_back();
      return read_value(r, v.back());
    });
  }
  static void write(Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  }
};

template <class T, class C, class A>
struct Codec<std::set<T, C, A>> {
  static bool read(Reader& r, std::set<T, C, A>& v) {
    v.clear();
    return read_array(r, "a sequence", [&] {
      T e{};
      if (!read_value(r, e)) return false;
      v.insert(std::move(e));  // a repeated element is kept once
      return true;
    });
  }
  static void write(Writer& w, const std::set<T, C, A>& v) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  }
};

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> {
  static bool read(Reader& r, std::map<std::string, V, C, A>& m) {
    m.clear();
    return read_object(r, "a map", [&](std::string_view key) {
      V value{};
      if (!read_value(r, value)) return false;
      m.insert_or_assign(std::string(key), std::move(value));  // a repeated key keeps the last value
      return true;
    });
  }
  static void write(Writer& w, const std::map<std::string, V, C, A>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      write_value(w, v);
    }
    w.end_object();
  }
};

template <>
struct Codec<nlohmann::json> {
  static bool read(Reader& r, nlohmann::json& v) { return r.read_generic(v); }
  static void write(Writer& w, const nlohmann::json& v) { w.generic(v); }
};

template <Enum E>
struct Codec<E> {
  static constexpr auto names = [] {
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(enum_table<E>)>>> a{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = enum_table<E>[i].name;
    return a;
  }();
  static bool read(Reader& r, E& v) {
    int c = r.peek();
    if (c == '{') return read_tagged(r, v);
    if (c != '"') {
      if (c < 0) return r.fail_peek("EOF while parsing a value");
      if (r.from_generic()) return r.invalid_type("string or map");
      return r.fail_peek("expected value");
    }
    return read_name(r, v);
  }
  static bool read_name(Reader& r, E& v) {
    std::string_view s;
    if (!r.read_string_view(s)) return false;
    for (const auto& e : enum_table<E>)
      if (e.name == s) {
        v = e.value;
        return true;
      }
    return detail::unknown_variant(r, s, names.data(), names.size());
  }
  // The tagged form {"name": null}.
  static bool read_tagged(Reader& r, E& v) {
    if (r.from_generic() && !single_key(r)) {
      return r.fail_unpositioned("invalid value: map, expected map with a single key");
    }
    if (!r.enter()) return false;
    r.advance();
    if (r.peek() != '"') return r.invalid_type("variant identifier");
    if (!read_name(r, v) || !r.object_colon()) return false;
    if (r.peek() != 'n') return r.invalid_type("unit");
    r.advance();
    if (!r.expect_ident("ull")) return false;
    int c = r.peek();
    if (c < 0) return r.fail_peek("EOF while parsing an object");
    if (c != '}') return r.fail_here("expected value");
    r.advance();
    r.leave();
    return true;
  }
  // Whether the object ahead has exactly one key (a generic value's object is checked for that
  // before its key is looked at). Reads nothing.
  static bool single_key(Reader& r) {
    const auto start = r.mark();
    size_t keys = 0;
    const bool ok = read_object(r, "a map", [&](std::string_view) {
      ++keys;
      return r.skip_value();
    });
    r.reset(start);
    return ok && keys == 1;
  }
  static void write(Writer& w, E v) { w.string(enum_to_string(v)); }
};

template <Record T>
  requires(!detail::HasCustomRead<T>)
struct Codec<T> {
  static constexpr auto& desc = record_desc<T>;
  static constexpr size_t N = std::decay_t<decltype(desc)>::size;

  template <class F>
  static bool field_defaults_when_missing(const F& f, bool lenient) {
    using M = typename F::member_type;
    return lenient || f.has(kDefault) || f.has(kSkip) || (desc.flags & kRecordAllDefault) ||
           detail::is_optional<M>::value;
  }

  template <class F>
  static bool read_field(Reader& r, T& v, const F& f) {
    using M = typename F::member_type;
    M& m = v.*(f.member);
    if (f.has(kNullAsDefault) && r.peek() == 'n') {
      r.advance();
      if (!r.expect_ident("ull")) return false;
      m = T{}.*(f.member);
      return true;
    }
    if (f.has(kInvalidAsDefault)) {
      auto start = r.mark();
      if (read_value(r, m)) return true;
      r.reset(start);
      if (!r.skip_value()) return false;
      m = T{}.*(f.member);
      return true;
    }
    return read_value(r, m);
  }

  // Reads the field with index idx.
  static bool read_index(Reader& r, T& v, size_t idx) {
    bool ok = true;
    size_t i = 0;
    std::apply([&](const auto&... fs) { ((i++ == idx ? (ok = read_field(r, v, fs)) : false), ...); },
               desc.fields);
    return ok;
  }

  static size_t find(std::string_view key, size_t hint) {
    size_t found = N;
    size_t i = 0;
    auto try_one = [&](const auto& f) {
      if (found == N && !f.has(kSkip) && f.named(key)) found = i;
      ++i;
    };
    // Keys usually arrive in declared order: test the expected one first.
    if (hint < N) {
      size_t j = 0;
      bool hit = false;
      std::apply([&](const auto&... fs) {
        ((j++ == hint ? (hit = !fs.has(kSkip) && fs.named(key)) : false), ...);
      }, desc.fields);
      if (hit) return hint;
    }
    std::apply([&](const auto&... fs) { (try_one(fs), ...); }, desc.fields);
    return found;
  }

  static bool read(Reader& r, T& v) {
    int c = r.peek();
    if (c == '{') return read_object(r, v);
    if (c == '[') return read_positional(r, v);
    std::string expected = "struct ";
    expected += desc.name;
    return r.invalid_type(expected);
  }

  static bool read_object(Reader& r, T& v) {
    if (!r.enter()) return false;
    r.advance();
    std::bitset<N == 0 ? 1 : N> seen;
    size_t hint = 0;
    std::string_view key;
    for (bool first = true;; first = false) {
      int k = r.object_next(first);
      if (k < 0) return false;
      if (k == 0) break;
      if (!r.read_string_view(key)) return false;
      size_t idx = find(key, hint);
      if (idx < N) {
        if (seen[idx]) return detail::duplicate_field(r, key);
        seen[idx] = true;
        hint = idx + 1;
        if (!r.object_colon()) return false;
        if (!read_index(r, v, idx)) return false;
      } else {
        if (!r.object_colon()) return false;
        if (!r.skip_value()) return false;
      }
    }
    r.leave();
    // Missing fields, reported in declaration order.
    bool ok = true;
    size_t i = 0;
    std::apply([&](const auto&... fs) {
      ((ok && !seen[i] && !field_defaults_when_missing(fs, r.lenient())
            ? (ok = detail::missing_field(r, fs.name))
            : false, ++i), ...);
    }, desc.fields);
    return ok;
  }

  static bool read_positional(Reader& r, T& v) {
    if (!r.enter()) return false;
    r.advance();
    size_t count = 0;
    std::apply([&](const auto&... fs) { ((fs.has(kSkip) ? 0 : ++count), ...); }, desc.fields);
    bool ok = true;
    bool ended = false;
    size_t i = 0;
    auto one = [&](const auto& f) {
      if (!ok || f.has(kSkip)) return;
      if (!ended) {
        int k = r.array_next(i == 0);
        if (k < 0) { ok = false; return; }
        if (k == 0) ended = true;
        else { ok = read_field(r, v, f); ++i; return; }
      }
      if (!field_defaults_when_missing(f, r.lenient())) ok = detail::invalid_length(r, i, desc.name, count);
    };
    std::apply([&](const auto&... fs) { (one(fs), ...); }, desc.fields);
    if (!ok) return false;
    if (!ended) {
      // Every field was read: further elements make the array too long. They are still read
      // through, so the message can give the array's whole length.
      size_t total = i;
      for (bool first = i == 0;; first = false) {
        int k = r.array_next(first);
        if (k < 0) return false;
        if (k == 0) break;
        if (!r.skip_value()) return false;
        ++total;
      }
      if (total > i) return detail::invalid_length_longer(r, total);
    }
    r.leave();
    return true;
  }

  static void write(Writer& w, const T& v) {
    w.begin_object();
    std::apply([&](const auto&... fs) {
      auto one = [&](const auto& f) {
        if (f.has(kSkip)) return;
        const auto& m = v.*(f.member);
        if (f.has(kSkipIfEmpty) && detail::is_empty_value(m)) return;
        w.key(f.name);
        write_value(w, m);
      };
      (one(fs), ...);
    }, desc.fields);
    w.end_object();
  }
};

template <class T>
  requires detail::HasCustomRead<T>
struct Codec<T> {
  static bool read(Reader& r, T& v) { return orvi_json_read(r, v); }
  static void write(Writer& w, const T& v) { orvi_json_write(w, v); }
};

// ---- entry points ------------------------------------------------------------------------
// Strict: missing required fields, duplicates, wrong types, trailing text are errors.
template <class T>
Result<T, Error> from_json(std::string_view text) {
  Reader r(text);
  T v{};
  if (!read_value(r, v) || !r.finish()) return err(r.take_error());
  return v;
}

// Lenient: as strict, but missing keys keep the values of a default-constructed T.
template <class T>
Result<T, Error> from_json_lenient(std::string_view text) {
  Reader r(text, Reader::Mode::Lenient);
  T v{};
  if (!read_value(r, v) || !r.finish()) return err(r.take_error());
  return v;
}

// Reads into an existing value (fields absent in lenient mode keep their current values).
template <class T>
Status<Error> read_into(std::string_view text, T& v, Reader::Mode mode = Reader::Mode::Strict) {
  Reader r(text, mode);
  if (!read_value(r, v) || !r.finish()) return err(r.take_error());
  return ok_unit();
}

template <class T>
std::string to_json(const T& v) {
  std::string out;
  Writer w(out);
  write_value(w, v);
  return out;
}

// Two-space pretty form: {\n  "a": 1,\n  "b": [\n    1\n  ]\n}
template <class T>
std::string to_json_pretty(const T& v) {
  std::string out;
  Writer w(out, true);
  write_value(w, v);
  return out;
}

std::string generic_to_text(const nlohmann::json& v);

// Reads a record from a generic value (errors carry no position).
template <class T>
Result<T, Error> from_value(const nlohmann::json& value, Reader::Mode mode = Reader::Mode::Strict) {
  std::string text = generic_to_text(value);
  Reader r(text, mode, false);
  T v{};
  if (!read_value(r, v) || !r.finish()) return err(r.take_error());
  return v;
}

// The generic value of a record (include <nlohmann/json.hpp> to use it).
template <class T, class J = nlohmann::json>
J to_value(const T& v) {
  return detail::parse_generic_unchecked(to_json(v));
}

}  // namespace launcher_core::json

// Declares the JSON form of a record: ORVI_JSON_RECORD(Type, "Name", ORVI_FIELD(member, "wire"), ...)
#define ORVI_JSON_RECORD(Type, Name, ...)                                                     \
  [[maybe_unused]] constexpr auto orvi_json_describe(const Type*) {                          \
    using OrviSelf = Type;                                                                    \
    return ::launcher_core::json::detail::make_record<Type>(Name,                             \
        ::launcher_core::json::kRecordPlain __VA_OPT__(,) __VA_ARGS__);                                    \
  }
// As ORVI_JSON_RECORD, with every field taking the record's default when missing.
#define ORVI_JSON_RECORD_DEFAULT(Type, Name, ...)                                             \
  [[maybe_unused]] constexpr auto orvi_json_describe(const Type*) {                          \
    using OrviSelf = Type;                                                                    \
    return ::launcher_core::json::detail::make_record<Type>(Name,                             \
        ::launcher_core::json::kRecordAllDefault __VA_OPT__(,) __VA_ARGS__);                               \
  }
// ORVI_FIELD(member, "wireName") or ORVI_FIELD(member, "wireName", json::kDefault | ...), or with a
// second name read too: ORVI_FIELD(member, "+wireName", json::kDefault, "wireName"). A field's
// documentation comes last: ORVI_FIELD(member, "wireName", json::doc(" 说明")) or after the policy
// (and the second name).
#define ORVI_FIELD(member, ...) ::launcher_core::json::field(&OrviSelf::member, __VA_ARGS__)

// Declares the string table of an enumeration: ORVI_JSON_ENUM(Kind, {Kind::A, "a"}, ...); a value's
// documentation is the entry's third element: {Kind::A, "a", " 说明"}.
#define ORVI_JSON_ENUM(Type, ...)                                                             \
  [[maybe_unused]] constexpr auto orvi_json_enum_table(const Type*) {                        \
    return std::to_array<::launcher_core::json::EnumEntry<Type>>({__VA_ARGS__});              \
  }                                                                                           \
  [[maybe_unused]] constexpr std::string_view orvi_json_enum_name(const Type*) { return #Type; }
