// Where an element is in the world: the position of the object an element
// reference evaluates to (a world entity's node or one of its sub-frames, a
// Class67 or a Class155), or of the innermost evaluation frame's argument.
#include <cmath>
#include <limits>

#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kFrameArgument = 12, kArgumentPoint = 16, kPointVector = 48;
constexpr u32 kRefBusy = 64;
constexpr u32 kNode = 176, kNodeFlags = 200, kNodeRow3 = 176;  // the node's row 3 at node +176 (its matrix at +128)
constexpr u16 kNodeRefreshFirst = 0x0004;
constexpr u32 kClass67Position = 144, kClass155Position = 304;
constexpr u32 kSlotEvaluate = 13, kSlotRefresh = 26, kSlotFindSubFrame = 36, kSlotSubFrameMatrix = 37;
constexpr u32 kNameBufferSize = 256;

void CopyVector(Guest& g, u32 from, u32 out) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + i, g.Read<u32>(from + i));
}

// An element word that holds an element: non-zero with bit 0 clear.
bool HoldsElement(u32 word) { return word != 0 && (word & 1) == 0; }

s32 ToIndex(float f) {
  if (std::isnan(f)) return std::numeric_limits<s32>::min();
  if (f >= 2147483647.0f) return std::numeric_limits<s32>::max();
  if (f < -2147483648.0f) return std::numeric_limits<s32>::min();
  return static_cast<s32>(f);
}

bool IsKind(Guest& g, u32 object, u32 type) { return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0; }

}  // namespace

u32 GetElementWorldPosition(Guest& g, u32 ref, u32 mode, u32 element_slot, u32 name_record, u32 index_slot, u32 out) {
  if (mode == 1) {
    const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
    if (frame == 0) return 0;
    const u32 argument = g.Read<u32>(frame + kFrameArgument);
    const u32 point = argument != 0 ? g.Read<u32>(argument + kArgumentPoint) : 0;
    if (point == 0) return 0;
    CopyVector(g, point + kPointVector, out);
    return 1;
  }
  if (mode != 0 || g.Read<u32>(ref + kRefBusy) != 0) return 0;
  const u32 element = g.Read<u32>(element_slot);
  if (!HoldsElement(element)) return 0;
  const u32 object = g.CallVirtual<u32>(element, kSlotEvaluate, 1u);
  if (object == 0) return 0;
  if (!IsKind(g, object, g.Call(sr::Class140GetType))) {
    if (IsKind(g, object, g.Call(guest::input::routine::Class67GetType))) {
      CopyVector(g, object + kClass67Position, out);
      return 1;
    }
    if (IsKind(g, object, g.Call(sr::Class155GetType))) {
      CopyVector(g, object + kClass155Position, out);
      return 1;
    }
    return 0;
  }
  const u32 node = object + kNode;
  s32 index = 0;
  if (name_record != 0 && g.Read<s16>(name_record + kNameBlockLength) != 0) {
    GuestFrame frame(g, kNameBufferSize);
    const u32 buffer = frame.Locals();
    g.Write<u8>(buffer, 0);
    g.Write<u16>(buffer + 36, 0);
    g.Write<u16>(buffer + 38, 0);
    BuildSubFrameName(g, ref, name_record, index_slot, buffer);
    index = static_cast<s32>(g.CallVirtual<u32>(node, kSlotFindSubFrame, buffer, 0u));
  } else if (const u32 number = g.Read<u32>(index_slot); HoldsElement(number)) {
    index = ToIndex(g.CallVirtual<float>(number, kSlotEvaluate));
  } else {
    if (g.Read<u16>(node + kNodeFlags) & kNodeRefreshFirst) g.CallVirtual(node, kSlotRefresh);
    CopyVector(g, node + kNodeRow3, out);
    return 1;
  }
  if (index < 0) return 0;
  GuestFrame matrix(g, 64);
  g.CallVirtual(node, kSlotSubFrameMatrix, static_cast<u32>(index), matrix.Locals());
  CopyVector(g, matrix.Locals() + 48, out);
  return 1;
}
GUEST_FUNCTION(0x8223C2B8, GetElementWorldPosition);

}  // namespace corvale::guest::script::flow
