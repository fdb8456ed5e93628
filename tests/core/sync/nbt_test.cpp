// The NBT codec on documents made here: a tree with every kind round-trips bit for bit, raw and
// through gzip as a world's level.dat is stored; hand-made byte strings pin modified UTF-8, arrays,
// counts and the depth limit, and hostile inputs are refused without reading past the end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "core/sync/nbt.h"

using namespace launcher_core::sync;

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// A root compound holding one entry `s` with the given string payload bytes.
std::string doc_with_string(const std::string& payload) {
  std::string d = bytes({10, 0, 0, 8, 0, 1, 's'});
  d.push_back(static_cast<char>(payload.size() >> 8));
  d.push_back(static_cast<char>(payload.size() & 0xFF));
  return d + payload + bytes({0});
}

std::string gzip(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string gunzip(const std::string& in) {
  z_stream z{};
  inflateInit2(&z, 16 + 15);
  std::string out;
  char buf[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

Tag every_kind() {
  TagCompound entry;
  entry.emplace("name", Tag(std::string("Ünïcode 服务器 \xF0\x9F\x98\x80")));
  entry.emplace("ip", Tag(std::string("play.example.net:25566")));
  entry.emplace("icon", Tag(std::string(3000, 'A')));
  entry.emplace("acceptTextures", Tag(int8_t{-1}));
  TagCompound root;
  root.emplace("servers", Tag(TagList{Tag(entry), Tag(TagCompound{})}));
  root.emplace("short", Tag(int16_t{-2}));
  root.emplace("int", Tag(int32_t{-70000}));
  root.emplace("long", Tag(int64_t{-5'000'000'000}));
  root.emplace("nan", Tag(FloatBits{0x7FC01234u}));  // a NaN with a payload
  root.emplace("double", Tag(DoubleBits{0xFFF8000000000123ull}));
  root.emplace("nul", Tag(std::string("a\0b", 3)));
  root.emplace("empty", Tag(TagList{}));
  root.emplace("nested", Tag(TagList{Tag(TagList{Tag(int32_t{1}), Tag(int32_t{2})})}));
  return Tag(std::move(root));
}

}  // namespace

TEST(Nbt, EveryKindRoundTripsBitForBitRawAndGzipped) {
  const auto written = nbt_write_root(every_kind());
  ASSERT_TRUE(written.ok());
  auto read = nbt_read_root(*written);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(Tag(*read), every_kind());
  EXPECT_EQ(nbt_write_root(Tag(*read)).value(), *written);

  const std::string level = gzip(*written);
  ASSERT_NE(level, *written);
  auto unpacked = nbt_read_root(gunzip(level));
  ASSERT_TRUE(unpacked.ok());
  EXPECT_EQ(gzip(nbt_write_root(Tag(*unpacked)).value()), level);
}

TEST(Nbt, HandMadeDocuments) {
  // The smallest document, and entry order by name.
  EXPECT_EQ(nbt_write_root(Tag(nbt_read_root(bytes({10, 0, 0, 0})).value())).value(), bytes({10, 0, 0, 0}));
  const std::string ba = bytes({10, 0, 0, 1, 0, 1, 'b', 1, 1, 0, 1, 'a', 2, 0});
  EXPECT_EQ(nbt_write_root(Tag(nbt_read_root(ba).value())).value(),
            bytes({10, 0, 0, 1, 0, 1, 'a', 2, 1, 0, 1, 'b', 1, 0}));
  // Bytes after the root's end are ignored.
  EXPECT_TRUE(nbt_read_root(bytes({10, 0, 0, 0, 99, 98})).ok());

  // Lists: element id 0 with no element, a negative count, an element id 3 written back as 0.
  const auto empty0 = nbt_read_root(bytes({10, 0, 0, 9, 0, 1, 'l', 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(empty0.ok());
  EXPECT_EQ(empty0->at("l"), Tag(TagList{}));
  EXPECT_EQ(nbt_read_root(bytes({10, 0, 0, 9, 0, 1, 'l', 3, 0xFF, 0xFF, 0xFF, 0xFB, 0})).value().at("l"), Tag(TagList{}));
  EXPECT_EQ(nbt_write_root(Tag(nbt_read_root(bytes({10, 0, 0, 9, 0, 1, 'l', 3, 0, 0, 0, 0, 0})).value())).value(),
            bytes({10, 0, 0, 9, 0, 1, 'l', 0, 0, 0, 0, 0, 0}));

  // An int array is stepped over; writing it back is refused.
  const auto arr = nbt_read_root(bytes({10, 0, 0, 11, 0, 1, 'a', 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0}));
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->at("a"), Tag(SkippedArray{}));
  EXPECT_EQ(nbt_write_root(Tag(*arr)).error().kind, NbtError::Kind::ArrayNotKept);
}

TEST(Nbt, ModifiedUtf8) {
  struct Case {
    std::string stored;
    std::string text;
    std::string written;  // how the text is written back
  };
  const Case cases[] = {
      {bytes({0xC0, 0x80}), std::string(1, '\0'), bytes({0xC0, 0x80})},
      {bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), "\xF0\x9F\x98\x80", bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), "\xF0\x9F\x98\x80", bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
      {"plain ascii", "plain ascii", "plain ascii"},
      {"中文", "中文", "中文"},
      {bytes({0xED, 0xA0, 0xBD, 'x'}), "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},  // a lone high surrogate
  };
  for (const auto& c : cases) {
    auto read = nbt_read_root(doc_with_string(c.stored));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read->at("s").as_string(), c.text);
    EXPECT_EQ(nbt_write_root(Tag(*read)).value(), doc_with_string(c.written));
  }
  EXPECT_EQ(nbt_write_root(Tag(TagCompound{{"s", Tag(std::string(65536, 'x'))}})).error().kind,
            NbtError::Kind::StringTooLong);
}

TEST(Nbt, HostileInputsAreRefused) {
  using K = NbtError::Kind;
  struct Case {
    std::string input;
    K kind;
    uint8_t id = 0;
  };
  const Case cases[] = {
      {"", K::UnexpectedEnd},
      {bytes({9, 0, 0, 0}), K::RootNotCompound},
      {bytes({10, 0, 0}), K::UnexpectedEnd},                                   // no end byte
      {bytes({10, 0, 0, 8, 0, 1, 's', 0, 9, 'a'}), K::UnexpectedEnd},          // string cut off
      {bytes({10, 0, 0, 9, 0, 1, 'l', 0, 0, 0, 0, 1, 0}), K::UnknownTagType},  // element id 0, count 1
      {bytes({10, 0, 0, 9, 0, 1, 'l', 1, 0x7F, 0xFF, 0xFF, 0xFF, 0}), K::UnexpectedEnd},  // count > bytes left
      {bytes({10, 0, 0, 12, 0, 1, 'a', 0x7F, 0xFF, 0xFF, 0xFF, 0}), K::UnexpectedEnd},    // huge array
      {bytes({10, 0, 0, 13, 0, 1, 'x', 0}), K::UnknownTagType, 13},
      {bytes({10, 0, 0, 9, 0, 1, 'l', 77, 0, 0, 0, 1, 0, 0}), K::UnknownTagType, 77},
  };
  for (const auto& c : cases) {
    auto r = nbt_read_root(c.input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().tag_id, c.id);
  }
  EXPECT_EQ((NbtError{K::UnknownTagType, 13}.to_string()), "不认识的标签类型 13");
  // The tag bound of outside files.
  std::string many = bytes({10, 0, 0, 9, 0, 1, 'l', 1, 0, 0, 0, 100});
  many += std::string(100, '\0') + bytes({0});
  EXPECT_TRUE(nbt_read_root(many).ok());
  EXPECT_EQ(nbt_read_root(many, 50).error().kind, K::TooManyTags);
}

TEST(Nbt, DepthLimitOnReadingAndWriting) {
  // `levels` compounds nested below the root, the innermost holding `inner` entries.
  auto chain = [](int levels, bool inner) {
    std::string d = bytes({10, 0, 0});
    for (int i = 0; i < levels; ++i) d += bytes({10, 0, 1, 'c'});
    if (inner) d += bytes({1, 0, 1, 'b', 7});
    for (int i = 0; i <= levels; ++i) d += bytes({0});
    return d;
  };
  auto ok = nbt_read_root(chain(64, false));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(nbt_write_root(Tag(*ok)).value(), chain(64, false));
  EXPECT_EQ(nbt_read_root(chain(65, false)).error().kind, NbtError::Kind::TooDeep);
  EXPECT_EQ(nbt_read_root(chain(64, true)).error().kind, NbtError::Kind::TooDeep);

  Tag deep = Tag(TagCompound{});
  for (int i = 0; i < 65; ++i) {
    TagCompound wrap;
    wrap.emplace("c", deep);
    deep = Tag(std::move(wrap));
  }
  EXPECT_EQ(nbt_write_root(deep).error().kind, NbtError::Kind::TooDeep);
}
