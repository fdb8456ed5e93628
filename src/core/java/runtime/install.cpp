/*
 * Installs an official runtime: the index gives the platform's components, one is picked by name
 * or major, and its manifest is fetched, checked and laid out on disk. Folders and links are made
 * first, then the files are downloaded in one batch, made executable and probed as a Java. The old
 * marker goes before anything changes and the new one comes last, so an interrupted install leaves
 * a folder without a marker. An optional gate lets one caller at a time work on a folder and
 * shares its result with those waiting.
 */
#include "core/java/runtime/install.h"

#include <openssl/evp.h>

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/hex.h"
#include "base/log.h"
#include "core/java/runtime/discovery.h"
#include "core/net/download/batch.h"
#include "core/net/fetch.h"
#include "core/paths.h"

namespace launcher_core::java::runtime {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "launcher_core::java::runtime";

// The buffer fits the largest digest OpenSSL has; only the `len` bytes written are converted, 20
// for SHA-1, giving 40 hex digits.
std::string sha1_hex(std::string_view bytes) {
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha1(), nullptr);
  return to_hex(digest.data(), len);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The Java major a runtime version name stands for: its leading number, or for "1.x" the number
// after "1.".
std::optional<uint32_t> major_of_version_name(std::string_view name) {
  // "17.0.8" gives 17 at once. "1.8.0_51" gives 1 first, then 8 from the text after "1.". A bare
  // "1" has no second number and gives nothing.
  auto first = leading_number(name);
  if (first != 1u) return first;
  if (name.size() < 2 || name.substr(0, 2) != "1.") return std::nullopt;
  return leading_number(name.substr(2));
}

JavaRuntimeError io_error(stdfs::path path, std::error_code ec) {
  return runtime_error(JavaRuntimeError::Io{std::move(path), ec});
}

// Puts a symbolic link at `at`, replacing a link or file left there by an earlier install.
std::error_code place_link(const stdfs::path& at, const std::string& target) {
  std::error_code ec;
  // The status is read without following links, so a link to a folder counts as a link and is
  // replaced, while a real folder is refused below and its content stays untouched.
  const auto existing = stdfs::symlink_status(at, ec);
  if (!ec && stdfs::exists(existing)) {
    // A link that already has the wanted target is kept, so repeating an install does not disturb
    // it.
    if (stdfs::is_symlink(existing) && stdfs::read_symlink(at, ec) == stdfs::path(target) && !ec) return {};
    if (stdfs::is_directory(existing)) return std::make_error_code(std::errc::file_exists);
    stdfs::remove(at, ec);
    if (ec) return ec;
  }
  ec.clear();
  stdfs::create_directories(at.parent_path(), ec);
  if (ec) return ec;
  stdfs::create_symlink(target, at, ec);
  return ec;
}

// The entry's first folder below the runtime folder that is a link, if any: nothing is created
// or fetched through a link, so a link can never carry a later entry out of the folder.
std::optional<stdfs::path> link_on_the_way(const stdfs::path& runtime_dir, const stdfs::path& entry) {
  stdfs::path at = runtime_dir;
  const stdfs::path rel = entry.lexically_relative(runtime_dir);
  // The loop stops before the last segment: for "a/b/c" it checks "a" and "a/b" but not "c",
  // because the entry itself may be a link that is about to be replaced. It looks at the disk, so
  // links left by an earlier install are found as well as those made during this walk.
  for (auto it = rel.begin(); it != rel.end() && std::next(it) != rel.end(); ++it) {
    at /= *it;
    std::error_code ec;
    if (stdfs::is_symlink(stdfs::symlink_status(at, ec))) return at;
  }
  return std::nullopt;
}

// What the walk leaves for later. Executable paths are also in the downloads; they are kept apart
// because the mode can only be changed once the files exist.
struct Layout {
  std::vector<net::download::DownloadItem> downloads;
  std::vector<stdfs::path> executables;
};

// Walks the manifest in path order: folders and links are made now, files are collected for the
// batch. The first refused entry ends the walk.
Result<Layout, JavaRuntimeError> lay_out(const Manifest& manifest, const stdfs::path& runtime_dir) {
  Layout layout;
  // The map sorts by path, so a folder's entry comes before its content. An error return leaves
  // what was already created on disk, which is acceptable because the caller has removed the
  // marker by then.
  for (const auto& [rel, entry] : manifest.files) {
    auto path = paths::join_relative_safe(runtime_dir, rel);
    if (!path) return err(runtime_error(JavaRuntimeError::UnsafePath{path.error()}));
    if (link_on_the_way(runtime_dir, *path)) {
      return err(runtime_error(JavaRuntimeError::Manifest{rel + " 在一个链接下面"}));
    }
    if (entry.type == "file") {
      if (!entry.downloads || !entry.downloads->raw) {
        return err(runtime_error(JavaRuntimeError::Manifest{rel + " 没有下载地址"}));
      }
      const RemoteFile& raw = *entry.downloads->raw;
      layout.downloads.push_back({{raw.url}, *path, raw.sha1, raw.size});
      if (entry.executable) layout.executables.push_back(*path);
    } else if (entry.type == "directory") {
      std::error_code ec;
      stdfs::create_directories(*path, ec);
      if (ec) return err(io_error(*path, ec));
    } else if (entry.type == "link") {
      if (!entry.target) return err(runtime_error(JavaRuntimeError::Manifest{rel + " 没有链接目标"}));
      auto target = confined_link_target(rel, *entry.target);
      if (!target) return err(runtime_error(JavaRuntimeError::UnsafePath{target.error()}));
      if (auto ec = place_link(*path, *target)) return err(io_error(*path, ec));
    } else {
      log::debug(kTarget, "跳过清单里的条目", {{"name", rel}, {"kind", entry.type}});
    }
  }
  return layout;
}

// Steps from the old marker to the new one, for one runtime folder.
Result<JavaInstall, JavaRuntimeError> install_into(const RuntimeRequest& request, const InstallContext& context,
                                                   const std::string& component, const RuntimeEntry& entry,
                                                   const Manifest& manifest, const stdfs::path& runtime_dir) {
  const stdfs::path marker = runtime_dir / kRuntimeMarker;
  std::error_code ec;
  // Removed before the first change, so that a folder being rewritten no longer counts as a
  // finished download. A marker that was never there is no error.
  stdfs::remove(marker, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return err(io_error(marker, ec));

  auto layout = lay_out(manifest, runtime_dir);
  if (!layout) return err(std::move(layout).error());

  log::info(kTarget, "下载 Java 运行时",
            {{"component", component}, {"version", entry.version.name},
             {"files", std::to_string(layout->downloads.size())}});
  const auto cancelled = [] {
    return runtime_error(JavaRuntimeError::Download{{net::download::DownloadFailure::Kind::Cancelled, {}}});
  };
  auto batch = net::download::download_all(layout->downloads, context.download, context.cancel, context.progress);
  // Checked before the batch result, so a cancel wins even when the batch succeeded or reports
  // ordinary file failures.
  if (context.cancel.is_cancelled()) return err(cancelled());
  if (!batch) {
    if (batch.error().kind == net::download::DownloadFailure::Kind::Cancelled) return err(cancelled());
    return err(runtime_error(JavaRuntimeError::Download{std::move(batch).error()}));
  }

  for (const auto& exe : layout->executables) {
    // Adds the execute bits and leaves the other permissions as they are.
    stdfs::permissions(exe, stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec,
                    stdfs::perm_options::add, ec);
    if (ec) return err(io_error(exe, ec));
  }

  // The marker is written only after the folder has proved to be a usable Java; a runtime that
  // fails the probe stays unmarked.
  auto java = probe_java_home(runtime_dir, JavaOrigin::Downloaded);
  if (!java) return err(runtime_error(JavaRuntimeError::Broken{request.major}));
  auto written = write_runtime_marker(marker, {component, entry.version.name, entry.manifest.sha1});
  if (!written) return err(runtime_error(JavaRuntimeError::Write{std::move(written).error()}));
  log::info(kTarget, "Java 已装好", {{"version", java->version}, {"home", runtime_dir.string()}});
  return std::move(*java);
}

}  // namespace

// Without a stated major the request is for Java 8. An empty component name is dropped, so the
// choice goes by major alone.
RuntimeRequest java_request_for(std::optional<uint32_t> major, std::optional<std::string> component) {
  RuntimeRequest r;
  r.major = major.value_or(8);
  if (component && !component->empty()) r.component = std::move(component);
  return r;
}

// Runs one install per key at a time. The first caller registers a flight and installs; later
// callers with the same key wait for it. If it succeeds, they return a copy of its result. If it
// fails, they look again: one of them becomes the next installer and the others wait for that one.
// A waiter whose token is cancelled gives up with a cancelled error and leaves the running flight
// alone.
Result<JavaInstall, JavaRuntimeError> InstallGate::run(const std::string& key, const jobs::CancelToken& cancel,
                                                       const std::function<void()>& on_wait,
                                                       const Install& install) {
  // Registered outside the lock: on a cancelled token the callback runs at once.
  const uint64_t callback = cancel.on_cancel([this] {
    // Taking the mutex keeps the notification from falling between a waiter's check of its
    // condition and its sleep, where it would be lost.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  // Declared before the lock, so on return the lock is released first and the callback, which
  // takes the same mutex, is removed without holding it.
  struct Unregister {
    const jobs::CancelToken& token;
    uint64_t id;
    ~Unregister() { token.remove_callback(id); }
  } unregister{cancel, callback};

  std::unique_lock lock(mutex_);
  bool told = false;
  for (auto it = flights_.find(key); it != flights_.end(); it = flights_.find(key)) {
    // This copy of the shared pointer keeps the flight alive after the installer erases it from
    // the map.
    auto flight = it->second;
    if (!told && on_wait) {
      told = true;
      // The callback is called at most once per run and outside the mutex, so it may take its time
      // without blocking other callers. The flight may end meanwhile, hence the `continue`, which
      // looks the key up again.
      lock.unlock();
      on_wait();
      lock.lock();
      continue;
    }
    changed_.wait(lock, [&] { return flight->done || cancel.is_cancelled(); });
    if (!flight->done) {
      return err(runtime_error(JavaRuntimeError::Download{{net::download::DownloadFailure::Kind::Cancelled, {}}}));
    }
    if (flight->result) return *flight->result;
  }
  auto flight = std::make_shared<Flight>();
  flights_[key] = flight;
  lock.unlock();

  // Runs on the calling thread with the mutex free, so installs under other keys can go on in
  // parallel.
  auto result = install();

  lock.lock();
  // The result is stored and the key erased under the same lock, before the notification, so a
  // woken waiter sees either a finished result or a free key. A failure is not stored; only this
  // caller gets its error.
  flight->done = true;
  if (result) flight->result = result.value();
  flights_.erase(key);
  changed_.notify_all();
  return result;
}

// Reads digits up to the first other character: "21.0.1" gives 21, "jre" gives nothing. The range
// check after each digit keeps the 64-bit value from overflowing, and "4294967296" gives nothing
// instead of wrapping to 0.
std::optional<uint32_t> leading_number(std::string_view text) {
  size_t n = 0;
  uint64_t value = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[n] - '0');
    if (value > UINT32_MAX) return std::nullopt;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::pair<std::string, RuntimeEntry>> pick_runtime_component(const ComponentTable& table,
                                                                           const RuntimeRequest& request) {
  // A named component is taken as it is, without comparing its version to the requested major. An
  // unknown name, or one with an empty list, falls through to the search by major.
  if (request.component) {
    auto named = table.find(*request.component);
    if (named != table.end() && !named->second.empty()) return std::pair{named->first, named->second.front()};
  }
  const std::pair<const std::string, std::vector<RuntimeEntry>>* first = nullptr;
  for (const auto& item : table) {
    const auto& [name, entries] = item;
    const bool prefix = name.starts_with("java-runtime") || name.starts_with("jre");
    if (!prefix || entries.empty() || major_of_version_name(entries.front().version.name) != request.major) continue;
    // The first match in name order that is not a snapshot wins at once; the first matching
    // snapshot is kept as a fallback. Only the front entry of each list is considered.
    if (name.find("snapshot") == std::string::npos) return std::pair{name, entries.front()};
    if (first == nullptr) first = &item;
  }
  if (first != nullptr) return std::pair{first->first, first->second.front()};
  return std::nullopt;
}

Result<Manifest, JavaRuntimeError> fetch_runtime_manifest(const net::HttpClient& client, const RuntimeEntry& entry,
                                                          const jobs::CancelToken* cancel) {
  auto bytes = net::http_get_text_with_fallback(client, {entry.manifest.url}, nullptr, cancel);
  if (!bytes) return err(runtime_error(JavaRuntimeError::Http{std::move(bytes).error()}));
  // The hash covers the received bytes and is compared before they are parsed, so a damaged
  // manifest is reported as a checksum error and not as a JSON error. The index may write the hash
  // in either letter case.
  if (!ascii_iequal(sha1_hex(*bytes), entry.manifest.sha1)) {
    log::warn(kTarget, "Java 文件清单校验不对", {{"url", entry.manifest.url}});
    return err(runtime_error(JavaRuntimeError::Manifest{"文件清单校验不对"}));
  }
  auto manifest = read_runtime_manifest(*bytes);
  if (!manifest) return err(runtime_error(JavaRuntimeError::Manifest{std::move(manifest).error()}));
  return std::move(manifest).value();
}

// Resolves a link's target by text alone, without touching the disk, and rewrites it in its
// shortest relative form. For the link "a/b/c" and the target "../../a/d", the position goes from
// [a, b] up to [] and down to [a, d]; the shared "a" is dropped, which gives "../d".
Result<std::string, paths::SafePathError> confined_link_target(std::string_view link_path, std::string_view target) {
  using paths::SafePathError;
  if (target.empty()) return err(SafePathError{SafePathError::Kind::Empty, {}});
  if (target.front() == '/' || target.front() == '\\' || target.find(':') != std::string_view::npos) {
    return err(SafePathError{SafePathError::Kind::Absolute, std::string(target)});
  }
  // Both slash kinds separate, and empty or "." parts vanish: "x//./y" gives x and y. The loop
  // runs one step past the end to collect the last part.
  auto split = [](std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
      std::string part(text.substr(start, i - start));
      if (!part.empty() && part != ".") parts.push_back(std::move(part));
      start = i + 1;
    }
    return parts;
  };
  // Where the link stands, as segments below the runtime folder; the target resolves from there.
  std::vector<std::string> parent = split(link_path);
  if (!parent.empty()) parent.pop_back();
  std::vector<std::string> at = parent;
  for (auto& part : split(target)) {
    if (part == "..") {
      // A climb above the runtime folder is refused even if later parts would lead back in: from
      // "a/l", the target "../../x" fails at its second "..".
      if (at.empty()) return err(SafePathError{SafePathError::Kind::ParentDir, std::string(target)});
      at.pop_back();
      continue;
    }
    auto name = paths::push_safe_segment(part);
    if (!name) return err(std::move(name).error());
    at.push_back(std::move(part));
  }
  // The target is the runtime folder itself, as with ".." from "a/l"; this is refused too.
  if (at.empty()) return err(SafePathError{SafePathError::Kind::Empty, {}});
  // Written as the climb out of the link's own folders followed by a way down, so that it never
  // climbs through another link.
  size_t common = 0;
  while (common < parent.size() && common < at.size() && parent[common] == at[common]) ++common;
  std::string out;
  for (size_t i = common; i < parent.size(); ++i) out += "../";
  for (size_t i = common; i < at.size(); ++i) out += at[i] + (i + 1 < at.size() ? "/" : "");
  if (out.empty()) out = ".";                         // a link to its own folder
  if (out.back() == '/') out.pop_back();  // a link to one of its own folders: "..", "../.."
  return out;
}

Result<JavaInstall, JavaRuntimeError> install_java_runtime(const RuntimeRequest& request,
                                                           const InstallContext& context) {
  if (!context.client) return err(runtime_error(JavaRuntimeError::Http{net::NetError::build("no HTTP client")}));
  // A fetch the cancel stopped reads as the cancel, not as a network failure.
  const auto cancelled = [] {
    return runtime_error(JavaRuntimeError::Download{{net::download::DownloadFailure::Kind::Cancelled, {}}});
  };
  auto index = net::http_get_json_with_fallback(*context.client, {context.index_url}, nullptr, &context.cancel);
  if (context.cancel.is_cancelled()) return err(cancelled());
  if (!index) return err(runtime_error(JavaRuntimeError::Http{std::move(index).error()}));

  // `find` gives the end for a missing key and also for an index that is not an object, so both
  // read as not offered.
  const auto platform = index->find(context.platform_key);
  if (platform == index->end()) return err(runtime_error(JavaRuntimeError::NotOffered{request.major}));
  auto table = read_runtime_components(&*platform);
  if (!table) return err(runtime_error(JavaRuntimeError::Manifest{std::move(table).error()}));
  // Frees the parsed index and invalidates `platform`, which must not be used from here on; the
  // table holds its own copies.
  index = nlohmann::json::object();  // the rest of the index is not needed any more

  auto picked = pick_runtime_component(**table, request);
  if (!picked) return err(runtime_error(JavaRuntimeError::NotOffered{request.major}));
  const auto& [component, entry] = *picked;

  auto manifest = fetch_runtime_manifest(*context.client, entry, &context.cancel);
  if (context.cancel.is_cancelled()) return err(cancelled());
  if (!manifest) return err(std::move(manifest).error());

  // The component name comes from the index, so it is joined with the same path check as the
  // manifest's entries.
  auto runtime_dir = paths::join_relative_safe(context.runtimes_dir, component);
  if (!runtime_dir) return err(runtime_error(JavaRuntimeError::UnsafePath{runtime_dir.error()}));

  // Capturing by reference works because the gate calls this before `run` returns, while the
  // manifest and the picked entry are still alive.
  auto install = [&] { return install_into(request, context, component, entry, *manifest, *runtime_dir); };
  if (!context.gate) return install();
  // The key is derived from the target folder, so requests for different majors or names that lead
  // to the same component share one install. The manifest is fetched before the gate, by waiting
  // callers too.
  return context.gate->run(java_path_key(*runtime_dir), context.cancel, context.on_wait, install);
}

}  // namespace launcher_core::java::runtime
