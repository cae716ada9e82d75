// Stand-ins of the platform's pad routines, answered from the application's
// pad source.
#include <array>
#include <mutex>

#include "guest/console/kernel_access.h"
#include "guest/console/system_services.h"

namespace corvale::guest::console {
namespace {

// The last state each user's read saw and its packet number.
struct PadPackets {
  std::mutex lock;
  std::array<std::optional<PadReading>, kPadUsers> last;
  std::array<u32, kPadUsers> packet{};
};
PadPackets g_packets;

std::optional<PadReading> Read(u32 user) {
  PadSource* pads = TheKernel().platform_services().pads;
  return pads != nullptr ? pads->ReadPad(user) : std::nullopt;
}

}  // namespace

u32 XInputGetState(Guest& g, u32 user, u32 state) {
  if (user >= kPadUsers || state == 0) return kResultBadArguments;
  const std::optional<PadReading> reading = Read(user);
  TheKernel().NotePadConnection(user, reading.has_value());
  if (!reading) return kResultDeviceNotConnected;
  u32 packet;
  {
    std::lock_guard lock(g_packets.lock);
    if (g_packets.last[user] != reading) ++g_packets.packet[user];
    g_packets.last[user] = reading;
    packet = g_packets.packet[user];
  }
  g.Write<u32>(state, packet);
  g.Write<u16>(state + 4, reading->buttons);
  g.Write<u8>(state + 6, reading->left_trigger);
  g.Write<u8>(state + 7, reading->right_trigger);
  g.Write<s16>(state + 8, reading->left_x);
  g.Write<s16>(state + 10, reading->left_y);
  g.Write<s16>(state + 12, reading->right_x);
  g.Write<s16>(state + 14, reading->right_y);
  return kResultSuccess;
}
// The title's host override takes this address; it calls this body by name.
GUEST_FUNCTION(0x82268C50, XInputGetState);

u32 XamInputGetCapabilities(Guest& g, u32 user, u32, u32 capabilities) {
  if (user >= kPadUsers || capabilities == 0) return kResultBadArguments;
  if (!Read(user)) return kResultDeviceNotConnected;
  PadSource* pads = TheKernel().platform_services().pads;
  const u16 motor = pads != nullptr && pads->CanVibrate(user) ? 0xFFFF : 0;
  // A standard gamepad: type 1, subtype 1, every button and axis.
  std::memset(g.Host(capabilities), 0, 20);
  g.Write<u8>(capabilities, 1);
  g.Write<u8>(capabilities + 1, 1);
  g.Write<u16>(capabilities + 4, 0xFFFF);
  g.Write<u8>(capabilities + 6, 0xFF);
  g.Write<u8>(capabilities + 7, 0xFF);
  for (u32 axis = 8; axis < 16; axis += 2) g.Write<s16>(capabilities + axis, -64);
  g.Write<u16>(capabilities + 16, motor);
  g.Write<u16>(capabilities + 18, motor);
  return kResultSuccess;
}

u32 XamInputSetState(Guest& g, u32 user, u32 vibration) {
  if (user >= kPadUsers || vibration == 0) return kResultBadArguments;
  PadSource* pads = TheKernel().platform_services().pads;
  if (pads == nullptr || !pads->ReadPad(user)) return kResultDeviceNotConnected;
  pads->SetMotors(user, g.Read<u16>(vibration), g.Read<u16>(vibration + 2));
  return kResultSuccess;
}

}  // namespace corvale::guest::console
