// Class225's state read from a bit stream: the target position, angles and
// control values of the owner's offset control record, the decision to snap
// the owner there or blend over the next three follow steps, and then the
// placements of the owner's render-object elements.

#include <cmath>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/placement/bit_fields.h"
#include "guest/script/placement/follow_transforms.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"

namespace corvale::guest::script::placement {

namespace {

constexpr u32 kOwnerSlotHolder = 176, kOwnerOffsetControl = 748;
constexpr u32 kSlotShow = 42, kSlotElement = 55;
constexpr u32 kElementPlacement = 36;
// Placement record fields.
constexpr u32 kPlacementRows = 0, kPlacementPosition = 48, kPlacementV1 = 128, kPlacementV2 = 144,
              kPlacementLow = 208, kPlacementHigh = 224, kPlacementFlags = 248;
constexpr u32 kPlacementSet = 0x01, kPlacementCleared = 0x21;

// The frame: the local matrix L, the angles, the two vectors, a zero vector
// and a stand-in record for an owner without an offset control record.
constexpr u32 kL = 0, kAngles = 64, kV1 = 80, kV2 = 96, kZero = 112, kWord = 128, kScratchRecord = 144;
constexpr u32 kFrameSize = kScratchRecord + 112;

}  // namespace

// Single bits go through the sync readers' bit taker, which reads zeros at
// and past the stream's capacity. An owner without an offset control record
// has its record fields read into a stand-in record, so that the stream
// stays aligned, and is neither snapped nor blended (the blend needs the
// record). An element whose placement record (+36) is 0 has its vectors read
// and not stored.
void Class225ReadSyncState(Guest& g, u32 follower, u32 stream, u8 exact) {
  const u32 owner = g.Read<u32>(follower + 4);
  const u32 control = g.Read<u32>(owner + kOwnerOffsetControl);
  GuestFrame frame(g, kFrameSize);
  const u32 at = frame.Locals();
  const u32 l = at + kL, angles = at + kAngles;
  const u32 record = control != 0 ? control : at + kScratchRecord;
  const Ptr<core::BitStream> bits(stream);
  namespace core_routine = guest::core::routine;

  const u32 current = g.Call(routine::GetRefreshedSubobject, owner);
  for (u32 i = 0; i < 64; i += 16) StoreVector(g.base, l + i, LoadVector(g.base, current + i));
  ReadFixedTriple(g, bits, record + offset_control::kPosition, 14, 11, 0);
  ReadFixedTriple(g, bits, angles, 9, 2, 1);
  g.Call(core_routine::BitStreamReadFixed, bits, record + offset_control::kControlValue, 3, 8, u8{1});
  EnterScalarFloatMode(g.ctx);
  if (!(g.Read<float>(record + offset_control::kControlValue) == g.Read<float>(guest::core::title::kFloatZero))) {
    g.Call(core_routine::BitStreamReadFixed, bits, record + offset_control::kAngleA, 9, 2, u8{1});
    g.Call(core_routine::BitStreamReadFixed, bits, record + offset_control::kAngleB, 9, 2, u8{1});
  }

  if (control != 0) {
    if (exact != 0) {
      g.Call(guest::math::routine::MatrixFromThreeAngles, l, g.Read<float>(angles), g.Read<float>(angles + 4),
             g.Read<float>(angles + 8));
    }
    const Vec128 apart =
        VectorSubtractFloat(g.ctx, LoadVector(g.base, l + 48), LoadVector(g.base, record + offset_control::kPosition));
    const float squared = FloatElement(VectorDotProduct3(g.ctx, apart, apart), 0);
    EnterScalarFloatMode(g.ctx);
    const float d = static_cast<float>(SquareRootSingle(squared));
    bool snap = true;
    if (exact == 0) {
      if (d <= g.Read<float>(guest::core::title::kFloatZero)) {
        snap = false;
      } else if (!(d < g.Read<float>(guest::platform::title::kMinFrequencyRatio))) {
        snap = !(d <= g.Read<float>(guest::core::title::kSteerC2));
      }
    }
    if (snap) {
      StoreVector(g.base, l + 48, LoadVector(g.base, record + offset_control::kPosition));
      g.Call(routine::RefreshLinkedObjects, owner, l, u32{exact}, exact == 0 ? 1u : 0u);
      g.Write<s8>(record + offset_control::kBlendCountdown, 0);
    } else {
      g.Write<s8>(record + offset_control::kBlendCountdown, 3);
    }
    StoreVector(g.base, record + offset_control::kFinalAngles, LoadVector(g.base, angles));
  }

  if (TakeBit(g, stream) == 0) return;
  const u32 render = g.Call(routine::Class1363F5B0DynamicCast,
                            g.Call(guest::render::routine::GetSlotObject, owner + kOwnerSlotHolder));
  const u32 render_flag = TakeBit(g, stream);
  g.Call(core_routine::BitStreamReadS32, bits, at + kWord, 4, u8{1});
  const u32 selector = g.Read<u32>(at + kWord);
  g.Call(core_routine::BitStreamReadU32, bits, at + kWord, 8, u8{1});
  const u32 count = g.Read<u32>(at + kWord) & 0xFF;
  if (render != 0) {
    StoreVector(g.base, at + kZero, _mm_setzero_si128());
    g.Call(routine::CallSlotObjectSlot20, follower, selector, at + kZero);
    g.CallVirtual(render, kSlotShow, render_flag, 1u);
  }
  const u8 packed = exact == 0 ? 1 : 0;
  for (u32 i = 0; i < count; ++i) {
    if (TakeBit(g, stream) == 0) continue;
    g.Call(routine::BitSyncReadVec3, l + 48, stream, 14, 11, packed);
    g.Call(routine::BitSyncReadMatrix3, l, stream, 9, 2, packed);
    g.Call(routine::BitSyncReadVec3, at + kV1, stream, 12, 10, packed);
    g.Call(routine::BitSyncReadVec3, at + kV2, stream, 12, 10, packed);
    if (render == 0) continue;
    const u32 element = g.CallVirtual<u32>(render, kSlotElement, i);
    if (element == 0) continue;
    const u32 p = g.Read<u32>(element + kElementPlacement);
    if (p == 0) continue;
    for (u32 row = 0; row < 48; row += 16) {
      StoreVector(g.base, p + kPlacementRows + row, LoadVector(g.base, l + row));
    }
    StoreVector(g.base, p + kPlacementPosition, LoadVector(g.base, l + 48));
    StoreVector(g.base, p + kPlacementV1, LoadVector(g.base, at + kV1));
    StoreVector(g.base, p + kPlacementV2, LoadVector(g.base, at + kV2));
    // The two constant vectors: the title's float splatted (all four lanes).
    const u32 low = g.Read<u32>(guest::core::title::kBoxEmptyMin), high = g.Read<u32>(guest::core::title::kBoxHigh);
    StoreVector(g.base, p + kPlacementLow, WordsInGuestOrder(low, low, low, low));
    StoreVector(g.base, p + kPlacementHigh, WordsInGuestOrder(high, high, high, high));
    g.Call(guest::effects::routine::VmxObjectUpdate, p, u8{0});
    g.Write<u32>(p + kPlacementFlags, (g.Read<u32>(p + kPlacementFlags) & ~kPlacementCleared) | kPlacementSet);
  }
}
GUEST_FUNCTION(0x821F4470, Class225ReadSyncState);

}  // namespace corvale::guest::script::placement
