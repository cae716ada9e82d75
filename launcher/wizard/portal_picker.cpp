#include "launcher/wizard/portal_picker.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>

#include "launcher/log.h"
#include "launcher/wizard/file_picker.h"

namespace corvale::launcher {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The portal may be started by the bus on the first call.
constexpr int kCallTimeoutMs = 25'000;
// Folders can be asked for from version 3 of the interface on.
constexpr uint32_t kFolderVersion = 3;

// A connection of the picker's own is closed before it goes.
struct ConnectionFree {
  void operator()(GDBusConnection* bus) const {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};
struct VariantFree {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantFree>;

// The calling thread's own main context, so that the bus's signals reach
// this thread and no other.
class ThreadContext {
 public:
  ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~ThreadContext() {
    // Callbacks still queued are dropped with the context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

std::string TakeError(GError*& error) {
  std::string text = error && error->message ? error->message : "unknown";
  g_clear_error(&error);
  return text;
}

// What the Response signal said.
struct Response {
  bool arrived = false;
  uint32_t code = 2;
  Variant results;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
  auto* response = static_cast<Response*>(data);
  if (response->arrived) return;
  response->arrived = true;
  // The portal's reply is outside input: anything but (ua{sv}) is a failure.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
  response->results.reset(results);
}

void OnPortalGone(GDBusConnection*, const gchar*, gpointer data) { static_cast<std::atomic<bool>*>(data)->store(true); }

gboolean WakeUp(gpointer) { return G_SOURCE_CONTINUE; }

// The request's object path the portal uses for this connection and token.
std::string RequestPath(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
  if (sender.starts_with(':')) sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

GVariant* FileFilter(const char* name, std::initializer_list<const char*> patterns) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(us)"));
  for (const char* pattern : patterns) g_variant_builder_add(&list, "(us)", 0u, pattern);
  return g_variant_new("(s@a(us))", name, g_variant_builder_end(&list));
}

GVariant* OpenFileOptions(int32_t kind, const std::filesystem::path& folder, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (kind == kPickGameFile) {
    // The same filters as zenity's: the disc images first, so the window
    // opens with them.
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    g_variant_builder_add_value(&filters, FileFilter("Xbox 360 disc image (*.iso)", {"*.iso", "*.ISO"}));
    g_variant_builder_add_value(&filters, FileFilter("All files", {"*"}));
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    g_variant_builder_add(&options, "{sv}", "current_filter",
                          FileFilter("Xbox 360 disc image (*.iso)", {"*.iso", "*.ISO"}));
  } else {
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  }
  std::error_code ec;
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
    // A byte string with its terminating zero, as the portal wants it.
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(folder.c_str()));
  }
  return g_variant_builder_end(&options);
}

// The FileChooser interface's version; nothing when the bus has no portal or
// the portal no file chooser.
std::optional<uint32_t> ChooserVersion(GDBusConnection* bus) {
  GError* error = nullptr;
  Variant reply(g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", kChooserInterface, "version"),
                                            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                            &error));
  if (!reply) {
    QEL_LOG(g_launcher_log, qel::log::kDetail, "picker: no desktop portal ({})", TakeError(error));
    return std::nullopt;
  }
  Variant value(g_variant_get_child_value(reply.get(), 0));
  Variant inner(g_variant_get_variant(value.get()));
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner.get());
}

// The chosen path of a successful response: its first URI, a local file.
std::optional<std::filesystem::path> ChosenPath(GVariant* results) {
  if (!results) return std::nullopt;
  Variant uris(g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY));
  if (!uris || g_variant_n_children(uris.get()) == 0) return std::nullopt;
  const gchar* uri = nullptr;
  g_variant_get_child(uris.get(), 0, "&s", &uri);
  gchar* file_name = g_filename_from_uri(uri, nullptr, nullptr);  // nullptr for anything but file:// URIs
  if (!file_name) return std::nullopt;
  std::filesystem::path path(file_name);
  g_free(file_name);
  return path;
}

std::atomic<uint32_t> g_token_counter{0};

}  // namespace

std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info{};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

PortalChoice PickThroughPortal(PickerThread& state, int32_t kind, const std::filesystem::path& folder) {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    QEL_LOG(g_launcher_log, qel::log::kDetail, "picker: no session bus");
    return {};
  }
  ThreadContext context;
  GError* error = nullptr;
  // A connection of this thread's own: the shared one would deliver its
  // signals to whichever context made it first.
  std::unique_ptr<GDBusConnection, ConnectionFree> bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) {
    QEL_LOG(g_launcher_log, qel::log::kDetail, "picker: no session bus ({})", TakeError(error));
    return {};
  }
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  const std::optional<uint32_t> version = ChooserVersion(bus.get());
  if (!version) return {};
  if (kind != kPickGameFile && *version < kFolderVersion) {
    QEL_LOG(g_launcher_log, qel::log::kDetail, "picker: the desktop portal can't choose folders (version {})",
            *version);
    return {};
  }

  // The answer comes as a signal on the request's object; it is listened for
  // before the call, so that an answer sent at once is not missed.
  const std::string token = "corvale" + std::to_string(::getpid()) + "_" + std::to_string(++g_token_counter);
  std::string request = RequestPath(bus.get(), token);
  Response response;
  const auto subscribe = [&](const std::string& path) {
    return g_dbus_connection_signal_subscribe(bus.get(), kPortalName, kRequestInterface, "Response", path.c_str(),
                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &response, nullptr);
  };
  guint subscription = subscribe(request);
  std::atomic<bool> portal_gone{false};
  const guint watch = g_bus_watch_name_on_connection(bus.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                     OnPortalGone, &portal_gone, nullptr);
  const auto finish = [&](PortalChoice choice) {
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    g_bus_unwatch_name(watch);
    state.portal_open.store(false);
    return choice;
  };

  Variant reply(g_dbus_connection_call_sync(
      bus.get(), kPortalName, kPortalPath, kChooserInterface, "OpenFile",
      g_variant_new("(ss@a{sv})", "", PickerTitle(kind).c_str(), OpenFileOptions(kind, folder, token)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
  if (!reply) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "picker: the desktop portal refused ({})", TakeError(error));
    return finish({});
  }
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  if (request != handle) {
    // An older portal chose its own path for the request.
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    request = handle;
    subscription = subscribe(request);
  }
  state.portal_open.store(true);
  QEL_LOG(g_launcher_log, qel::log::kInfo, "picker: showing the desktop's file window");

  // Wakes the wait now and then to look at the close request.
  GSource* tick = g_timeout_source_new(50);
  g_source_set_callback(tick, WakeUp, nullptr, nullptr);
  g_source_attach(tick, context.get());
  while (!response.arrived && !portal_gone.load() && !g_dbus_connection_is_closed(bus.get()) &&
         state.close_requested_ns.load() == 0) {
    g_main_context_iteration(context.get(), TRUE);
  }
  g_source_destroy(tick);
  g_source_unref(tick);

  if (!response.arrived) {
    if (state.close_requested_ns.load() != 0 && !g_dbus_connection_is_closed(bus.get())) {
      // A closed request sends no response: the wait ends here.
      Variant closed(g_dbus_connection_call_sync(bus.get(), kPortalName, request.c_str(), kRequestInterface, "Close",
                                                 nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2'000, nullptr, &error));
      if (!closed) {
        QEL_LOG(g_launcher_log, qel::log::kDetail, "picker: the desktop's file window didn't close ({})",
                TakeError(error));
      }
      QEL_LOG(g_launcher_log, qel::log::kInfo, "picker: closed");
    } else {
      QEL_LOG(g_launcher_log, qel::log::kWarning, "picker: the desktop portal went away");
    }
    return finish({PortalAnswer::kCancelled, {}});
  }
  if (response.code != 0) {
    // 1: the player cancelled; 2: the portal failed in some other way.
    QEL_LOG(g_launcher_log, qel::log::kInfo, "picker: closed ({:#x})", response.code);
    return finish({PortalAnswer::kCancelled, {}});
  }
  std::optional<std::filesystem::path> chosen = ChosenPath(response.results.get());
  if (!chosen) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "picker: the desktop portal gave no local file");
    return finish({PortalAnswer::kCancelled, {}});
  }
  QEL_LOG(g_launcher_log, qel::log::kInfo, "picker: chosen");
  return finish({PortalAnswer::kChosen, std::move(*chosen)});
}

}  // namespace corvale::launcher
