/*
 * Runs the driver against small fake XInput libraries, then loads the plug-in through the loader
 * and, on Windows, tries the system's own library. The test and the driver load the same file, so
 * both see one control block: the test sets pads, states and delays there, and the driver's calls
 * read them and raise the call counters. From Initialize until Shutdown a polling thread probes
 * alongside the test, so exact expectations are placed on counters and generations that polling
 * can't disturb. The shutdown test also depends on who still holds the library, because it checks
 * that the library is really unmapped.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hid/xinput/tests/fake_xinput.h"
#include "hid/xinput/xinput_driver.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/base/platform.h"

namespace qel::hid::xinput {
namespace {

// The fake library's control block, through a handle of the test's own that
// keeps the library mapped while the test holds it.
class FakeLibrary {
 public:
  // The control block belongs to the library, not to this object, so a mapping that outlives one
  // test would carry its pads and counts into the next. The vibration records are not cleared
  // here; a test that reads them has to call SetVibration first.
  explicit FakeLibrary(const char* path) {
    library_.Load(path, platform::DynamicLibrary::SymbolResolution::kImmediate);
    auto control = reinterpret_cast<fake::ControlFunction>(library_.GetRawSymbol(fake::kControlName));
    control_ = control();
    for (auto& flag : control_->connected) flag = false;
    for (auto& state : control_->state) state = {};
    for (auto& caps : control_->capabilities) caps = {};
    control_->get_state_calls = control_->guide_calls = control_->capabilities_calls = control_->set_state_calls = 0;
    control_->call_delay_us = 0;
  }
  ~FakeLibrary() { Release(); }
  // After this, control_ still points into the library, so it may be used only while another
  // handle, such as the driver's, keeps the library mapped.
  void Release() { library_.Close(); }
  fake::FakeXInputControl& operator*() const { return *control_; }
  fake::FakeXInputControl* operator->() const { return control_; }

 private:
  platform::DynamicLibrary library_;
  fake::FakeXInputControl* control_ = nullptr;
};

// The driver's Initialize ignores its context argument, so one context built on a null pointer
// serves these tests.
app::DriverContext g_context(nullptr);

// Whether the process still has the library mapped.
bool IsMapped(const char* path) {
  // Attach and not Load: loading would map the library itself, and the answer would be true for
  // any usable file.
  platform::DynamicLibrary probe;
  return probe.Attach(path);
}

uint32_t TotalCalls(const fake::FakeXInputControl& c) {
  return c.get_state_calls + c.guide_calls + c.capabilities_calls + c.set_state_calls;
}

// A library named by its path is the program's own (the stand-in beside the
// plug-in): one that can't be used is a file of the program's, named as such.
// A bare name is the system's.
TEST(XInputDriverTest, LibraryErrors) {
  XInputInputDriver system("corvale-no-such-xinput.dll");
  auto result = system.Initialize(g_context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, kErrorLibrary);
  // Only the start of the message is compared, since the rest is the platform loader's own
  // wording.
  EXPECT_TRUE(result.error().message.starts_with("corvale-no-such-xinput.dll cannot be loaded, "))
      << result.error().message;
  EXPECT_FALSE(ReadProgramFileError(result.error()));

  // This path has a parent folder, which is what makes Initialize report a program file fault
  // instead of kErrorLibrary.
  XInputInputDriver missing("/nonexistent/xinput1_4.dll");
  result = missing.Initialize(g_context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, kErrorProgramFile);
  std::optional<ProgramFileFault> file = ReadProgramFileError(result.error());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file, std::filesystem::path("/nonexistent/xinput1_4.dll"));
  EXPECT_NE(file->why.find("nonexistent"), std::string::npos) << file->why;

  {
    // This library loads, so Initialize gets past Load and fails at the check of the three
    // required exports. The message holds the full path here, where a bare system name would give
    // just the file name.
    XInputInputDriver lacking(FAKE_XINPUT_NO_SET_STATE);
    auto lacks = lacking.Initialize(g_context);
    ASSERT_FALSE(lacks);
    file = ReadProgramFileError(lacks.error());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->file, std::filesystem::path(FAKE_XINPUT_NO_SET_STATE));
    EXPECT_EQ(file->why, std::string(FAKE_XINPUT_NO_SET_STATE) + " lacks a required export");
  }
  // The driver closed the library again: nothing keeps it mapped.
  EXPECT_FALSE(IsMapped(FAKE_XINPUT_NO_SET_STATE));
}

TEST(XInputDriverTest, PadsAtInitializeAndDeviceList) {
  FakeLibrary fake(FAKE_XINPUT_FULL);
  fake->connected[0] = true;
  fake->connected[2] = true;
  XInputInputDriver driver(FAKE_XINPUT_FULL);
  // The generation starts at 1, and Initialize probes before it returns. Pads 0 and 2 each go from
  // absent to connected and add one, so 1 + 2 = 3 without waiting for a poll.
  EXPECT_EQ(driver.GetDeviceChangeGeneration(), 1u);
  ASSERT_TRUE(driver.Initialize(g_context));
  EXPECT_EQ(driver.GetDeviceChangeGeneration(), 3u);
  // Five stale entries go in to show that EnumerateDevices replaces the contents and doesn't
  // append to them.
  std::vector<PadDeviceInfo> devices(5);
  driver.EnumerateDevices(devices);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].device_id, kXInputDeviceIdBase);
  // The id follows the pad's slot, not its place in the list: the second entry is slot 2, so its
  // id is 0x58490002.
  EXPECT_EQ(devices[1].device_id, kXInputDeviceIdBase + 2);
  EXPECT_EQ(devices[1].user_index, 2);
  EXPECT_EQ(devices[1].name, "XInput Controller");
  EXPECT_EQ(devices[1].device_kind, 2);
  driver.Shutdown();
}

TEST(XInputDriverTest, InvalidIdsMakeNoLibraryCall) {
  FakeLibrary fake(FAKE_XINPUT_FULL);
  // With all pads connected, an id wrongly mapped to some pad would get through to the library and
  // show in the counters.
  for (auto& flag : fake->connected) flag = true;
  XInputInputDriver driver(FAKE_XINPUT_FULL);
  ASSERT_TRUE(driver.Initialize(g_context));
  driver.Shutdown();  // stops the polling thread's calls
  ASSERT_TRUE(driver.Initialize(g_context));
  const uint32_t before = TotalCalls(*fake);
  // Each id fails for its own reason. Base + 4 is in the id range but names a fifth pad; base +
  // 256 is 0x58490100, whose low byte 0 would pass for pad 0 without the upper bound; base - 1 and
  // 0 lie below the range.
  for (uint64_t id : {kXInputDeviceIdBase + 4, kXInputDeviceIdBase + 256, kXInputDeviceIdBase - 1, uint64_t{0}}) {
    auto state = driver.GetState(id);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().code, kErrorPadDisconnected);
    EXPECT_EQ(state.error().message, "the pad disconnected");
    EXPECT_FALSE(driver.GetCapabilities(id));
    EXPECT_FALSE(driver.SetVibration(id, {1, 2}));
  }
  // Only the polling thread may have probed in between (four calls a round).
  EXPECT_EQ((TotalCalls(*fake) - before) % 4, 0u);
  // Probing uses the capabilities call alone, so these three counters stay at zero however often
  // the thread has polled.
  EXPECT_EQ(fake->get_state_calls + fake->guide_calls + fake->set_state_calls, 0u);
}

TEST(XInputDriverTest, StateCapabilitiesAndVibration) {
  FakeLibrary fake(FAKE_XINPUT_FULL);
  fake->connected[1] = true;
  // The values are buttons, triggers, then left and right stick. 0x1400 is 0x1000 plus the guide
  // bit 0x0400, and the stick extremes show that nothing is scaled or clamped on the way.
  fake->state[1] = {0x1400, 10, 250, -32768, 32767, 5, -5};
  fake->capabilities[1] = {0xF3FF, 255, 255, 1, 2, 3, 4};
  XInputInputDriver driver(FAKE_XINPUT_FULL);
  ASSERT_TRUE(driver.Initialize(g_context));
  auto state = driver.GetState(kXInputDeviceIdBase + 1);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->buttons, 0x1400);  // the guide form was used
  // An exact count is possible because polling never calls either get-state form.
  EXPECT_EQ(fake->guide_calls, 1u);
  EXPECT_EQ(fake->get_state_calls, 0u);
  EXPECT_EQ(state->left_trigger, 10);
  EXPECT_EQ(state->right_trigger, 250);
  EXPECT_EQ(state->thumb_lx, -32768);
  EXPECT_EQ(state->thumb_ly, 32767);
  EXPECT_EQ(state->thumb_rx, 5);
  EXPECT_EQ(state->thumb_ry, -5);

  auto caps = driver.GetCapabilities(kXInputDeviceIdBase + 1);
  ASSERT_TRUE(caps);
  // The driver adds the guide bit to what the library reports: 0xF3FF | 0x0400 = 0xF7FF.
  EXPECT_EQ(caps->gamepad.buttons, 0xF7FF);
  EXPECT_EQ(caps->sub_type, 1);
  EXPECT_EQ(caps->left_motor, 255);

  // Two different speeds, so that swapped motors would be noticed.
  ASSERT_TRUE(driver.SetVibration(kXInputDeviceIdBase + 1, {0xFFFF, 0x1234}));
  EXPECT_EQ(fake->vibration[1].left_motor_speed, 0xFFFF);
  EXPECT_EQ(fake->vibration[1].right_motor_speed, 0x1234);
  driver.Shutdown();
}

TEST(XInputDriverTest, WithoutTheGuideFormGetStateUsesXInputGetState) {
  FakeLibrary fake(FAKE_XINPUT_NO_GUIDE);
  fake->connected[0] = true;
  // 0x0401 holds the guide bit and 0x0001. The driver copies buttons unmasked, so the 0x0001
  // expected below shows that the library's plain form dropped the guide bit.
  fake->state[0].buttons = 0x0401;
  XInputInputDriver driver(FAKE_XINPUT_NO_GUIDE);
  ASSERT_TRUE(driver.Initialize(g_context));
  auto state = driver.GetState(kXInputDeviceIdBase);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->buttons, 0x0001);
  EXPECT_EQ(fake->get_state_calls, 1u);
  driver.Shutdown();
}

TEST(XInputDriverTest, UnplugAndReconnect) {
  FakeLibrary fake(FAKE_XINPUT_FULL);
  fake->connected[3] = true;
  XInputInputDriver driver(FAKE_XINPUT_FULL);
  ASSERT_TRUE(driver.Initialize(g_context));
  const uint64_t id = kXInputDeviceIdBase + 3;
  // Read after Initialize, whose own probe has already counted pad 3.
  const uint64_t generation = driver.GetDeviceChangeGeneration();
  fake->connected[3] = false;
  // The driver's flag still says connected, so this call reaches the library, fails and clears the
  // flag. Should a poll notice the unplugging first, the generation still rises by just one,
  // because only the change of the flag counts.
  auto state = driver.GetState(id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().code, kErrorPadDisconnected);
  EXPECT_EQ(driver.GetDeviceChangeGeneration(), generation + 1);
  std::vector<PadDeviceInfo> devices;
  driver.EnumerateDevices(devices);
  EXPECT_TRUE(devices.empty());
  // A failed capabilities call leaves the flag as it is: not connected now.
  EXPECT_FALSE(driver.GetCapabilities(id));

  fake->connected[3] = true;
  // GetState refuses a pad whose flag is clear without asking the library, so a reconnected pad
  // stays unreadable until a probe sets the flag again.
  driver.Probe();  // what one poll does
  EXPECT_EQ(driver.GetDeviceChangeGeneration(), generation + 2);
  EXPECT_TRUE(driver.GetState(id));
  driver.Shutdown();
}

// Twice: after a shutdown, a driver started again polls again.
TEST(XInputDriverTest, PollingThreadSeesReconnectionWithinAPoll) {
  FakeLibrary fake(FAKE_XINPUT_FULL);
  XInputInputDriver driver(FAKE_XINPUT_FULL);
  // The second pass starts with pad 0 still connected in both the fake and the driver's flags,
  // which survive Shutdown. Its Initialize therefore changes nothing, and the unplugging is the
  // one change to count.
  for (const bool connect : {true, false}) {
    ASSERT_TRUE(driver.Initialize(g_context));
    const uint64_t before = driver.GetDeviceChangeGeneration();
    fake->connected[0] = connect;
    // Waits at most 200 x 10 ms = 2 s, room for about four polls of 500 ms. No other driver call
    // is made in the loop, so only the polling thread can raise the generation.
    for (int i = 0; i < 200 && driver.GetDeviceChangeGeneration() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(driver.GetDeviceChangeGeneration(), before + 1) << (connect ? "plugged in" : "unplugged");
    driver.Shutdown();
  }
}

// Calls from several threads while Shutdown runs: none is inside the library
// when it is closed (the fake aborts on unload with a call in flight), and
// calls after Shutdown fail with error 10.
TEST(XInputDriverTest, ShutdownWaitsForCallsInFlight) {
  FakeLibrary fake(FAKE_XINPUT_FULL);
  fake->connected[0] = true;
  // Each call lingers 200 microseconds inside the library, which makes it likely that Shutdown
  // meets calls in flight.
  fake->call_delay_us = 200;
  XInputInputDriver driver(FAKE_XINPUT_FULL);
  ASSERT_TRUE(driver.Initialize(g_context));
  // The driver's handle must be the last one, or its Close would leave the library mapped and the
  // fake's check on unload would not run. The control block must not be touched from here on.
  fake.Release();
  ASSERT_TRUE(IsMapped(FAKE_XINPUT_FULL));
  std::atomic<bool> shut_down{false};
  std::atomic<int> failures_after{0};
  std::vector<std::jthread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Read before the call: one that began before Shutdown finished may rightly succeed, so
        // only calls started after the flag was set are judged.
        const bool after = shut_down.load();
        auto state = driver.GetState(kXInputDeviceIdBase);
        if (after) {
          if (state || state.error().code != kErrorPadDisconnected) failures_after.fetch_add(1);
        }
      }
    });
  }
  // Lets the callers get going. 200 calls of 200 microseconds take a thread at least 40 ms, so
  // they are still busy after 5 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  driver.Shutdown();
  shut_down = true;
  // Destroying the jthreads joins them, so the failure count is final when it is read.
  callers.clear();
  EXPECT_EQ(failures_after.load(), 0);
  EXPECT_FALSE(IsMapped(FAKE_XINPUT_FULL));
}

TEST(XInputPluginTest, LoaderFindsTheXInputDriver) {
  app::ModuleHost host;
  app::PluginLoader loader(host);
  auto plugin = loader.Load(XINPUT_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  EXPECT_EQ((*plugin)->module->GetName(), "qelhid-xinput");
  EXPECT_TRUE((*plugin)->module->GetRequiredInterfaces().empty());
  const auto drivers = (*plugin)->drivers->GetDrivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].kind, DriverKind::kInput);
  EXPECT_EQ(drivers[0].Name(), "xinput");
  EXPECT_EQ(drivers[0].flag, 0u);
  // Kind and name must both match: the right kind with another name, or the right name with
  // another kind, finds nothing.
  EXPECT_TRUE(loader.FindDriver(DriverKind::kInput, "xinput"));
  EXPECT_FALSE(loader.FindDriver(DriverKind::kInput, "sdl"));
  EXPECT_FALSE(loader.FindDriver(DriverKind::kGraphics, "xinput"));
  // An interface is asked for by name and version; version 2 of a known name is refused just as an
  // unoffered name is.
  EXPECT_NE((*plugin)->module->QueryInterface("qel::IDriverModule", 1), nullptr);
  EXPECT_EQ((*plugin)->module->QueryInterface("qel::IDriverModule", 2), nullptr);
  EXPECT_EQ((*plugin)->module->QueryInterface("qel::IModule", 1), nullptr);
  // Creating the driver only stores a library path. Nothing is loaded until Initialize, so no
  // usable XInput library is needed here.
  auto driver = loader.CreateDriver(DriverKind::kInput, "xinput");
  ASSERT_TRUE(driver);
  EXPECT_EQ((*driver)->GetName(), "xinput");
}

#ifdef _WIN32
// The system's own library with no pad plugged in (as on a test machine, and
// under wine): it loads, every user reads as not connected, and vibration of
// an absent pad is an error for that pad only.
TEST(XInputDriverTest, TheSystemLibraryWithoutPadsReportsEveryUserNotConnected) {
  EXPECT_EQ(DefaultXInputLibrary(), std::filesystem::path("xinput1_4.dll"));
  XInputInputDriver driver;
  auto initialized = driver.Initialize(g_context);
  ASSERT_TRUE(initialized) << initialized.error().message;
  std::vector<PadDeviceInfo> devices(1);
  driver.EnumerateDevices(devices);
  EXPECT_TRUE(devices.empty());
  // The first probe found the four pads absent, as the flags already had them, so the generation
  // keeps its starting value.
  EXPECT_EQ(driver.GetDeviceChangeGeneration(), 1u);
  // With no flag set, these calls are refused by the driver before they reach the system library.
  for (uint64_t pad = 0; pad < 4; ++pad) {
    EXPECT_EQ(driver.GetState(kXInputDeviceIdBase + pad).error().code, kErrorPadDisconnected);
    EXPECT_EQ(driver.GetCapabilities(kXInputDeviceIdBase + pad).error().code, kErrorPadDisconnected);
    EXPECT_EQ(driver.SetVibration(kXInputDeviceIdBase + pad, {65535, 65535}).error().code, kErrorPadDisconnected);
  }
  driver.Shutdown();
}
#endif

}  // namespace
}  // namespace qel::hid::xinput
