#include "app/events.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/log.h"
#include "core/redact.h"
#include "core/json/json.h"
#include "app/registry/types.h"

namespace launcher_app::events {
namespace {

constexpr std::string_view kEventsTarget = "launcher_app_lib::events";
constexpr std::string_view kEventsModule = "launcher_app::events";

constexpr EventCatalogueEntry kCatalogue[] = {
    {EventKind::JobUpdated, "JobUpdated", kEventsModule, " 一个任务的状态或进度变了"},
    {EventKind::TransferTelemetryUpdated, "TransferTelemetryUpdated", kEventsModule, " 实时传输遥测：有传输或任务时每秒十次，停下时再发一次"},
    {EventKind::SessionUpdated, "SessionUpdated", kEventsModule, " 一次游戏会话的状态变了"},
    {EventKind::GameLogBatch, "GameLogBatch", kEventsModule, " 游戏新输出的一批日志行（每 150 ms 一批）"},
    {EventKind::ClaimUpdated, "ClaimUpdated", kEventsModule, " 手动下载认领的进度变了"},
    {EventKind::FileDragHover, "FileDragHover", kEventsModule, " 有文件拖到窗口上方（true）或离开/放下（false）"},
    {EventKind::FilesReading, "FilesReading", kEventsModule, " 放下的文件正在后台识别"},
    {EventKind::FilesDropped, "FilesDropped", kEventsModule, " 放下的文件识别完了"},
    {EventKind::LaunchRecordSaved, "LaunchRecordSaved", kEventsModule, " 一次启动的记录写完了（游戏退出、崩溃或没启动起来），「日志」页签据此刷新列表。"},
    {EventKind::LaunchAuthBlocked, "LaunchAuthBlocked", kEventsModule, " 启动游戏时账号检查没通过"},
    {EventKind::AuthProgressUpdated, "AuthProgressUpdated", kEventsModule, " 微软登录进行到了哪一步"},
    {EventKind::AccountHealthUpdated, "AccountHealthUpdated", kEventsModule, " 账号在线会话的状态变了"},
    {EventKind::InstancesChanged, "InstancesChanged", kEventsModule, " 实例列表在后台变了，前端应重新获取"},
    {EventKind::UpdateProgress, "UpdateProgress", "launcher_app::updates", " 启动器自身更新的下载进度"},
    {EventKind::BackupAsk, "BackupAsk", "launcher_app::backups", " 大存档第一次自动备份前询问用户"},
    {EventKind::ShortcutPlay, "ShortcutPlay", "launcher_app::shortcuts", " 启动器运行时又打开了桌面快捷方式"},
};

// ---- compact JSON writing of the payload records ----
std::string str(std::string_view s) { return launcher_core::json::to_json(std::string(s)); }
std::string num(double v) { return launcher_core::json::to_json(v); }
std::string num(uint32_t v) { return std::to_string(v); }
template <class T>
std::string opt(const std::optional<T>& v) {
  if (!v) return "null";
  if constexpr (std::is_same_v<T, std::string>) return str(*v);
  else if constexpr (std::is_same_v<T, RawJson>) return v->text;
  else return num(*v);
}
std::string boolean(bool b) { return b ? "true" : "false"; }

class Obj {
 public:
  Obj& add(std::string_view key, const std::string& json) {
    out_ += out_.size() == 1 ? "" : ",";
    out_ += str(key);
    out_ += ':';
    out_ += json;
    return *this;
  }
  std::string done() { return out_ + "}"; }

 private:
  std::string out_ = "{";
};

template <class T, class F>
std::string array(const std::vector<T>& items, F&& write) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += write(items[i]);
  }
  return out + "]";
}

std::string play_request_json(const PlayRequest& r) {
  return Obj().add("instanceId", str(r.instance_id)).add("world", opt(r.world)).done();
}

}  // namespace

std::span<const EventCatalogueEntry> event_catalogue() { return kCatalogue; }

std::string kebab_case(std::string_view upper_camel) {
  std::string out;
  for (char c : upper_camel) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string_view to_wire(DropKind k) {
  static constexpr std::string_view kNames[] = {"modpack", "mod",       "resourcePack", "shader", "dataPack",
                                                "world",   "schematic", "bundle",       "skin",   "unknown"};
  return kNames[static_cast<size_t>(k)];
}
std::string_view to_wire(DropProblem p) {
  static constexpr std::string_view kNames[] = {"installer", "nestedBundle",   "tooLarge",    "gameDir",   "folder",
                                                "image",     "unknownArchive", "notGameFile", "unreadable"};
  return kNames[static_cast<size_t>(p)];
}
std::string_view to_wire(AuthStage s) {
  static constexpr std::string_view kNames[] = {"waitingBrowser",  "exchangingToken",    "authenticatingXbox",
                                                "authorizingXsts", "verifyingMinecraft", "syncingProfile"};
  return kNames[static_cast<size_t>(s)];
}
std::string_view to_wire(AccountHealthStatus s) {
  static constexpr std::string_view kNames[] = {"unknown", "verifying", "ready", "needsRelogin", "networkError"};
  return kNames[static_cast<size_t>(s)];
}

std::string encode_payload(const JobUpdated& p) { return p.snapshot.text; }
std::string encode_payload(const TransferTelemetryUpdated& p) { return p.telemetry.text; }
std::string encode_payload(const SessionUpdated& p) { return p.snapshot.text; }
std::string encode_payload(const GameLogBatch& p) {
  return Obj()
      .add("instanceId", str(p.instance_id))
      .add("lines", array(p.lines, [](const RawJson& l) { return l.text; }))
      .done();
}
std::string encode_payload(const ClaimUpdated& p) { return p.snapshot.text; }
std::string encode_payload(const FileDragHover& p) { return boolean(p.hovering); }
std::string encode_payload(const FilesReading& p) { return boolean(p.reading); }
std::string encode_payload(const FilesDropped& p) {
  auto item = [](const DropItem& i) {
    return Obj()
        .add("token", str(i.token))
        .add("name", str(i.name))
        .add("kind", str(to_wire(i.kind)))
        .add("problem", i.problem ? str(to_wire(*i.problem)) : "null")
        .add("title", opt(i.title))
        .add("version", opt(i.version))
        .add("icon", opt(i.icon))
        .add("size", num(i.size))
        .add("from", opt(i.from))
        .add("folder", opt(i.folder))
        .done();
  };
  auto rest = [](const BundleRest& r) { return Obj().add("name", str(r.name)).add("count", num(r.count)).done(); };
  return Obj().add("items", array(p.items, item)).add("rests", array(p.rests, rest)).done();
}
std::string encode_payload(const LaunchRecordSaved& p) {
  return Obj().add("instanceId", str(p.instance_id)).add("recordId", str(p.record_id)).done();
}
std::string encode_payload(const LaunchAuthBlocked& p) {
  return Obj()
      .add("instanceId", str(p.instance_id))
      .add("world", opt(p.world))
      .add("serverAddress", opt(p.server_address))
      .add("memoryMb", opt(p.memory_mb))
      .add("code", str(p.code))
      .add("message", str(p.message))
      .done();
}
std::string encode_payload(const AuthProgressUpdated& p) {
  return Obj().add("stage", str(to_wire(p.stage))).add("expiresInSecs", opt(p.expires_in_secs)).done();
}
std::string encode_payload(const AccountHealthUpdated& p) {
  return Obj()
      .add("accountId", str(p.account_id))
      .add("status", str(to_wire(p.status)))
      .add("verifiedAtMs", opt(p.verified_at_ms))
      .add("errorCode", opt(p.error_code))
      .done();
}
std::string encode_payload(const InstancesChanged&) { return "null"; }
std::string encode_payload(const UpdateProgress& p) {
  return Obj().add("downloaded", num(p.downloaded)).add("total", opt(p.total)).done();
}
std::string encode_payload(const BackupAsk& p) {
  return Obj()
      .add("instanceId", str(p.instance_id))
      .add("folder", str(p.folder))
      .add("worldName", str(p.world_name))
      .add("bytes", num(p.bytes))
      .done();
}
std::string encode_payload(const ShortcutPlay& p) { return play_request_json(p.request); }

// ---- registry ----

namespace {

using registry::TypeDesc;
using registry::TypeMap;

// A reference to a record of another module. The commands are described before the events, so a
// record that a command returns is already in the map under its own key; until such a command is
// registered the record stands as an opaque named type, so the payload's shape is still right.
TypeDesc foreign_record(TypeMap& m, std::string module, std::string name) {
  if (std::string existing = m.find_key_by_name(name); !existing.empty()) return TypeDesc::reference(existing);
  std::string key = module + "::" + name;
  return m.register_named(key, name, module, "", {}, [](TypeMap&) { return registry::unit_struct(); });
}

TypeDesc list_of(TypeMap& m, TypeDesc element, std::string element_full_name) {
  return m.register_named(std::string(registry::kListKey), "Vec", "std::vec", "", {"T"},
                          [](TypeMap&) { return TypeDesc::list(TypeDesc::generic("T")); },
                          {{"T", {std::move(element)}, std::move(element_full_name)}});
}

TypeDesc enum_ref(TypeMap& m, std::string module, std::string name, std::vector<std::string> wires) {
  std::string key = module + "::" + name;
  return m.register_named(key, name, module, "", {},
                          [wires](TypeMap&) { return registry::string_enum(wires); });
}

template <class E, size_t N>
std::vector<std::string> wires_of(const E (&all)[N]) {
  std::vector<std::string> out;
  for (E e : all) out.emplace_back(to_wire(e));
  return out;
}

TypeDesc payload_definition(EventKind kind, TypeMap& m) {
  using registry::named_field;
  using registry::newtype_struct;
  using registry::record_struct;
  TypeDesc text = registry::describe<std::string>(m);
  TypeDesc u32 = TypeDesc::prim(registry::Primitive::U32);
  TypeDesc f64 = TypeDesc::prim(registry::Primitive::F64);
  TypeDesc boolean_t = TypeDesc::prim(registry::Primitive::Bool);
  switch (kind) {
    case EventKind::JobUpdated:
      return newtype_struct(foreign_record(m, "launcher_core::jobs", "JobSnapshot"));
    case EventKind::TransferTelemetryUpdated:
      return newtype_struct(foreign_record(m, "launcher_core::net", "TransferTelemetry"));
    case EventKind::SessionUpdated:
      return newtype_struct(foreign_record(m, "launcher_core::launch::session", "SessionSnapshot"));
    case EventKind::GameLogBatch:
      return record_struct({named_field("instance_id", text),
                            named_field("lines", list_of(m, foreign_record(m, "launcher_core::launch::log", "LogLine"),
                                                         "launcher_core::launch::log::LogLine"))});
    case EventKind::ClaimUpdated:
      return newtype_struct(foreign_record(m, "launcher_core::content::claim", "ClaimSnapshot"));
    case EventKind::FileDragHover:
    case EventKind::FilesReading:
      return newtype_struct(boolean_t);
    case EventKind::FilesDropped: {
      const DropKind kinds[] = {DropKind::Modpack, DropKind::Mod,   DropKind::ResourcePack, DropKind::Shader,
                                DropKind::DataPack, DropKind::World, DropKind::Schematic,    DropKind::Bundle,
                                DropKind::Skin,     DropKind::Unknown};
      const DropProblem problems[] = {DropProblem::Installer, DropProblem::NestedBundle,   DropProblem::TooLarge,
                                      DropProblem::GameDir,   DropProblem::Folder,         DropProblem::Image,
                                      DropProblem::UnknownArchive, DropProblem::NotGameFile, DropProblem::Unreadable};
      const std::string drops = "launcher_app::drops";
      TypeDesc kind_t = enum_ref(m, drops, "DropKind", wires_of(kinds));
      TypeDesc problem_t = enum_ref(m, drops, "DropProblem", wires_of(problems));
      TypeDesc folder_t = foreign_record(m, "launcher_app::linked", "FolderFound");
      TypeDesc item = m.register_named(drops + "::DropItem", "DropItem", drops, "", {}, [&](TypeMap&) {
        return record_struct({named_field("token", text), named_field("name", text), named_field("kind", kind_t),
                              named_field("problem", TypeDesc::nullable(problem_t)),
                              named_field("title", TypeDesc::nullable(text)),
                              named_field("version", TypeDesc::nullable(text)),
                              named_field("icon", TypeDesc::nullable(text)), named_field("size", f64),
                              named_field("from", TypeDesc::nullable(text)),
                              named_field("folder", TypeDesc::nullable(folder_t))});
      });
      TypeDesc rest = m.register_named(drops + "::BundleRest", "BundleRest", drops, "", {}, [&](TypeMap&) {
        return record_struct({named_field("name", text), named_field("count", u32)});
      });
      return record_struct(
          {named_field("items", list_of(m, item, drops + "::DropItem")),
           named_field("rests", list_of(m, rest, drops + "::BundleRest"),
                       " 每个压缩包一条：这个包里没有解出来的其余文件")},
          false);
    }
    case EventKind::LaunchRecordSaved:
      return record_struct({named_field("instance_id", text), named_field("record_id", text)});
    case EventKind::LaunchAuthBlocked:
      return record_struct({named_field("instance_id", text), named_field("world", TypeDesc::nullable(text)),
                            named_field("server_address", TypeDesc::nullable(text)),
                            named_field("memory_mb", TypeDesc::nullable(u32)), named_field("code", text),
                            named_field("message", text)});
    case EventKind::AuthProgressUpdated: {
      const AuthStage stages[] = {AuthStage::WaitingBrowser,  AuthStage::ExchangingToken,
                                  AuthStage::AuthenticatingXbox, AuthStage::AuthorizingXsts,
                                  AuthStage::VerifyingMinecraft, AuthStage::SyncingProfile};
      return record_struct({named_field("stage", enum_ref(m, "launcher_core::auth", "AuthStage", wires_of(stages))),
                            named_field("expires_in_secs", TypeDesc::nullable(u32))});
    }
    case EventKind::AccountHealthUpdated: {
      const AccountHealthStatus all[] = {AccountHealthStatus::Unknown, AccountHealthStatus::Verifying,
                                         AccountHealthStatus::Ready, AccountHealthStatus::NeedsRelogin,
                                         AccountHealthStatus::NetworkError};
      return record_struct(
          {named_field("account_id", text),
           named_field("status", enum_ref(m, "launcher_app::accounts", "AccountHealthStatus", wires_of(all))),
           named_field("verified_at_ms", TypeDesc::nullable(f64)),
           named_field("error_code", TypeDesc::nullable(text))});
    }
    case EventKind::InstancesChanged:
      return registry::unit_struct();
    case EventKind::UpdateProgress:
      return record_struct({named_field("downloaded", f64), named_field("total", TypeDesc::nullable(f64))}, false);
    case EventKind::BackupAsk:
      return record_struct({named_field("instance_id", text), named_field("folder", text),
                            named_field("world_name", text), named_field("bytes", f64)});
    case EventKind::ShortcutPlay: {
      TypeDesc request = m.register_named("launcher_core::shortcut::PlayRequest", "PlayRequest",
                                          "launcher_core::shortcut", "", {}, [&](TypeMap&) {
                                            return record_struct({named_field("instance_id", text),
                                                                  named_field("world", TypeDesc::nullable(text))});
                                          });
      return newtype_struct(request);
    }
  }
  return registry::unit_struct();
}

}  // namespace

launcher_core::Result<EventRegistry, std::string> EventRegistry::build(
    std::span<const EventCatalogueEntry> entries, registry::TypeMap* types) {
  std::map<std::string, const EventCatalogueEntry*> by_name;
  for (const auto& e : entries) {
    std::string name = kebab_case(e.type_name);
    if (!by_name.emplace(name, &e).second)
      return launcher_core::err("event \"" + name + "\" is registered more than once");
  }
  EventRegistry reg;
  for (const auto& [name, entry] : by_name) {
    const std::string key = std::string(entry->module) + "::" + std::string(entry->type_name);
    if (types != nullptr) {
      const EventCatalogueEntry& e = *entry;
      types->register_named(key, std::string(e.type_name),
                            std::string(e.module), std::string(e.doc), {},
                            [&e](TypeMap& m) { return payload_definition(e.kind, m); });
    }
    reg.entries_.push_back(Entry{name, entry->kind, key});
    reg.by_kind_[static_cast<size_t>(entry->kind)] = name;
  }
  return reg;
}

EventRegistry EventRegistry::standard(registry::TypeMap* types) {
  auto r = build(event_catalogue(), types);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    std::abort();
  }
  return std::move(r).value();
}

std::optional<std::string_view> EventRegistry::name_of(EventKind kind) const {
  const auto& n = by_kind_[static_cast<size_t>(kind)];
  if (!n) return std::nullopt;
  return std::string_view(*n);
}

EventEmitter::EventEmitter(std::shared_ptr<const EventRegistry> registry, std::shared_ptr<EventSink> sink)
    : registry_(std::move(registry)), sink_(std::move(sink)) {}

void EventEmitter::set_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void EventEmitter::emit_json(EventKind kind, std::string payload_json) const {
  auto name = registry_ ? registry_->name_of(kind) : std::nullopt;
  if (!name) {
    std::fprintf(stderr, "event of kind %d emitted without registration\n", static_cast<int>(kind));
    std::abort();
  }
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard lock(sink_mutex_);
    sink = sink_;
  }
  if (!sink) return;
  if (!is_valid_event_name(*name)) {
    launcher_core::log::warn(kEventsTarget, "推送事件失败", {{"error", "illegal event name: " + std::string(*name)}});
    return;
  }
  auto delivered = sink->deliver(*name, payload_json);
  if (!delivered) launcher_core::log::warn(kEventsTarget, "推送事件失败", {{"error", delivered.error()}});
}

AccountHealthView AccountHealthTable::update(const EventEmitter& emitter, const std::string& account_id,
                                             AccountHealthStatus status, std::optional<double> verified_at_ms,
                                             std::optional<std::string> error_code) {
  AccountHealthView view{status, verified_at_ms, std::move(error_code)};
  {
    std::lock_guard lock(mutex_);
    views_[account_id] = view;
  }
  emitter.emit(AccountHealthUpdated{account_id, view.status, view.verified_at_ms, view.error_code});
  return view;
}

std::optional<AccountHealthView> AccountHealthTable::get(const std::string& account_id) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(account_id);
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

void BackupPrompts::ask(const EventEmitter& emitter, BackupAsk question) {
  std::lock_guard lock(mutex_);
  if (listening_) {
    emitter.emit(question);
  } else {
    queue_.push_back(std::move(question));
  }
}

void BackupPrompts::replay(const EventEmitter& emitter) {
  std::lock_guard lock(mutex_);
  listening_ = true;
  for (const auto& q : queue_) emitter.emit(q);
  queue_.clear();
}

void BackupPrompts::stop_listening() {
  std::lock_guard lock(mutex_);
  listening_ = false;
}

size_t BackupPrompts::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool emit_launch_auth_blocked(const EventEmitter& emitter, const LaunchRequestView& request,
                              std::string_view code, std::string_view message) {
  if (code.size() < 5 || code.substr(0, 5) != "auth.") return false;
  if (code == "auth.cancelled") return false;
  emitter.emit(LaunchAuthBlocked{request.instance_id, request.world, request.server_address, request.memory_mb,
                                 std::string(code), std::string(message)});
  return true;
}

}  // namespace launcher_app::events
