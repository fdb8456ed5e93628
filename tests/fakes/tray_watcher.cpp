/*
 * Puts a small StatusNotifierWatcher object on the session bus and keeps a list of the items that
 * register with it. A dedicated thread runs a private GLib loop that handles the bus calls, while
 * the test's thread starts it, reads the list and stops it. The two meet in Impl, where a mutex
 * covers the list and the ownership result, and a condition variable lets start() wait for that
 * result.
 */
#include "fakes/tray_watcher.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvi_test {

namespace {

constexpr const char* kXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

struct FakeTrayWatcher::Impl {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* info = nullptr;
  // Zero means not registered; the thread checks this id and the owner id before undoing them.
  guint object = 0;
  guint owner = 0;
  std::thread thread;

  mutable std::mutex mutex;  // guards: items, owned, settled
  std::condition_variable changed;
  std::vector<std::string> items;
  bool owned = false;
  bool settled = false;

  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // A value starting with a slash is an object path, so the caller's bus name goes in front:
      // sender ":1.42" with "/Item" is stored as ":1.42/Item". Anything else is stored as sent.
      std::string item = service && service[0] == '/' ? std::string(sender) + service : std::string(service ? service : "");
      {
        std::lock_guard lock(self->mutex);
        self->items.push_back(item);
      }
      g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()), nullptr);
    }
    // Neither method has an out argument, so a null value replies with an empty tuple. A host
    // registration gets this reply and nothing is recorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder b;
    // The remaining declared property is the item list; giving the builder its type lets an empty
    // list become a valid empty array.
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex);
    for (const auto& i : self->items) g_variant_builder_add(&b, "s", i.c_str());
    return g_variant_builder_end(&b);
  }

  void settle(bool ok) {
    std::lock_guard lock(mutex);
    owned = ok;
    settled = true;
    changed.notify_all();
  }
};

std::unique_ptr<FakeTrayWatcher> FakeTrayWatcher::start() {
  auto impl = std::make_unique<Impl>();
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (impl->bus == nullptr) return nullptr;
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  impl->info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    // GDBus delivers calls and name callbacks to the context that is thread-default at
    // registration, so this push has to come before both.
    g_main_context_push_thread_default(raw->context);
    static const GDBusInterfaceVTable vtable{&Impl::on_call, &Impl::on_get, nullptr, {}};
    raw->object = g_dbus_connection_register_object(raw->bus, "/StatusNotifierWatcher", raw->info->interfaces[0],
                                                    &vtable, raw, nullptr, nullptr);
    // With DO_NOT_QUEUE, a name that is already taken is reported as lost instead of waiting for
    // it to become free.
    raw->owner = g_bus_own_name_on_connection(
        raw->bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer d) { static_cast<Impl*>(d)->settle(true); },
        [](GDBusConnection*, const gchar*, gpointer d) { static_cast<Impl*>(d)->settle(false); }, raw, nullptr);
    g_main_loop_run(raw->loop);
    if (raw->owner) g_bus_unown_name(raw->owner);
    if (raw->object) g_dbus_connection_unregister_object(raw->bus, raw->object);
    // Dispatches what is already ready, without blocking, while raw is still alive.
    while (g_main_context_iteration(raw->context, FALSE)) {
    }
    g_main_context_pop_thread_default(raw->context);
  });
  bool owned = false;
  {
    std::unique_lock lock(impl->mutex);
    // The predicate covers a result that came before the wait; after five seconds without one,
    // owned stays false.
    impl->changed.wait_for(lock, std::chrono::seconds(5), [&] { return impl->settled; });
    owned = impl->owned;
  }
  // Built on failure too, so that its destructor stops the loop and joins the thread; destroying a
  // joinable std::thread would terminate the process.
  std::unique_ptr<FakeTrayWatcher> watcher(new FakeTrayWatcher(std::move(impl)));
  if (!owned) return nullptr;
  return watcher;
}

FakeTrayWatcher::FakeTrayWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FakeTrayWatcher::~FakeTrayWatcher() {
  g_main_loop_quit(impl_->loop);
  if (impl_->thread.joinable()) impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  g_dbus_node_info_unref(impl_->info);
  g_object_unref(impl_->bus);
}

std::vector<std::string> FakeTrayWatcher::registered() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->items;
}

}  // namespace orvi_test
