// Render-context queries over the scene services' handle slots: each picks
// one slot from its selectors, resolves the handle and lets the context's
// resource object (its slot 12) write the caller's result from the object;
// and the OR of the flag words of an object's live handle targets.
#include <optional>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/render_context.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kResourceHandle = 12;  // virtual slot of the resource object
inline constexpr u32 kTargetHandles = 88;    // typed array of handles
inline constexpr u32 kTargetFlags = 114;     // u16 of each target

// Common steps: no resource object or no services object writes 0; else the
// slot the selectors chose (none: a null target) goes to the resource
// object. `refused` writes 0 without asking it.
template <class Slot>
u32 Query(Guest& g, u32 result, u32 context, Slot slot, bool refused = false) {
  const u32 resource = g.At(Ptr<RenderContext>(context)).option_o1;
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  if (resource == 0 || services == 0 || refused) {
    g.Write<u32>(result, 0);
    return result;
  }
  const std::optional<u32> offset = slot();
  const u32 target = offset ? core::ResolveHandle(g, g.Read<u32>(services + *offset)) : 0;
  const u32 fn = g.Read<u32>(g.Read<u32>(resource) + 4 * kResourceHandle);
  g.CallAt<void>(fn, result, resource, target);
  return result;
}

// The slot of a selector below `count` in a run of slots from `first`.
std::optional<u32> Pick(u32 selector, u32 first, u32 count = 3) {
  if (selector >= count) return std::nullopt;
  return first + 4 * selector;
}
}  // namespace

// (result, context, mode, side): side 1 writes 0; side 0 takes +372, +376,
// +388 for modes 0..2, any other side +384, +380, +392.
u32 QueryGlobalHandleA(Guest& g, u32 result, u32 context, u32 mode, s32 side) {
  return Query(g, result, context, [&]() -> std::optional<u32> {
    if (mode >= 3) return std::nullopt;
    static constexpr u32 kSideZero[3] = {372, 376, 388}, kOther[3] = {384, 380, 392};
    return side == 0 ? kSideZero[mode] : kOther[mode];
  }, side == 1);
}
GUEST_FUNCTION(0x820B6B98, QueryGlobalHandleA);

u32 RenderContextPickResourceFrom296(Guest& g, u32 result, u32 context, u32 index, u8 alternate) {
  return Query(g, result, context, [&] { return Pick(index, alternate != 0 ? 308 : 296); });
}
GUEST_FUNCTION(0x820B6C98, RenderContextPickResourceFrom296);

u32 RenderContextPickDefaultResource(Guest& g, u32 result, u32 context) {
  return Query(g, result, context, [] { return std::optional<u32>(320); });
}
GUEST_FUNCTION(0x820B6D88, RenderContextPickDefaultResource);

u32 RenderContextPickVariantResource(Guest& g, u32 result, u32 context, u32 index, u8 alternate) {
  return Query(g, result, context, [&] { return Pick(index, alternate != 0 ? 360 : 348); });
}
GUEST_FUNCTION(0x820B6F20, RenderContextPickVariantResource);

u32 QuerySlotTargetA(Guest& g, u32 result, u32 context, u32 selector) {
  return Query(g, result, context, [&] { return Pick(selector, 396); });
}
GUEST_FUNCTION(0x820B6AD0, QuerySlotTargetA);

u32 QuerySlotTargetB(Guest& g, u32 result, u32 context, u32 selector) {
  return Query(g, result, context, [&] { return Pick(selector, 408); });
}
GUEST_FUNCTION(0x820B6A08, QuerySlotTargetB);

// Selectors 1..3.
u32 QuerySlotTargetC(Guest& g, u32 result, u32 context, u32 selector) {
  return Query(g, result, context, [&] { return Pick(selector - 1, 420); });
}
GUEST_FUNCTION(0x820B6938, QuerySlotTargetC);

u32 QuerySlotTargetD(Guest& g, u32 result, u32 context, u32 selector, u8 alternate) {
  return Query(g, result, context, [&] { return Pick(selector, alternate != 0 ? 336 : 324); });
}
GUEST_FUNCTION(0x820B6E30, QuerySlotTargetD);

// (object) -> the OR of the u16 at +114 of every live target of the
// object's handle array.
u16 CombineHandleTargetFlags(Guest& g, u32 object) {
  const u32 handles = g.Read<u32>(object + kTargetHandles);
  u16 flags = 0;
  for (u32 i = 0; i < CountedArrayCount(g, handles); ++i) {
    const u32 target = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i));
    if (target != 0) flags |= g.Read<u16>(target + kTargetFlags);
  }
  return flags;
}
GUEST_FUNCTION(0x820B4B20, CombineHandleTargetFlags);

}  // namespace corvale::guest::render
