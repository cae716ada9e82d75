// The tracked-element classes built on BaseClassA: copies, value accessors,
// the snapshot and update extensions and the destructors. Each copy is a member-wise copy in offset order that runs its
// parent's copy first; floats move as their 32-bit words, vectors as whole
// 16-byte blocks.
#include "guest/script/elements/tracked_elements.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

using guest::classes::CopyByte;
using guest::classes::CopyCall;
using guest::classes::CopyStep;
using guest::classes::CopyVector;
using guest::classes::CopyWord;
using guest::classes::CopyWords;

namespace {

constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
constexpr u32 kBaseClassAAssign = AddressOf(guest::script::routine::BaseClassAAssign);

// The state block: the words +8..+36, the byte +40, the eight vectors
// +48..+160, the float +176, the saved word +192 and float +196, then the
// matrix +208..+271 and the saved vectors +272 and +288.
constexpr CopyStep kBaseBlock[] = {CopyWords(8, 8),  CopyByte(40),     CopyVector(48),   CopyVector(64),
                                   CopyVector(80),   CopyVector(96),   CopyVector(112),  CopyVector(128),
                                   CopyVector(144),  CopyVector(160),  CopyWord(176),    CopyWord(192),
                                   CopyWord(196),    CopyVector(208),  CopyVector(224),  CopyVector(240),
                                   CopyVector(256),  CopyVector(272),  CopyVector(288)};
// The float-pair level (ClassC3E82354) is the parent copy of the next two.
constexpr u32 kFloatPairAssign = AddressOf(routine::ClassC3E82354Assign);
constexpr CopyStep kClassE51B89D2[] = {CopyCall(kFloatPairAssign), CopyWords(320, 4)};
constexpr CopyStep kClass9313D8A8[] = {CopyCall(kFloatPairAssign), CopyWord(320),
                                       CopyCall(kOwnedPtrAssign, 324), CopyWords(328, 3)};
constexpr CopyStep kClassEF7F8415[] = {CopyCall(kBaseClassAAssign), CopyWords(304, 2), CopyWords(312, 4)};

template <const auto& Steps>
u32 CopyAll(Guest& g, u32 object, u32 source) {
  guest::classes::RunCopySteps(g, Steps, object, source);
  return object;
}

void StorePair(Guest& g, u32 result, u32 object, u32 offset) {
  g.Write<u32>(result, g.Read<u32>(object + offset));
  g.Write<u32>(result + 4, g.Read<u32>(object + offset + 4));
}

}  // namespace

u32 BaseClassACopyFrom(Guest& g, u32 object, u32 source) { return CopyAll<kBaseBlock>(g, object, source); }
u32 ClassE51B89D2CopyFrom(Guest& g, u32 object, u32 source) { return CopyAll<kClassE51B89D2>(g, object, source); }
u32 Class9313D8A8CopyFrom(Guest& g, u32 object, u32 source) { return CopyAll<kClass9313D8A8>(g, object, source); }
u32 ClassEF7F8415CopyFrom(Guest& g, u32 object, u32 source) { return CopyAll<kClassEF7F8415>(g, object, source); }

void ClassC3E82354GetValuePair(Guest& g, u32 result, u32 object) { StorePair(g, result, object, 304); }
void ClassE51B89D2GetValuePair(Guest& g, u32 result, u32 object) { StorePair(g, result, object, 320); }
void ClassEF7F8415GetValuePair(Guest& g, u32 result, u32 object) { StorePair(g, result, object, 312); }
void ClassEF7F8415GetValueWord(Guest& g, u32 result, u32 object) { g.Write<u32>(result, g.Read<u32>(object + 304)); }

void Class9313D8A8SavePreviousState(Guest& g, u32 object) {
  g.Call(routine::TrackedElementCommitSnapshot, object);
  g.Write<u32>(object + 312, g.Read<u32>(object + 304));
  g.Write<u32>(object + 316, g.Read<u32>(object + 308));
  g.Write<u32>(object + 332, g.Read<u32>(object + 328));
}

void Class8CCAB06DUpdate(Guest& g, u32 object, u32 value, float amount) {
  g.Call(routine::TrackedElementTestPointersTree, object, value, amount);
  const u32 child = g.Read<u32>(object + 304);
  if (child != 0) g.CallVirtual(child + 112, 24, value, amount);
}

void Class9313D8A8DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, 0x82011310);  // Class9313D8A8
  const u32 owned = g.Read<u32>(object + 324);
  if (owned != 0 && (owned & 1) == 0) g.CallVirtual(owned, 15);
  g.Call(guest::core::routine::OwnedPtrReset, object + 324);
  g.Call(routine::TrackedElementDestroy, object);
}
GUEST_FUNCTION(0x821D3718, Class9313D8A8DestroyBody);

void Class8CCAB06DDestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, 0x82011520);  // Class8CCAB06D
  if (const u32 child = g.Read<u32>(object + 304); child != 0) {
    g.Write<u32>(child + 116, child);
    // Read again: the child's link change may have taken it out already.
    if (const u32 still = g.Read<u32>(object + 304); still != 0) {
      g.CallVirtual(still, 9, 1u);
      g.Write<u32>(object + 304, 0);
    }
  }
  g.Call(routine::TrackedElementDestroy, object);
}
GUEST_FUNCTION(0x821D4FB8, Class8CCAB06DDestroyBody);

u32 BaseClassADestroyAndFree(Guest& g, u32 object, u32 flags) {
  g.Call(routine::TrackedElementDestroy, object);
  if ((flags & 1) != 0) g.Call(guest::core::routine::FreeToOwningHeap, object);
  return object;
}

GUEST_FUNCTION(0x821D34D8, BaseClassACopyFrom);     // BaseClassA::Assign
GUEST_FUNCTION(0x821D42A0, ClassE51B89D2CopyFrom);  // ClassE51B89D2::Assign
GUEST_FUNCTION(0x821D4388, ClassEF7F8415CopyFrom);  // ClassEF7F8415::Assign

}  // namespace corvale::guest::script::elements
