#pragma once

// The player input update: the per-frame clock step and the three device
// updates, the world tick's input hold while scripted camera work runs, the
// pad bookkeeping, the control-record update rule, the stick rotation
// gesture and the keyboard table.

#include "guest/input/controller.h"
#include "guest/input/input.h"
#include "guest/kit/kit.h"

namespace corvale::guest::input {

// One control of a device table (a button, a trigger, a key, one direction
// of a stick); the same 24-byte record as a controller element.
using ControlState = platform::ControllerElement;

inline constexpr u32 kPadStateBlockSize = 2116;
inline constexpr u32 kKeyboardKeys = 107;
inline constexpr u32 kKeyboardRecordBytes = kKeyboardKeys * u32{sizeof(ControlState)};  // 2568
inline constexpr u32 kKeyboardTableSize = 2576;

// The keyboard table's tail.
namespace keyboard {
inline constexpr u32 kTypedChar = 2568;          // u8
inline constexpr u32 kConnected = 2569;          // u8
inline constexpr u32 kConnectionChanged = 2570;  // u8
inline constexpr u32 kIdleTime = 2572;           // u32
inline constexpr u32 kShiftKey = 62;
inline constexpr u32 kDigitSwitchKey = 88;
}  // namespace keyboard

namespace update_globals {
inline constexpr u32 kPadStateBlocks = 0x824BACD0;
inline constexpr u32 kSecondPadStateBlocks = 0x824B4C48;
inline constexpr u32 kAuxControlTable = 0x824B8C88;
inline constexpr u32 kKeyboardTable = 0x8244FC88;
inline constexpr u32 kKeyCharTable = 0x82411598;  // 107 byte pairs
inline constexpr u32 kPadOwner = 0x82419364;
inline constexpr u32 kCurrentSession = 0x824FA3B0;
inline constexpr u32 kPadConnected = 2068;       // u8 in a pad state block
inline constexpr u32 kAuxConnected = 124;        // u8 in the auxiliary table
inline constexpr u32 kWorldFlags = 360;          // u32 in the world object
inline constexpr u32 kCameraHoldBit = 0x40;
inline constexpr u32 kSessionStartElement = 324;
inline constexpr u32 kSessionEndElement = 352;
}  // namespace update_globals

namespace update_title {
inline constexpr u32 kDigitalFullScale = 0x82001A3C;   // f32
inline constexpr u32 kGestureMinLength = 0x820023FC;   // f32
inline constexpr u32 kGesturePositive = 0x82003984;    // f32
inline constexpr u32 kGestureNegative = 0x82003980;    // f32
inline constexpr u32 kPermuteP0 = 0x820019E0;          // 16 bytes
inline constexpr u32 kPermuteP1 = 0x820019D0;          // 16 bytes
}  // namespace update_title

namespace update_address {
inline constexpr u32 kUpdateInput = 0x821116B0;
inline constexpr u32 kWorldTickInputStep = 0x82179860;
inline constexpr u32 kFlagAllPadStates = 0x820B9710;
inline constexpr u32 kFindActivePad = 0x820B99B0;
inline constexpr u32 kResetAllPadStates = 0x820B99E8;
inline constexpr u32 kInitInputDevices = 0x82111658;
inline constexpr u32 kUpdateControlState = 0x820B97E0;
inline constexpr u32 kAxisFromByte = 0x820B9750;
inline constexpr u32 kStickRotationGesture = 0x820B9B10;
inline constexpr u32 kUpdateKeyboardTable = 0x820B9CF0;
inline constexpr u32 kUpdateAuxControls = 0x820EF398;
inline constexpr u32 kInitPadsStep = 0x820EEDE0;
inline constexpr u32 kResetInput = 0x820EED98;
// Neighbours.
inline constexpr u32 kKeyToChar = 0x820A2620;
inline constexpr u32 kResetPadStateBlock = 0x820A2438;
inline constexpr u32 kPauseRingObjects = 0x820A3F38;
inline constexpr u32 kResumeRingObjects = 0x820A3FB8;
inline constexpr u32 kIsAnyCameraStackBusy = 0x8216C6C0;
inline constexpr u32 kFloatParamRecordInit = 0x82170438;
inline constexpr u32 kEvaluateFloatElement = 0x82170560;
inline constexpr u32 kVec3Normalize = 0x8209E318;
inline constexpr u32 kClampedArcSine = 0x820B2ED8;
}  // namespace update_address

// Holds input while scripted camera work runs: on entering the busy state
// pause, the session's start element and a stamping update; on leaving it
// the end element and resume. Nothing on other ticks.
void WorldTickInputStep(Guest& g, u32 world);

void FlagAllPadStates(Guest& g);
// The lowest index of a connected pad, or -1.
s32 FindActivePad(Guest& g);
void ResetAllPadStates(Guest& g);
u32 InitInputDevices(Guest& g, u32 object);

float AxisFromByte(Guest& g, u8 raw, u8 dead_zone);
void UpdateControlState(Guest& g, u32 control, u32 previous, u8 repeat, u8 analog, u8 threshold);
float StickRotationGesture(Guest& g, u32 live, u32 previous, u32 index, float accumulator);
void UpdateKeyboardTable(Guest& g, u32 ticks, u32 refresh, u32 accumulate);

}  // namespace corvale::guest::input
