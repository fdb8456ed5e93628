/*
 * Watches NetworkManager and logind over D-Bus on a thread of its own, and reports metering,
 * connectivity, wake-ups and a regular tick through the Events callbacks, which run on that
 * thread. start() makes a private main context and loop; the thread connects, runs the loop and
 * tears down. The destructor asks it to stop and joins it, so it must not be called from one of
 * the callbacks. Without a bus the ticks still come. query_metered() stands apart: it asks once,
 * on the caller's thread.
 */
#include "platform/network_monitor.h"

#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "base/log.h"
#include "base/thread_start.h"

namespace launcher_platform::network_monitor {

namespace {

constexpr const char* kNmName = "org.freedesktop.NetworkManager";
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kNmInterface = "org.freedesktop.NetworkManager";
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindInterface = "org.freedesktop.login1.Manager";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr std::string_view kMonitorLogTarget = "launcher_platform::network_monitor";

// Frees `error`, so the caller must not use it afterwards.
std::string monitor_error_text(GError* error, const char* otherwise) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

// A private connection to the bus at `address` (the system bus when empty); nullptr and the
// reason when there is none.
GDBusConnection* open_monitor_bus(const std::string& address, GCancellable* cancel, std::string& why) {
  std::string where = address;
  if (where.empty()) {
    GError* error = nullptr;
    gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancel, &error);
    if (system == nullptr) {
      why = monitor_error_text(error, "no system bus address");
      return nullptr;
    }
    where = system;
    g_free(system);
  }
  GError* error = nullptr;
  // The second flag makes GLib greet the bus and get a name there, which calls and signals need.
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  // Nothing else shares a connection made from an address, so it can be closed at the end without
  // cutting off other users of the bus.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(where.c_str(), flags, nullptr, cancel, &error);
  if (bus == nullptr) why = monitor_error_text(error, "cannot connect");
  return bus;
}

}  // namespace

bool is_metered_value(uint32_t value) { return value == 1 || value == 3; }

// Values 0 to 4 are cast as they are, so the enum must keep NetworkManager's numbering; 5 and
// above become Unknown.
Connectivity connectivity_from_value(uint32_t value) {
  return value <= 4 ? static_cast<Connectivity>(value) : Connectivity::Unknown;
}

// What the owner and the monitor's thread share. Options and events are filled in before the
// thread starts and stay unchanged after that; the two atomics carry state across while it runs.
struct NetworkMonitor::Impl {
  Options options;
  Events events;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> watching{false};

  // Used on the monitor's thread only.
  GDBusConnection* bus = nullptr;
  GSource* tick = nullptr;
  guint nm_properties = 0;
  guint sleep_signal = 0;
  guint nm_watch = 0;
  // GetAll calls still waiting for their answer. Each holds a bare pointer to this object, so
  // tear_down() may not finish before the count is 0.
  int calls_in_flight = 0;

  void run() {
    pthread_setname_np(pthread_self(), "network-watch");
    // GIO delivers signals and answers to the context that was the thread's default at the time of
    // subscribing or calling. Done after connect(), this would send them to the global context
    // instead.
    g_main_context_push_thread_default(context);
    connect();
    tick = g_timeout_source_new(static_cast<guint>(options.tick_period.count()));
    g_source_set_callback(tick, &Impl::on_tick, this, nullptr);
    g_source_attach(tick, context);
    // Gives the first tick as soon as the loop runs instead of one full period later.
    GSource* first = g_idle_source_new();
    g_source_set_callback(first, &Impl::on_first_tick, this, nullptr);
    g_source_attach(first, context);
    g_source_unref(first);
    g_main_loop_run(loop);
    tear_down();
    g_main_context_pop_thread_default(context);
  }

  void connect() {
    std::string why;
    // With `cancel` the destructor can cut short a connection attempt that hangs.
    bus = open_monitor_bus(options.bus_address, cancel, why);
    if (bus == nullptr) {
      if (!stopping.load())
        launcher_core::log::info(kMonitorLogTarget, "连不上系统总线：不跟踪按流量计费和休眠唤醒", {{"error", why}});
      return;
    }
    nm_properties = g_dbus_connection_signal_subscribe(bus, kNmName, kPropertiesInterface, "PropertiesChanged", kNmPath,
                                                       kNmInterface, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &Impl::on_nm_properties, this, nullptr);
    sleep_signal = g_dbus_connection_signal_subscribe(bus, kLogindName, kLogindInterface, "PrepareForSleep",
                                                      kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_sleep,
                                                      this, nullptr);
    // Calls one of the two handlers soon in either case, whether NetworkManager is there already
    // or not, and again when it starts or stops. The signals are subscribed to before this, so a
    // change that comes while the full state is being fetched is not missed.
    nm_watch = g_bus_watch_name_on_connection(bus, kNmName, G_BUS_NAME_WATCHER_FLAGS_NONE, &Impl::on_nm_appeared,
                                              &Impl::on_nm_vanished, this, nullptr);
    watching.store(true);
  }

  // The order matters: first the sources of new callbacks go, then the connection is closed, then
  // the context is emptied, and the last reference to the bus is dropped at the end, since late
  // answers still use it.
  void tear_down() {
    watching.store(false);
    if (tick != nullptr) {
      g_source_destroy(tick);
      g_source_unref(tick);
    }
    if (nm_watch != 0) g_bus_unwatch_name(nm_watch);
    if (bus != nullptr) {
      if (nm_properties != 0) g_dbus_connection_signal_unsubscribe(bus, nm_properties);
      if (sleep_signal != 0) g_dbus_connection_signal_unsubscribe(bus, sleep_signal);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    }
    // A cancelled or failed call still answers through this context: wait for those answers, then
    // let everything else queued here run (every callback sees `stopping` and does nothing).
    while (calls_in_flight > 0) g_main_context_iteration(context, TRUE);
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (bus != nullptr) g_object_unref(bus);
  }

  // Serves both the full state from GetAll and the partial one from PropertiesChanged. A property
  // that is absent or not a uint32 is passed over, not reported as 0.
  void report(GVariant* properties) {
    guint32 value = 0;
    if (g_variant_lookup(properties, "Metered", "u", &value) && events.metered) events.metered(is_metered_value(value));
    if (g_variant_lookup(properties, "Connectivity", "u", &value) && events.connectivity)
      events.connectivity(connectivity_from_value(value));
  }

  static gboolean on_tick(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->stopping.load() && self->events.tick) self->events.tick();
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_first_tick(gpointer data) {
    on_tick(data);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_quit(gpointer data) {
    g_main_loop_quit(static_cast<Impl*>(data)->loop);
    return G_SOURCE_REMOVE;
  }

  static void on_nm_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // g_variant_get() demands that the value fits its format, so the type is checked before taking
    // it apart.
    if (self->stopping.load() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    // "&s" borrows the string from `parameters`, while "@a{sv}" returns a new reference that is
    // released below. The list of invalidated names is not fetched.
    g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
    if (g_strcmp0(interface, kNmInterface) == 0) self->report(changed);
    g_variant_unref(changed);
  }

  static void on_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->stopping.load() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = TRUE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    // logind sends this signal twice: with true before the sleep and with false after it.
    if (!going_to_sleep && self->events.woke) self->events.woke();
  }

  static void on_nm_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->stopping.load()) return;
    // Counted up before the call and down in on_all_properties(), which GIO also runs when the
    // call fails or is cancelled.
    ++self->calls_in_flight;
    g_dbus_connection_call(bus, kNmName, kNmPath, kPropertiesInterface, "GetAll", g_variant_new("(s)", kNmInterface),
                           G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, self->cancel,
                           &Impl::on_all_properties, self);
  }

  static void on_all_properties(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Comes before any return, or tear_down() would wait forever.
    --self->calls_in_flight;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (answer == nullptr) {
      const std::string why = monitor_error_text(error, "no answer");
      if (!self->stopping.load())
        launcher_core::log::info(kMonitorLogTarget, "读不到 NetworkManager 的网络状态", {{"error", why}});
      return;
    }
    if (!self->stopping.load()) {
      GVariant* properties = g_variant_get_child_value(answer, 0);
      self->report(properties);
      g_variant_unref(properties);
    }
    g_variant_unref(answer);
  }

  // With NetworkManager gone its last values no longer hold, so they are set back to not metered
  // and Unknown.
  static void on_nm_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->stopping.load()) return;
    if (self->events.metered) self->events.metered(false);
    if (self->events.connectivity) self->events.connectivity(Connectivity::Unknown);
  }
};

std::unique_ptr<NetworkMonitor> NetworkMonitor::start(Options options, Events events) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // A period of 0 would keep the loop spinning, and a negative one would wrap to a huge unsigned
  // number.
  if (impl->options.tick_period.count() <= 0) impl->options.tick_period = std::chrono::milliseconds(1000);
  impl->events = std::move(events);
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  impl->cancel = g_cancellable_new();
  // Taken before the move; the Impl stays at the same address inside the monitor.
  Impl* raw = impl.get();
  std::unique_ptr<NetworkMonitor> monitor(new NetworkMonitor(std::move(impl)));
  // Without a thread there is no monitor (the refusal is logged); what was made for it goes.
  auto started = launcher_core::start_thread("network-watch", [raw] { raw->run(); });
  // The destructor of `monitor` runs here and copes with a thread that never was: there is nothing
  // to join, and the queued quit goes away with the context.
  if (!started) return nullptr;
  // The thread may already be running at this point, so run() must not touch `thread`.
  raw->thread = std::move(started).value();
  return monitor;
}

NetworkMonitor::NetworkMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NetworkMonitor::~NetworkMonitor() {
  // Set before the cancel, so that the callbacks it sets off already see it and report nothing.
  impl_->stopping.store(true);
  g_cancellable_cancel(impl_->cancel);
  // The loop may not be running yet: a quit queued in its context ends it whenever it starts.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(quit, &Impl::on_quit, impl_.get(), nullptr);
  g_source_attach(quit, impl_->context);
  g_source_unref(quit);
  if (impl_->thread.joinable()) impl_->thread.join();
  // The thread uses the loop and the context until it ends, so they are released after the join.
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  g_object_unref(impl_->cancel);
}

bool NetworkMonitor::watching() const { return impl_->watching.load(); }

// nullopt means unknown: no bus, a failed or late answer, or a value of another type. False is a
// real answer.
std::optional<bool> query_metered(const std::string& bus_address, std::chrono::milliseconds timeout) {
  std::string why;
  GDBusConnection* bus = open_monitor_bus(bus_address, nullptr, why);
  if (bus == nullptr) return std::nullopt;
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, kNmName, kNmPath, kPropertiesInterface, "Get",
                                                 g_variant_new("(ss)", kNmInterface, "Metered"), G_VARIANT_TYPE("(v)"),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr,
                                                 &error);
  std::optional<bool> metered;
  if (answer != nullptr) {
    GVariant* boxed = nullptr;
    // Get wraps the value in a variant; `boxed` is what lies inside, with its own reference to
    // release.
    g_variant_get(answer, "(v)", &boxed);
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32)) metered = is_metered_value(g_variant_get_uint32(boxed));
    g_variant_unref(boxed);
    g_variant_unref(answer);
  } else if (error != nullptr) {
    g_error_free(error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return metered;
}

}  // namespace launcher_platform::network_monitor
