// Two evaluations of ops kept elsewhere: Class448 writes its number, raised
// to a floor, and a three-bit mode into the spatial node a Class226 target
// refers to; Class180 asks the nested-list object for an entry named by a
// key or by two evaluated indices.
#include "guest/kit/fp.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"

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

// Without a nested-list object nothing is looked up, announced or
// requested: the default float.
float Class180Evaluate(Guest& g, u32 op) {
  const float fallback = g.Read<float>(guest::core::title::kFloatZero);
  if (g.Call(guest::script::routine::CheckStateGate) == 0) return fallback;
  const u32 list = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (list == 0) return fallback;
  GuestFrame frame(g, 8 + kMessageSize);
  const u32 i = frame.Locals(), j = i + 4, message = j + 4;
  g.Write<s32>(i, -1);
  g.Write<s32>(j, -1);
  if (g.Read<u8>(op + kByElements) == 0) {
    FindNestedListEntryByKey(g, list, g.Read<u32>(op + kKey), i, j);
  } else {
    g.Write<s32>(i, IndexOf(g, g.Read<u32>(op + kFirstIndex)));
    g.Write<s32>(j, IndexOf(g, g.Read<u32>(op + kSecondIndex)));
  }
  if ((g.Read<u32>(guest::core::title::kNetModeWord) & kQuietStateBits) != kQuietState) {
    BuildNestedEntryMessage(g, message, g.Read<s32>(i), g.Read<s32>(j), 0u);
    g.Call(guest::script::routine::LookupRegisteredAndCall, 2u, message, 1u, 0u);
  }
  const u8 taken = RequestNestedListEntry(g, list, g.Read<s32>(i), g.Read<s32>(j), 0u, 0u, g.Read<u8>(op + kRequestFlag), 0u);
  return taken != 0 ? Class180SuccessConstant(g) : fallback;
}

u32 FindNestedListEntryByKey(Guest&, u32, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the nested-list entry lookup by key is a least form; no entry is found");
  return 0;
}
GUEST_HOST_LEAST_FORM(FindNestedListEntryByKey, "asked for by Class180's evaluation (guest/script/oplike); the element record helpers name the lookup and the array it walks, but give neither its address nor how an entry answers a key");

void BuildNestedEntryMessage(Guest&, u32, s32, s32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the nested-list entry's announcement is a least form; the message is left empty");
}
GUEST_HOST_LEAST_FORM(BuildNestedEntryMessage, "asked for by Class180's evaluation (guest/script/oplike); the unary element classes name the announcement's message but give neither its address nor its layout");

u8 RequestNestedListEntry(Guest&, u32, s32, s32, u32, u32, u8, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the nested-list entry request is a least form; no request is taken");
  return 0;
}
GUEST_HOST_LEAST_FORM(RequestNestedListEntry, "asked for by Class180's evaluation (guest/script/oplike); the element record helpers name the request and what it records, but give neither its address nor where it records it");

// The title's success constant has no known address: the title's second
// float constant stands in (logged once). No request is taken yet, so it is
// not reached.
float Class180SuccessConstant(Guest& g) {
  GUEST_LOG_ONCE(kWarning, "corvale: Class180's success constant is a least form: the title's second float constant stands in");
  return g.Read<float>(guest::core::title::kFloatOne);
}
GUEST_HOST_LEAST_FORM(Class180SuccessConstant, "asked for by Class180's evaluation (guest/script/oplike); the op-like member-visitor classes name a success float constant of the title image but give no address for it");

}  // namespace corvale::guest::script::oplike
