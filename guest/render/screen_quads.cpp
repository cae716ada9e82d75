// The screen-quad passes: one textured quad over a rectangle of a render
// target, and one over the render context's whole viewport with a material
// pass's shader parameters, each through a camera view on the pass's stack
// that maps pixels 1:1.
#include "guest/core/objects.h"
#include "guest/console/graphics_library.h"
#include "guest/kit/kit.h"
#include "guest/platform/device_state.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/pass_states.h"
#include "guest/render/render_context.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;
namespace draw = platform::dynamic_draw;

// The offset 92 occurs twice on different objects: on the queue it holds a handle, and on the
// object that handle resolves to it holds the flag word. Resolve the handle before reading the
// flags.
inline constexpr u32 kQueueHandle = 92;  // draw queue: handle of its attached object
inline constexpr u32 kQueueEnabled = 132;
inline constexpr u32 kAttachedFlags = 92;  // attached object: bit 0x20 sets the state below
// Read only for the sub-rectangle case of DrawTargetRectQuad, as the divisors that turn pixel
// positions into texture coordinates.
inline constexpr u32 kSurfaceWidth = 748;  // s32 of a surface record
inline constexpr u32 kSurfaceHeight = 752;
inline constexpr u32 kCommandSize = 32;

// The size is in bytes and steps by whole words, so it must be a multiple of 4. Words are copied
// raw and upwards, which keeps float bits exact but would reread copied words if the target
// overlapped the source from above.
void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

// The stack of one pass: the view, its volume, the matrices, the command
// record and the draw batch.
struct QuadFrame {
  // Each address is the previous one plus the size of what lies there, so a block that grows must
  // grow in the frame's size sum as well. The last 32 bytes are the 16 of the vector and the 16
  // after it, where several passes build their rectangle.
  explicit QuadFrame(Guest& g)
      : frame(g, sizeof(CameraView) + kVolumeSize + 3 * 64 + kCommandSize + sizeof(platform::DynamicDraw) + 32),
        view(frame.Locals()),
        volume(view + sizeof(CameraView)),
        matrix(volume + kVolumeSize),
        product(matrix + 64),
        constants(product + 64),
        command(constants + 64),
        batch(command + kCommandSize),
        vector(batch + sizeof(platform::DynamicDraw)),
        stack_args(frame.StackPointer() + 84) {}
  // Members are initialised in declaration order, and every address is computed from one declared
  // before it. The frame must stay first and the addresses in this order, or an initialiser would
  // read a member that has no value yet.
  GuestFrame frame;
  u32 view, volume, matrix, product, constants, command, batch, vector, stack_args;
};

// A reset view over a box volume (three ranges) at the rectangle.
void SetUpBoxView(Guest& g, const QuadFrame& f, const float (&box)[6], u32 rect) {
  // The reset comes first because the later calls fill the same view. The volume and the constant
  // matrix are scratch in the frame and must be written before the calls that take their
  // addresses. StoreParameters fills the constant matrix again, so nothing may keep other data
  // there across it.
  g.Call(guest::render::routine::CameraViewReset, f.view);
  g.Call(guest::math::routine::OrthoFrustumPlanes, f.volume, box[0], box[1], box[2], box[3], box[4], box[5]);
  g.Call(guest::render::routine::GetVmxConstants, f.constants);
  g.Call(guest::render::routine::SetWorldMatrix, f.view, f.constants, 1u);
  g.Call(guest::render::routine::SetTransform, f.view, f.volume);
  g.Call(guest::render::routine::CopyFourWordRecord, f.view, rect, 0u);
}

// Shared steps 1-4: a view over the box {0..W, 0..1, 0..H} at the rectangle.
void SetUpView(Guest& g, const QuadFrame& f, float width, float height, u32 rect) {
  // The 0..1 range goes first in the call, ahead of 0..W and 0..H. The pixel quads lie in x and z,
  // and their y of a half or zero falls in that first range.
  const float k0 = g.Read<float>(guest::core::title::kFloatZero), k1 = g.Read<float>(guest::core::title::kFloatOne);
  SetUpBoxView(g, f, {k0, k1, k0, width, k0, height}, rect);
}

// Shared steps 5-6: the context's draw matrix = the constant matrix x the
// view's world-to-clip matrix.
void StoreDrawMatrix(Guest& g, const QuadFrame& f, u32 context) {
  // Needs a view that is already set up. The product is built in the frame and then copied as 64
  // bytes into the context, so later changes to the view do not reach the stored matrix.
  g.Call(guest::world::routine::CopyLazyConstantMatrix, f.matrix);
  // The view's matrices are brought up to date only when its stale flag is set. This has to happen
  // before the multiply, which would otherwise take the world-to-clip matrix of an earlier state.
  if ((g.Read<u32>(f.view + offsetof(CameraView, flags)) & cv::kFlagStale) != 0) g.Call(guest::world::routine::UpdateMatrices, f.view);
  g.Call(guest::math::routine::Mat44Multiply, f.product, f.matrix, f.view + offsetof(CameraView, world_to_clip));
  CopyWords(g, context + offsetof(RenderContext, draw_matrix), f.product, 64);
}

// Stores the row {1/width, 1/height, 0, 0}: a 1280 by 720 target gives about {0.00078, 0.00139, 0,
// 0}. Both sizes must be non-zero for the row to be finite.
void StoreTexelSize(Guest& g, u32 context, float width, float height) {
  const float k0 = g.Read<float>(guest::core::title::kFloatZero), k1 = g.Read<float>(guest::core::title::kFloatOne);
  g.Write<float>(context + offsetof(RenderContext, texel_size), k1 / width);
  g.Write<float>(context + offsetof(RenderContext, texel_size) + 4, k1 / height);
  g.Write<float>(context + offsetof(RenderContext, texel_size) + 8, k0);
  g.Write<float>(context + offsetof(RenderContext, texel_size) + 12, k0);
}

// The matrix parameters of a 1:1 mapping and V2 (with the screen effect's
// float row before the last of them).
void StoreParameters(Guest& g, const QuadFrame& f, u32 context, const u32* effect_float = nullptr) {
  // The constant matrix and the vector are refilled here instead of being taken from SetUpBoxView,
  // so callers may run this before or after they set up the view; DrawTargetRectQuad does it
  // before.
  const float k0 = g.Read<float>(guest::core::title::kFloatZero), k1 = g.Read<float>(guest::core::title::kFloatOne);
  g.Call(guest::render::routine::GetVmxConstants, f.constants);
  CopyWords(g, f.vector, guest::core::title::kMatrixParamVector, 16);
  g.Call(guest::render::routine::StoreMatrixParams, context, f.constants, f.vector);
  CopyWords(g, context + offsetof(RenderContext, screen_vector), guest::core::title::kScreenVectorValue, 16);
  // A null pointer leaves the context's effect row as it is, which lets a caller fill it by itself
  // afterwards. Otherwise the first word is stored as raw bits and the other three become zero.
  if (effect_float != nullptr) {
    g.Write<u32>(context + offsetof(RenderContext, effect_float), *effect_float);
    for (u32 l = 1; l < 4; ++l) g.Write<float>(context + offsetof(RenderContext, effect_float) + 4 * l, k0);
  }
  g.Call(guest::render::routine::SetMatrixFromFloats, context, k1, k1, k1, k0);
}

// Room for one quad over streams 0 and 1, the batch's counts cleared first.
bool PrepareQuad(Guest& g, const QuadFrame& f, u32 streams = 3) {
  // The stream argument works as a bit mask: 3 for callers that write streams 0 and 1, 1 for those
  // that write positions only. The stream pointers in the batch may be used only after a true
  // result.
  ZeroBatchCounts(g, f.batch);
  return g.Call(guest::platform::routine::PrepareDrawCall, f.batch, 0u, 1u, 0u, streams, 0u) != 0;
}

// Four positions (x, y, z) in stream 0 and texture pairs in stream 1, the
// pointers advanced past them, then the batch submitted.
void WriteQuad(Guest& g, const QuadFrame& f, u32 context, const float (&positions)[4][3],
               const float (&coordinates)[4][2]) {
  // Positions are 16 bytes apart although three floats are written, so the fourth word of each
  // vertex is left alone; texture pairs are 8 bytes apart. Vertex 2 therefore starts at +32 in
  // stream 0 and at +16 in stream 1.
  const u32 positions_at = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers));
  const u32 coordinates_at = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers) + 4);
  for (u32 v = 0; v < 4; ++v) {
    for (u32 l = 0; l < 3; ++l) g.Write<float>(positions_at + 16 * v + 4 * l, positions[v][l]);
    for (u32 l = 0; l < 2; ++l) g.Write<float>(coordinates_at + 8 * v + 4 * l, coordinates[v][l]);
  }
  // The advance is the size of four vertices, 4 x 16 and 4 x 8 bytes. It has to change together
  // with the strides above, and it is stored before the batch is submitted.
  g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers), positions_at + 64);
  g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers) + 4, coordinates_at + 32);
  g.Call(guest::platform::routine::SubmitDrawBatch, f.batch, context);
}

// Shared steps 7-9: one quad over {K..W-K, K..H-K}; nothing is drawn when no
// vertex space is had.
void DrawQuad(Guest& g, const QuadFrame& f, u32 context, float width, float height, const float (&s)[2],
              const float (&t)[2]) {
  // A failed request leaves before any stream pointer is read. The callers do not learn of it and
  // go on with their remaining steps.
  if (!PrepareQuad(g, f)) return;
  const float kl = g.Read<float>(guest::core::title::kDepthBias1), kh = g.Read<float>(guest::core::title::kFloatHalf);
  // The far edges are pulled in by kh: with a half, a 1280 by 720 target ends at 1279.5 and 719.5.
  const float far_x = width - kh, far_z = height - kh;
  // The corners run around the rectangle, and the texture pairs below follow the same order, so
  // s[0], t[0] belongs to the corner with the smallest x and z. Changing one order without the
  // other twists the image.
  const float positions[4][3] = {{kl, kh, kl}, {far_x, kh, kl}, {far_x, kh, far_z}, {kl, kh, far_z}};
  const float coordinates[4][2] = {{s[0], t[0]}, {s[1], t[0]}, {s[1], t[1]}, {s[0], t[1]}};
  WriteQuad(g, f, context, positions, coordinates);
}

// Resolves the queue's attached object and registers the bucket-2 command
// for the view.
void SubmitQueueCommand(Guest& g, const QuadFrame& f, u32 context, u32 view, u32 queue) {
  // The call carries eight arguments, and the two words after them go on the guest stack, one
  // 8-byte slot apart. They must be in place before the call is made. An unresolved handle is
  // passed on as 0.
  const u32 attached = core::ResolveHandle(g, g.Read<u32>(queue + kQueueHandle));
  g.Write<u32>(f.stack_args, 7);
  g.Write<u32>(f.stack_args + 8, 0);
  g.Call(guest::platform::routine::DrawCommandSubmit, f.command, context, view, queue, 2u, 0u, 0u, attached);
}

// The queue's own draws, after the quad, when the command has a queue that draws.
void RunCommandBucket(Guest& g, const QuadFrame& f) {
  // Works from the record that SubmitQueueCommand had filled, not from the caller's queue, so it
  // must run after that call in the same frame. A zero queue word or a zero enabled byte means
  // nothing is run.
  const u32 command_queue = g.Read<u32>(f.command);
  if (command_queue != 0 && g.Read<u8>(command_queue + kQueueEnabled) != 0) {
    g.Call(guest::platform::routine::DrawQueueRunBucket, command_queue, g.Read<u32>(f.command + 4), g.Read<u32>(f.command + 8));
  }
}

// The bucket's shader parameters, the state the queue's attached object
// asks (its flag 0x20), and the viewport and scissor of the rectangle.
void ApplyQueueStates(Guest& g, const QuadFrame& f, u32 context, u32 queue, u32 rect) {
  // Takes the command record as its input, so the command has to be submitted first.
  g.Call(guest::render::routine::ApplyMaterialPass, context, f.command);
  const u32 flagged = core::ResolveHandle(g, g.Read<u32>(queue + kQueueHandle));
  // The state is set on every call, to 0 as well as to 1, so a 1 from an earlier pass does not
  // stay in force. Flags of 0x30 give 1, while flags of 0x10 or an unresolved handle give 0.
  const u32 flag = flagged != 0 && (g.Read<u32>(flagged + kAttachedFlags) & 0x20) != 0 ? 1 : 0;
  g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), flag);
  g.Call(guest::platform::routine::ApplyA, context, rect, 0u);
  g.Call(guest::platform::routine::ApplyB, context, rect, 0u);
}

}  // namespace

// (context, view, draw queue, target, x, y, sub-rectangle flag)
void DrawTargetRectQuad(Guest& g, u32 context, u32 view, u32 queue, u32 target, s32 x, s32 y, u8 sub_rectangle) {
  // Leaves before the float mode, the frame or the context is touched.
  if (queue == 0) return;
  EnterScalarFloatMode(g.ctx);
  QuadFrame f(g);
  // The command gets the caller's view, so it can be submitted before the pass's own view exists.
  // That own view serves only to place the quad.
  SubmitQueueCommand(g, f, context, view, queue);
  const s32 width = g.Read<s32>(target + 8), height = g.Read<s32>(target + 12);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  StoreParameters(g, f, context);
  StoreTexelSize(g, context, w, h);
  // The rectangle sits directly behind the 16-byte vector that StoreParameters writes. It combines
  // the caller's position with the target's size, as x, y, width, height.
  const u32 rect = f.vector + 16;
  g.Write<s32>(rect, x);
  g.Write<s32>(rect + 4, y);
  g.Write<s32>(rect + 8, width);
  g.Write<s32>(rect + 12, height);
  SetUpView(g, f, w, h, rect);
  StoreDrawMatrix(g, f, context);
  ApplyQueueStates(g, f, context, queue, rect);
  const float k0 = g.Read<float>(guest::core::title::kFloatZero), k1 = g.Read<float>(guest::core::title::kFloatOne);
  // Without the flag the quad shows the whole texture, 0..1 both ways.
  float s[2] = {k0, k1}, t[2] = {k0, k1};
  if (sub_rectangle != 0) {
    // The rectangle is turned into a fraction of the main surface. With a 1280 by 720 surface, a
    // 640 by 360 target at x 320, y 180 gives s and t from 0.25 to 0.75.
    const u32 surface = g.Read<u32>(context + offsetof(RenderContext, main_surface));
    const float sw = static_cast<float>(g.Read<s32>(surface + kSurfaceWidth));
    const float sh = static_cast<float>(g.Read<s32>(surface + kSurfaceHeight));
    s[0] = static_cast<float>(x) / sw;
    s[1] = static_cast<float>(x + width) / sw;
    t[0] = static_cast<float>(y) / sh;
    t[1] = static_cast<float>(y + height) / sh;
  }
  DrawQuad(g, f, context, w, h, s, t);
  // Reached even when DrawQuad found no vertex space, so the queue's own draws do not depend on
  // the quad.
  RunCommandBucket(g, f);
}
GUEST_FUNCTION(0x82143EB0, DrawTargetRectQuad);

// (effect, context, -, parameter record, material pass record)
void DrawScreenEffectQuad(Guest& g, u32 effect, u32 context, u32, u32 parameters, u32 pass) {
  // A non-zero byte at +96 of the object that the effect points to at +4 turns the whole pass off
  // before anything is changed.
  if (g.Read<u8>(g.Read<u32>(effect + 4) + 96) != 0) return;
  EnterScalarFloatMode(g.ctx);
  QuadFrame f(g);
  // The context's own viewport record is used in place, both for the size and as the view's
  // rectangle. No queue takes part in this pass, so the command record in the frame stays unused.
  const u32 viewport = context + offsetof(RenderContext, own_viewport);
  const float w = static_cast<float>(g.Read<s32>(viewport + 8));
  const float h = static_cast<float>(g.Read<s32>(viewport + 12));
  const float k0 = g.Read<float>(guest::core::title::kFloatZero), k1 = g.Read<float>(guest::core::title::kFloatOne);
  SetUpView(g, f, w, h, viewport);
  StoreTexelSize(g, context, w, h);
  // Read as a raw word and passed by address, so the float's bits reach the context unchanged and
  // StoreParameters knows that it has an effect row to write.
  const u32 effect_float = g.Read<u32>(parameters + 20);
  StoreParameters(g, f, context, &effect_float);
  StoreDrawMatrix(g, f, context);
  g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), 1u);
  // The pass record's second word selects an entry in the material's table of sets at +148; index
  // 2 reads +156. Bit 4 is added to the flags for this call only and is not written back. With no
  // material the quad is still drawn, without a set applied here.
  if (const u32 material = g.Read<u32>(pass); material != 0) {
    const u32 set = g.Read<u32>(material + 148 + 4 * g.Read<u32>(pass + 4));
    g.Call(guest::render::routine::ShaderParamSetApply, set, context, g.Read<u32>(pass + 20), g.Read<u32>(pass + 24) | 4u,
           g.Read<u32>(pass + 8));
  }
  // The draw matrix was already copied into the context, so this store into the view does not
  // alter where the quad lands.
  g.Call(guest::render::routine::CopyFourWordRecord, f.view, viewport, 0u);
  const float unit[2] = {k0, k1};
  DrawQuad(g, f, context, w, h, unit, unit);
}
GUEST_FUNCTION(0x82144F38, DrawScreenEffectQuad);

namespace {
// Offset in the scene services object of a handle, not of a pointer, so it must be resolved before
// use.
inline constexpr u32 kScreenPassQueue = 0xF4;
inline constexpr u32 kTiledStateReset = 0x4B94;         // u32 of the render context
}  // namespace

// (context, mode, rectangle, flag). Mode non-zero: the stencil cleared inside
// the rectangle widened to whole 16-pixel tiles, then the stencil states of
// the volume's marking. Mode 0: one quad over the context's viewport through
// the screen-pass queue, unless the flag is set.
void DrawVolumeStencilOrQuad(Guest& g, u32 context, u32 mode, u32 rect, u32 flag) {
  EnterScalarFloatMode(g.ctx);
  const float k0 = g.Read<float>(guest::core::title::kFloatZero), k1 = g.Read<float>(guest::core::title::kFloatOne);
  // Only the low byte of the mode and of the flag counts: a mode of 0x100 is treated as zero.
  if ((mode & 0xFF) != 0) {
    // Tile alignment in unsigned arithmetic: a width near 2^32 wraps as the
    // title's 32-bit adds do.
    g.Write<u32>(rect, g.Read<u32>(rect) & ~15u);
    g.Write<u32>(rect + 4, g.Read<u32>(rect + 4) & ~15u);
    // Sizes round up and origins round down, each word by itself: 100 becomes 112, and 64 stays
    // 64. The results are written into the caller's record, so the caller sees the rounded
    // rectangle afterwards.
    g.Write<u32>(rect + 8, (g.Read<u32>(rect + 8) + 15u) & ~15u);
    g.Write<u32>(rect + 12, (g.Read<u32>(rect + 12) + 15u) & ~15u);
    g.Call(guest::platform::routine::ClearRenderTargets, context, u8{0}, u8{0}, u8{1}, 0u, k1, u8{0}, rect);
    // The flag has two roles. Here it adds a group of device states and zeroes a context word; in
    // mode 0 it ends the routine before any state is set.
    if ((flag & 0xFF) != 0) {
      SetDeviceStates(g, {{AddressOf(guest::console::routine::StateAt8226FB38), 0}, {AddressOf(guest::console::routine::StateAt8226FB68), 1}, {0x8226FB98, 0}, {0x8226FBC8, 0}, {AddressOf(guest::console::routine::StateAt8226DD60), 0},
                    {0x8226FB98, 0}, {0x8226FBC8, 0}, {AddressOf(guest::console::routine::StateAt82274088), 0}});
      g.Write<u32>(context + kTiledStateReset, 0);
    }
    SetDeviceStates(g, {{0x8226EB48, 1}, {AddressOf(guest::console::routine::StateAt8226EB88), 1}, {0x8226EBC0, 7}, {0x8226EC90, 7}});
    // The context's select byte decides which of two states gets 6 and which gets 7. Non-zero
    // gives 6 to the first and 7 to the second, and zero swaps them.
    const bool b = g.Read<u8>(context + offsetof(RenderContext, stencil_select)) != 0;
    SetDeviceStates(g, {{0x8226EBF0, 0}, {0x8226EC28, b ? 6u : 7u}, {0x8226EC60, 0}, {0x8226ECC0, 0},
                  {0x8226ECF8, b ? 7u : 6u}, {0x8226ED30, 0}});
    return;
  }
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  // Missing services and a handle that no longer resolves both end up as queue 0, so the single
  // test below covers them.
  const u32 queue = services != 0 ? core::ResolveHandle(g, g.Read<u32>(services + kScreenPassQueue)) : 0;
  if ((flag & 0xFF) != 0 || queue == 0) return;
  // Set only after the early exit, so a call that draws nothing leaves the device states as they
  // were.
  SetDeviceStates(g, {{0x8226EBF0, 0}, {0x8226EC28, 0}, {0x8226EC60, 0}, {AddressOf(guest::console::routine::StateAt8226FB38), 0}, {AddressOf(guest::console::routine::StateAt8226FB68), 1},
                {0x8226FB98, 0}, {0x8226FBC8, 0}, {0x8226EB48, 1}, {AddressOf(guest::console::routine::StateAt8226EB88), 0}, {0x8226EBC0, 7}});
  QuadFrame f(g);
  const u32 viewport = f.vector + 16;
  // The pass works on its own copy of the cached viewport, placed behind the frame's vector.
  CopyWords(g, viewport, context + offsetof(RenderContext, viewport_cache), 16);
  const float w = static_cast<float>(g.Read<s32>(viewport + 8));
  const float h = static_cast<float>(g.Read<s32>(viewport + 12));
  SetUpView(g, f, w, h, viewport);
  // The command refers to the pass's own view here, so it has to follow SetUpView.
  SubmitQueueCommand(g, f, context, f.view, queue);
  StoreParameters(g, f, context);
  StoreTexelSize(g, context, w, h);
  StoreDrawMatrix(g, f, context);
  g.Call(guest::render::routine::ApplyMaterialPass, context, f.command);
  // Comes after the material pass is applied, so that applying it cannot put a pixel program back
  // before the quad is drawn.
  g.Call(guest::platform::routine::UnbindPixelProgram, context);
  // Only stream 0 is asked for, so the vertices are written here: WriteQuad would also store
  // texture pairs through the pointer of stream 1. The corners match DrawQuad's except that y is
  // zero.
  if (PrepareQuad(g, f, 1)) {
    const float kl = g.Read<float>(guest::core::title::kDepthBias1), kh = g.Read<float>(guest::core::title::kFloatHalf);
    const float far_x = w - kh, far_z = h - kh;
    const float positions[4][3] = {{kl, k0, kl}, {far_x, k0, kl}, {far_x, k0, far_z}, {kl, k0, far_z}};
    const u32 at = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers));
    for (u32 v = 0; v < 4; ++v) {
      for (u32 l = 0; l < 3; ++l) g.Write<float>(at + 16 * v + 4 * l, positions[v][l]);
    }
    g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers), at + 64);
    g.Call(guest::platform::routine::SubmitDrawBatch, f.batch, context);
  }
  RunCommandBucket(g, f);
}
GUEST_FUNCTION(0x8214E698, DrawVolumeStencilOrQuad);

// (context, command view, draw queue, viewport record, first and second
// texture pairs): one quad over the viewport, then the queue's bucket.
void DrawQueuedScreenQuad(Guest& g, u32 context, u32 command_view, u32 queue, u32 viewport, u32 first, u32 second) {
  if (queue == 0) return;
  EnterScalarFloatMode(g.ctx);
  QuadFrame f(g);
  // The command gets the caller's view, while the quad is placed through the pass's own view, set
  // up next.
  SubmitQueueCommand(g, f, context, command_view, queue);
  const float w = static_cast<float>(g.Read<s32>(viewport + 8));
  const float h = static_cast<float>(g.Read<s32>(viewport + 12));
  SetUpView(g, f, w, h, viewport);
  StoreDrawMatrix(g, f, context);
  StoreParameters(g, f, context);
  StoreTexelSize(g, context, w, h);
  ApplyQueueStates(g, f, context, queue, viewport);
  // Each argument points to an s, t pair. A first pair of (0, 0) and a second of (0.5, 1) stretch
  // the left half of the texture over the viewport.
  const float s[2] = {g.Read<float>(first), g.Read<float>(second)};
  const float t[2] = {g.Read<float>(first + 4), g.Read<float>(second + 4)};
  DrawQuad(g, f, context, w, h, s, t);
  RunCommandBucket(g, f);
}
GUEST_FUNCTION(0x82144340, DrawQueuedScreenQuad);

// (context, -, draw queue, face 0..5, viewport record): one quad whose
// corners carry the face's corner directions, drawn in the cube-face mode,
// then the queue's bucket.
void DrawQueuedCubeFaceQuad(Guest& g, u32 context, u32, u32 queue, u32 face, u32 viewport) {
  if (queue == 0) return;
  EnterScalarFloatMode(g.ctx);
  QuadFrame f(g);
  // The same angle is passed for both directions, and only the viewport's width is read as the
  // edge, so the face is taken to be square. The box view helper is not used because this volume
  // is a perspective one.
  const float angle = g.Read<float>(guest::core::title::kCubeAngle);
  g.Call(guest::render::routine::CameraViewReset, f.view);
  g.Call(guest::math::routine::PerspectiveFrustumPlanes, f.volume, angle, angle, g.Read<float>(guest::core::title::kDepthOffsetScale2),
         g.Read<float>(guest::core::title::kFloatTwo));
  g.Call(guest::render::routine::SetTransform, f.view, f.volume);
  g.Call(guest::render::routine::CopyFourWordRecord, f.view, viewport, 0u);
  SubmitQueueCommand(g, f, context, f.view, queue);
  StoreParameters(g, f, context);
  // StoreParameters was called without an effect value and left this row alone, so all four words
  // are filled from title data here.
  CopyWords(g, context + offsetof(RenderContext, effect_float), guest::render::title::kEffectRow, 16);
  const s32 edge = g.Read<s32>(viewport + 8);
  const float e = static_cast<float>(edge);
  StoreTexelSize(g, context, e, e);
  g.Call(guest::render::routine::UnpackColor32, context, 0xFFFFFFFFu);
  // The select byte is forced to 1 while the material pass is applied and the quad submitted, and
  // the old value is kept for later. A new exit between here and the restore would leave the
  // context changed.
  const u8 mode = g.Read<u8>(context + offsetof(RenderContext, stencil_select));
  g.Write<u8>(context + offsetof(RenderContext, stencil_select), 1);
  // Overwrites the frame's matrix and vector. That is fine at this point because StoreParameters
  // has already used the vector; the matrix goes into the view before the material pass is
  // applied.
  g.Call(guest::platform::routine::CubeFaceBasis, face, f.matrix, f.vector, edge);
  g.Call(guest::render::routine::SetWorldMatrix, f.view, f.matrix, 1u);
  g.Call(guest::render::routine::ApplyMaterialPass, context, f.command);
  if (PrepareQuad(g, f, 1)) {
    // Keeps the table index in range. For a face above 5 no corner is written and the stream
    // pointer does not move, though the batch is still submitted.
    if (face <= 5) {
      // Taken as raw words, so the bit patterns for one and minus one go to the vertices with no
      // float conversion.
      const u32 one = g.Read<u32>(guest::core::title::kFloatOne), m = g.Read<u32>(guest::core::title::kFloatMinusOne);
      // In each row one axis is constant: faces 0 and 1 have x at 1 and -1, faces 2 and 3 have y,
      // and faces 4 and 5 have z. The other two axes run around the four corners.
      const u32 corners[6][4][3] = {
          {{one, one, one}, {one, one, m}, {one, m, m}, {one, m, one}},
          {{m, one, one}, {m, m, one}, {m, m, m}, {m, one, m}},
          {{m, one, one}, {m, one, m}, {one, one, m}, {one, one, one}},
          {{m, m, one}, {one, m, one}, {one, m, m}, {m, m, m}},
          {{m, one, one}, {one, one, one}, {one, m, one}, {m, m, one}},
          {{one, one, m}, {m, one, m}, {m, m, m}, {one, m, m}},
      };
      const u32 at = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers));
      for (u32 v = 0; v < 4; ++v) {
        for (u32 l = 0; l < 3; ++l) g.Write<u32>(at + 16 * v + 4 * l, corners[face][v][l]);
      }
      g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers), at + 64);
    }
    g.Call(guest::platform::routine::SubmitDrawBatch, f.batch, context);
  }
  // Restored before the bucket runs, so the queue's own draws see the caller's value and not the
  // forced 1.
  g.Write<u8>(context + offsetof(RenderContext, stencil_select), mode);
  RunCommandBucket(g, f);
}
GUEST_FUNCTION(0x82144730, DrawQueuedCubeFaceQuad);

// (object, context, caller's camera view): the queue's contents rendered
// into a surface of the target's size, then a quad over the whole surface.
void Class747RenderToTexture(Guest& g, u32 object, u32 context, u32 caller_view) {
  const u32 settings = g.Read<u32>(object + 92);
  if (settings == 0) return;
  // With the settings byte at +116 set, a surface already stored at +140 ends the call. A failed
  // creation stores 0 there, so the next call tries again.
  if (g.Read<u8>(settings + 116) != 0 && g.Read<u32>(object + 140) != 0) return;  // rendered once already
  // Checked before any surface is made, so an object whose queue is gone does not create one.
  if (core::ResolveHandle(g, g.Read<u32>(object + 108)) == 0) return;
  EnterScalarFloatMode(g.ctx);
  QuadFrame f(g);
  const u32 desc = f.vector + 16;  // W, H, A, B
  g.Call(guest::platform::routine::Class640GetSurfaceSize, object, context, desc, desc + 4, desc + 8, desc + 12);
  const u32 width = g.Read<u32>(desc), height = g.Read<u32>(desc + 4);
  const u32 word_a = g.Read<u32>(desc + 8), word_b = g.Read<u32>(desc + 12);
  // Mode 3 takes a surface that already exists from title data instead of creating one. Mode 2
  // matters further down, where the command gets the caller's view in place of the pass's own.
  const u32 mode = g.Read<u32>(object + 120);
  const u32 surface = mode == 3 ? g.Read<u32>(guest::core::title::kScreenTextureB)
                                : g.Call(guest::render::routine::CreateRenderSurface, 0u, width, height, 0u, word_a, word_b);
  g.Write<u32>(object + 140, surface);
  if (surface == 0) return;
  // Resolved afresh, since guest calls have run since the first check and its result was not kept.
  const u32 queue = core::ResolveHandle(g, g.Read<u32>(object + 108));
  if (queue == 0) return;
  const u32 rect = desc + 16;
  g.Write<u32>(rect, 0);
  g.Write<u32>(rect + 4, 0);
  g.Write<u32>(rect + 8, width);
  g.Write<u32>(rect + 12, height);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  SetUpView(g, f, w, h, rect);
  // Copied after SetUpView because that starts by resetting the view. The command submitted next
  // may use this view, so the words have to be in it by then.
  for (u32 at : {596u, 600u, 604u, 808u}) g.Write<u32>(f.view + at, g.Read<u32>(caller_view + at));
  SubmitQueueCommand(g, f, context, mode == 2 ? caller_view : f.view, queue);
  StoreParameters(g, f, context);
  StoreTexelSize(g, context, w, h);
  CopyWords(g, context + offsetof(RenderContext, effect_float), guest::render::title::kEffectRow, 16);
  g.Call(guest::render::routine::UnpackColor32, context, 0xFFFFFFFFu);
  // Both the object's byte and the matching word from the size query must be non-zero; a byte of 1
  // with a word of 0 still gives 0.
  const u32 o1 = g.Read<u8>(object + 117) != 0 && word_a != 0 ? 1 : 0;
  const u32 o2 = g.Read<u8>(object + 118) != 0 && word_b != 0 ? 1 : 0;
  g.Call(guest::platform::routine::RenderTextureBeginPass, context, surface, 0u, o1, o2, 0u, g.Read<u32>(object + 112), rect);
  StoreDrawMatrix(g, f, context);
  g.Call(guest::render::routine::ApplyMaterialPass, context, f.command);
  // ApplyQueueStates is not used here: this state is a fixed 0 whatever the queue's attached
  // object asks, and ApplyB is not called.
  g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), 0u);
  g.Call(guest::platform::routine::ApplyA, context, rect, 0u);
  const float k0 = g.Read<float>(guest::core::title::kFloatZero), k1 = g.Read<float>(guest::core::title::kFloatOne);
  const float unit[2] = {k0, k1};
  DrawQuad(g, f, context, w, h, unit, unit);
  // Closes the pass opened by RenderTextureBeginPass. The quad is submitted between the two calls,
  // and the queue's bucket runs after the end.
  g.Call(guest::platform::routine::RenderTextureEndRender, context, surface, 0u);
  RunCommandBucket(g, f);
}
GUEST_FUNCTION(0x8214D3A0, Class747RenderToTexture);

// () -> 1 when the shared block and the ten quad buffers were all made.
u32 Class747CreateDeviceResources(Guest& g) {
  // Stops at the first failure and returns 0, without releasing here what was already made. The
  // records lie 112 bytes apart, so the tenth starts at +1008.
  if (static_cast<u32>(g.Call(guest::render::routine::CreateSmallBufferSet, guest::core::title::kJobs)) == 0) return 0;
  for (u32 i = 0; i < 10; ++i) {
    if (g.Call(guest::platform::routine::EnvironmentCubeTextureCreate, guest::core::title::kRecords + 112 * i) == 0) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x8214D328, Class747CreateDeviceResources);

// (-, context, draw queue, target width, target height, viewport width,
// viewport height, first corner; stacked: second corner): a textured quad
// over a small viewport, its texture coordinates moved by half a texel.
void DrawQueuedQuad(Guest& g, u32, u32 context, u32 queue, s32 width, s32 height, u32 viewport_width,
                    u32 viewport_height, u32 first) {
  // The ninth argument lies on the caller's side of the stack and must be read before QuadFrame is
  // built. Once the frame exists, the same offset from its stack pointer is the slot for this
  // routine's own outgoing arguments.
  const u32 second = g.Read<u32>(g.ctx.r1.u32 + 84);
  if (queue == 0) return;
  EnterScalarFloatMode(g.ctx);
  QuadFrame f(g);
  const u32 viewport = f.vector + 16;
  g.Write<u32>(viewport, 0);
  g.Write<u32>(viewport + 4, 0);
  g.Write<u32>(viewport + 8, viewport_width);
  g.Write<u32>(viewport + 12, viewport_height);
  const float a = g.Read<float>(guest::core::title::kFloatOne), b = g.Read<float>(guest::core::title::kFloatZero), h = g.Read<float>(guest::core::title::kFloatHalf);
  const float n = g.Read<float>(guest::core::title::kFloatMinusOne);
  // The first two ranges run from -1 to 1 and the third from 1 to -1. The corners below use the
  // same units, so the quad fills the viewport whatever its pixel size.
  SetUpBoxView(g, f, {n, a, n, a, a, n}, viewport);
  SubmitQueueCommand(g, f, context, f.view, queue);
  // The target's size, not the viewport's, gives the texel size and the half-texel shift.
  const float w = static_cast<float>(width), ht = static_cast<float>(height);
  StoreParameters(g, f, context);
  g.Write<float>(context + offsetof(RenderContext, texel_size), a / w);
  g.Write<float>(context + offsetof(RenderContext, texel_size) + 4, a / ht);
  g.Write<float>(context + offsetof(RenderContext, texel_size) + 8, b);
  g.Write<float>(context + offsetof(RenderContext, texel_size) + 12, b);
  g.Call(guest::render::routine::ApplyMaterialPass, context, f.command);
  g.Call(guest::platform::routine::ApplyA, context, viewport, 0u);
  g.Call(guest::platform::routine::ApplyB, context, viewport, 0u);
  // Half a texel in each direction: a width of 640 gives 0.5 / 640, about 0.00078. Both corners
  // move by the same amount, so the span of the texture that is shown does not change.
  const float du = h * a / w, dv = h * a / ht;
  const float s0 = g.Read<float>(first) + du, t0 = g.Read<float>(first + 4) + dv;
  const float s1 = g.Read<float>(second) + du, t1 = g.Read<float>(second + 4) + dv;
  const float positions[4][3] = {{n, b, n}, {a, b, n}, {a, b, a}, {n, b, a}};
  // The vertical coordinate is reversed against the positions: the corners at z = -1 take t1 and
  // those at z = 1 take t0.
  const float coordinates[4][2] = {{s0, t1}, {s1, t1}, {s1, t0}, {s0, t0}};
  // Without vertex space only the quad is skipped; the queue's bucket still runs.
  if (PrepareQuad(g, f)) WriteQuad(g, f, context, positions, coordinates);
  RunCommandBucket(g, f);
}
GUEST_FUNCTION(0x8214DF40, DrawQueuedQuad);

}  // namespace corvale::guest::render
