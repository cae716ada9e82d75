// The collision shape family base: construction defaults, the copy of the
// base fields and the base's default query answers.
#include <cstddef>
#include <cstring>

#include "guest/objects/physics/physics.h"

namespace corvale::guest::objects::physics {

namespace {

constexpr u32 At(size_t offset) { return static_cast<u32>(offset); }

// Moves a title float into a field as the title stores it (load and store of a single).
void PutFloat(Guest& g, u32 field, u32 constant) { g.Write<u32>(field, g.Read<u32>(constant)); }

}  // namespace

void Class551::Construct(Guest& g, u32 self, u32 owner) {
  g.Write<u32>(self + At(offsetof(Class551, owner)), owner);
  g.Write<u32>(self, kVtable);
  g.Write<u8>(self + At(offsetof(Class551, enabled)), 0);
  g.Write<u8>(self + At(offsetof(Class551, name)), 0);
  g.Write<u16>(self + 120, 0);
  g.Write<u16>(self + 122, 0);
  g.Write<u32>(self + At(offsetof(Class551, user_word)), 0);
  g.Write<u32>(self + At(offsetof(Class551, word_128)), 0);
  PutFloat(g, self + At(offsetof(Class551, radius)), title::kShapeRadius);
  PutFloat(g, self + At(offsetof(Class551, parameter_b)), title::kNeutral);
  PutFloat(g, self + At(offsetof(Class551, parameter_c)), title::kShapeParameterC);
  PutFloat(g, self + At(offsetof(Class551, inverse_mass)), title::kShapeInverseMass);
  for (u32 lane = 0; lane < 3; ++lane) {
    PutFloat(g, self + At(offsetof(Class551, inverse_inertia)) + 4 * lane, title::kNeutral);
  }
  PutFloat(g, self + At(offsetof(Class551, parameter_d)), title::kUnit);
  PutFloat(g, self + At(offsetof(Class551, parameter_e)), title::kUnit);
  PutFloat(g, self + At(offsetof(Class551, parameter_f)), title::kShapeParameterF);
  PutFloat(g, self + At(offsetof(Class551, parameter_g)), title::kShapeParameterG);
  PutFloat(g, self + At(offsetof(Class551, parameter_h)), title::kShapeParameterH);
  PutFloat(g, self + At(offsetof(Class551, parameter_i)), title::kShapeParameterI);
  g.Write<s32>(self + At(offsetof(Class551, index_a)), -1);
  g.Write<s32>(self + At(offsetof(Class551, index_b)), -1);
}
GUEST_FUNCTION(0x820A7B40, Class551::Construct);

// The name block goes as raw bytes: its length and key are not recomputed.
void Class551::CopyFrom(Guest& g, u32 self, u32 source) {
  struct Span {
    u32 begin, end;
  };
  static constexpr Span kSpans[] = {
      {16, 81},    // transform and enabled byte
      {84, 148},   // name, two words, radius, parameters B and C, inverse mass
      {160, 208},  // inverse inertia, parameters D-I, index words
  };
  for (const Span& span : kSpans) {
    std::memmove(g.Host(self + span.begin), g.Host(source + span.begin), span.end - span.begin);
  }
}
GUEST_FUNCTION(0x820A8DC0, Class551::CopyFrom);

u8 Class551::IsEnabled(Guest& g, u32 self) { return g.Read<u8>(self + At(offsetof(Class551, enabled))); }
GUEST_FUNCTION(0x820A7C08, Class551::IsEnabled);

u32 Class551::GetUserWord(Guest& g, u32 self) { return g.Read<u32>(self + At(offsetof(Class551, user_word))); }
GUEST_FUNCTION(0x820A7C10, Class551::GetUserWord);

float Class551::DefaultQueryA(Guest& g, u32, u32, u32, u32, u32 out) {
  PutFloat(g, out, title::kNeutral);
  return g.Read<float>(title::kNeutral);
}
GUEST_FUNCTION(0x820A7C18, Class551::DefaultQueryA);

float Class551::DefaultQueryB(Guest& g, u32, u32, u32, u32 out_a, u32 out_b) {
  PutFloat(g, out_a, title::kNeutral);
  PutFloat(g, out_b, title::kNeutral);
  return g.Read<float>(title::kNeutral);
}
GUEST_FUNCTION(0x820A7C38, Class551::DefaultQueryB);

u32 Class551::DefaultQueryC(Guest& g, u32, u32 out) {
  PutFloat(g, out, title::kNeutral);
  return 0;
}
GUEST_FUNCTION(0x820A7C50, Class551::DefaultQueryC);

// A tail call: every argument register passes through to slot 37 and its
// result comes back as it left it.
void ForwardToSlot37(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 target = g.Read<u32>(g.Read<u32>(ctx.r3.u32) + 4 * Class551::kForwardedSlot);
  ctx.ctr.u64 = target;
  CallAddress(ctx, base, target);
}
GUEST_FUNCTION(0x820A7C28, ForwardToSlot37);

}  // namespace corvale::guest::objects::physics
