// The object-set loop: the op's body element run once per object of the
// eight player slots, of the world objects whose projected position lies in
// the screen box, or of all world objects, the last two through the op's
// selection filter. The world list's count is read again at every step, so
// a body that removes objects shortens the walk.
#include <cstddef>

#include "guest/kit/fp.h"
#include "guest/kit/instructions.h"
#include "guest/kit/kit.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/loop_records.h"
#include "guest/script/commands/routines.h"
#include "guest/script/model/chain_runs.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace ct = guest::core::title;

struct SetLoopOp {
  u8 pad0[12];
  be<u32> kind;
  be<u32> screen_box;  // 1: only objects projected into the screen box
  u8 definition[24];   // reference record (kind 2)
  be<u32> body[2];     // element slot
  be<u32> pairs;       // count-prefixed pair list (kinds 0 and 1)
  be<u32> mask;        // kind 5
  be<u32> bit;         // float parameter: kind 6's bit number plus K1
};
GUEST_OFFSET(SetLoopOp, kind, 12);
GUEST_OFFSET(SetLoopOp, screen_box, 16);
GUEST_OFFSET(SetLoopOp, definition, 20);
GUEST_OFFSET(SetLoopOp, body, 44);
GUEST_OFFSET(SetLoopOp, pairs, 52);
GUEST_OFFSET(SetLoopOp, mask, 56);
GUEST_OFFSET(SetLoopOp, bit, 60);

constexpr u32 kKindPlayerSlots = 4;
constexpr u32 kPlayerSlots = 8, kPlayerSlotSize = 68, kPlayerSlotHandle = 8;
constexpr u32 kDefinitionHandle = 88;
constexpr u32 kFlags = 140, kFlagTakesPart = 0x1;
constexpr u32 kBitSet = 156;
constexpr u32 kSpatialNode = 176, kSlotRefresh = 26;
constexpr u32 kPosition = 352;
constexpr u32 kNodeFlags = 376, kNodeStale = 0x0004;
// The screen box record's enable flag; the first camera record's view.
constexpr u32 kScreenBoxEnabled = 127;
constexpr u32 kFirstCameraView = 4560;

u32 Word(Guest& g, u32 op, size_t offset) { return g.Read<u32>(op + static_cast<u32>(offset)); }

// The world list from its first entry, the count read again at each step,
// until an entry is 0.
template <class Visit>
void ForEachWorldObject(Guest& g, Visit&& visit) {
  auto entry = [&](s32 i) -> u32 {
    const s32 count = g.Read<s32>(guest::script::title::kWorldObjectCount);
    return i >= 0 && i < count ? g.Read<u32>(guest::script::title::kWorldObjectTable + 4 * static_cast<u32>(i)) : 0;
  };
  for (s32 i = 0; const u32 object = entry(i); ++i) visit(object);
}

}  // namespace

namespace {

// Whether the object passes the filter of selection kind 0, 1, 2, 5 or 6.
[[gnu::noinline]] bool PassesFilter(Guest& g, u32 op, u32 kind, u32 object) {
  bool pass = true;
  switch (kind) {
    case 0:
    case 1: {
      const u32 list = Word(g, op, offsetof(SetLoopOp, pairs));
      const s32 count = list != 0 ? static_cast<s32>(g.Read<u32>(list - 4) & 0x3FFFFFFF) : 0;
      pass = Word(g, op, offsetof(SetLoopOp, kind)) == 0 ? g.Call(sr::DefinitionHasAnyPair, object, count, list)
                                                          : g.Call(sr::DefinitionHasAllPairs, object, count, list);
      break;
    }
    case 2: {
      const u32 definition = core::ResolveHandle(g, g.Read<u32>(object + kDefinitionHandle));
      pass = g.Call(sr::EvaluateClass142Ref, op + offsetof(SetLoopOp, definition), 1u) == definition;  // ResolveReferencedObject
      break;
    }
    case 5: pass = (g.Read<u32>(object + kBitSet) & Word(g, op, offsetof(SetLoopOp, mask))) != 0; break;
    case 6: {
      EnterScalarFloatMode(g.ctx);
      const double bit = SubtractSingle(FloatParam(g, op + offsetof(SetLoopOp, bit)), K1(g));
      // Bit numbers with bit 5 set test nothing, as the guest's word shift gives.
      const u32 mask = static_cast<u32>(ShiftLeftWord(1, ConvertToWordTruncated(bit)));
      pass = (mask & g.Read<u32>(object + kBitSet)) != 0;
      break;
    }
    default: break;
  }
  return pass;
}

// The kinds with a filter; the others pass every object.
constexpr u32 kFilterKinds = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6);

// The visit of one object. `in_place`: the evaluation of the body and its run
// are made here, with the loop's table use, for a loop that knows their own
// bodies to be bound (else the evaluation is called).
[[gnu::always_inline]] inline u32 VisitObject(Guest& g, u32 op, u32 record, u32 object, chain_runs::TableUse& use,
                                              bool in_place) {
  const u32 kind = Word(g, op, offsetof(SetLoopOp, kind));
  if (kind < 7 && ((kFilterKinds >> kind) & 1) != 0 && !PassesFilter(g, op, kind, object)) return 1;
  const u32 body = op + offsetof(SetLoopOp, body);
  if (in_place) [[likely]] return chain_runs::EvaluateInFrame(g, record, object, body, use, true);
  return g.Call(sr::EvaluateElementInFrame, record, object, body);
}

}  // namespace

u32 ObjectSetLoopOpVisitObject(Guest& g, u32 op, u32 record, u32 object) {
  chain_runs::TableUse unused;
  return VisitObject(g, op, record, object, unused, false);
}

GUEST_FUNCTION(0x82249A00, ObjectSetLoopOpVisitObject);

u32 ObjectSetLoopOpRunInScreenBox(Guest& g, u32 op, u32 record) {
  if (g.Read<u8>(ct::kGlobalStateRecord + kScreenBoxEnabled) == 0) return 0;
  GuestFrame frame(g, 32);
  const u32 box = frame.Locals();
  const u32 point = box + 16;
  g.Call(guest::objects::routine::ScreenRectGetBounds, box);  // GetScreenBox
  ForEachWorldObject(g, [&](u32 object) {
    if ((g.Read<u16>(object + kNodeFlags) & kNodeStale) != 0) g.CallVirtual(object + kSpatialNode, kSlotRefresh);
    const u32 view = g.Read<u32>(ct::kCameraStacks) + kFirstCameraView;
    if ((g.Call(guest::render::routine::ProjectPointToScreen, view, object + kPosition, point, s32{-1}, s32{-1}) & 0xFF) == 0) return;
    if (g.Call(guest::script::ops::routine::PointInRect, box, point) == 0) return;  // RectContainsPoint
    g.Call(routine::ObjectSetLoopOpVisitObject, op, record, object);
  });
  return 1;
}
GUEST_FUNCTION(0x82249B80, ObjectSetLoopOpRunInScreenBox);

float ObjectSetLoopOpExecute(Guest& g, u32 op) {
  LoopScope loop(g);
  if (!loop.active()) return K0(g);
  const u32 record = loop.record();
  if (Word(g, op, offsetof(SetLoopOp, kind)) == kKindPlayerSlots) {
    const u32 table = g.Read<u32>(ct::kPlayerSlotTable);
    for (u32 i = 0; i < kPlayerSlots; ++i) {
      const u32 object = core::ResolveHandle(g, g.Read<u32>(table + kPlayerSlotSize * i + kPlayerSlotHandle));
      if (object == 0 || (g.Read<u32>(object + kFlags) & kFlagTakesPart) == 0) continue;
      if (g.Call(sr::EvaluateElementInFrame, record, object, op + offsetof(SetLoopOp, body)) == 0) break;
    }
  } else if (Word(g, op, offsetof(SetLoopOp, screen_box)) == 1) {
    if (g.Call(routine::ObjectSetLoopOpRunInScreenBox, op, record) == 0) return K0(g);
  } else {
    // While the visit, the body's evaluation and its run are each the own
    // body bound at its address, every visit runs here with one table use
    // for all the body's runs. Bindings are made before any script runs, so
    // this is looked up once for the loop.
    if (g.RunsBody<ObjectSetLoopOpVisitObject>(routine::ObjectSetLoopOpVisitObject) &&
        g.RunsBody<EvaluateElementInFrame>(sr::EvaluateElementInFrame) && g.RunsBody<RunElementInFrame>(sr::RunElementInFrame)) [[likely]] {
      chain_runs::TableUse use;
      ForEachWorldObject(g, [&](u32 object) { VisitObject(g, op, record, object, use, true); });
    } else {
      ForEachWorldObject(g, [&](u32 object) { g.Call(routine::ObjectSetLoopOpVisitObject, op, record, object); });
    }
  }
  return loop.result();
}
GUEST_FUNCTION(0x82249CB0, ObjectSetLoopOpExecute);

}  // namespace corvale::guest::script::commands
