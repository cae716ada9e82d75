// Draw requests handed to the render context's layers: an object (and the
// instances the context's resource object expands it into) or a kind given
// directly goes to every layer whose kind mask accepts the request's kind
// bit, through the per-layer submit.
#include "guest/render/layer_submission.h"

#include "guest/core/objects.h"
#include "guest/input/nodes/model_common.h"
#include "guest/input/routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/objects/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
// The resource object's virtual slots that serve the layers.
inline constexpr u32 kResourceActive = 5;
inline constexpr u32 kResourceInstanceCount = 9;
inline constexpr u32 kResourceLayerWord = 10;
inline constexpr u32 kResourceInstance = 11;

// A layer record and the fields of a submitted object.
struct RenderLayer {
  u8 pad0[20];
  be<u32> word;       // handed to the resource object's slot 10
  be<u32> kind_mask;  // kind bits accepted
};
GUEST_OFFSET(RenderLayer, word, 20);
GUEST_OFFSET(RenderLayer, kind_mask, 24);

struct SubmittedObject {
  u8 pad0[96];
  be<u32> word;
  u8 pad1[8];
  be<s32> kind;
  be<u16> flags;
};
GUEST_OFFSET(SubmittedObject, word, 96);
GUEST_OFFSET(SubmittedObject, kind, 108);
GUEST_OFFSET(SubmittedObject, flags, 112);

// The disable bytes follow the fill-mode byte, one per kind, to the
// record's end.
inline constexpr u32 kKindDisabled = offsetof(RenderContext, option_o4) + 1;
inline constexpr u32 kKindsWithByte = sizeof(RenderContext) - kKindDisabled;

// The request's kind bit, with the flag word (a u16 of the caller's frame)
// marked as the kind asks.
u32 KindBit(Guest& g, s32 kind, u32 flags) {
  return g.Call(guest::objects::routine::ElementSizeForKind, static_cast<u32>(kind), flags);
}

// Every accepting layer of the context, with the words `layer_word` gives
// for it; the OR of their answers.
template <class LayerWord>
u8 EachLayer(Guest& g, u32 context, u32 bit, u32 instance, u16 instance_flags, u32 instance_word, u32 a, u32 b,
             float f1, float f2, std::initializer_list<u32> stacked, LayerWord layer_word) {
  u8 result = 0;
  for (s32 i = 0; i < g.At(Ptr<RenderContext>(context)).layer_count; ++i) {
    const u32 layer = g.Read<u32>(context + offsetof(RenderContext, layers) + 4 * static_cast<u32>(i));
    if (layer == 0 || (g.At(Ptr<RenderLayer>(layer)).kind_mask & bit) == 0) continue;
    const u32 word = layer_word(layer);
    result |= CallWithStackedWords(g, AddressOf(guest::world::routine::RenderLayerSubmit),
                                   {context, layer, instance, instance_flags, instance_word, word, a, b}, f1, f2,
                                   stacked);
  }
  return result;
}
}  // namespace

u8 SubmitObject(Guest& g, u32 context, u32 object, u32 a, u32 b, u32 mask, u16 flags, u32 c, u32 d, u32 e, float f1,
                float f2) {
  if ((g.At(Ptr<RenderContext>(context)).layer_mask & mask) == 0) return 0;
  GuestFrame frame(g, 16);
  const u32 flag_word = frame.Locals(), handle_word = frame.Locals() + 4;
  g.Write<u16>(flag_word, flags);
  const s32 kind = g.At(Ptr<SubmittedObject>(object)).kind;
  u32 bit = KindBit(g, kind, flag_word);
  // A kind without a byte of its own (negative, or past the record) is
  // never disabled: the title would read past the record.
  if (kind >= 0 && static_cast<u32>(kind) < kKindsWithByte && g.Read<u8>(context + kKindDisabled + static_cast<u32>(kind)) != 0) {
    return 0;
  }
  const u32 resource = g.At(Ptr<RenderContext>(context)).option_o1;
  const bool active = (g.CallVirtual<u32>(resource, kResourceActive) & 0xFF) != 0;
  const s32 count = active ? g.CallVirtual<s32>(resource, kResourceInstanceCount) : 1;
  u8 result = 0;
  u32 previous = object;
  for (s32 k = 0; k < count; ++k) {
    u32 instance = object;
    if (active) {
      const u32 target = g.Read<u32>(g.Read<u32>(resource) + 4 * kResourceInstance);
      g.CallAt<void>(target, handle_word, resource, static_cast<u32>(k), previous, c);
      instance = core::ResolveHandle(g, g.Read<u32>(handle_word));
      previous = instance;
      if (instance == 0) continue;
      bit = KindBit(g, g.At(Ptr<SubmittedObject>(instance)).kind, flag_word);
    }
    const auto& item = g.At(Ptr<SubmittedObject>(instance));
    result |= EachLayer(g, context, bit, instance, item.flags, item.word, a, b, f1, f2,
                        {c, d, e, u32{g.Read<u16>(flag_word)}}, [&](u32 layer) {
                          return g.CallVirtual<u32>(resource, kResourceLayerWord, static_cast<u32>(k), object, c,
                                                    u32{g.At(Ptr<RenderLayer>(layer)).word}, a, b);
                        });
  }
  return result;
}

// r3..r10 (context, object, A, B, mask, flags, C, D), E stacked, f1, f2.
void SubmitObjectBody(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 e = ReadStackArgument(g, 8);
  EnterScalarFloatMode(ctx);
  const float f1 = static_cast<float>(ctx.f[1]), f2 = static_cast<float>(ctx.f[2]);
  const u8 result = SubmitObject(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32,
                                 static_cast<u16>(ctx.r8.u32), ctx.r9.u32, ctx.r10.u32, e, f1, f2);
  ctx.r3.u64 = result;
}
GUEST_FUNCTION(0x8210E838, SubmitObjectBody);

// r3..r10 (context, kind, A, B, C, D, mask, flags), E stacked, f1, f2: the
// kind's bit to every accepting layer, the request's words passed on.
void SubmitKindBody(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 e = ReadStackArgument(g, 8);
  EnterScalarFloatMode(ctx);
  const float f1 = static_cast<float>(ctx.f[1]), f2 = static_cast<float>(ctx.f[2]);
  const u32 context = ctx.r3.u32, a = ctx.r5.u32, b = ctx.r6.u32, c = ctx.r7.u32, d = ctx.r8.u32;
  const u32 mask = ctx.r9.u32;
  const u16 flags = static_cast<u16>(ctx.r10.u32);
  const s32 kind = static_cast<s32>(ctx.r4.u32);
  u8 result = 0;
  if ((g.At(Ptr<RenderContext>(context)).layer_mask & mask) != 0) {
    GuestFrame frame(g, 16);
    g.Write<u16>(frame.Locals(), flags);
    const u32 bit = KindBit(g, kind, frame.Locals());
    // The request's own words stand where an object's would: no instance,
    // its flags and word 0, and C as the layer word.
    result = EachLayer(g, context, bit, 0, 0, 0, a, b, f1, f2, {c, d, e, u32{g.Read<u16>(frame.Locals())}},
                       [&](u32) { return c; });
  }
  ctx.r3.u64 = result;
}
GUEST_FUNCTION(0x8210E738, SubmitKindBody);

}  // namespace corvale::guest::render
