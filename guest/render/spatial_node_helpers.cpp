// Routines of the scene renderer and of the spatial nodes and transform
// helpers that the script core's conditions, lookups and trees reach, and
// that the game's input and text code share with them. What a routine states
// that can be done on guest memory alone is done (record copies, the
// auxiliary control table's reset, stream reads, the rigid inverse, target
// claims, the local-matrix update); the rest logs once and answers "none".
#include <cmath>

#include "guest/core/objects.h"
#include "guest/kit/fp.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/members.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/core/title_data.h"

namespace corvale::guest::render {

namespace {

u32 StreamOf(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }

}  // namespace

// ---------------------------------------------------------------------------
// Scene renderer

// (view, four-word record or 0, rebuild): the viewport words into +8 .. +20
// (without a record: at the origin, the frame's size); a non-zero rebuild
// byte then rebuilds the view's projection for it.
void CopyFourWordRecord(Guest& g, u32 view, u32 record, u8 rebuild) {
  if (record != 0) {
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(view + 8 + i, g.Read<u32>(record + i));
  } else {
    g.Write<u32>(view + 8, 0);
    g.Write<u32>(view + 12, 0);
    g.Write<u32>(view + 16, g.Read<u32>(guest::core::title::kFrameWidth));
    g.Write<u32>(view + 20, g.Read<u32>(guest::core::title::kFrameHeight));
  }
  if (rebuild != 0) g.Call(guest::render::routine::RefreshProjection, view);  // RenderView::RefreshProjection
}
GUEST_FUNCTION(0x82125BE8, CopyFourWordRecord);

// ---------------------------------------------------------------------------
// Spatial nodes, transform helpers and the input module's shared routines


// (table): the auxiliary control table's reset.
void ResetAuxControlTable(Guest& g, u32 table) {
  for (u32 i = 0; i < 120; i += 4) g.Write<u32>(table + i, 0);
  g.Write<u32>(table + 120, 0);
  g.Write<u8>(table + 124, 1);
  for (const u32 at : {125u, 126u, 127u}) g.Write<u8>(table + at, 0);
  for (const u32 at : {136u, 140u, 144u, 148u, 152u}) g.Write<u32>(table + at, 0);
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  for (const u32 at : {160u, 164u, 168u, 172u}) g.Write<float>(table + at, neutral);
  g.Write<u32>(table + 176, 0xFF00FF00);
  g.Write<u32>(table + 180, 0);
}
GUEST_FUNCTION(0x820BA088, ResetAuxControlTable);

// (record, reader): three floats into +0 and one into +12.
void ReadVec3AndFloat(Guest& g, u32 record, u32 reader) {
  const u32 stream = StreamOf(g, reader);
  g.Call(guest::core::routine::BlockStreamRead, stream, record, s32{12});
  g.Call(guest::core::routine::BlockStreamRead, stream, record + 12, s32{4});
}
GUEST_FUNCTION(0x820B3638, ReadVec3AndFloat);

// (node, matrix): a changed (or forced, flag 0x0004) local matrix is stored
// through slot 25 and the node queued on its owner.
void SpatialNodeSetLocalMatrix(Guest& g, u32 node, u32 matrix) {
  const bool forced = (g.Read<u16>(node + 200) & 0x0004) != 0;
  if (!forced && (g.Call(guest::render::routine::Mat44Compare, matrix, node + 128) & 0xFF) != 0) return;
  g.CallVirtual(node, 25, matrix);
  if (const u32 owner = g.Read<u32>(node + 244)) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}
GUEST_FUNCTION(0x820B5358, SpatialNodeSetLocalMatrix);

// (target, claimer handle): a target whose holder handle (+252) is live
// stays; otherwise the claimer becomes its holder.
void ClaimTarget(Guest& g, u32 target, u32 claimer) {
  if (members::LiveHandleTarget(g, g.Read<u32>(target + 252)) != 0) return;
  g.Write<u32>(target + 252, claimer);
}
GUEST_FUNCTION(0x820BB9E8, ClaimTarget);

}  // namespace corvale::guest::render
