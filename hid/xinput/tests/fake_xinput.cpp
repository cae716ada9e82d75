// A fake XInput library: pads the test controls through FakeXInputControl.
// Built in variants without the guide form or without XInputSetState.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "hid/xinput/tests/fake_xinput.h"

using namespace qel::hid::xinput;

namespace {

// State shared by the test, which reaches it through FakeXInputControl, and the entry points. The
// pad structs are plain data, so fill them before setting connected: its atomic store and load
// order those writes.
fake::FakeXInputControl g_control;
// Counts GetState calls only; capability and vibration calls don't raise it.
std::atomic<int> g_in_flight{0};

// Unloading the library while a call is inside it is the fault the driver guards against.
struct UnloadCheck {
  ~UnloadCheck() {
    // Runs when the library's statics are destroyed; aborting ends the whole test process.
    if (g_in_flight.load() != 0) std::abort();
  }
} g_unload_check;

uint32_t GetState(uint32_t user, XInputState* out, bool guide) {
  g_in_flight.fetch_add(1);
  (guide ? g_control.guide_calls : g_control.get_state_calls).fetch_add(1);
  // Sleeps after the increment, so a test can hold a call in flight; 0 skips the sleep.
  if (const uint32_t delay = g_control.call_delay_us.load()) std::this_thread::sleep_for(std::chrono::microseconds(delay));
  uint32_t result = kXInputDeviceNotConnected;
  // Read after the delay, so a pad disconnected meanwhile fails and leaves out untouched.
  if (user < 4 && g_control.connected[user].load()) {
    out->packet_number = 1;
    out->gamepad = g_control.state[user];
    // Masks the copy only; g_control.state keeps the guide bit for the guide form.
    if (!guide) out->gamepad.buttons &= ~kButtonGuide;
    result = kXInputSuccess;
  }
  g_in_flight.fetch_sub(1);
  return result;
}

}  // namespace

QEL_XINPUT_EXPORT fake::FakeXInputControl* FakeXInputControl() { return &g_control; }

QEL_XINPUT_EXPORT uint32_t XInputGetCapabilities(uint32_t user, uint32_t, XInputCapabilities* out) {
  // Counted before the checks, so rejected calls count too.
  g_control.capabilities_calls.fetch_add(1);
  if (user >= 4 || !g_control.connected[user].load()) return kXInputDeviceNotConnected;
  *out = {1, 1, 0, g_control.capabilities[user], {255, 255}};
  return kXInputSuccess;
}

QEL_XINPUT_EXPORT uint32_t XInputGetState(uint32_t user, XInputState* out) { return GetState(user, out, false); }

#ifndef FAKE_NO_GUIDE
QEL_XINPUT_EXPORT uint32_t XInputGetStateWithGuide(uint32_t user, XInputState* out) { return GetState(user, out, true); }
#endif

#ifndef FAKE_NO_SET_STATE
QEL_XINPUT_EXPORT uint32_t XInputSetState(uint32_t user, XInputVibration* vibration) {
  g_control.set_state_calls.fetch_add(1);
  if (user >= 4 || !g_control.connected[user].load()) return kXInputDeviceNotConnected;
  // Keeps just the latest request per pad.
  g_control.vibration[user] = *vibration;
  return kXInputSuccess;
}
#endif
