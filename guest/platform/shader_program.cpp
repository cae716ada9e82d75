#include "guest/kit/log_once.h"
#include "guest/platform/shader_program.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/effects/shader_param_set.h"
#include "guest/objects/objects.h"
#include "guest/platform/device_state.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/sorting.h"
#include "guest/platform/stream_binding.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {

namespace {

namespace set = effects::shader_param_set;
namespace cs = constant_source;

constexpr u32 kBindingArray = 8;  // binding element: counted array of constant bindings

void Upload(Guest& g, u32 context, u8 kind, u32 bindings, s32 count, u32 vector) {
  g.Call(guest::platform::routine::GpuBindingApply, context, kind, bindings, count, vector);
}

// Builds the vector on the guest stack and uploads it.
void UploadFloats(Guest& g, u32 context, u8 kind, u32 bindings, s32 count, float x, float y, float z, float w) {
  GuestFrame frame(g, 16);
  const u32 vector = frame.Locals();
  g.Write<float>(vector, x);
  g.Write<float>(vector + 4, y);
  g.Write<float>(vector + 8, z);
  g.Write<float>(vector + 12, w);
  Upload(g, context, kind, bindings, count, vector);
}

u32 HandleOf(Guest& g, u32 object) {
  return object == 0 ? 0 : g.Read<u32>(object + offsetof(core::ManagedObject, handle));
}

}  // namespace

void ShaderProgramApply(Guest& g, u32 program, u32 context, u32 extra, u32 selector, u32 source_table_ptr) {
  const u8 kind = g.At<ShaderProgramRecord>(program).vertex_flag;
  const u32 current = context + (kind != 0 ? offsetof(render::RenderContext, vertex_program) : offsetof(render::RenderContext, pixel_program));
  if (g.Read<u32>(current) != program) {
    ShaderProgramSetShader(g, program, selector);
    g.Write<u32>(current, program);
  }
  const u32 elements = g.At<ShaderProgramRecord>(program).bindings;
  const u32 n = core::CountedArrayCount(g, elements);
  for (u32 i = 0; i < n; ++i) {
    const u32 element = elements + set::kBindingElementSize * i;
    const u32 s = g.Read<u16>(element + offsetof(set::BindingElement, source));
    const u32 source = g.Read<u32>(g.Read<u32>(source_table_ptr) + 4 * s);
    // An empty entry of the source table has nothing to upload.
    if (source == 0) {
      GUEST_LOG_ONCE(kWarning, "corvale: a shader program names the empty constant source {}; skipped", s);
      continue;
    }
    const u32 bindings = g.Read<u32>(element + kBindingArray);
    g.CallVirtual(source, cs::kApplyConstantsSlot, context, extra, kind, bindings,
                  core::CountedArrayCount(g, bindings));
  }
}

void PackedColourApplyConstants(Guest& g, u32 source, u32 context, u32, u8 kind, u32 bindings, s32 count) {
  EnterScalarFloatMode(g.ctx);
  const float scale = TitleFloat(g, guest::core::title::kByteToUnit);
  auto channel = [&](u32 byte) { return static_cast<float>(g.Read<u8>(source + offsetof(PackedColourSource, colour) + byte)) * scale; };
  UploadFloats(g, context, kind, bindings, count, channel(1), channel(2), channel(3), channel(0));
}

void StoredVectorApplyConstants(Guest& g, u32 source, u32 context, u32, u8 kind, u32 bindings, s32 count) {
  Upload(g, context, kind, bindings, count, source + offsetof(StoredVectorSource, vector));
}

void ThreeFloatsApplyConstants(Guest& g, u32 source, u32 context, u32, u8 kind, u32 bindings, s32 count) {
  const u32 at = source + offsetof(ThreeFloatsSource, floats);
  UploadFloats(g, context, kind, bindings, count, g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8),
               TitleFloat(g, guest::core::title::kFloatZero));
}

void TwoFloatsApplyConstants(Guest& g, u32 source, u32 context, u32, u8 kind, u32 bindings, s32 count) {
  const float k0 = TitleFloat(g, guest::core::title::kFloatZero);
  UploadFloats(g, context, kind, bindings, count, g.Read<float>(source + offsetof(FloatsConstantSource, floats)),
               g.Read<float>(source + offsetof(FloatsConstantSource, floats) + 4), k0, k0);
}

void OneFloatApplyConstants(Guest& g, u32 source, u32 context, u32, u8 kind, u32 bindings, s32 count) {
  const float k0 = TitleFloat(g, guest::core::title::kFloatZero);
  UploadFloats(g, context, kind, bindings, count, g.Read<float>(source + offsetof(FloatsConstantSource, floats)), k0, k0, k0);
}

void TextureSourceApplyConstants(Guest& g, u32 source, u32 context, u32, u8, u32 bindings, s32) {
  const u32 texture = g.Call(guest::core::routine::ResolveHandleAt, source + offsetof(TextureHandleSource, handle));
  if (texture == 0) return;
  g.CallVirtual(texture, cs::kBindToStageSlot, context, u32{g.Read<u16>(bindings)});
}

void ConstantSourceNothing(Guest&, u32) {}

void ConstantSourceSetFlag(Guest& g, u32 source) {
  g.Write<u32>(source + offsetof(FlaggedConstantSource, flag_word), g.Read<u32>(source + offsetof(FlaggedConstantSource, flag_word)) | 8);
}

// The frame view set-up and the effect hub know this routine as the getter of
// a "default render state" record that a routine at 0x820B25E8 sets up once;
// the guard byte, the word and the first-use rule are the sorted ring's, so it
// is this one routine and the routine it calls is the ring sort.
u32 GetSortedGlobalList(Guest& g) {
  if (g.Read<u8>(guest::core::title::kGlobalRingSorted) == 0) {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), 0);  // the sort's context: a zero byte
    g.Call(guest::platform::routine::RingMergeSort, guest::core::title::kGlobalRing, frame.Locals());
    g.Write<u8>(guest::core::title::kGlobalRingSorted, 1);
  }
  return g.Read<u32>(guest::core::title::kGlobalRing);
}
GUEST_FUNCTION(0x820DE5A8, GetSortedGlobalList);

// The draws know this routine as the touch of a live buffer record: a
// record {resource, key, previous, next} is live with its resource and both
// links set, and the stamp is the key that the oldest-first release compares
// with the frame counter.
void StampIfComplete(Guest& g, u32 record) {
  if (g.Read<u32>(record) != 0 && g.Read<u32>(record + 8) != 0 && g.Read<u32>(record + 12) != 0) {
    g.Write<u32>(record + 4, g.Read<u32>(guest::core::title::kFrameCounter));
  }
}
GUEST_FUNCTION(0x820DE6F0, StampIfComplete);

void HandleForPair(Guest& g, u32 result, u32 a, u32 b) {
  const u32 class90 = g.Call(guest::objects::routine::Class90GetType);
  u32 handle;
  if ((g.CallAt<u32>(core::address::kIsKindOf, b, class90) & 0xFF) != 0) {
    handle = HandleOf(g, a);
  } else {
    handle = g.Read<u32>(a + 108) == 0 ? g.Read<u32>(g.Read<u32>(guest::core::title::kSceneServices) + 180) : 0;
  }
  g.Write<u32>(result, handle);
}

void HandleForObject(Guest& g, u32 result, u32 x) {
  const u32 global = g.Read<u32>(guest::core::title::kSceneServices);
  const u32 named = g.Call(guest::core::routine::ResolveHandleAt, global + 248);
  g.Write<u32>(result, x == named ? HandleOf(g, x) : g.Read<u32>(global + 160));
}

}  // namespace corvale::guest::platform
