// The engine hub's member walk and destructor body.
#include <array>

#include "guest/input/nodes/model_common.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input::nodes {

namespace {


// Walks the objects an engine hub refers to and tears the hub down. The walk first handles the hub
// itself and its children, then follows a fixed table of field offsets, resolving the handle at
// each and passing live targets to the shared member visitor. This offset stands in that table for
// a counted array, whose elements are walked at that point. The destructor deletes the objects the
// hub owns by address, then its children, then its arrays, and leaves the base destruction for
// last.
constexpr u32 kArray = 108;  // the handle array, walked in its place in the order

// The hub's handle members in walk order.
constexpr std::array<u32, 88> MemberOrder() {
  // The size must equal the number of offsets added below: 2 + 21 + 9 + 13 + 17 + 26 = 88. One too
  // many fails to compile, since the table is built as a constant; one too few leaves a 0, and the
  // walk would take the hub's vtable word for a handle.
  std::array<u32, 88> order{};
  u32 n = 0;
  order[n++] = 100;
  order[n++] = kArray;
  for (u32 at = 116; at <= 196; at += 4) order[n++] = at;
  for (const u32 at : {224u, 260u, 268u, 272u, 276u, 280u, 236u, 240u, 244u}) order[n++] = at;
  for (u32 at = 296; at <= 344; at += 4) order[n++] = at;
  for (u32 at = 372; at <= 436; at += 4) order[n++] = at;
  for (const u32 at : {452u, 456u, 460u, 288u, 284u, 292u, 252u, 256u, 264u, 248u, 200u, 204u, 208u, 212u, 448u,
                       228u, 216u, 220u, 464u, 468u, 476u, 472u, 440u, 444u, 112u, 232u}) {
    order[n++] = at;
  }
  return order;
}
constexpr auto kOrder = MemberOrder();

void VisitHandle(Guest& g, u32 hub, u32 handle, u32 mask, u32 callback, u32 argument, u32 extra) {
  if (const u32 target = detail::Resolve(g, handle); target != 0) {
    detail::VisitMember(g, hub, target, mask, callback, argument, extra);
  }
}

}  // namespace

void EngineHubVisitMembers(Guest& g, u32 hub, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra) {
  g.Call(guest::core::routine::MarkAndVisitChildren, hub, mask, parent, callback, argument, extra);
  for (const u32 at : kOrder) {
    if (at != kArray) {
      VisitHandle(g, hub, g.Read<u32>(hub + at), mask, callback, argument, extra);
      continue;
    }
    // Callbacks may change the array: its pointer and count are read afresh.
    for (u32 i = 0; i < detail::CountAt(g, hub + kArray); ++i) {
      const u32 handle = g.Read<u32>(g.Read<u32>(hub + kArray) + 4 * i);
      if (handle != 0) VisitHandle(g, hub, handle, mask, callback, argument, extra);
    }
  }
}
GUEST_FUNCTION(0x8211CE60, EngineHubVisitMembers);

void EngineHubDestroy(Guest& g, u32 hub) {
  g.Write<u32>(hub, guest::input::title::kHubVtable);
  for (const u32 at : {520u, 516u, 512u, 524u}) {
    if (const u32 owned = g.Read<u32>(hub + at); owned != 0) {
      // These four fields hold object addresses, not handles, so they are called without
      // resolving.
      g.CallVirtual(owned, 9, 1u);
      g.Write<u32>(hub + at, 0);
    }
  }
  g.Call(guest::core::routine::DeleteChildObjects, hub);
  g.Write<u32>(guest::core::title::kSceneServices, 0);
  // Frees the handle array the walk uses; the objects its handles name are not deleted by this
  // loop-free step.
  g.Call(guest::core::routine::FreeCountedArray, hub + 108);
  g.Call(guest::core::routine::FreeCountedArray, hub + 104);
  g.Call(guest::core::routine::FreeCountedArray, hub + 96);
  g.Call(guest::core::routine::ManagedObjectDestroy, hub);
}
GUEST_FUNCTION(0x8211CD58, EngineHubDestroy);

}  // namespace corvale::guest::input::nodes
