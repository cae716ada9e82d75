#pragma once

#include "guest/kit/kit.h"
#include "guest/render/render_context.h"

// Shader programs and the shader-constant sources that feed them: applying a
// program makes it current (only when it is not already) and lets every
// source named in its binding list upload its constants. Also the sorted
// global ring, the frame stamp of complete records and two handle-valued
// virtuals over the render global object.
namespace corvale::guest::platform {

void ShaderProgramApply(Guest& g, u32 program, u32 context, u32 extra, u32 selector, u32 source_table_ptr);

// The constant sources' ApplyConstants (virtual slot 13): each builds one
// four-float vector (on the guest stack unless it is stored in the source)
// and hands it to the shader float-constant binder with the arguments received.
void PackedColourApplyConstants(Guest& g, u32 source, u32 context, u32 extra, u8 kind, u32 bindings, s32 count);
void StoredVectorApplyConstants(Guest& g, u32 source, u32 context, u32 extra, u8 kind, u32 bindings, s32 count);
void ThreeFloatsApplyConstants(Guest& g, u32 source, u32 context, u32 extra, u8 kind, u32 bindings, s32 count);
void TwoFloatsApplyConstants(Guest& g, u32 source, u32 context, u32 extra, u8 kind, u32 bindings, s32 count);
void OneFloatApplyConstants(Guest& g, u32 source, u32 context, u32 extra, u8 kind, u32 bindings, s32 count);
// Binds the texture source named by the live handle at +8 to the texture slot
// of the first 16-bit value of the binding array.
void TextureSourceApplyConstants(Guest& g, u32 source, u32 context, u32 extra, u8 kind, u32 bindings, s32 count);
// The sources' empty virtual and their flag virtual (word +8 OR 8).
void ConstantSourceNothing(Guest& g, u32 source);
void ConstantSourceSetFlag(Guest& g, u32 source);

// The title's global ring, sorted by key on the first call.
u32 GetSortedGlobalList(Guest& g);
// Handle-valued virtuals, the handle stored through `result`: A's own handle
// when B is a Class90, else the render global object's handle +180 when A's
// word +108 is 0, else 0.
void HandleForPair(Guest& g, u32 result, u32 a, u32 b);
// X's own handle when X is the live object named by the render global
// object's handle +248, else the global object's handle +160.
void HandleForObject(Guest& g, u32 result, u32 x);

namespace constant_source {
inline constexpr u32 kApplyConstantsSlot = 13;
inline constexpr u32 kBindToStageSlot = 19;
}  // namespace constant_source

// The constant sources: the word the set-flag routine marks, and each kind's
// value (the same bytes, read by the kind's own routine).
struct FlaggedConstantSource {
  u8 pad0[8];
  be<u32> flag_word;
};
GUEST_OFFSET(FlaggedConstantSource, flag_word, 8);

struct PackedColourSource {
  u8 pad0[8];
  u8 colour[4];  // bytes A, R, G, B
};
GUEST_OFFSET(PackedColourSource, colour, 8);

struct FloatsConstantSource {
  u8 pad0[8];
  be<float> floats[2];  // one or two floats
};
GUEST_OFFSET(FloatsConstantSource, floats, 8);

struct TextureHandleSource {
  u8 pad0[8];
  be<u32> handle;
};
GUEST_OFFSET(TextureHandleSource, handle, 8);

struct StoredVectorSource {
  u8 pad0[16];
  be<float> vector[4];
};
GUEST_OFFSET(StoredVectorSource, vector, 16);

struct ThreeFloatsSource {
  u8 pad0[16];
  be<float> floats[3];
};
GUEST_OFFSET(ThreeFloatsSource, floats, 16);

}  // namespace corvale::guest::platform
