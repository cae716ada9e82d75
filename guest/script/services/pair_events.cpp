// The world tick's pair events: each event of the global context's list is
// handed to the world object's script hook for its kind, with the two sides'
// elements and a direction in its context block and its values in a float
// parameter record; the list is empty afterwards.
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {

namespace title = guest::core::title;

// The global context's event list.
constexpr u32 kEventCount = 48, kEvents = 64, kEventSize = 96;
// A pair event.
constexpr u32 kKeyA = 0, kKeyB = 8, kRecordA = 16, kRecordB = 20, kVectorA = 32, kVectorB = 48;
constexpr u32 kValue1 = 64, kValue2 = 68, kValue3 = 72, kKind = 80, kSubkind = 84, kFlags = 88;
constexpr u32 kRecordElement = 4;
constexpr u16 kModeBits = 0x3, kIgnoreA = 0x4, kIgnoreB = 0x8;
// The world object's four hooks.
constexpr u32 kHookA = 968, kHookB = 996, kHookC = 1024, kHookD = 1052;
// The context block.
constexpr u32 kBlockSize = 28, kBlockDirection = 16, kBlockMarker = 24;

// The float constant a kind-4 event hands on first: its address in the
// title image is given nowhere; the default float constant stands in (logged
// once).
float PairEventConstant(Guest& g) {
  GUEST_LOG_ONCE(kWarning, "corvale: the pair events' kind-4 constant is a least form: the default float constant stands in");
  return g.Read<float>(title::kFloatZero);
}
GUEST_HOST_LEAST_FORM(PairEventConstant, "asked for by the pair event dispatch (guest/script); the multiple-inheritance script classes name a third float constant of the title image for kind-4 events and leave its value and address to the title image; searched by name, by the four hooks +968, +996, +1024 and +1052, by the events' producer (the kind-entry table's add 0x820CC630, whose entry mode is the dispatch's kind: 4 for a contact pair's woken copy, whose two woken bits become the event's mode bits) and by the title's float constants that the descriptions name: the other kinds pass the kind as a float, but this one is named a constant of its own, and no description gives its address");

// The side's element: none when its flag says to ignore it or it has no
// record.
u32 SideElement(Guest& g, u32 event, u32 record_at, u16 ignore) {
  const u32 record = g.Read<u32>(event + record_at);
  if ((g.Read<u16>(event + kFlags) & ignore) != 0 || record == 0) return 0;
  return g.Read<u32>(record + kRecordElement);
}

struct Hook {
  u32 offset = 0;  // 0: no hook
  float a, b, c, d;
};

Hook ChooseHook(Guest& g, u32 event) {
  const float k0 = g.Read<float>(title::kFloatZero), k1 = g.Read<float>(title::kFloatOne);
  const s32 kind = g.Read<s32>(event + kKind);
  const u16 flags = g.Read<u16>(event + kFlags);
  const float v1 = g.Read<float>(event + kValue1), v2 = g.Read<float>(event + kValue2), v3 = g.Read<float>(event + kValue3);
  if (kind == 4) return {kHookA, PairEventConstant(g), v1, v2, static_cast<float>(flags & kModeBits)};
  const float as_float = static_cast<float>(kind);
  switch (g.Read<s32>(event + kSubkind)) {
    case 1:
    case 4: return {kHookA, as_float, v1, v3, v2};
    case 2: return {kHookB, as_float, v1, v3, v2};
    case 3: return {kHookC, as_float, (flags & kIgnoreA) == 0 ? k1 : k0, (flags & kIgnoreB) == 0 ? k1 : k0, k0};
    case 5: return {kHookD, k0, k0, k0, k0};
    default: return {};
  }
}

}  // namespace

// Once per world tick, between the child record updates and the late
// updates. The count is read again before every event: a hook may add
// events, which are offered in the same call.
void ProcessPairEvents(Guest& g) {
  const u32 context = g.Call(guest::objects::routine::GetGlobalContext);
  g.Call(guest::world::routine::KindEntryTableSuppressDuplicates, context);
  for (s32 i = 0; i < g.Read<s32>(context + kEventCount); ++i) {
    const u32 event = context + kEvents + kEventSize * static_cast<u32>(i);
    // Kind 1 with value 2 exactly the default constant (a NaN never is).
    if (g.Read<s32>(event + kKind) == 1 && g.Read<float>(event + kValue2) == g.Read<float>(title::kFloatZero)) continue;
    const u32 first = SideElement(g, event, kRecordA, kIgnoreA), second = SideElement(g, event, kRecordB, kIgnoreB);
    // The frame routine writes three rows; the context block points at the
    // first. (The callers also hand it a copy of the first vector, which it
    // does not read.)
    GuestFrame frame(g, 48 + kBlockSize + 4 + sizeof(FloatParamRecord) + 16);
    const u32 direction = frame.Locals(), block = direction + 48, not_found = block + kBlockSize;
    const u32 record = not_found + 4, zeros = record + sizeof(FloatParamRecord);
    g.Write<u8>(not_found, 0);
    if (g.Call(guest::input::routine::LookupPairRecord, event + kKeyA, event + kKeyB, not_found) == 0) continue;
    g.Call(guest::math::routine::FrameFromDirection, direction, event + kVectorB);
    const Hook hook = ChooseHook(g, event);
    if (hook.offset == 0) continue;
    for (u32 at = 0; at < 16; at += 4) g.Write<u32>(zeros + at, 0);
    g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record), hook.a, hook.b, hook.c, hook.d, zeros,
           zeros + 8);
    for (u32 at = 0; at < kBlockSize; at += 4) g.Write<u32>(block + at, 0);
    g.Write<u32>(block, first);
    g.Write<u32>(block + 4, second);
    g.Write<u32>(block + kBlockDirection, direction);
    g.Write<u8>(block + kBlockMarker, 1);
    g.Call(guest::script::routine::EvaluateFloatElement, g.Read<u32>(title::kCurrentSession) + hook.offset, block, record);
  }
  g.Write<s32>(context + kEventCount, 0);
}
GUEST_FUNCTION(0x821B8A90, ProcessPairEvents);

}  // namespace corvale::guest::script
