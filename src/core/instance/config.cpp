/*
 * Reads, writes and lists instance records, and works out from a record which version folder and
 * game folder an instance uses. Loading runs from an id to a checked path, to the file's bytes, to
 * a parsed record, and a failure on that way is wrapped into an InstanceError that keeps its
 * cause. A missing record is no failure: it travels up as an empty optional, so a caller can tell
 * an absent record from an unreadable one. Saving turns the whole record into bytes first and then
 * hands them to one atomic write.
 */
#include "core/instance/config.h"

#include <algorithm>
#include <bit>
#include <system_error>

#include "base/error_of.h"
#include "base/log.h"
#include "core/text/unicode.h"

namespace launcher_core::instance {
namespace stdfs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "launcher_core::instance";
}

// Each factory sets the kind together with the one payload member that to_string and causes read
// for that kind; VersionJson and Io share `message`.
InstanceError InstanceError::unsafe_path(paths::SafePathError e) {
  return error_of<InstanceError>(Kind::UnsafePath, &InstanceError::unsafe, std::move(e));
}
InstanceError InstanceError::read_failed(fs::JsonReadError e) {
  return error_of<InstanceError>(Kind::Read, &InstanceError::read, std::move(e));
}
InstanceError InstanceError::write_failed(fs::atomic::JsonWriteError e) {
  return error_of<InstanceError>(Kind::Write, &InstanceError::write, std::move(e));
}
InstanceError InstanceError::version_json(std::string text) {
  return error_of<InstanceError>(Kind::VersionJson, &InstanceError::message, std::move(text));
}
InstanceError InstanceError::io(std::string text) {
  return error_of<InstanceError>(Kind::Io, &InstanceError::message, std::move(text));
}

std::string InstanceError::to_string() const {
  switch (kind) {
    case Kind::UnsafePath: return unsafe.to_string();
    case Kind::Read: return "实例设置读取失败";
    case Kind::Write: return "实例设置保存失败";
    case Kind::VersionJson: return "版本描述格式不对：" + message;
    case Kind::Io: return message;
  }
  return message;
}

// Read and Write show only a general sentence in to_string, so their detail is reachable only
// here. The other kinds carry their whole text there and return an empty list.
std::vector<std::string> InstanceError::causes() const {
  std::vector<std::string> out;
  if (kind == Kind::Read) {
    out.push_back(read.to_string());
    out.push_back(read.source_text());
  } else if (kind == Kind::Write) {
    out.push_back(write.to_string());
    if (auto s = write.source_text(); !s.empty()) out.push_back(std::move(s));
  }
  return out;
}

std::string_view InstanceError::kind_name() const {
  switch (kind) {
    case Kind::UnsafePath: return "UnsafePath";
    case Kind::Read: return "Read";
    case Kind::Write: return "Write";
    case Kind::VersionJson: return "VersionJson";
    case Kind::Io: return "Io";
  }
  return "";
}

Result<std::string, fs::atomic::JsonWriteError> instance_config_to_json(const InstanceConfig& config) {
  // Linux paths may hold arbitrary bytes while JSON text must be UTF-8, so both link paths are
  // checked before anything is serialized and no file is touched on failure.
  if (config.link && (!text::is_valid_utf8(config.link->root) || !text::is_valid_utf8(config.link->game_dir))) {
    return err(fs::atomic::JsonWriteError::json("path contains invalid UTF-8 characters"));
  }
  std::string out = json::to_json_pretty(config);
  out += '\n';
  return out;
}

Result<InstanceConfig, json::Error> instance_config_from_json(std::string_view bytes) {
  return json::from_json<InstanceConfig>(bytes);
}

paths::PathResult instance_own_dir(const stdfs::path& root, std::string_view id) {
  // The id is the only outside part of the path and is checked by paths::instance_dir; what is
  // appended after it are constants.
  auto dir = paths::instance_dir(root, id);
  if (!dir) return dir;
  return dir.value() / kOwnFolder;
}

paths::PathResult instance_config_path(const stdfs::path& root, std::string_view id) {
  auto dir = instance_own_dir(root, id);
  if (!dir) return dir;
  return dir.value() / kConfigFileName;
}

Result<std::optional<InstanceConfig>, fs::JsonReadError> read_instance_config(const stdfs::path& path) {
  auto bytes = fs::read_file_if_exists(path);
  if (!bytes) return err(fs::JsonReadError::io(path, bytes.error()));
  // Success with an empty optional means no file, whereas a file that exists but does not parse is
  // an error.
  if (!bytes.value()) return std::optional<InstanceConfig>{};
  auto config = instance_config_from_json(*bytes.value());
  if (!config) return err(fs::JsonReadError::parse_error(path, config.error()));
  return std::optional<InstanceConfig>{std::move(config).value()};
}

Status<fs::atomic::JsonWriteError> write_instance_config(const stdfs::path& path, const InstanceConfig& config) {
  auto bytes = instance_config_to_json(config);
  if (!bytes) return err(bytes.error());
  return fs::atomic::atomic_write(path, bytes.value());
}

Result<std::optional<Instance>, InstanceError> load_instance_config(const stdfs::path& root, std::string_view id) {
  auto path = instance_config_path(root, id);
  if (!path) return err(InstanceError::unsafe_path(path.error()));
  auto config = read_instance_config(path.value());
  if (!config) return err(InstanceError::read_failed(config.error()));
  if (!config.value()) return std::optional<Instance>{};
  return std::optional<Instance>{Instance{std::string(id), std::move(*config.value())}};
}

int64_t total_order_key(double v) {
  auto bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

std::vector<Instance> list_instances(const stdfs::path& root) {
  std::vector<Instance> out;
  std::error_code ec;
  stdfs::directory_iterator it(root / "instances", ec);
  // No instances folder yet simply means an empty list.
  if (ec) return out;
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!text::is_valid_utf8(name)) continue;
    auto loaded = load_instance_config(root, name);
    if (!loaded) {
      log::warn(kTarget, "实例设置读不了，跳过", {{"instance", name}, {"error", loaded.error().to_string()}});
      continue;
    }
    // A folder without a record is no instance and is passed over without a warning.
    if (loaded.value()) out.push_back(std::move(*loaded.value()));
  }
  // Comparing the doubles directly would break the sort's ordering rule if a record held a NaN;
  // the integer keys order every value.
  std::stable_sort(out.begin(), out.end(), [](const Instance& a, const Instance& b) {
    return total_order_key(a.config.created_at) > total_order_key(b.config.created_at);
  });
  return out;
}

std::string instance_version_id(const InstanceConfig& config) {
  // A stored id wins even when loader or game_version say otherwise; it must be cleared to be
  // derived again, as copy_instance does for a linked record.
  if (!config.version_id.empty()) return config.version_id;
  if (config.loader) return loader_version_id(*config.loader, config.game_version);
  return config.game_version;
}

paths::PathResult instance_game_dir(const Instance& instance, const stdfs::path& root) {
  // A linked instance cannot fail here, since its id is not consulted.
  if (instance.config.link) return stdfs::path(instance.config.link->game_dir);
  return paths::instance_dir(root, instance.id);
}

Status<InstanceError> touch_last_played(const stdfs::path& root, std::string_view id, const Clock& clock) {
  auto path = instance_config_path(root, id);
  if (!path) return err(InstanceError::unsafe_path(path.error()));
  auto config = read_instance_config(path.value());
  if (!config) return err(InstanceError::read_failed(config.error()));
  if (!config.value()) return ok_unit();
  // A double holds whole milliseconds exactly up to 2^53, far beyond present dates.
  config.value()->last_played = static_cast<double>(clock.now_unix_ms());
  auto written = write_instance_config(path.value(), *config.value());
  if (!written) return err(InstanceError::write_failed(written.error()));
  return ok_unit();
}

}  // namespace launcher_core::instance
