// The desktop portal's file chooser, through a stand-in portal on a private
// session bus of the test's own (dbus-daemon, no services of the system).
#include "launcher/wizard/portal_picker.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "launcher/wizard/file_picker.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

// POSIX leaves this declaration to the program; posix_spawn needs it to pass the test's
// environment on to the daemon.
extern char** environ;

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A dbus-daemon on a socket in a temporary folder; its address, empty when
// it could not start.
class PrivateBus {
 public:
  // Writes a configuration, starts the daemon with its output on a pipe and reads the address from
  // there. Each early return leaves address_ empty, which the fixture takes as the reason to skip.
  PrivateBus() {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    const fs::path config = folder_ / "bus.conf";
    // With unix:dir= the daemon picks the socket's name itself, so the address has to be read back
    // from it. The policy lets any client own any name, which FakePortal needs to take the
    // portal's.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << folder_.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the daemon; the copy that adddup2 puts on its
    // standard output does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Its complaints about limits it may not raise are no concern here.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string config_arg = "--config-file=" + config.string();
    // Without --nofork the daemon would move to another process, and pid_ would no longer be the
    // one to signal and wait for.
    const char* argv[] = {"/usr/bin/dbus-daemon", config_arg.c_str(), "--nofork", "--nopidfile", "--print-address",
                          nullptr};
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end is closed next. If it stayed open, a daemon that died without
    // printing would leave the read below waiting for ever instead of at end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      // posix_spawn leaves the id undefined when it fails, and the destructor would signal
      // whatever it held.
      pid_ = 0;
      ::close(fds[0]);
      return;
    }
    // Reads byte by byte up to the newline, since the daemon keeps the pipe open and end of file
    // would not come. This also waits until the daemon has an address to give.
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
  }
  // Waits for the daemon to end, so that it leaves no zombie and is gone before folder_, destroyed
  // after this body, goes away with the socket.
  ~PrivateBus() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& address() const { return address_; }

 private:
  qel::testing::TempFolder folder_;
  pid_t pid_ = 0;
  std::string address_;
};

// What the stand-in portal was asked.
struct OpenFileCall {
  std::string title;
  bool directory = false;
  bool modal = false;
  std::string first_filter;  // the first filter's name
  std::string current_filter;
  std::string current_folder;
};

// A stand-in for the desktop portal: owns its name on the bus, says which
// version of the file chooser it is, records each OpenFile call and answers
// it with `response` and `uri` (no answer at all for kNoAnswer, until the
// request is closed).
class FakePortal {
 public:
  // Lies outside the codes 0, 1 and 2 that the cases below send as real answers.
  static constexpr uint32_t kNoAnswer = 99;

  // Returns once the portal is on the bus or has failed to get there. The thread is started in the
  // body, not in the initializer list, because the context, the mutex and the flags it uses are
  // declared after thread_ and must be built first.
  FakePortal(const std::string& address, uint32_t version, uint32_t response, std::string uri)
      : version_(version), response_(response), uri_(std::move(uri)) {
    thread_ = std::thread([this, address] { Run(address); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 60s, [&] { return ready_.has_value(); });
  }
  // The quit is queued on the portal's own context, so it runs in that thread between two
  // callbacks, and also takes effect if the loop has yet to start. The join lasts until Run has
  // closed the connection, which frees the name on the bus for the next portal.
  ~FakePortal() {
    if (loop_) g_main_context_invoke(context_, Quit, loop_);
    thread_.join();
  }
  bool ready() {
    std::lock_guard lock(mutex_);
    return ready_.value_or(false);
  }
  // Hands out a copy made under the lock, because OnCall fills call_ in the portal's thread. It is
  // empty until an OpenFile arrives.
  std::optional<OpenFileCall> call() {
    std::lock_guard lock(mutex_);
    return call_;
  }
  bool WaitForClose() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return closed_; });
  }

 private:
  static gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  // The whole life of the portal's thread: connect, take the name, register the chooser, report
  // through ready_, serve calls until Quit, then take everything down in reverse.
  void Run(const std::string& address) {
    context_ = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when the object is
    // registered, so this has to come before the registration; otherwise OnCall would not run in
    // this loop.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A connection of its own makes the portal a separate client on the bus, apart from the one
    // the picker uses.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = bus != nullptr;
    GDBusNodeInfo* node = nullptr;
    guint chooser = 0;
    if (ok) {
      GVariant* owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, &error);
      ok = owned != nullptr;
      if (owned) g_variant_unref(owned);
    }
    if (ok) {
      // The order of the two interfaces counts: the first is registered at once as the chooser,
      // the second is kept for the request object that each OpenFile creates.
      node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.portal.FileChooser'>"
          "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
          "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
          "<property name='version' type='u' access='read'/></interface>"
          "<interface name='org.freedesktop.portal.Request'><method name='Close'/></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable{OnCall, OnGetProperty, nullptr, {}};
      chooser = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                  &vtable, this, nullptr, nullptr);
      request_interface_ = node->interfaces[1];
      bus_ = bus;
      ok = chooser != 0;
    }
    g_clear_error(&error);
    loop_ = g_main_loop_new(context_, FALSE);
    {
      // Reported only after the name, the chooser and loop_ are in place. A call that comes in
      // before the loop runs waits in the context's queue.
      std::lock_guard lock(mutex_);
      ready_ = ok;
    }
    changed_.notify_all();
    if (ok) g_main_loop_run(loop_);
    // The objects carry a pointer to this portal, so they are unregistered before it can go away.
    // Sent messages are then flushed, as closing could otherwise drop a last answer.
    if (chooser) g_dbus_connection_unregister_object(bus, chooser);
    for (guint object : request_objects_) g_dbus_connection_unregister_object(bus, object);
    if (bus) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Freed after the objects are gone, since request_interface_ points into it.
    if (node) g_dbus_node_info_unref(node);
    // Runs what the teardown left queued, without blocking, before the context is released.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Only the chooser has a property, its version, so the name asked for need not be looked at.
  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                 gpointer data) {
    return g_variant_new_uint32(static_cast<FakePortal*>(data)->version_);
  }

  // Serves the chooser and the request objects alike: Close marks the request closed, any other
  // method is handled as OpenFile. It runs in the portal's thread, so what the test reads is
  // written under mutex_.
  static void OnCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    if (std::string_view(method) == "Close") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      std::lock_guard lock(self->mutex_);
      self->closed_ = true;
      self->changed_.notify_all();
      return;
    }
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    // The two strings are borrowed from the parameters, while the options come with a reference of
    // their own, released below once the token has been copied into the path.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    OpenFileCall call;
    call.title = title;
    gboolean flag = FALSE;
    // A lookup that finds nothing leaves flag as it was, so the value is used only on success;
    // otherwise the modal check could pick up the answer for directory.
    if (g_variant_lookup(options, "directory", "b", &flag)) call.directory = flag;
    if (g_variant_lookup(options, "modal", "b", &flag)) call.modal = flag;
    if (GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"))) {
      if (g_variant_n_children(filters) > 0) {
        const gchar* name = nullptr;
        // The null pointer skips the filter's pattern list. The name is borrowed from the child's
        // data and is copied before filters is released.
        g_variant_get_child(filters, 0, "(&s@a(us))", &name, nullptr);
        call.first_filter = name;
      }
      g_variant_unref(filters);
    }
    if (GVariant* current = g_variant_lookup_value(options, "current_filter", G_VARIANT_TYPE("(sa(us))"))) {
      const gchar* name = nullptr;
      g_variant_get(current, "(&s@a(us))", &name, nullptr);
      call.current_filter = name;
      g_variant_unref(current);
    }
    // The folder travels as bytes with a closing zero, not as a string, because a path need not be
    // valid UTF-8.
    if (GVariant* current = g_variant_lookup_value(options, "current_folder", G_VARIANT_TYPE_BYTESTRING)) {
      call.current_folder = g_variant_get_bytestring(current);
      g_variant_unref(current);
    }
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Builds the request's path in the form the portal standard sets: sender ":1.42" with token
    // "abc" gives ".../request/1_42/abc". A caller can work this out beforehand and listen for the
    // answer before it makes the call.
    std::string path = std::string(sender + 1);  // the unique name without ':'
    for (char& c : path) {
      if (c == '.') c = '_';
    }
    path = "/org/freedesktop/portal/desktop/request/" + path + "/" + token;
    g_variant_unref(options);
    {
      // Stored before any answer goes out, so a test that already has the picker's result also
      // finds the call.
      std::lock_guard lock(self->mutex_);
      self->call_ = call;
    }
    static const GDBusInterfaceVTable request_vtable{OnCall, nullptr, nullptr, {}};
    // The request exists before the caller is told its path, so a Close sent right after the reply
    // finds it.
    self->request_objects_.push_back(g_dbus_connection_register_object(
        bus, path.c_str(), self->request_interface_, &request_vtable, self, nullptr, nullptr));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    if (self->response_ == kNoAnswer) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // An empty uri leaves the entry out altogether, which is the "no file in the answer" case.
    if (!self->uri_.empty()) {
      const gchar* uris[] = {self->uri_.c_str(), nullptr};
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
    }
    // Sent to the caller alone, and after the method's reply, as a real portal does when the
    // player has chosen.
    g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", self->response_, g_variant_builder_end(&results)),
                                  nullptr);
  }

  // These three are fixed before the thread starts, so it reads them without the lock.
  const uint32_t version_;
  const uint32_t response_;
  const std::string uri_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusInterfaceInfo* request_interface_ = nullptr;
  // Touched by the portal's thread alone, in OnCall and at the end of Run, so it needs no lock.
  std::vector<guint> request_objects_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Empty while the setup runs, then true or false; the constructor waits for either.
  std::optional<bool> ready_;
  std::optional<OpenFileCall> call_;
  bool closed_ = false;
};

class PortalPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
    environment.Set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // The portal is the one way allowed, so no picker program can step in and hide a portal that
    // failed.
    SetPickerWays({true, {}});
  }
  void TearDown() override { SetPickerProgram(""); }

  static std::optional<fs::path> Result(PickerThread& state, std::chrono::milliseconds limit = 60s) {
    auto future = state.result.get_future();
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  // Declared first and so destroyed last: the environment stops naming the bus before the daemon
  // ends.
  PrivateBus bus;
  qel::testing::ScopedEnvironment environment;
  qel::testing::TempFolder temp;
};

TEST_F(PortalPickerTest, TheChoiceIsThePortalsAnswerAndTheRequestAsksForItsKind) {
  // The first uri shows the decoding: %20 becomes a space and %25s becomes %s. Codes 1 and 2 both
  // give no path and are logged with their number, while code 0 without a local file is logged one
  // level higher.
  const struct {
    const char* name;
    int32_t kind;
    uint32_t response;
    const char* uri;
    fs::path chosen;  // empty: none
    int level;
    const char* line;
  } cases[] = {
      {"a file", kPickGameFile, 0, "file:///home/player/My%20Games/corvale%20%25s.iso",
       "/home/player/My Games/corvale %s.iso", 3, "picker: chosen"},
      {"a folder", kPickInstallFolder, 0, "file:///home/player/Games", "/home/player/Games", 3, "picker: chosen"},
      {"a game folder", kPickGameFolder, 0, "file:///media/disc", "/media/disc", 3, "picker: chosen"},
      {"cancelled", kPickGameFile, 1, "", {}, 3, "picker: closed (0x1)"},
      {"failed", kPickGameFolder, 2, "", {}, 3, "picker: closed (0x2)"},
      {"not a local file", kPickGameFile, 0, "https://example.com/game.iso", {}, 4,
       "picker: the desktop portal gave no local file"},
      {"no file in the answer", kPickGameFile, 0, "", {}, 4, "picker: the desktop portal gave no local file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Log and portal are new for each case, so a count of 1 is about this case alone.
    qel::testing::LogCapture log;
    FakePortal portal(bus.address(), 4, c.response, c.uri);
    ASSERT_TRUE(portal.ready());
    auto state = StartPicker(c.kind, temp.path());
    EXPECT_EQ(Result(*state), c.chosen);
    EXPECT_FALSE(state->no_picker.load());
    EXPECT_FALSE(state->portal_open.load());  // the request is over
    EXPECT_EQ(log.Count(3, {"picker: showing the desktop's file window"}), 1);
    EXPECT_EQ(log.Count(c.level, {c.line}), 1);
    const std::optional<OpenFileCall> call = portal.call();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->title, PickerTitle(c.kind));
    EXPECT_TRUE(call->modal);
    EXPECT_EQ(call->directory, c.kind != kPickGameFile);
    EXPECT_EQ(call->first_filter, c.kind == kPickGameFile ? "Xbox 360 disc image (*.iso)" : "");
    EXPECT_EQ(call->current_filter, call->first_filter);
    EXPECT_EQ(call->current_folder, temp.path().string());
  }
}

TEST_F(PortalPickerTest, ClosingEndsTheRequestWithoutAnAnswer) {
  FakePortal portal(bus.address(), 4, FakePortal::kNoAnswer, "");
  ASSERT_TRUE(portal.ready());
  auto state = StartPicker(kPickGameFile, temp / "gone");
  auto future = state->result.get_future();
  // Closing must wait until the portal has the request, or there would be no open request for the
  // close to end.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!state->portal_open.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(state->portal_open.load()) << "the portal never took the request";
  ASSERT_EQ(future.wait_for(200ms), std::future_status::timeout);  // it waits for the player
  ClosePicker(*state);
  EXPECT_TRUE(portal.WaitForClose());
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(future.get(), fs::path());
  // A closed window is a cancel, not a lack of pickers.
  EXPECT_FALSE(state->no_picker.load());
  ASSERT_TRUE(portal.call());
  EXPECT_EQ(portal.call()->current_folder, "");  // a folder that is gone is not named
}

TEST_F(PortalPickerTest, WithoutAFileChooserForTheKindThePickerProgramIsUsed) {
  const fs::path script = temp / "picker.sh";
  std::ofstream(script) << "#!/bin/sh\necho /home/player/from-the-program\n";
  ::chmod(script.c_str(), 0755);
  // The first program does not exist, so the script is reached only if the picker goes on to the
  // next in the list.
  SetPickerWays({true, {(temp / "no-such-picker").string(), script.string()}});
  {
    // A portal from before folders could be chosen: files go to it, folders
    // to the program.
    FakePortal portal(bus.address(), 2, 0, "file:///home/player/game.iso");
    ASSERT_TRUE(portal.ready());
    auto state = StartPicker(kPickGameFolder, {});
    EXPECT_EQ(Result(*state), fs::path("/home/player/from-the-program"));
    // The portal was not even asked for the folder: its version, 2, ruled it out beforehand. The
    // portal goes away at the end of this block, which leaves the bus without one for the last
    // check.
    EXPECT_FALSE(portal.call());
    state = StartPicker(kPickGameFile, {});
    EXPECT_EQ(Result(*state), fs::path("/home/player/game.iso"));
  }
  // A bus with no portal on it.
  auto state = StartPicker(kPickGameFile, {});
  EXPECT_EQ(Result(*state), fs::path("/home/player/from-the-program"));
  EXPECT_FALSE(state->no_picker.load());
}

TEST(SessionBusAddressTest, TheVariableFirstThenTheRuntimeFoldersSocket) {
  qel::testing::ScopedEnvironment environment;
  qel::testing::TempFolder temp;
  environment.Set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  environment.Set("XDG_RUNTIME_DIR", temp.path().string());
  EXPECT_EQ(SessionBusAddress(), "");
  // A plain file by the right name is not enough; it has to be a socket.
  std::ofstream(temp / "bus") << "not a socket";
  EXPECT_EQ(SessionBusAddress(), "");
  // bind fails when the path already exists.
  fs::remove(temp / "bus");
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string name = (temp / "bus").string();
  // The structure is zeroed and the name must be shorter than the field, so a closing zero is left
  // after the copy.
  ASSERT_LT(name.size(), sizeof where.sun_path);
  std::memcpy(where.sun_path, name.c_str(), name.size());
  // Binding creates the socket's file. Nobody listens on it, so the address is judged by the file
  // and not by a connection.
  ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  EXPECT_EQ(SessionBusAddress(), "unix:path=" + name);
  ::close(socket);
  // Closing a socket does not remove its file, so this shows the variable winning over a socket
  // that is still there.
  environment.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/elsewhere");
  EXPECT_EQ(SessionBusAddress(), "unix:path=/run/elsewhere");
  environment.Set("XDG_RUNTIME_DIR", std::nullopt);
  environment.Set("DBUS_SESSION_BUS_ADDRESS", "");
  EXPECT_EQ(SessionBusAddress(), "");
}

}  // namespace
}  // namespace corvale::launcher
