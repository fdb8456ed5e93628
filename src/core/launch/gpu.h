// The high-performance GPU preference of the game's Java. The preference of each executable is a
// pair list "name=value;…" kept per executable path (on Windows the per-user graphics preferences
// of the system; here a store file in the data directory that stands for them), where
// `GpuPreference=2` asks for the high-performance GPU. Before the first change to an executable
// the ledger `gpu-preferences.json` records what was there, so that turning the setting off
// withdraws exactly the launcher's changes. On Linux a marked Java gets the PRIME offload
// variables in the game's environment, chosen from the GPUs under /sys/class/drm.
// Ledger reads and rewrites are serialised by the ledger's owner (one apply or withdraw at a time).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"

namespace launcher_core::launch::gpu {

struct GpuError {
  enum class Kind { Registry, ReadLedger, WriteLedger };
  Kind kind = Kind::Registry;
  std::filesystem::path path;  // ReadLedger: the ledger; Registry: the store file
  std::string detail;          // the cause's text
  // "读写 Windows 显卡设置失败", "读取显卡设置记录失败", "保存显卡设置记录失败".
  std::string to_string() const;
};

// Where the per-executable preferences live. Missing values read as none.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual Result<std::optional<std::string>, GpuError> read(const std::string& name) const = 0;
  virtual Status<GpuError> write(const std::string& name, const std::string& data) = 0;
  virtual Status<GpuError> remove(const std::string& name) = 0;  // an absent value counts as removed
};

// The store as one JSON object file (value name to data), written atomically.
class FilePreferenceStore final : public PreferenceStore {
 public:
  explicit FilePreferenceStore(std::filesystem::path file) : file_(std::move(file)) {}
  Result<std::optional<std::string>, GpuError> read(const std::string& name) const override;
  Status<GpuError> write(const std::string& name, const std::string& data) override;
  Status<GpuError> remove(const std::string& name) override;

 private:
  Result<std::map<std::string, std::string>, GpuError> load() const;
  Status<GpuError> save(const std::map<std::string, std::string>& values) const;
  std::filesystem::path file_;
};

struct Ledger {
  // Value name to the data before the launcher's first change (none: there was no value).
  std::map<std::string, std::optional<std::string>> changed;
  bool operator==(const Ledger&) const = default;
};
ORVI_JSON_RECORD(Ledger, "Ledger", ORVI_FIELD(changed, "changed", json::kDefault))

inline constexpr std::string_view kLedgerFileName = "gpu-preferences.json";
inline constexpr std::string_view kStoreFileName = "gpu-user-preferences.json";

std::vector<std::pair<std::string, std::string>> parse_gpu_preference_value(std::string_view data);
std::string format_gpu_preference_value(const std::vector<std::pair<std::string, std::string>>& pairs);
bool has_gpu_preference(std::string_view data);
// The executable path as the value name: every "/" as "\".
std::string gpu_value_name(const std::filesystem::path& exe);

Result<Ledger, GpuError> read_gpu_ledger(const std::filesystem::path& path);
Status<GpuError> save_gpu_ledger(const std::filesystem::path& path, const Ledger& ledger);

// The ledger file and the turn every apply or withdraw takes (the application holds one for the
// run, AppState::gpu_preferences).
struct GpuLedger {
  explicit GpuLedger(std::filesystem::path file) : path(std::move(file)) {}
  const std::filesystem::path path;
  std::mutex mu;  // guards: the ledger file and the store file while one operation runs
};

// Marks the executable high-performance (ledger first); whether the data changed.
Result<bool, GpuError> apply_gpu_preference(GpuLedger& ledger, PreferenceStore& store,
                                            const std::filesystem::path& java_exe);
// Withdraws every recorded change; the number withdrawn.
Result<size_t, GpuError> sync_gpu_preference(GpuLedger& ledger, PreferenceStore& store);

// The offload variables for a marked executable: none when it is not marked or the machine has
// one GPU; `__NV_PRIME_RENDER_OFFLOAD=1` and `__GLX_VENDOR_LIBRARY_NAME=nvidia` when an NVIDIA
// driver runs a card; `DRI_PRIME=1` for two or more cards otherwise.
std::vector<std::pair<std::string, std::string>> offload_environment(
    const PreferenceStore& store, const std::filesystem::path& java_exe,
    const std::filesystem::path& drm = "/sys/class/drm");

}  // namespace launcher_core::launch::gpu
