// The collision shape family base: construction defaults, the copy of the
// base fields and the base's default query answers.
#include <cstddef>
#include <cstring>

#include "guest/objects/objects_internal.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

// The defaults are read from title memory on each call and moved as bits, so the title data has to
// be in place before a shape is built. The transform is not written: it holds whatever the memory
// held until a caller stores one.
void Class551::Construct(Guest& g, u32 self, u32 owner) {
  g.Write<u32>(self + At(offsetof(Class551, owner)), owner);
  g.Write<u32>(self, guest::objects::title::kVtable);
  g.Write<u8>(self + At(offsetof(Class551, enabled)), 0);
  // A zero first byte makes the name empty, and the two halfwords that follow at 120 and 122 are
  // cleared with it.
  g.Write<u8>(self + At(offsetof(Class551, name)), 0);
  g.Write<u16>(self + 120, 0);
  g.Write<u16>(self + 122, 0);
  g.Write<u32>(self + At(offsetof(Class551, user_word)), 0);
  g.Write<u32>(self + At(offsetof(Class551, word_128)), 0);
  PutConstant(g, self + At(offsetof(Class551, radius)), guest::core::title::kFloatMinusOne);
  PutConstant(g, self + At(offsetof(Class551, parameter_b)), title::kNeutral);
  PutConstant(g, self + At(offsetof(Class551, parameter_c)), guest::core::title::kShapeParameterC);
  PutConstant(g, self + At(offsetof(Class551, inverse_mass)), guest::core::title::kShapeInverseMass);
  // The three words at +0, +4 and +8 of the field take the same constant.
  for (u32 lane = 0; lane < 3; ++lane) {
    PutConstant(g, self + At(offsetof(Class551, inverse_inertia)) + 4 * lane, title::kNeutral);
  }
  PutConstant(g, self + At(offsetof(Class551, parameter_d)), title::kUnit);
  PutConstant(g, self + At(offsetof(Class551, parameter_e)), title::kUnit);
  PutConstant(g, self + At(offsetof(Class551, parameter_f)), guest::objects::title::kShapeParameterF);
  PutConstant(g, self + At(offsetof(Class551, parameter_g)), guest::objects::title::kShapeParameterG);
  PutConstant(g, self + At(offsetof(Class551, parameter_h)), guest::core::title::kLevelStep);
  PutConstant(g, self + At(offsetof(Class551, parameter_i)), guest::objects::title::kShapeParameterI);
  g.Write<s32>(self + At(offsetof(Class551, index_a)), -1);
  g.Write<s32>(self + At(offsetof(Class551, index_b)), -1);
}
GUEST_FUNCTION(0x820A7B40, Class551::Construct);

// The name block goes as raw bytes: its length and key are not recomputed.
void Class551::CopyFrom(Guest& g, u32 self, u32 source) {
  // Each span is a start and an end offset with the end left out: {16, 81} is 65 bytes, 64 of
  // transform and the byte at 80. The vtable word and the owner are in no span, so the destination
  // keeps its own.
  static constexpr ByteSpan kSpans[] = {
      {16, 81},    // transform and enabled byte
      {84, 148},   // name, two words, radius, parameters B and C, inverse mass
      {160, 208},  // inverse inertia, parameters D-I, index words
  };
  CopySpans(g, self, source, kSpans);
}
GUEST_FUNCTION(0x820A8DC0, Class551::CopyFrom);

// The byte comes back as stored, not reduced to 0 or 1.
u8 Class551::IsEnabled(Guest& g, u32 self) { return g.Read<u8>(self + At(offsetof(Class551, enabled))); }
GUEST_FUNCTION(0x820A7C08, Class551::IsEnabled);

u32 Class551::GetUserWord(Guest& g, u32 self) { return g.Read<u32>(self + At(offsetof(Class551, user_word))); }
GUEST_FUNCTION(0x820A7C10, Class551::GetUserWord);

// The arguments before the output are ignored, and the same constant is both stored and returned,
// so a caller may use either.
float Class551::DefaultQueryA(Guest& g, u32, u32, u32, u32, u32 out) {
  PutConstant(g, out, title::kNeutral);
  return g.Read<float>(title::kNeutral);
}
GUEST_FUNCTION(0x820A7C18, Class551::DefaultQueryA);

float Class551::DefaultQueryB(Guest& g, u32, u32, u32, u32 out_a, u32 out_b) {
  PutConstant(g, out_a, title::kNeutral);
  PutConstant(g, out_b, title::kNeutral);
  return g.Read<float>(title::kNeutral);
}
GUEST_FUNCTION(0x820A7C38, Class551::DefaultQueryB);

// Unlike the two defaults above, the constant goes out only through the pointer; the result is a
// plain 0.
u32 Class551::DefaultQueryC(Guest& g, u32, u32 out) {
  PutConstant(g, out, title::kNeutral);
  return 0;
}
GUEST_FUNCTION(0x820A7C50, Class551::DefaultQueryC);

// Every argument passes through to slot 37.
void ForwardToSlot37(PPCContext& ctx, u8* base) { TailCallVirtual(ctx, base, ctx.r3.u32, Class551::kForwardedSlot); }
GUEST_FUNCTION(0x820A7C28, ForwardToSlot37);

}  // namespace corvale::guest::objects::physics
