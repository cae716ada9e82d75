// A draw item's material pass: the pass applied to the device unless it is
// the one applied last, then the item's binding set run for its pass (both
// stage entries of the pass, first before second). The draw item is the
// material pass record: material, pass number, argument A, argument B,
// override, view, list mask.
#include "guest/app/title_data.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
// The draw item.
inline constexpr u32 kItemQueue = 0;
inline constexpr u32 kItemBucket = 4;
inline constexpr u32 kItemPass = 8;
inline constexpr u32 kItemStateObject = 16;
inline constexpr u32 kItemDrawnObject = 20;
inline constexpr u32 kItemArgumentB = 12;
inline constexpr u32 kItemListMask = 24;
inline constexpr u32 kQueueSets = 148;   // a draw queue's binding-set pointers, one per bucket
inline constexpr u32 kQueueFlags = 112;  // u16
inline constexpr u32 kMaterialTimeSelector = 119;  // u8: 0 = the world's time
inline constexpr u32 kStageSize = 28;
inline constexpr u32 kSecondStages = 84;
inline constexpr u32 kStageLists = 4;   // three list pointers
inline constexpr u32 kStageByte = 24;
inline constexpr u32 kListCount = 3;

}  // namespace

// (set, context, drawn object, list mask, pass): both stage entries of the
// pass through the binding program, each with its own stage byte and lists.
void ShaderParamSetApply(Guest& g, u32 set, u32 context, u32 object, u32 mask, u32 pass) {
  for (const u32 stage : {set + kStageSize * pass, set + kSecondStages + kStageSize * pass}) {
    g.Call(guest::render::routine::ShaderParamProgramRun, context, object, u32{g.Read<u8>(stage + kStageByte)}, mask, kListCount,
           stage + kStageLists);
  }
}
GUEST_FUNCTION(0x82124E38, ShaderParamSetApply);

// (context, item): the draw state, then the binding set of the item's queue
// and bucket with the item's mask (7 after a state change) and list 2 added.
void ApplyMaterialPass(Guest& g, u32 context, u32 item) {
  g.Call(guest::render::routine::BindDrawItemState, context, item);
  const u32 queue = g.Read<u32>(item + kItemQueue);
  if (queue == 0) return;
  const u32 set = g.Read<u32>(queue + kQueueSets + 4 * g.Read<u32>(item + kItemBucket));
  g.Call(guest::render::routine::ShaderParamSetApply, set, context, g.Read<u32>(item + kItemDrawnObject),
         g.Read<u32>(item + kItemListMask) | 4u, g.Read<u32>(item + kItemPass));
}
GUEST_FUNCTION(0x821356D8, ApplyMaterialPass);

// RenderContext::ApplyMaterialPass (context, pass record): a pass that
// differs from the one last applied (material, override, pass number and
// argument A; argument B and the view are not compared) becomes the last
// one, asks for every list (7), sets the time vector and the depth-pair
// flag and puts its render state on the device.
void BindDrawItemState(Guest& g, u32 context, u32 item) {
  const u32 material = g.Read<u32>(item + kItemQueue);
  if (material == 0) return;
  const u32 words[4] = {material, g.Read<u32>(item + kItemStateObject), g.Read<u32>(item + kItemBucket),
                        g.Read<u32>(item + kItemPass)};
  auto& rc = g.At(Ptr<RenderContext>(context));
  if (words[0] == rc.applied_pass[0] && words[1] == rc.applied_pass[1] && words[2] == rc.applied_pass[2] &&
      words[3] == rc.applied_pass[3]) {
    return;
  }
  for (u32 i = 0; i < 4; ++i) rc.applied_pass[i] = words[i];
  g.Write<u32>(item + kItemListMask, 7);
  const u32 counter = g.Read<u8>(material + kMaterialTimeSelector) == 0 ? guest::app::title::kWorldTimeTotal
                                                                        : guest::objects::title::kRunningTotal;
  EnterScalarFloatMode(g.ctx);
  const float ticks = static_cast<float>(static_cast<s64>(g.Read<s32>(counter)));
  rc.time_vector[0] = g.Read<float>(guest::core::title::kTickScale) * ticks;
  for (u32 l = 1; l < 4; ++l) rc.time_vector[l] = g.Read<float>(guest::core::title::kFloatZero);
  rc.depth_pair_select = (g.Read<u16>(material + kQueueFlags) & 0x0010) != 0 ? 0 : 1;
  g.Call(guest::render::routine::ApplyMaterialPassState, material, context, g.Read<u32>(item + kItemDrawnObject),
         words[2], words[3], g.Read<u32>(item + kItemArgumentB), words[1]);
}
GUEST_FUNCTION(0x8210EA48, BindDrawItemState);

}  // namespace corvale::guest::render
