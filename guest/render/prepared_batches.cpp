// A prepared batch set drawn: up to four batches whose streams were written
// earlier, each with its own queue's material, under the set's object
// matrix moved in its own x-z plane by an offset.
#include <bit>

#include "guest/core/objects.h"
#include "guest/render/render_context.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {
// The prepared batch set.
inline constexpr u32 kSetContext = 0;
inline constexpr u32 kSetDrawnObject = 4;
inline constexpr u32 kSetOwner = 8;        // its u32 +92 points to four queue handles
inline constexpr u32 kSetMatrix = 16;
inline constexpr u32 kSetSlotActive = 5320;  // four bytes
inline constexpr u32 kSetSlotBatches = 5324;  // four 208-byte draw batches
inline constexpr u32 kBatchSize = 208;
inline constexpr u32 kSlots = 4;
inline constexpr u32 kOwnerQueueHandles = 92;
// The render context.
inline constexpr u32 kContextBucket = 19368;
inline constexpr u32 kContextTexture = 19372;
inline constexpr u32 kContextEffectFloat = 18544;
// A draw queue.
inline constexpr u32 kQueueHandle = 92;
inline constexpr u32 kQueueEnabled = 132;  // u8

inline constexpr u32 kStackedArguments = 84;  // the ninth argument; the tenth 8 bytes on

u32 SubstituteTexture(Guest& g) {
  const u32 built = g.Read<u32>(guest::render::title::kSubstituteBuilt);
  if ((built & 1) == 0) {
    g.Write<u32>(guest::render::title::kSubstituteBuilt, built | 1);
    g.Call(guest::objects::routine::SmallRecordBConstruct, guest::render::title::kSubstitute, 0u);
    g.Call(guest::console::routine::AtExit, AddressOf(guest::render::routine::DestroySubstituteTexture));
  }
  g.Write<u8>(guest::render::title::kSubstitute + 109, 1);
  g.Write<u32>(guest::render::title::kSubstitute + 92, g.Read<u32>(guest::render::title::kSubstitute + 92) | 0x80);
  return guest::render::title::kSubstitute;
}
}  // namespace

// (set, offset {dx, dz}, colour, -, flat byte; f1 level)
void DrawPreparedBatches(Guest& g, u32 set, u32 offset, u32 colour, u32, u8 flat, float level) {
  EnterScalarFloatMode(g.ctx);
  const u32 context = g.Read<u32>(set + kSetContext);
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  const float c0 = std::bit_cast<float>(k0), c1 = std::bit_cast<float>(k1);
  // matrix 64, translation 64, item 32, vector 16.
  GuestFrame frame(g, 64 + 64 + 32 + 16);
  const u32 matrix = frame.Locals(), translation = matrix + 64, item = translation + 64, vector = item + 32;
  const u32 stacked = frame.StackPointer() + kStackedArguments;
  const float dx = g.Read<float>(offset), dz = g.Read<float>(offset + 4);
  if (dx == c0 && dz == c0) {
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(matrix + i, g.Read<u32>(set + kSetMatrix + i));
  } else {
    // The rows come into the block given; a routine that answers the static
    // rows' own address instead is read from there.
    const u32 identity = g.CallAt<u32>(AddressOf(guest::math::routine::GetStaticIdentityRows), translation);
    if (identity != translation && identity != 0) {
      for (u32 i = 0; i < 48; i += 4) g.Write<u32>(translation + i, g.Read<u32>(identity + i));
    }
    g.Write<float>(translation + 48, dx);
    g.Write<u32>(translation + 52, k0);
    g.Write<float>(translation + 56, dz);
    g.Write<u32>(translation + 60, k1);  // not read by the affine product
    g.Call(guest::math::routine::Mat44MultiplyAffine, matrix, translation, set + kSetMatrix);
  }
  const u32 handles = g.Read<u32>(g.Read<u32>(set + kSetOwner) + kOwnerQueueHandles);
  for (u32 i = 0; i < kSlots; ++i) {
    if (g.Read<u8>(set + kSetSlotActive + i) == 0) continue;
    const u32 queue = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i));
    if (queue == 0) continue;
    const u32 substitute = SubstituteTexture(g);
    u32 texture = substitute;
    if (flat == 0) {
      texture = g.Read<u32>(context + kContextTexture);
      if (texture == 0) texture = core::ResolveHandle(g, g.Read<u32>(queue + kQueueHandle));
    }
    g.Write<u32>(stacked, 7);
    g.Write<u32>(stacked + 8, 0);
    g.Call(guest::platform::routine::DrawCommandSubmit, item, context, g.Read<u32>(set + kSetDrawnObject), queue,
           g.Read<u32>(context + kContextBucket), 0u, 0u, texture);
    g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), 1u);
    for (u32 l = 0; l < 16; l += 4) g.Write<u32>(vector + l, g.Read<u32>(guest::core::title::kMatrixParamVector + l));
    g.Call(guest::render::routine::StoreMatrixParams, context, matrix, vector);
    for (u32 l = 0; l < 16; l += 4) g.Write<u32>(context + offsetof(RenderContext, screen_vector) + l, g.Read<u32>(guest::core::title::kScreenVectorValue + l));
    g.Call(guest::render::routine::SetMatrixFromFloats, context, c1, c1, c1, c0);
    g.Write<float>(context + kContextEffectFloat, level);
    for (u32 l = 4; l < 16; l += 4) g.Write<u32>(context + kContextEffectFloat + l, k0);
    g.Call(guest::render::routine::UnpackColor32, context, colour);
    g.Call(guest::render::routine::ApplyMaterialPass, context, item);
    g.Call(guest::platform::routine::SubmitDrawBatch, set + kSetSlotBatches + kBatchSize * i, context);
    if (g.Read<u8>(queue + kQueueEnabled) != 0) g.Call(guest::platform::routine::DrawQueueRunBucket, queue, g.Read<u32>(item + 4), g.Read<u32>(item + 8));
    EnterScalarFloatMode(g.ctx);
  }
}
GUEST_FUNCTION(0x82136F50, DrawPreparedBatches);

// () at exit: the substitute texture's body released.
void DestroySubstituteTexture(Guest& g) { g.Call(guest::objects::routine::SmallRecordBDestroyBody, guest::render::title::kSubstitute); }
GUEST_FUNCTION(0x823B36E0, DestroySubstituteTexture);

}  // namespace corvale::guest::render
