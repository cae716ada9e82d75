// The element view node: a renderable node with an element manager embedded
// at +400, sized by a screen-size object. Its view reset sets the node's
// float property and the manager's view from the screen size; its update
// runs the node's base update and then the manager; its per-pass draw fades
// the node out with distance and submits it to the render context's layers.
#include <cmath>

#include "guest/render/title_data.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/render/layer_submission.h"
#include "guest/render/routines.h"
#include "guest/script/elements/element_manager.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::script::elements {

namespace {

inline constexpr u32 kManager = 400;
inline constexpr u32 kMatrix = 64;
inline constexpr u32 kPassValue = 124;
inline constexpr u32 kStateWord = 202;
inline constexpr u32 kScreen = 240;
inline constexpr u16 kViewReset = 5;
inline constexpr u32 kSlotFactor = 31;

// Screen-size object fields.
inline constexpr u32 kScreenReach = 88;
inline constexpr u32 kScreenWidth = 92;
inline constexpr u32 kScreenHeight = 96;
inline constexpr u32 kScreenScale = 100;
inline constexpr u32 kScreenFlat = 104;

inline constexpr u32 kViewFlagWord = 4;  // of the caller's matrix record
inline constexpr u32 kFlatPass = 0x8;

float Title(Guest& g, u32 at) { return g.Read<float>(at); }

// The scene pass of a render context: the request's kind, six words (A, B,
// C, D, the layer mask and the flags) and two floats.
struct ScenePass {
  u32 kind;
  u32 words[6];
  float first, second;
};

// The view node's request goes to the render context's kind submission. The
// node writes two stack words, itself and 0; the submission reads only the
// first (its ninth argument), so the second is written and not read.
void SubmitScenePass(Guest& g, u32 context, const ScenePass& pass, u32 node) {
  const auto& w = pass.words;
  guest::render::CallWithStackedWords(g, AddressOf(guest::render::routine::SubmitKind),
                                      {context, pass.kind, w[0], w[1], w[2], w[3], w[4], w[5]}, pass.first, pass.second,
                                      {node, 0u});
}

}  // namespace

// (this, owner) -> this: the renderable node (Class130's parent, the linked
// spatial node, whose constructor takes the owner the creator passes on in
// the second argument), its table, then the embedded manager owned by the
// node with flag word 1.
u32 ConstructElementViewNode(Guest& g, u32 node, u32 owner) {
  g.Call(guest::render::routine::LinkedSpatialNodeConstruct, node, owner);
  g.Write<u32>(node, guest::script::title::kElementViewNodeVtable);
  g.Call(guest::script::routine::ConstructElementManager, node + kManager, node, 1u);
  return node;
}
GUEST_FUNCTION(0x821A7AF0, ConstructElementViewNode);

// (node): from the screen-size object, when there is one, the float property,
// the manager's two channels and its view; the state word always.
void ResetElementViewNode(Guest& g, u32 node) {
  const u32 screen = g.Read<u32>(node + kScreen);
  if (screen != 0) {
    // Each product rounded to single.
    const float root = static_cast<float>(std::sqrt(g.Read<double>(guest::render::title::kViewVolumeFarSpread)));
    const float scaled = root * g.Read<float>(screen + kScreenScale);
    g.Call(guest::render::routine::SetFloatProperty, node, Title(g, guest::core::title::kFloatHalf) * scaled);
    const u32 manager = node + kManager;
    for (const u32 channel : {offsetof(ElementManager, channel_a), offsetof(ElementManager, channel_b)}) {
      const u32 c = manager + channel;
      for (u32 i = 0; i < 3; ++i) g.Write<u8>(c + i, 0);
      g.Write<u32>(c + 4, g.Read<u32>(guest::core::title::kTimebaseFrequency));
      g.Write<u32>(c + 8, 0);
      g.Write<u32>(c + 12, g.Read<u32>(guest::core::title::kFloatZero));
      g.Write<u32>(c + 24, 0);
    }
    const float w = static_cast<float>(g.Read<s32>(screen + kScreenWidth));
    const float h = static_cast<float>(g.Read<s32>(screen + kScreenHeight));
    const float ks = Title(g, guest::core::title::kDepthBias1);
    GuestFrame frame(g, 16);
    const u32 rect = frame.Locals();
    const float values[4] = {w * ks, h * ks, w, h};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(rect + 4 * i, values[i]);
    g.Call(guest::script::routine::SetViewVectors, manager, rect);
  }
  g.Write<u16>(node + kStateWord, kViewReset);
}
GUEST_FUNCTION(0x8217F4E8, ResetElementViewNode);

// The base update is the linked spatial node's (the renderable node's): the
// node base step, then its saved words restored.
void UpdateElementViewNode(Guest& g, u32 node) {
  g.Call(guest::effects::routine::SpatialNodeRestoreBaseState, node);
  g.Call(guest::script::routine::UpdateElementManager, node + kManager);
}
GUEST_FUNCTION(0x8217F5F8, UpdateElementViewNode);

// (node, context, matrix record, pass value, base factor in f1): once per
// pass value; not drawn when its factor is F0, without a screen object, or
// when faded to F0 or below.
void DrawElementViewNodeOncePerPass(Guest& g, u32 node, u32 context, u32 matrix, u32 pass, float base) {
  if (pass == g.Read<u32>(node + kPassValue)) return;
  g.Write<u32>(node + kPassValue, pass);
  const float f0 = Title(g, guest::core::title::kFloatZero), f1 = Title(g, guest::core::title::kFloatOne);
  const float factor = g.CallVirtual<float>(node, kSlotFactor, matrix);
  if (factor == f0) return;
  const u32 screen = g.Read<u32>(node + kScreen);
  if (screen == 0) return;
  const float distance = g.Call(guest::render::routine::EvaluateMatrixCase, matrix, node + kMatrix);
  const float reach = g.Read<float>(screen + kScreenReach) + f1;
  float fade = f1;
  if (!(distance <= reach)) {
    // F1 - (d - t) x KH "rounded to single" once: read as one multiply-subtract
    // (the difference itself is rounded first).
    fade = qel::FusedMultiplyAdd(-(distance - reach), Title(g, guest::core::title::kFloatHalf), f1);
    if (!(fade > f0)) return;
  }
  ScenePass scene{};
  if (g.Read<u8>(screen + kScreenFlat) != 0 && (g.Read<u32>(matrix + kViewFlagWord) & kFlatPass) != 0) {
    scene = {0, {2, 0, 0, 0, 5, 0}, f0, 0.0f};
  } else {
    // fade x factor x base: each product rounded to single, left to right.
    scene = {4, {2, 1, 0, 0, 1, 0x1000}, distance, fade * factor * base};
  }
  SubmitScenePass(g, context, scene, node);
}
GUEST_FUNCTION(0x8217F630, DrawElementViewNodeOncePerPass);

}  // namespace corvale::guest::script::elements
