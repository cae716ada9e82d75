// Body assemblies: the stage selection that steps an assembly through its
// model's stages one at a time, and the two setters of the tracked object
// that re-run the three entry selections.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/memory.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

constexpr s32 kMaxStages = 8;
constexpr u32 kOwner = 244, kDefinition = 240, kTrackables = 96;

void Requeue(Guest& g, u32 assembly) {
  if (const u32 owner = g.Read<u32>(assembly + kOwner)) {
    g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, assembly);
  }
}

s32 Stage(const Guest& g, u32 assembly) { return g.Read<s32>(assembly + offsetof(BodyAssembly, stage)); }

void SelectTracked(Guest& g, u32 assembly, s32 a, s32 b, s32 c) {
  g.Call(guest::render::routine::SelectEntryA, assembly, a);
  g.Call(guest::effects::routine::SelectEntryAndRefreshRecords, assembly, b);
  g.Call(guest::effects::routine::SlottedNodeSelectVariant, assembly, c);
}

}  // namespace

// SlottedNode::SetStage (assembly, wanted stage): the node requeued, then the
// stages entered one at a time up to the wanted one (from stage 0 when going
// back); a wanted stage outside the model's stages (and the limit of 8)
// changes nothing.
void SlottedNodeSetStage(Guest& g, u32 assembly, s32 wanted) {
  if (wanted == Stage(g, assembly)) return;
  Requeue(g, assembly);
  if (g.Read<u32>(assembly + kDefinition) == 0) {
    if (wanted == 0) g.Write<s32>(assembly + offsetof(BodyAssembly, stage), 0);
    return;
  }
  if (wanted < 0 || wanted >= g.Call(guest::platform::routine::VariantCount, assembly) || wanted >= kMaxStages) return;
  // Entering a stage stores it; a stage entry that leaves the stage where it
  // was cannot make the walk run on: at most one entry per stage.
  s32 entries = 0;
  auto enter = [&](s32 stage) {
    if (entries == kMaxStages) return false;
    ++entries;
    g.Call(guest::effects::routine::BodyAssemblyEnterStage, assembly, static_cast<u32>(stage));
    return true;
  };
  if (Stage(g, assembly) > wanted && !enter(0)) return;
  while (Stage(g, assembly) < wanted) {
    if (!enter(Stage(g, assembly) + 1)) {
      GUEST_LOG_ONCE(kWarning, "corvale: a body assembly's stage did not advance; stage walk stopped at {}", Stage(g, assembly));
      return;
    }
  }
}
GUEST_FUNCTION(0x82166B50, SlottedNodeSetStage);

// UpdateIndexedHandleObject (assembly, index, entry a, b, c): the tracked
// object from entry [index] of the definition's trackable handles (0 when it
// does not resolve), then the three selections; an index outside the list
// clears the tracked object and the selections without selecting.
void UpdateIndexedHandleObject(Guest& g, u32 assembly, s32 index, s32 a, s32 b, s32 c) {
  const u32 definition = g.Read<u32>(assembly + kDefinition);
  const u32 list = definition == 0 ? 0 : g.Read<u32>(definition + kTrackables);
  if (definition == 0 || index < 0 || index >= static_cast<s32>(core::CountedArrayCount(g, list))) {
    for (const u32 field : {offsetof(BodyAssembly, tracked_object), offsetof(BodyAssembly, tracked_entry),
                            offsetof(BodyAssembly, tracked_list_c), offsetof(BodyAssembly, tracked_list_b)}) {
      g.Write<u32>(assembly + static_cast<u32>(field), 0);
    }
  } else {
    const u32 handle = g.Read<u32>(list + 4 * static_cast<u32>(index));
    g.Write<u32>(assembly + offsetof(BodyAssembly, tracked_object), core::ResolveHandle(g, handle) != 0 ? handle : 0);
    SelectTracked(g, assembly, a, b, c);
  }
  Requeue(g, assembly);
}
GUEST_FUNCTION(0x821640A0, UpdateIndexedHandleObject);

// SetValueAndUpdateTracked (assembly, handle, entry a, b, c): the handle
// stored as given, then the three selections.
void SetValueAndUpdateTracked(Guest& g, u32 assembly, u32 handle, s32 a, s32 b, s32 c) {
  g.Write<u32>(assembly + offsetof(BodyAssembly, tracked_object), handle);
  SelectTracked(g, assembly, a, b, c);
  Requeue(g, assembly);
}
GUEST_FUNCTION(0x821641A8, SetValueAndUpdateTracked);

}  // namespace corvale::guest::effects
