// Two evaluations of ops kept elsewhere: Class448 writes its number, raised
// to a floor, and a three-bit mode into the spatial node a Class226 target
// refers to; Class180 asks the world object's nested list for an entry named
// by a key or by two evaluated indices.
#include "guest/kit/fp.h"
#include "guest/objects/routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/services/session_state.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;

constexpr u32 kSlotEvaluate = 13;

bool Owns(u32 word) { return word != 0 && (word & mem::kUnsetTag) == 0; }

// Class448.
constexpr u32 kSelector = 12, kNumber = 168;
constexpr u32 kTargetNode = 12;  // Class226: the spatial node
constexpr u32 kNodeValue = 196, kNodeFlags = 200;
constexpr u16 kModeBits = 0x00E0;

u16 ModeBits(u32 selector) {
  switch (selector) {
    case 4: return 0x20;
    case 5: return 0x40;
    case 6: return 0x80;
    default: return 0xE0;
  }
}

// Class180.
constexpr u32 kKey = 12, kFirstIndex = 16, kSecondIndex = 20, kRequestFlag = 24, kByElements = 25;
constexpr u32 kMessageSize = 24;
constexpr u32 kQuietStateBits = 5, kQuietState = 1;  // flag word AND 5 equal to 1: nothing is announced

s32 IndexOf(Guest& g, u32 word) {
  if (!Owns(word)) return 0;
  return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(g.CallVirtual<float>(word, kSlotEvaluate))));
}

}  // namespace

// The floor also takes the place of a NaN.
void Class448ApplyToNode(Guest& g, u32 op, u32 target) {
  const u32 number = g.Read<u32>(op + kNumber);
  float value = Owns(number) ? g.CallVirtual<float>(number, kSlotEvaluate) : g.Read<float>(guest::core::title::kFloatZero);
  const float floor = g.Read<float>(guest::core::title::kFloatEpsilon);
  if (!(value >= floor)) value = floor;
  const u16 bits = ModeBits(g.Read<u32>(op + kSelector));
  const u32 node = g.Read<u32>(target + kTargetNode);
  if (node == 0) return;
  g.Write<float>(node + kNodeValue, value);
  g.Write<u16>(node + kNodeFlags, static_cast<u16>((g.Read<u16>(node + kNodeFlags) & ~kModeBits) | bits));
  g.Call(guest::objects::routine::SpatialNodeAttachToOwner, node);
}

// The entry is found in the game session's world object (its +832 holds the
// nested list), announced in a key-pair message and requested from it.
float Class180Evaluate(Guest& g, u32 op) {
  const float fallback = g.Read<float>(guest::core::title::kFloatZero);
  if (g.Call(guest::script::routine::CheckStateGate) == 0) return fallback;
  const u32 list = g.Read<u32>(guest::core::title::kGlobalStateObject);
  GuestFrame frame(g, 8 + kMessageSize);
  const u32 i = frame.Locals(), j = i + 4, message = j + 4;
  g.Write<s32>(i, -1);
  g.Write<s32>(j, -1);
  if (g.Read<u8>(op + kByElements) == 0) {
    // Without a world object there is no list to look in (the title would
    // read through the null word): i and j stay -1. The message and the
    // request find no entry without the object either, so the op announces
    // an empty message and answers the default.
    if (list != 0) FindChannelByKey(g, list, g.Read<u32>(op + kKey), i, j);
  } else {
    g.Write<s32>(i, IndexOf(g, g.Read<u32>(op + kFirstIndex)));
    g.Write<s32>(j, IndexOf(g, g.Read<u32>(op + kSecondIndex)));
  }
  if ((g.Read<u32>(guest::core::title::kNetModeWord) & kQuietStateBits) != kQuietState) {
    g.Call(guest::script::routine::InitKeyPairMessageFromList, message, g.Read<s32>(i), g.Read<s32>(j), 0u);
    g.Call(guest::script::routine::LookupRegisteredAndCall, 2u, message, 1u, 0u);
  }
  const u32 taken = RequestNestedEntryMembers(g, list, g.Read<s32>(i), g.Read<s32>(j), 0, 0, g.Read<u8>(op + kRequestFlag), 0);
  // The success answer is the acted float, what an op answers once it acted.
  return (taken & 0xFF) != 0 ? g.Read<float>(guest::core::title::kFloatOne) : fallback;
}

}  // namespace corvale::guest::script::oplike
