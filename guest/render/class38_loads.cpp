// Class38's load bodies (the loadable value base that Class42 and Class354
// load first) and the aggregates over a member set's members.
#include "guest/core/memory.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

// Fields that older versions carried: a byte read and dropped.
void DropByte(Guest& g, u32, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::ChunkReaderReadU8, reader, frame.Locals());
}
// The platform binding's version-1 sub-chunk, which consults the flag +106.
void LoadBinding(Guest& g, u32 object, u32 handle, u32 context, u32, u32) {
  g.Call(guest::platform::routine::GpuBlockSetLoad, object, handle, context);
}

using classes::FieldKind;
constexpr classes::LoadField kClass38Fields[] = {
    {.offset = 116},
    {.offset = 88},
    {.offset = 92},
    {.offset = 96, .first = 6},
    {.offset = 100},
    {.offset = 104, .kind = FieldKind::kBool},
    {.offset = 105, .kind = FieldKind::kBool, .first = 5},
    {.offset = 106, .kind = FieldKind::kBool},
    {.offset = 107, .kind = FieldKind::kBool, .first = 6},
    {.offset = 108, .kind = FieldKind::kBool, .first = 6},
    {.kind = FieldKind::kDiscardWord, .last = 5},
    {.kind = FieldKind::kDiscardWord, .first = 4, .last = 5},
    {.kind = FieldKind::kStep, .first = 3, .last = 5, .step = &DropByte},
    {.kind = FieldKind::kStep, .step = &LoadBinding},
};

constexpr classes::LoadTableRow kClass38Load{.version = 6,
                                             .first = 2,
                                             .last = 6,
                                             .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                             .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                             .fields = kClass38Fields};

}  // namespace

// Class38::LoadBody and Class38::LoadSizedBody: (object, handle, context)
// -> 1 loaded, 0 skipped; (object, handle).
GUEST_VERSIONED_LOAD(0x820BE440, kClass38Load);
GUEST_SIZED_LOAD(0x820BE370, kClass38Load);

namespace {
inline constexpr u32 kMemberArray = 96;
inline constexpr u32 kCountMode = 104;
inline constexpr u32 kValueSlot = 13;
inline constexpr u32 kCountSlot = 14;
}  // namespace

// (set) -> the mean of the non-null members' values, zero when there is none.
float AverageMemberValue(Guest& g, u32 set) {
  const u32 data = g.Read<u32>(set + kMemberArray);
  EnterScalarFloatMode(g.ctx);
  float sum = g.Read<float>(guest::core::title::kFloatZero);
  u32 n = 0;
  for (u32 i = 0, count = CountedArrayWord(g, data); i < count; ++i) {
    const u32 member = g.Read<u32>(data + 4 * i);
    if (member == 0) continue;
    const float value = g.CallVirtual<float>(member, kValueSlot);
    EnterScalarFloatMode(g.ctx);
    sum = sum + value;
    ++n;
  }
  return n > 0 ? sum / static_cast<float>(n) : sum;
}
GUEST_FUNCTION(0x820BEA68, AverageMemberValue);

// (result, set) -> result: the sum (mode 0) or the maximum, never below 0, of
// the non-null members' counts.
u32 CombineMemberCounts(Guest& g, u32 result, u32 set) {
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  const bool sum = g.Read<u32>(set + kCountMode) == 0;
  g.Write<s32>(result, 0);
  const u32 data = g.Read<u32>(set + kMemberArray);
  for (u32 i = 0, count = CountedArrayWord(g, data); i < count; ++i) {
    const u32 member = g.Read<u32>(data + 4 * i);
    if (member == 0) continue;
    g.CallVirtual(member, kCountSlot, scratch);
    const s32 value = g.Read<s32>(scratch), so_far = g.Read<s32>(result);
    if (sum) {
      g.Write<s32>(result, static_cast<s32>(static_cast<u32>(so_far) + static_cast<u32>(value)));
    } else if (value > so_far) {
      g.Write<s32>(result, value);
    }
  }
  return result;
}
GUEST_FUNCTION(0x820BE960, CombineMemberCounts);

}  // namespace corvale::guest::render
