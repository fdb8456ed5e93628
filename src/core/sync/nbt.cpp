/*
 * Turns NBT bytes into a tree of tags and back again. Reading runs over one shared cursor: the
 * root reader checks the first byte, steps over the root name and hands the payload to a recursive
 * tag reader, which draws on the cursor's tag budget and a depth limit as it goes down. Writing
 * recurses over the tree in the same way and appends to one output string. Numbers pass through a
 * pair of big-endian helpers, and text is converted between UTF-8 in memory and modified UTF-8 in
 * the data.
 */
#include "core/sync/nbt.h"

#include <cstring>

#include "core/text/unicode.h"

namespace launcher_core::sync {

namespace {

NbtError error(NbtError::Kind kind, uint8_t id = 0) { return NbtError{kind, id}; }

// Reads one big-endian unsigned number: the bytes 01 02 give 0x0102, which is 258. The length is
// checked first, so on failure the cursor has not moved. Signed values are read unsigned and cast
// by the caller, which keeps the shifts well defined.
template <class U>
Result<U, NbtError> take(NbtCursor& c) {
  if (c.left() < sizeof(U)) return err(error(NbtError::Kind::UnexpectedEnd));
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | static_cast<uint8_t>(c.data[c.pos + i]));
  c.pos += sizeof(U);
  return v;
}

template <class U>
void put(std::string& out, U v) {
  // Counts down from the highest byte, so 258 as a 16-bit value goes out as 01 02, the order in
  // which take reads it.
  for (size_t i = sizeof(U); i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Expects a real code point. Surrogate halves must be joined or replaced beforehand, as this
// function would encode them like any other three-byte value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Modified UTF-8 (Java's form) to UTF-8: units first, then surrogate pairs joined.
std::string decode_modified_utf8(std::string_view b) {
  std::vector<char16_t> units;
  // Each unit uses up at least one input byte, so this reservation is always enough.
  units.reserve(b.size());
  for (size_t i = 0; i < b.size();) {
    const auto x = static_cast<uint8_t>(b[i]);
    if (x < 0x80) {
      units.push_back(x);
      i += 1;
    } else if ((x & 0xE0) == 0xC0 && i + 1 < b.size()) {
      // The pair C0 80 ends up here and gives the unit 0, which is how modified UTF-8 spells a NUL
      // character.
      units.push_back(static_cast<char16_t>(((x & 0x1F) << 6) | (static_cast<uint8_t>(b[i + 1]) & 0x3F)));
      i += 2;
    } else if ((x & 0xF0) == 0xE0 && i + 2 < b.size()) {
      units.push_back(static_cast<char16_t>(((x & 0x0F) << 12) | ((static_cast<uint8_t>(b[i + 1]) & 0x3F) << 6) |
                                            (static_cast<uint8_t>(b[i + 2]) & 0x3F)));
      i += 3;
    } else {
      // An unexpected lead byte or a sequence cut off by the end costs one replacement character
      // and one byte, so the loop always moves on. Four-byte UTF-8 leads land here too, since
      // modified UTF-8 has no such form.
      units.push_back(0xFFFD);
      i += 1;
    }
  }
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Joins a high and a low half: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Half of a pair on its own has no valid UTF-8 form, so it is replaced and the held text
      // stays valid.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// UTF-8 (as held) to UTF-16 units; bad bytes become U+FFFD (a held text is valid UTF-8).
void encode_modified_utf8(std::string& out, std::string_view s) {
  auto unit = [&](char16_t u) {
    // The range starts at 1 on purpose: a zero unit falls through to the two-byte form and is
    // written as C0 80, so no raw NUL byte appears in the output.
    if (u >= 0x01 && u <= 0x7F) {
      out.push_back(static_cast<char>(u));
    } else if (u <= 0x7FF) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  };
  for (size_t i = 0; i < s.size();) {
    const auto x = static_cast<uint8_t>(s[i]);
    char32_t c = 0xFFFD;
    size_t n = 1;
    if (x < 0x80) {
      c = x;
    } else if ((x & 0xE0) == 0xC0) {
      n = 2;
    } else if ((x & 0xF0) == 0xE0) {
      n = 3;
    } else if ((x & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      if (i + n > s.size()) {
        // A sequence cut off by the end of the text is consumed as a single byte, with c still
        // holding U+FFFD. This also keeps the reads below inside the string.
        n = 1;
      } else {
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three and 0x07 for four.
        c = x & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
      }
    }
    i += n;
    // Modified UTF-8 writes characters above U+FFFF as two surrogates of three bytes each. U+1F600
    // becomes D83D and DE00, so four bytes of UTF-8 turn into six.
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (c >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(c));
    }
  }
}

// Bytes per element for the array ids 7, 11 and 12. Any other id would also get 8, so callers must
// pass one of these three.
size_t array_width(uint8_t id) { return id == 7 ? 1 : id == 11 ? 4 : 8; }

}  // namespace

std::string NbtError::to_string() const {
  switch (kind) {
    case Kind::UnexpectedEnd: return "数据提前结束";
    case Kind::UnknownTagType: return "不认识的标签类型 " + std::to_string(tag_id);
    case Kind::TooDeep: return "嵌套太深";
    case Kind::RootNotCompound: return "根标签不是复合标签";
    case Kind::ArrayNotKept: return "这份数据里有数组，读的时候没保留内容，不能原样写回";
    case Kind::StringTooLong: return "字符串太长";
    case Kind::TooManyTags: return "标签太多";
  }
  return {};
}

uint8_t Tag::id() const {
  // Indexed by the position in Tag's variant, so both orders must change together. Id 7 is absent
  // because arrays are held as SkippedArray, the last alternative, which maps to 0.
  static constexpr uint8_t kIds[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 0};
  return kIds[value.index()];
}

Result<size_t, NbtError> nbt_read_list_length(NbtCursor& c) {
  auto n = take<uint32_t>(c);
  if (!n) return err(n.error());
  const auto count = static_cast<int32_t>(*n);
  // The length is signed in the data: FF FF FF FF is -1 and is taken as an empty list.
  if (count <= 0) return size_t{0};
  // Every element takes up at least one byte, so a count above the bytes left cannot be met.
  // Refusing it here spares the caller a long loop over a false length.
  if (static_cast<size_t>(count) > c.left()) return err(error(NbtError::Kind::UnexpectedEnd));
  return static_cast<size_t>(count);
}

// The 16-bit prefix counts encoded bytes, not characters.
Result<std::string, NbtError> nbt_read_string(NbtCursor& c) {
  auto len = take<uint16_t>(c);
  if (!len) return err(len.error());
  if (c.left() < *len) return err(error(NbtError::Kind::UnexpectedEnd));
  const std::string_view bytes = c.data.substr(c.pos, *len);
  c.pos += *len;
  // Text that is already plain UTF-8 is copied as it stands. An encoded NUL (C0 80) or an encoded
  // surrogate is not valid UTF-8, so such strings take the decoding path.
  if (bytes.find('\0') == std::string_view::npos && text::is_valid_utf8(bytes)) return std::string(bytes);
  return decode_modified_utf8(bytes);
}

// Reads the payload only; the id comes from the caller, because lists state it once for all
// elements and compounds once per entry. Each call spends one unit of the tag budget, scalars
// included. After an error the cursor may stand in the middle of a tag.
Result<Tag, NbtError> nbt_read_tag(NbtCursor& c, uint8_t id, int depth) {
  if (depth > kNbtMaxDepth) return err(error(NbtError::Kind::TooDeep));
  if (c.tags_left == 0) return err(error(NbtError::Kind::TooManyTags));
  --c.tags_left;
  switch (id) {
    case 1: { auto v = take<uint8_t>(c); if (!v) return err(v.error()); return Tag(static_cast<int8_t>(*v)); }
    case 2: { auto v = take<uint16_t>(c); if (!v) return err(v.error()); return Tag(static_cast<int16_t>(*v)); }
    case 3: { auto v = take<uint32_t>(c); if (!v) return err(v.error()); return Tag(static_cast<int32_t>(*v)); }
    case 4: { auto v = take<uint64_t>(c); if (!v) return err(v.error()); return Tag(static_cast<int64_t>(*v)); }
    case 5: { auto v = take<uint32_t>(c); if (!v) return err(v.error()); return Tag(FloatBits{*v}); }
    case 6: { auto v = take<uint64_t>(c); if (!v) return err(v.error()); return Tag(DoubleBits{*v}); }
    case 8: {
      auto s = nbt_read_string(c);
      if (!s) return err(s.error());
      return Tag(std::move(*s));
    }
    case 7:
    case 11:
    case 12: {
      auto n = take<uint32_t>(c);
      if (!n) return err(n.error());
      const int32_t count = static_cast<int32_t>(*n);
      // The product is formed in 64 bits: 2147483647 elements of 8 bytes come to 17179869176,
      // which does not fit in 32 bits.
      const uint64_t bytes = count <= 0 ? 0 : static_cast<uint64_t>(count) * array_width(id);
      if (bytes > c.left()) return err(error(NbtError::Kind::UnexpectedEnd));
      c.pos += static_cast<size_t>(bytes);
      return Tag(SkippedArray{});
    }
    case 9: {
      auto elem = take<uint8_t>(c);
      if (!elem) return err(elem.error());
      auto count = nbt_read_list_length(c);
      if (!count) return err(count.error());
      // Type 0 has no payload, so it is accepted only for a list without elements.
      if (*elem == 0 && *count > 0) return err(error(NbtError::Kind::UnknownTagType, 0));
      TagList list;
      // The count comes from the input and a Tag takes far more memory than one byte, so the
      // advance reservation is capped. Longer lists simply grow as their elements are read.
      list.reserve(std::min<size_t>(*count, 1024));
      for (size_t i = 0; i < *count; ++i) {
        auto t = nbt_read_tag(c, *elem, depth + 1);
        if (!t) return err(t.error());
        list.push_back(std::move(*t));
      }
      return Tag(std::move(list));
    }
    case 10: {
      TagCompound map;
      for (;;) {
        auto entry_id = take<uint8_t>(c);
        if (!entry_id) return err(entry_id.error());
        // Id 0 closes the compound and has neither name nor payload.
        if (*entry_id == 0) break;
        auto name = nbt_read_string(c);
        if (!name) return err(name.error());
        auto t = nbt_read_tag(c, *entry_id, depth + 1);
        if (!t) return err(t.error());
        // When a name occurs twice, the later entry replaces the earlier one.
        map.insert_or_assign(std::move(*name), std::move(*t));
      }
      return Tag(std::move(map));
    }
    default: return err(error(NbtError::Kind::UnknownTagType, id));
  }
}

Result<TagCompound, NbtError> nbt_read_root(std::string_view bytes, size_t max_tags) {
  if (bytes.empty()) return err(error(NbtError::Kind::UnexpectedEnd));
  if (static_cast<uint8_t>(bytes[0]) != 10) return err(error(NbtError::Kind::RootNotCompound));
  // Starts at 1 because the id byte was checked above. The root itself counts towards max_tags, so
  // a limit of 1 admits only an empty compound. The root's name is read to move past it and then
  // dropped, and bytes after the root are not looked at.
  NbtCursor c{bytes, 1, max_tags};
  auto name = nbt_read_string(c);
  if (!name) return err(name.error());
  auto root = nbt_read_tag(c, 10, 0);
  if (!root) return err(root.error());
  return std::move(*std::get_if<TagCompound>(&root->value));
}

Status<NbtError> nbt_write_string(std::string& out, std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  encode_modified_utf8(encoded, text);
  // The limit applies to the encoded form, which can be longer than the text: 40000 NUL characters
  // take 80000 bytes and are refused. The check comes before the first write, so out is untouched
  // on this error.
  if (encoded.size() > 65535) return err(error(NbtError::Kind::StringTooLong));
  put<uint16_t>(out, static_cast<uint16_t>(encoded.size()));
  out += encoded;
  return Unit{};
}

// Appends the payload without id or name. If it fails partway, out keeps what was already added,
// so the caller has to discard it.
Status<NbtError> nbt_write_payload(std::string& out, const Tag& tag, int depth) {
  if (depth > kNbtMaxDepth) return err(error(NbtError::Kind::TooDeep));
  const auto& v = tag.value;
  if (auto* x = std::get_if<int8_t>(&v)) put<uint8_t>(out, static_cast<uint8_t>(*x));
  else if (auto* x = std::get_if<int16_t>(&v)) put<uint16_t>(out, static_cast<uint16_t>(*x));
  else if (auto* x = std::get_if<int32_t>(&v)) put<uint32_t>(out, static_cast<uint32_t>(*x));
  else if (auto* x = std::get_if<int64_t>(&v)) put<uint64_t>(out, static_cast<uint64_t>(*x));
  else if (auto* x = std::get_if<FloatBits>(&v)) put<uint32_t>(out, x->bits);
  else if (auto* x = std::get_if<DoubleBits>(&v)) put<uint64_t>(out, x->bits);
  else if (auto* x = std::get_if<std::string>(&v)) return nbt_write_string(out, *x);
  else if (std::holds_alternative<SkippedArray>(v)) return err(error(NbtError::Kind::ArrayNotKept));
  else if (auto* list = std::get_if<TagList>(&v)) {
    // An empty list has no first element to ask for its type and is written with type 0, which the
    // reader accepts for a length of 0.
    const uint8_t elem = list->empty() ? 0 : list->front().id();
    if (!list->empty() && elem == 0) return err(error(NbtError::Kind::ArrayNotKept));
    out.push_back(static_cast<char>(elem));
    if (list->size() > 2147483647u) return err(error(NbtError::Kind::StringTooLong));
    put<uint32_t>(out, static_cast<uint32_t>(list->size()));
    for (const Tag& e : *list) {
      if (e.id() == 0) return err(error(NbtError::Kind::ArrayNotKept));
      // The data holds a single type byte for the whole list, so an element of another kind could
      // not be read back.
      if (e.id() != elem) return err(error(NbtError::Kind::UnknownTagType, e.id()));
      auto w = nbt_write_payload(out, e, depth + 1);
      if (!w) return w;
    }
  } else if (auto* map = std::get_if<TagCompound>(&v)) {
    for (const auto& [name, value] : *map) {
      if (value.id() == 0) return err(error(NbtError::Kind::ArrayNotKept));
      out.push_back(static_cast<char>(value.id()));
      auto n = nbt_write_string(out, name);
      if (!n) return n;
      auto w = nbt_write_payload(out, value, depth + 1);
      if (!w) return w;
    }
    // The closing zero byte is what ends the reader's loop over the entries.
    out.push_back('\0');
  }
  return Unit{};
}

Result<std::string, NbtError> nbt_write_root(const Tag& root) {
  if (!root.as_compound()) return err(error(NbtError::Kind::RootNotCompound));
  // Compound id 10 followed by a 16-bit name length of zero. The explicit 3 is needed, because a
  // string built from the literal alone would stop at the first zero byte.
  std::string out("\x0a\x00\x00", 3);
  auto w = nbt_write_payload(out, root, 0);
  if (!w) return err(w.error());
  return out;
}

}  // namespace launcher_core::sync
