// Events: the typed messages the native side pushes to the interface.
//
// The catalogue holds the sixteen events in registration order. Each payload record knows its
// event kind; its wire name is the kebab-case form of the record's name ("JobUpdated" ->
// "job-updated"). At start-up EventRegistry::build registers the names (a name taken twice stops
// start-up). EventEmitter::emit serialises a payload once and hands it to the EventSink that the
// shell (the browser bridge, later the desktop window) implements; a failed delivery is logged
// ("推送事件失败") and dropped, never reported to the sender.
//
// Records that belong to other modules (job snapshots, telemetry, session snapshots, ...) travel
// as RawJson: the text their own writer produced, embedded unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "base/result.h"

namespace launcher_app::registry {
class TypeMap;
}

namespace launcher_app::events {

// A JSON value written by another record's writer, embedded as is.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};
// Making a RawJson of a toolkit record.
template <class T>
RawJson raw_json(const T& record) {
  return RawJson{launcher_core::json::to_json(record)};
}

enum class EventKind : uint8_t {
  JobUpdated,
  TransferTelemetryUpdated,
  SessionUpdated,
  GameLogBatch,
  ClaimUpdated,
  FileDragHover,
  FilesReading,
  FilesDropped,
  LaunchRecordSaved,
  LaunchAuthBlocked,
  AuthProgressUpdated,
  AccountHealthUpdated,
  InstancesChanged,
  UpdateProgress,
  BackupAsk,
  ShortcutPlay,
};
inline constexpr size_t kEventKindCount = 16;

// One row of the catalogue: the kind, the payload record's name and module, its documentation.
struct EventCatalogueEntry {
  EventKind kind;
  std::string_view type_name;
  std::string_view module;
  std::string_view doc;
};

// The sixteen events in registration order.
std::span<const EventCatalogueEntry> event_catalogue();

// "TransferTelemetryUpdated" -> "transfer-telemetry-updated".
std::string kebab_case(std::string_view upper_camel);

// Whether the shell accepts a name: letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view name);

// ---- payload records ----

// The bare JobSnapshot object.
struct JobUpdated {
  static constexpr EventKind kKind = EventKind::JobUpdated;
  RawJson snapshot;
};
// The bare TransferTelemetry object.
struct TransferTelemetryUpdated {
  static constexpr EventKind kKind = EventKind::TransferTelemetryUpdated;
  RawJson telemetry;
};
// The bare SessionSnapshot object.
struct SessionUpdated {
  static constexpr EventKind kKind = EventKind::SessionUpdated;
  RawJson snapshot;
};
struct GameLogBatch {
  static constexpr EventKind kKind = EventKind::GameLogBatch;
  std::string instance_id;
  std::vector<RawJson> lines;  // LogLine objects, oldest first; never sent empty
};
// The bare ClaimSnapshot object.
struct ClaimUpdated {
  static constexpr EventKind kKind = EventKind::ClaimUpdated;
  RawJson snapshot;
};
struct FileDragHover {
  static constexpr EventKind kKind = EventKind::FileDragHover;
  bool hovering = false;
};
struct FilesReading {
  static constexpr EventKind kKind = EventKind::FilesReading;
  bool reading = true;
};

enum class DropKind { Modpack, Mod, ResourcePack, Shader, DataPack, World, Schematic, Bundle, Skin, Unknown };
enum class DropProblem { Installer, NestedBundle, TooLarge, GameDir, Folder, Image, UnknownArchive, NotGameFile, Unreadable };
std::string_view to_wire(DropKind k);
std::string_view to_wire(DropProblem p);

// One recognised dropped file or folder.
struct DropItem {
  std::string token;
  std::string name;
  DropKind kind = DropKind::Unknown;
  std::optional<DropProblem> problem;
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> icon;
  double size = 0;
  std::optional<std::string> from;
  std::optional<RawJson> folder;  // FolderFound object
};
// The files of one bundle that were not unpacked.
struct BundleRest {
  std::string name;
  uint32_t count = 0;
};
struct FilesDropped {
  static constexpr EventKind kKind = EventKind::FilesDropped;
  std::vector<DropItem> items;
  std::vector<BundleRest> rests;
};
struct LaunchRecordSaved {
  static constexpr EventKind kKind = EventKind::LaunchRecordSaved;
  std::string instance_id;
  std::string record_id;
};
struct LaunchAuthBlocked {
  static constexpr EventKind kKind = EventKind::LaunchAuthBlocked;
  std::string instance_id;
  std::optional<std::string> world;
  std::optional<std::string> server_address;
  std::optional<uint32_t> memory_mb;
  std::string code;
  std::string message;
};

enum class AuthStage { WaitingBrowser, ExchangingToken, AuthenticatingXbox, AuthorizingXsts, VerifyingMinecraft, SyncingProfile };
enum class AccountHealthStatus { Unknown, Verifying, Ready, NeedsRelogin, NetworkError };
std::string_view to_wire(AuthStage s);
std::string_view to_wire(AccountHealthStatus s);

struct AuthProgressUpdated {
  static constexpr EventKind kKind = EventKind::AuthProgressUpdated;
  AuthStage stage = AuthStage::WaitingBrowser;
  std::optional<uint32_t> expires_in_secs;
};
struct AccountHealthUpdated {
  static constexpr EventKind kKind = EventKind::AccountHealthUpdated;
  std::string account_id;
  AccountHealthStatus status = AccountHealthStatus::Unknown;
  std::optional<double> verified_at_ms;
  std::optional<std::string> error_code;
};
struct InstancesChanged {
  static constexpr EventKind kKind = EventKind::InstancesChanged;
};
struct UpdateProgress {
  static constexpr EventKind kKind = EventKind::UpdateProgress;
  double downloaded = 0;
  std::optional<double> total;
};
struct BackupAsk {
  static constexpr EventKind kKind = EventKind::BackupAsk;
  std::string instance_id;
  std::string folder;
  std::string world_name;
  double bytes = 0;
};
// A desktop shortcut's request: start an instance, optionally entering one world.
struct PlayRequest {
  std::string instance_id;
  std::optional<std::string> world;
};
struct ShortcutPlay {
  static constexpr EventKind kKind = EventKind::ShortcutPlay;
  PlayRequest request;
};

// Wire form of each payload (compact JSON).
std::string encode_payload(const JobUpdated&);
std::string encode_payload(const TransferTelemetryUpdated&);
std::string encode_payload(const SessionUpdated&);
std::string encode_payload(const GameLogBatch&);
std::string encode_payload(const ClaimUpdated&);
std::string encode_payload(const FileDragHover&);
std::string encode_payload(const FilesReading&);
std::string encode_payload(const FilesDropped&);
std::string encode_payload(const LaunchRecordSaved&);
std::string encode_payload(const LaunchAuthBlocked&);
std::string encode_payload(const AuthProgressUpdated&);
std::string encode_payload(const AccountHealthUpdated&);
std::string encode_payload(const InstancesChanged&);
std::string encode_payload(const UpdateProgress&);
std::string encode_payload(const BackupAsk&);
std::string encode_payload(const ShortcutPlay&);

// ---- registry ----

// The names registered at start-up, bound to their kinds. Immutable once built.
class EventRegistry {
 public:
  struct Entry {
    std::string name;
    EventKind kind;
    std::string payload_key;  // the payload record's key in the type map
  };

  // Registers the entries in order. A name registered twice fails with a message naming the
  // event (start-up stops on it). When `types` is given, each payload record's description is
  // entered into the type map, walking the names in ascending order.
  static launcher_core::Result<EventRegistry, std::string> build(
      std::span<const EventCatalogueEntry> entries, registry::TypeMap* types = nullptr);
  // The registry of the shipped catalogue.
  static EventRegistry standard(registry::TypeMap* types = nullptr);

  // The registered name of a kind, or nullopt when the kind was not registered.
  std::optional<std::string_view> name_of(EventKind kind) const;
  // (name, kind) sorted by name.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::optional<std::string> by_kind_[kEventKindCount];
};

// ---- emission ----

// What the shell provides: deliver one event to every view listening for its name and to native
// listeners. An error text when delivery failed.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual launcher_core::Status<std::string> deliver(std::string_view name,
                                                     std::string_view payload_json) = 0;
};

// The single way to push an event. Thread-safe; emissions from one thread keep their order.
class EventEmitter {
 public:
  explicit EventEmitter(std::shared_ptr<const EventRegistry> registry,
                        std::shared_ptr<EventSink> sink = nullptr);

  // Mounts (or replaces) the shell's sink. Without one, events reach nobody, which is no failure.
  void set_sink(std::shared_ptr<EventSink> sink);

  template <class P>
  void emit(const P& payload) const {
    emit_json(P::kKind, encode_payload(payload));
  }
  // Looks the name up, checks it, delivers; on failure logs the warning and drops the event.
  // Emitting a kind that was never registered is a programming error and aborts.
  void emit_json(EventKind kind, std::string payload_json) const;

 private:
  std::shared_ptr<const EventRegistry> registry_;
  mutable std::mutex sink_mutex_;  // guards: sink_
  std::shared_ptr<EventSink> sink_;
};

// ---- emitters shared by several subsystems ----

// The launch request as it was made, copied into "launch-auth-blocked".
struct LaunchRequestView {
  std::string instance_id;
  std::optional<std::string> world;
  std::optional<std::string> server_address;
  std::optional<uint32_t> memory_mb;
};

// The last known health of each account's online session, kept for the account list.
struct AccountHealthView {
  AccountHealthStatus status = AccountHealthStatus::Unknown;
  std::optional<double> verified_at_ms;
  std::optional<std::string> error_code;
  bool operator==(const AccountHealthView&) const = default;
};

class AccountHealthTable {
 public:
  // Records the view (replacing the account's earlier one), then sends "account-health-updated".
  // The recorded view stays even when the event cannot be delivered.
  AccountHealthView update(const EventEmitter& emitter, const std::string& account_id, AccountHealthStatus status,
                           std::optional<double> verified_at_ms, std::optional<std::string> error_code);
  std::optional<AccountHealthView> get(const std::string& account_id) const;

 private:
  mutable std::mutex mutex_;  // guards: views_
  std::map<std::string, AccountHealthView> views_;
};

// The backup questions that wait for the interface: asked at once while it listens, queued
// otherwise and replayed in order when it listens again. Emits under its lock, so a new question
// never overtakes older queued ones.
class BackupPrompts {
 public:
  void ask(const EventEmitter& emitter, BackupAsk question);
  // The interface listens (again): sends every queued question in the order asked.
  void replay(const EventEmitter& emitter);
  // The interface was released (for example during a game).
  void stop_listening();
  size_t queued() const;

 private:
  mutable std::mutex mutex_;  // guards: queue_, listening_ (and the order of emits)
  std::vector<BackupAsk> queue_;
  bool listening_ = false;
};

// Sends "launch-auth-blocked" only for a sign-in failure: the code begins with "auth." and is
// not "auth.cancelled". Returns whether it sent.
bool emit_launch_auth_blocked(const EventEmitter& emitter, const LaunchRequestView& request,
                              std::string_view code, std::string_view message);

}  // namespace launcher_app::events
