/*
 * Turns a world folder's level.dat into the values the world list shows. Data takes one path: the
 * file is read whole, gunzip_capped inflates it, decode_level_root parses the NBT tree, and
 * read_world_summary or read_level_name picks tags out of it. Failures travel up as text until
 * those last two, which absorb them: a summary becomes none with a debug line, a name becomes the
 * folder name. Tag lookups tolerate absent or wrongly typed tags, so one odd field costs that
 * field and not the world.
 */
#include "core/saves/level.h"

#include <zlib.h>

#include <memory>
#include <system_error>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

constexpr size_t kLevelReadBuffer = 32768;

// An integer tag (Byte, Short, Int, Long) as a signed 64-bit value.
std::optional<int64_t> level_integer(const sync::Tag* tag) {
  // Accepting null lets callers pass a level_find result straight in, so a missing tag and a
  // non-integer tag both end as none.
  if (!tag) return std::nullopt;
  if (auto* v = std::get_if<int8_t>(&tag->value)) return *v;
  if (auto* v = std::get_if<int16_t>(&tag->value)) return *v;
  if (auto* v = std::get_if<int32_t>(&tag->value)) return *v;
  if (auto* v = std::get_if<int64_t>(&tag->value)) return *v;
  return std::nullopt;
}

// The pointer refers into the compound and is valid only while that compound lives unchanged.
const sync::Tag* level_find(const sync::TagCompound& c, std::string_view key) {
  auto it = c.find(key);
  return it == c.end() ? nullptr : &it->second;
}

// A seed inside a non-empty WorldGenSettings wins over RandomSeed, which is consulted only when no
// such tag was found. A seed tag of a non-integer type still counts as found, so the result is
// then none without trying RandomSeed. The text is signed decimal, e.g. -42 gives "-42".
std::optional<std::string> level_seed(const sync::TagCompound& data) {
  const sync::Tag* decider = nullptr;
  if (auto* gen = level_find(data, "WorldGenSettings")) {
    if (auto* c = gen->as_compound(); c && !c->empty()) decider = level_find(*c, "seed");
  }
  if (!decider) decider = level_find(data, "RandomSeed");
  auto v = level_integer(decider);
  if (!v) return std::nullopt;
  return std::to_string(*v);
}

}  // namespace

uint64_t unix_ms_of(std::filesystem::file_time_type t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

Result<std::string, std::string> gunzip_capped(std::string_view gzipped, size_t cap) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept a gzip header and trailer only; a plain zlib
  // stream fails as a data error.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return err(std::string("无法初始化解压"));
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
  z.avail_in = static_cast<uInt>(gzipped.size());
  std::unique_ptr<char[]> buf(new char[kLevelReadBuffer]);
  int rc = Z_OK;
  while (out.size() < cap) {
    z.next_out = reinterpret_cast<Bytef*>(buf.get());
    z.avail_out = static_cast<uInt>(kLevelReadBuffer);
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = kLevelReadBuffer - z.avail_out;
    // The last chunk is trimmed to the room left: with a cap of 40000, the first 32768 bytes fit
    // whole and at most 7232 of the next chunk are kept. The loop then ends without having seen
    // the end of the stream, which counts as success.
    out.append(buf.get(), std::min(got, cap - out.size()));
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      // With input used up and no end marker reached, inflate can make no progress and reports
      // Z_BUF_ERROR. That is how a truncated or empty stream shows, and zlib may leave no message
      // for it, hence the separate text.
      if (rc == Z_BUF_ERROR && z.avail_in == 0) {
        inflateEnd(&z);
        return err(std::string("数据提前结束"));
      }
      // The message must be copied before inflateEnd, since it belongs to the stream state.
      std::string why = z.msg ? z.msg : "incorrect data";
      inflateEnd(&z);
      return err(why);
    }
  }
  inflateEnd(&z);
  return out;
}

Result<sync::TagCompound, std::string> decode_level_root(std::string_view bytes) {
  auto fail = [](const sync::NbtError& e) { return "level.dat 格式不对：" + e.to_string(); };
  if (bytes.empty()) return err(fail(sync::NbtError{sync::NbtError::Kind::UnexpectedEnd}));
  // The first byte is the root's tag type and 10 is a compound. The cursor therefore starts at 1,
  // where the root's name follows; the name is read only to move past it.
  if (static_cast<uint8_t>(bytes[0]) != 10) return err(fail(sync::NbtError{sync::NbtError::Kind::RootNotCompound}));
  sync::NbtCursor cursor{bytes, 1};
  auto name = sync::nbt_read_string(cursor);
  if (!name) return err(fail(name.error()));
  auto tag = sync::nbt_read_tag(cursor, 10, 0);
  if (!tag) return err(fail(tag.error()));
  auto* root = tag.value().as_compound();
  if (!root) return err(fail(sync::NbtError{sync::NbtError::Kind::RootNotCompound}));
  return std::move(*root);
}

Result<LevelDat, std::string> read_level_dat(const std::filesystem::path& world_dir) {
  const auto file = world_dir / "level.dat";
  // The compressed stream is read whole (a FIFO or a device is refused at once), then inflated
  // up to the cap; a compressed stream twice the cap is far more than a capped document can need.
  auto bytes = fs::read_file_if_exists(file, kLevelDatCap * 2);
  if (!bytes) return err("读取 level.dat 失败：" + bytes.error().message());
  if (!bytes.value()) return err("没有 level.dat：" + std::make_error_code(std::errc::no_such_file_or_directory).message());
  const std::string& gz = *bytes.value();
  LevelDat out;
  std::error_code ec;
  const auto mtime = std::filesystem::last_write_time(file, ec);
  // A failed time lookup is not an error: modified stays unset and the rest of the file is still
  // used.
  if (!ec) out.modified = std::chrono::file_clock::to_sys(mtime);
  auto raw = gunzip_capped(gz, kLevelDatCap);
  if (!raw) return err("level.dat 解压失败：" + raw.error());
  auto root = decode_level_root(raw.value());
  if (!root) return err(root.error());
  out.root = std::move(root).value();
  return out;
}

bool world_folder_wanted(std::string_view file_name) { return !file_name.starts_with(kOwnFolderPrefix); }

std::optional<std::string> level_name_of(const sync::TagCompound& root) {
  auto* data_tag = level_find(root, "Data");
  auto* data = data_tag ? data_tag->as_compound() : nullptr;
  if (!data) return std::nullopt;
  auto* name_tag = level_find(*data, "LevelName");
  auto* name = name_tag ? name_tag->as_string() : nullptr;
  if (!name) return std::nullopt;
  // Invalid UTF-8 is repaired before trimming, so the result can go into JSON; a name of blanks
  // only counts as no name.
  std::string trimmed(text::trim(text::from_utf8_lossy(*name)));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<WorldSummary> read_world_summary(const std::filesystem::path& world_dir) {
  const std::string folder = world_dir.filename().string();
  // The folder name serves as a key elsewhere and is written to the log by skip, so a name that
  // isn't valid UTF-8 is dropped before either use.
  if (!text::is_valid_utf8(folder)) return std::nullopt;
  auto skip = [&](const std::string& reason) -> std::optional<WorldSummary> {
    log::debug("launcher_core::saves", "跳过读不了的存档", {{"folder", folder}, {"reason", reason}});
    return std::nullopt;
  };
  auto dat = read_level_dat(world_dir);
  if (!dat) return skip(dat.error());
  auto* data_tag = level_find(dat->root, "Data");
  if (!data_tag) return skip("level.dat 里没有 Data");

  WorldSummary s;
  s.folder = folder;
  s.name = folder;
  const sync::TagCompound empty;
  const sync::TagCompound* data = data_tag->as_compound();
  // A Data tag that isn't a compound still yields a summary: lookups run against the empty
  // compound, leaving the folder name, the file time and day 1.
  const sync::TagCompound& d = data ? *data : empty;

  // Zero or negative LastPlayed is treated as absent, and the file's modification time stands in
  // for it.
  if (auto lp = level_integer(level_find(d, "LastPlayed")); lp && *lp > 0) {
    s.last_played = static_cast<double>(*lp);
  } else if (dat->modified) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(dat->modified->time_since_epoch()).count();
    s.last_played = ms < 0 ? 0.0 : static_cast<double>(ms);
  }
  const sync::Tag* tick_tag = d.contains("DayTime") ? level_find(d, "DayTime") : level_find(d, "Time");
  const int64_t ticks = level_integer(tick_tag).value_or(0);
  // Days count from 1 and negative ticks are raised to 0 first: 23999 ticks is day 1, 24000 is day
  // 2. When DayTime exists it decides alone, even if it isn't an integer and so reads as 0.
  s.day = static_cast<double>(static_cast<uint64_t>(ticks < 0 ? 0 : ticks) / 24000u + 1u);
  if (data) {
    if (auto name = level_name_of(dat->root)) s.name = *name;
    // The range check must precede the cast, because the enumerators map to 0 to 3 by position;
    // reordering GameMode would change what worlds show.
    if (auto mode = level_integer(level_find(d, "GameType")); mode && *mode >= 0 && *mode <= 3) {
      s.game_mode = static_cast<GameMode>(*mode);
    }
    s.hardcore = level_integer(level_find(d, "hardcore")).value_or(0) != 0;
    if (auto* ver = level_find(d, "Version")) {
      if (auto* vc = ver->as_compound()) {
        if (auto* n = level_find(*vc, "Name")) {
          if (auto* text = n->as_string()) s.version = text::from_utf8_lossy(*text);
        }
      }
    }
    s.seed = level_seed(d);
  }
  return s;
}

std::string read_level_name(const std::filesystem::path& game_dir, std::string_view folder) {
  // A folder name that can't be joined safely below "saves" is returned unchanged and no file is
  // touched.
  auto dir = paths::join_relative_safe(game_dir / "saves", folder);
  if (!dir) return std::string(folder);
  auto dat = read_level_dat(dir.value());
  if (!dat) return std::string(folder);
  return level_name_of(dat->root).value_or(std::string(folder));
}

}  // namespace launcher_core::saves
