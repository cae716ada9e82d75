// The SDL2 stand-in over SDL virtual joysticks opened as game controllers.

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "hid/xinput/xinput_abi.h"

namespace qel::hid::xinput {
namespace {

// What the virtual pad was last told to do, kept in the fixture so that a test can compare it with
// the vibration it sent.
struct Rumble {
  int calls = 0;
  uint16_t low = 0;
  uint16_t high = 0;
};

// SDL hands back the descriptor's userdata, here the fixture's record; returning 0 reports success
// to SDL.
int RecordRumble(void* userdata, Uint16 low, Uint16 high) {
  auto* rumble = static_cast<Rumble*>(userdata);
  ++rumble->calls;
  rumble->low = low;
  rumble->high = high;
  return 0;
}

class XInputSdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // and not some later call.
    library_ = dlopen(XINPUT_SDL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    get_capabilities_ = reinterpret_cast<GetCapabilitiesFunction>(dlsym(library_, kGetCapabilitiesName));
    get_state_ = reinterpret_cast<GetStateFunction>(dlsym(library_, kGetStateName));
    get_state_with_guide_ = reinterpret_cast<GetStateFunction>(dlsym(library_, kGetStateWithGuideName));
    set_state_ = reinterpret_cast<SetStateFunction>(dlsym(library_, kSetStateName));
    ASSERT_TRUE(get_capabilities_ && get_state_ && get_state_with_guide_ && set_state_);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an assertion in SetUp failed, so the library may never
    // have been loaded.
    if (library_) dlclose(library_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  // Attaches a virtual pad mapped as a game controller: buttons in SDL's
  // button order, axes left x/y, right x/y, left/right trigger.
  int Attach() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The counts must cover the mapping below, which uses axes a0 to a5 and buttons b0 to b14.
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "Virtual pad";
    // SDL keeps this pointer for the callback, so the pad must not be rumbled once the fixture is
    // gone.
    desc.userdata = &rumble_;
    desc.Rumble = &RecordRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    // EXPECT and not ASSERT, because ASSERT's bare return doesn't compile in a function that
    // returns a value.
    EXPECT_GE(index, 0) << SDL_GetError();
    char guid[64];
    // A mapping applies to the GUID it starts with, so the string is built from the one SDL gave
    // this pad.
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof(guid));
    const std::string mapping = std::string(guid) +
        ",Virtual pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
        "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,"
        "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
    // SDL returns 1 for a new mapping and 0 for an updated one, as when a second test attaches the
    // same pad; only -1 is an error.
    EXPECT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
    EXPECT_TRUE(SDL_IsGameController(index));
    return index;
  }

  void* library_ = nullptr;
  GetCapabilitiesFunction get_capabilities_ = nullptr;
  GetStateFunction get_state_ = nullptr;
  GetStateFunction get_state_with_guide_ = nullptr;
  SetStateFunction set_state_ = nullptr;
  Rumble rumble_;
};

TEST_F(XInputSdlTest, MapsButtonsTriggersAndSticks) {
  const int index = Attach();
  XInputCapabilities caps{};
  ASSERT_EQ(get_capabilities_(0, 0, &caps), kXInputSuccess);
  EXPECT_EQ(caps.gamepad.buttons, 0xF7FF);  // every button, the guide button too
  // The calls that set virtual buttons and axes need an opened joystick, not a device index.
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(joystick, nullptr);

  struct ButtonCase {
    int sdl_button;
    uint16_t bit;
  };
  // Pairs the mapping's button numbers with XInput bits: b4 is "back" and must read as 0x0020.
  // Button 5, the guide button, is left out and tested separately below.
  const ButtonCase buttons[] = {{0, 0x1000}, {1, 0x2000}, {2, 0x4000}, {3, 0x8000}, {4, 0x0020},
                                {6, 0x0010}, {7, 0x0040}, {8, 0x0080}, {9, 0x0100}, {10, 0x0200},
                                {11, 0x0001}, {12, 0x0002}, {13, 0x0004}, {14, 0x0008}};
  for (const ButtonCase& c : buttons) {
    SDL_JoystickSetVirtualButton(joystick, c.sdl_button, SDL_PRESSED);
    // A virtual button's new value takes effect at the next update, so without this the state
    // would still be the old one.
    SDL_JoystickUpdate();
    XInputState state{};
    ASSERT_EQ(get_state_(0, &state), kXInputSuccess);
    EXPECT_EQ(state.gamepad.buttons, c.bit) << "SDL button " << c.sdl_button;
    // Takes effect at the next round's update, together with the next press, so each comparison
    // sees a single bit.
    SDL_JoystickSetVirtualButton(joystick, c.sdl_button, SDL_RELEASED);
  }
  // The guide button shows only in the guide form.
  SDL_JoystickSetVirtualButton(joystick, 5, SDL_PRESSED);
  SDL_JoystickUpdate();
  XInputState state{};
  ASSERT_EQ(get_state_(0, &state), kXInputSuccess);
  EXPECT_EQ(state.gamepad.buttons, 0);
  ASSERT_EQ(get_state_with_guide_(0, &state), kXInputSuccess);
  EXPECT_EQ(state.gamepad.buttons, kButtonGuide);

  // SDL spreads a trigger's full joystick axis over 0 to 32767.
  struct AxisCase {
    int16_t sdl;
    int16_t trigger_axis;
    uint8_t trigger;
    int16_t x;
    int16_t y;
  };
  // XInput's y axis points the other way from SDL's, so y changes sign; -32768 becomes 32767,
  // since 32768 doesn't fit in 16 bits. In the last row the trigger axis -16384 is a quarter of
  // the way up: about 63.75 of 255, which rounds to 64.
  const AxisCase axes[] = {
      {0, -32768, 0, 0, 0},
      {32767, 32767, 255, 32767, -32767},
      {-32768, 0, 127, -32768, 32767},  // SDL gives 16383: 127.49 rounds down
      {16384, -16384, 64, 16384, -16384}};
  for (const AxisCase& c : axes) {
    for (int axis = 0; axis < 4; ++axis) SDL_JoystickSetVirtualAxis(joystick, axis, c.sdl);
    SDL_JoystickSetVirtualAxis(joystick, 4, c.trigger_axis);
    SDL_JoystickSetVirtualAxis(joystick, 5, c.trigger_axis);
    SDL_JoystickUpdate();
    ASSERT_EQ(get_state_(0, &state), kXInputSuccess);
    EXPECT_EQ(state.gamepad.left_trigger, c.trigger) << c.sdl;
    EXPECT_EQ(state.gamepad.right_trigger, c.trigger) << c.sdl;
    EXPECT_EQ(state.gamepad.thumb_lx, c.x) << c.sdl;
    EXPECT_EQ(state.gamepad.thumb_rx, c.x) << c.sdl;
    EXPECT_EQ(state.gamepad.thumb_ly, c.y) << c.sdl;
    EXPECT_EQ(state.gamepad.thumb_ry, c.y) << c.sdl;
  }
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
}

TEST_F(XInputSdlTest, AttachDetachAndRumble) {
  XInputState state{};
  XInputCapabilities caps{};
  // Expects a machine with no game controller of its own, since SDL would list a real one too.
  EXPECT_EQ(get_capabilities_(0, 0, &caps), kXInputDeviceNotConnected);
  const int index = Attach();
  EXPECT_EQ(get_capabilities_(0, 0, &caps), kXInputSuccess);
  EXPECT_EQ(get_capabilities_(1, 0, &caps), kXInputDeviceNotConnected);

  // The left motor must arrive as SDL's low frequency and the right as its high one; two different
  // values would reveal a swap.
  XInputVibration vibration{0x1234, 0xFEDC};
  ASSERT_EQ(set_state_(0, &vibration), kXInputSuccess);
  EXPECT_EQ(rumble_.calls, 1);
  EXPECT_EQ(rumble_.low, 0x1234);
  EXPECT_EQ(rumble_.high, 0xFEDC);

  SDL_JoystickDetachVirtual(index);
  SDL_JoystickUpdate();
  EXPECT_EQ(get_state_(0, &state), kXInputDeviceNotConnected);
  EXPECT_EQ(get_capabilities_(0, 0, &caps), kXInputDeviceNotConnected);
}

}  // namespace
}  // namespace qel::hid::xinput
