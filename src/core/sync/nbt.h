// The NBT codec: an uncompressed NBT document to a tree of `Tag` values and back, all in memory.
// Everything it keeps is written back bit for bit (floats by their bit pattern, strings through
// modified UTF-8); arrays (ids 7, 11, 12) are stepped over on reading and a tree that held one is
// refused on writing, so a file is never rewritten with less than it held. Nesting is limited to
// 64 levels below the root, counts are bounded by the bytes left, and the reader never reads
// outside its input. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/result.h"

namespace launcher_core::sync {

struct NbtError {
  enum class Kind { UnexpectedEnd, UnknownTagType, TooDeep, RootNotCompound, ArrayNotKept, StringTooLong, TooManyTags };
  Kind kind = Kind::UnexpectedEnd;
  uint8_t tag_id = 0;  // UnknownTagType

  // "数据提前结束", "不认识的标签类型 <id>", "嵌套太深", ...
  std::string to_string() const;
  bool operator==(const NbtError&) const = default;
};

inline constexpr int kNbtMaxDepth = 64;

struct Tag;
using TagList = std::vector<Tag>;
using TagCompound = std::map<std::string, Tag, std::less<>>;  // ordered by the names' UTF-8 bytes

struct SkippedArray {
  bool operator==(const SkippedArray&) const = default;
};
// The bit pattern of a float or a double, kept as read.
struct FloatBits {
  uint32_t bits = 0;
  bool operator==(const FloatBits&) const = default;
};
struct DoubleBits {
  uint64_t bits = 0;
  bool operator==(const DoubleBits&) const = default;
};

struct Tag {
  std::variant<int8_t, int16_t, int32_t, int64_t, FloatBits, DoubleBits, std::string, TagList, TagCompound,
               SkippedArray>
      value;

  Tag() : value(TagCompound{}) {}
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Tag> && std::is_constructible_v<decltype(value), T &&>)
  Tag(T&& v) : value(std::forward<T>(v)) {}

  // The tag id of the kind (1..10); 0 for a SkippedArray.
  uint8_t id() const;
  const std::string* as_string() const { return std::get_if<std::string>(&value); }
  const TagCompound* as_compound() const { return std::get_if<TagCompound>(&value); }
  TagCompound* as_compound() { return std::get_if<TagCompound>(&value); }
  const TagList* as_list() const { return std::get_if<TagList>(&value); }
  bool operator==(const Tag&) const = default;
};

// Reading position in an input.
struct NbtCursor {
  std::string_view data;
  size_t pos = 0;
  // Tags still allowed in this read (a bound for files from outside); TooManyTags past it.
  size_t tags_left = SIZE_MAX;
  size_t left() const { return data.size() - pos; }
};

Result<TagCompound, NbtError> nbt_read_root(std::string_view bytes, size_t max_tags = SIZE_MAX);
Result<std::string, NbtError> nbt_read_string(NbtCursor& cursor);
Result<Tag, NbtError> nbt_read_tag(NbtCursor& cursor, uint8_t id, int depth);
Result<size_t, NbtError> nbt_read_list_length(NbtCursor& cursor);

// The tag must be a compound (else RootNotCompound); the root name is written empty.
Result<std::string, NbtError> nbt_write_root(const Tag& root);
Status<NbtError> nbt_write_payload(std::string& out, const Tag& tag, int depth);
Status<NbtError> nbt_write_string(std::string& out, std::string_view text);

}  // namespace launcher_core::sync
