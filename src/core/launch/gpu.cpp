/*
 * Marks a Java executable for the high-performance GPU in a preference store, undoes that mark
 * later, and turns it into environment variables for the game. Applying looks at the store first,
 * then notes the old data in the ledger, then writes the new data; that order is what makes
 * undoing possible. Syncing walks the ledger and puts the store back, keeping the entries that
 * failed. Both hold the ledger's mutex throughout, because ledger and store file are read whole,
 * changed and rewritten. The offload lookup takes no lock and changes nothing.
 */
#include "core/launch/gpu.h"

#include <mutex>
#include <regex>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/launch/text_util.h"
#include "core/text/unicode.h"

namespace launcher_core::launch::gpu {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kGpuTarget = "launcher_core::launch::gpu";

std::string trimmed(std::string_view s) { return std::string(text::trim(text::from_utf8_lossy(s))); }
bool is_pref_name(std::string_view n) { return detail::ascii_lower(n) == "gpupreference"; }

// The file's text; none when there is nothing at the path.
Result<std::optional<std::string>, std::string> read_text(const stdfs::path& p) {
  // Reads at most 8 MiB. A missing file becomes an empty optional, so the callers start from an
  // empty map or ledger; other failures stay errors, so a file that cannot be read is not mistaken
  // for an empty one and overwritten.
  auto bytes = fs::read_regular_file(p, 8 * 1024 * 1024);
  if (bytes) return std::optional<std::string>(std::move(bytes).value());
  if (bytes.error().kind == fs::ReadFileError::Kind::NotFound) return std::optional<std::string>();
  return err(bytes.error().to_string());
}

}  // namespace

std::string GpuError::to_string() const {
  switch (kind) {
    case Kind::Registry: return "读写 Windows 显卡设置失败";
    case Kind::ReadLedger: return "读取显卡设置记录失败";
    case Kind::WriteLedger: return "保存显卡设置记录失败";
  }
  return {};
}

// Splits at ";" and then at the first "=", trimming both sides. "A=1; GpuPreference = 2;;x" gives
// (A, 1) and (GpuPreference, 2): pieces without "=" or with an empty name are dropped, while an
// empty value is kept. Order and duplicates survive.
std::vector<std::pair<std::string, std::string>> parse_gpu_preference_value(std::string_view data) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // The bound is inclusive because a trailing ";" leaves pos equal to the size; the last piece is
  // then empty, adds nothing, and the loop breaks.
  while (pos <= data.size()) {
    size_t semi = data.find(';', pos);
    std::string_view piece = data.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string name = trimmed(piece.substr(0, eq));
      if (!name.empty()) out.emplace_back(std::move(name), trimmed(piece.substr(eq + 1)));
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return out;
}

std::string format_gpu_preference_value(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [n, v] : pairs) out += n + "=" + v + ";";
  return out;
}

// The name matches in any letter case, but the trimmed value must be exactly "2". One such pair is
// enough, even if another pair of the same name says otherwise.
bool has_gpu_preference(std::string_view data) {
  for (const auto& [n, v] : parse_gpu_preference_value(data))
    if (is_pref_name(n) && v == "2") return true;
  return false;
}

std::string gpu_value_name(const stdfs::path& exe) {
  std::string s = text::from_utf8_lossy(exe.native());
  for (auto& c : s)
    if (c == '/') c = '\\';
  return s;
}

// --- the store file --------------------------------------------------------------------------

Result<std::map<std::string, std::string>, GpuError> FilePreferenceStore::load() const {
  auto text = read_text(file_);
  if (!text) return err(GpuError{GpuError::Kind::Registry, file_, text.error()});
  if (!*text) return std::map<std::string, std::string>();
  auto values = json::from_json<std::map<std::string, std::string>>(**text);
  if (!values) return err(GpuError{GpuError::Kind::Registry, file_, values.error().to_string()});
  return std::move(values).value();
}

Status<GpuError> FilePreferenceStore::save(const std::map<std::string, std::string>& values) const {
  auto written = fs::atomic::atomic_write(file_, json::to_json_pretty(values) + "\n");
  if (!written) return err(GpuError{GpuError::Kind::Registry, file_, fs::atomic::write_error_detail(written.error())});
  return ok_unit();
}

Result<std::optional<std::string>, GpuError> FilePreferenceStore::read(const std::string& name) const {
  ORVI_TRY(values, load());
  auto it = values.find(name);
  if (it == values.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

// Reads, changes and rewrites the whole file without a lock of its own, so two concurrent writers
// could lose an entry; apply and sync call it under the ledger's mutex.
Status<GpuError> FilePreferenceStore::write(const std::string& name, const std::string& data) {
  ORVI_TRY(values, load());
  values[name] = data;
  return save(values);
}

Status<GpuError> FilePreferenceStore::remove(const std::string& name) {
  ORVI_TRY(values, load());
  // An absent name leaves the file untouched, so nothing is created or rewritten.
  if (!values.erase(name)) return ok_unit();
  return save(values);
}

// --- the ledger ------------------------------------------------------------------------------

Result<Ledger, GpuError> read_gpu_ledger(const stdfs::path& path) {
  auto text = read_text(path);
  if (!text) return err(GpuError{GpuError::Kind::ReadLedger, path, text.error()});
  if (!*text) return Ledger{};
  auto ledger = json::from_json_lenient<Ledger>(**text);
  if (!ledger) return err(GpuError{GpuError::Kind::ReadLedger, path, ledger.error().to_string()});
  return std::move(ledger).value();
}

Status<GpuError> save_gpu_ledger(const stdfs::path& path, const Ledger& ledger) {
  auto written = fs::atomic::atomic_write(path, json::to_json_pretty(ledger) + "\n");
  if (!written) return err(GpuError{GpuError::Kind::WriteLedger, path, fs::atomic::write_error_detail(written.error())});
  return ok_unit();
}

Result<bool, GpuError> apply_gpu_preference(GpuLedger& ledger_file, PreferenceStore& store,
                                            const stdfs::path& java_exe) {
  // One apply or withdraw at a time: each reads, changes and rewrites the whole ledger.
  std::lock_guard lock(ledger_file.mu);
  const stdfs::path& ledger_path = ledger_file.path;
  std::string name = gpu_value_name(java_exe);
  ORVI_TRY(current, store.read(name));
  // Leaves before the ledger is touched: a mark that was there already is not recorded as the
  // launcher's, so a later sync will not take it away.
  if (current && has_gpu_preference(*current)) return false;
  ORVI_TRY(ledger, read_gpu_ledger(ledger_path));
  // An existing entry is kept, since it holds the data from before the first change; replacing it
  // on a second apply would lose that.
  if (!ledger.changed.count(name)) {
    ledger.changed.emplace(name, current);
    // Must succeed before the store is written. If the store write then fails, the extra entry
    // does no harm: sync finds the executable unmarked and drops it.
    ORVI_TRY(saved, save_gpu_ledger(ledger_path, ledger));
    (void)saved;
  }
  auto pairs = current ? parse_gpu_preference_value(*current) : decltype(parse_gpu_preference_value("")){};
  bool set = false;
  // Changes the first matching pair and leaves the others in place: "gpupreference=1;X=3" becomes
  // "gpupreference=2;X=3;". Without a match the pair is appended.
  for (auto& [n, v] : pairs)
    if (!set && is_pref_name(n)) {
      v = "2";
      set = true;
    }
  if (!set) pairs.emplace_back("GpuPreference", "2");
  ORVI_TRY(written, store.write(name, format_gpu_preference_value(pairs)));
  (void)written;
  launcher_core::log::info(kGpuTarget, "已在 Windows 显卡设置里设为高性能", {{"program", text::from_utf8_lossy(java_exe.native())}});
  return true;
}

Result<size_t, GpuError> sync_gpu_preference(GpuLedger& ledger_file, PreferenceStore& store) {
  std::lock_guard lock(ledger_file.mu);
  const stdfs::path& ledger_path = ledger_file.path;
  std::error_code ec;
  if (!stdfs::exists(ledger_path, ec) || ec) return size_t{0};
  ORVI_TRY(ledger, read_gpu_ledger(ledger_path));
  Ledger kept;
  size_t undone = 0;
  // Carries a failed entry over with its original data, so the next sync can try it again.
  auto keep = [&](const std::string& name, const std::optional<std::string>& prev, const GpuError& e) {
    launcher_core::log::warn(kGpuTarget, "撤回高性能显卡设置失败，下次再试", {{"error", e.to_string()}, {"program", name}});
    kept.changed.emplace(name, prev);
  };
  for (const auto& [name, previous] : ledger.changed) {
    auto current = store.read(name);
    if (!current) {
      keep(name, previous, current.error());
      continue;
    }
    // The mark is already gone, removed elsewhere or never written, so the present data is left
    // alone and the entry counts as undone.
    if (!*current || !has_gpu_preference(**current)) {
      ++undone;
      continue;
    }
    Status<GpuError> done = ok_unit();
    // Recorded data is written back whole. Without any, just the preference pairs are taken out,
    // so "GpuPreference=2;X=1;" becomes "X=1;", and the value is removed when no pair is left.
    if (previous) {
      done = store.write(name, *previous);
    } else {
      auto pairs = parse_gpu_preference_value(**current);
      std::erase_if(pairs, [](const auto& p) { return is_pref_name(p.first); });
      done = pairs.empty() ? store.remove(name) : store.write(name, format_gpu_preference_value(pairs));
    }
    if (done) ++undone;
    else keep(name, previous, done.error());
  }
  // Written once after the loop, with the failed entries alone; an empty ledger is still saved as
  // a file.
  ORVI_TRY(saved, save_gpu_ledger(ledger_path, kept));
  (void)saved;
  launcher_core::log::info(kGpuTarget, "已撤回高性能显卡设置", {{"undone", std::to_string(undone)}});
  return undone;
}

std::vector<std::pair<std::string, std::string>> offload_environment(const PreferenceStore& store,
                                                                     const stdfs::path& java_exe,
                                                                     const stdfs::path& drm) {
  // A store that cannot be read counts as unmarked, so the launch goes on without offload
  // variables.
  auto current = store.read(gpu_value_name(java_exe));
  if (!current || !*current || !has_gpu_preference(**current)) return {};
  // Has to match the whole name: "card0" counts, a connector such as "card0-HDMI-A-1" does not,
  // which keeps one GPU from being counted several times.
  static const std::regex kCard("card[0-9]+");
  size_t cards = 0;
  bool nvidia = false;
  std::error_code ec;
  for (stdfs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
    if (!std::regex_match(it->path().filename().string(), kCard)) continue;
    ++cards;
    std::error_code lec;
    // The link's last component is the driver's name; a card without a readable link still counts
    // as a card.
    auto driver = stdfs::read_symlink(it->path() / "device" / "driver", lec);
    if (!lec && driver.filename() == "nvidia") nvidia = true;
  }
  // Tested before the card count, so an NVIDIA card beside an Intel one gets these two variables
  // and not DRI_PRIME.
  if (nvidia) return {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}};
  if (cards >= 2) return {{"DRI_PRIME", "1"}};
  return {};
}

}  // namespace launcher_core::launch::gpu
