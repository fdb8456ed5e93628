/*
 * Starts a private dbus-daemon and plays two system services on it over one GDBus connection.
 * start() works in a fixed order: daemon, address from its output, connection, object, loop
 * thread, and the names last, so that the object can already answer once a client sees its name.
 * Property reads are answered on the loop thread from two atomics, which the setters write from
 * the caller's thread before they send the signal. The destructor stops the loop first and then
 * releases what the loop was using.
 */
#include "fakes/system_bus.h"

#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/process.h"

namespace orvi_test {

namespace {

namespace proc = launcher_platform::process;

constexpr const char* kFakeNmXml = R"(<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="Metered" type="u" access="read"/>
    <property name="Connectivity" type="u" access="read"/>
  </interface>
</node>)";

// The first line the daemon prints (its address), waiting at most five seconds.
std::string read_bus_address(int fd) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls in slices of 100 ms so that the deadline is looked at again even when the daemon stays
  // silent. The line may arrive in pieces, hence the appending.
  while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  auto end = out.find('\n');
  // Text without a newline counts as no address, because it may be cut short; start() then gives
  // up.
  return end == std::string::npos ? std::string() : out.substr(0, end);
}

}  // namespace

struct FakeSystemBus::Impl {
  std::optional<proc::Child> daemon;
  std::string address;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint object = 0;
  std::thread thread;
  // Atomic because the setters run on the caller's thread while on_get reads on the loop thread.
  std::atomic<uint32_t> metered{4};
  std::atomic<uint32_t> connectivity{4};

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(property, "Metered") == 0) return g_variant_new_uint32(self->metered.load());
    // The XML declares just two properties, so whatever is not Metered is Connectivity.
    return g_variant_new_uint32(self->connectivity.load());
  }

  // Waits up to five seconds for the bus. False covers a failed call as well as any answer other
  // than primary owner.
  bool own(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // primary owner
  }

  void changed(const char* property, uint32_t value) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", property, g_variant_new_uint32(value));
    // g_variant_new consumes the builder, so it needs no clearing. The null for "as" stands for an
    // empty list of invalidated properties.
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.freedesktop.NetworkManager", &props, nullptr),
                                  nullptr);
    // Emitting only queues the message; the flush blocks until it has been written to the bus.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
};

std::unique_ptr<FakeSystemBus> FakeSystemBus::start(uint32_t metered, uint32_t connectivity) {
  auto impl = std::make_unique<Impl>();
  impl->metered = metered;
  impl->connectivity = connectivity;
  proc::Command c;
  c.program = "dbus-daemon";
  // --nofork keeps the daemon a direct child, so the handle held in Impl controls the real
  // process. --print-address writes to stdout, which is why that stream alone is piped.
  c.args = {"--session", "--nofork", "--nopidfile", "--print-address"};
  c.stdin_mode = proc::Stdio::Null;
  c.stdout_mode = proc::Stdio::Pipe;
  c.stderr_mode = proc::Stdio::Null;
  auto child = proc::spawn(c);
  if (!child) return nullptr;
  impl->daemon.emplace(std::move(child).value());
  impl->address = read_bus_address(impl->daemon->stdout_fd());
  if (impl->address.empty()) return nullptr;
  // The message bus flag makes GDBus send the Hello call that a bus requires before other traffic.
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  impl->bus = g_dbus_connection_new_for_address_sync(impl->address.c_str(), flags, nullptr, nullptr, nullptr);
  if (impl->bus == nullptr) return nullptr;
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  impl->info = g_dbus_node_info_new_for_xml(kFakeNmXml, nullptr);
  // Property reads are answered in the context the object was registered in: register it there.
  g_main_context_push_thread_default(impl->context);
  // Only the getter is set, since the XML declares no methods and no writable properties.
  static const GDBusInterfaceVTable vtable{nullptr, &Impl::on_get, nullptr, {}};
  impl->object = g_dbus_connection_register_object(impl->bus, "/org/freedesktop/NetworkManager",
                                                   impl->info->interfaces[0], &vtable, impl.get(), nullptr, nullptr);
  g_main_context_pop_thread_default(impl->context);
  // Moving the unique_ptr leaves Impl at the same address, so this pointer stays valid for the
  // thread and for the registered callback.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    g_main_context_push_thread_default(raw->context);
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->context);
  });
  // Wrapped before the names are requested, so a failure there runs the destructor, which joins
  // the thread. Destroying a bare Impl with a joinable thread would terminate the program.
  std::unique_ptr<FakeSystemBus> fake(new FakeSystemBus(std::move(impl)));
  if (!raw->own("org.freedesktop.NetworkManager") || !raw->own("org.freedesktop.login1")) return nullptr;
  return fake;
}

FakeSystemBus::FakeSystemBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FakeSystemBus::~FakeSystemBus() {
  if (impl_->loop != nullptr) {
    // Quits from inside the loop's own context. A direct g_main_loop_quit could come before the
    // thread has entered g_main_loop_run and be lost; an attached source waits until the loop
    // runs.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        impl_->loop, nullptr);
    g_source_attach(quit, impl_->context);
    g_source_unref(quit);
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->object != 0) g_dbus_connection_unregister_object(impl_->bus, impl_->object);
  if (impl_->context != nullptr) {
    // Runs what is still queued in the context, without blocking, while the connection and Impl
    // exist.
    while (g_main_context_iteration(impl_->context, FALSE)) {
    }
  }
  if (impl_->bus != nullptr) {
    g_dbus_connection_close_sync(impl_->bus, nullptr, nullptr);
    g_object_unref(impl_->bus);
  }
  if (impl_->info != nullptr) g_dbus_node_info_unref(impl_->info);
  if (impl_->loop != nullptr) g_main_loop_unref(impl_->loop);
  if (impl_->context != nullptr) g_main_context_unref(impl_->context);
  // The daemon is killed with its handle.
}

const std::string& FakeSystemBus::address() const { return impl_->address; }

void FakeSystemBus::set_metered(uint32_t value) {
  // Stored before the signal goes out, so a client that reads the property in response gets the
  // new value.
  impl_->metered = value;
  impl_->changed("Metered", value);
}

void FakeSystemBus::set_connectivity(uint32_t value) {
  impl_->connectivity = value;
  impl_->changed("Connectivity", value);
}

// No object is registered at the login1 path, as sending a signal does not need one.
void FakeSystemBus::prepare_for_sleep(bool going_to_sleep) {
  g_dbus_connection_emit_signal(impl_->bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", g_variant_new("(b)", going_to_sleep ? TRUE : FALSE), nullptr);
  g_dbus_connection_flush_sync(impl_->bus, nullptr, nullptr);
}

}  // namespace orvi_test
