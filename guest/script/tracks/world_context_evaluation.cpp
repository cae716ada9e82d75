// The float evaluation of an op's element holder for a target while the
// script system runs: the holder's first use primes its element once against
// the world's own reference.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/selectors.h"

namespace corvale::guest::script::tracks {

namespace {

namespace sr = guest::script::routine;

// The holder: its element, its flag byte (bit 0: primed) and the reference of
// the member object that the element runs with.
constexpr u32 kHolderElement = 0, kHolderFlags = 4, kHolderMember = 8;
constexpr u8 kPrimed = 1;
// The member id kind of the world's own reference.
constexpr u32 kWorldReferenceKind = 6;

}  // namespace

float EvaluateInWorldContext(Guest& g, u32 holder, u32 target, u32 args, u32 params) {
  const float standard = g.Read<float>(guest::core::title::kFloatZero);
  if (g.Read<u32>(guest::core::title::kScriptRunMode) != 1) return standard;
  const u32 element = g.Read<u32>(holder + kHolderElement);
  if (element == 0) return standard;
  if (g.Call(guest::core::routine::HandleRefHasPart, Ptr<core::HandleRef>(target), 0) == 0) return standard;
  const Ptr<core::HandleRef> member_ref(holder + kHolderMember);
  u32 member = g.Call(routine::HandleRefResolve, member_ref, 0);
  if ((g.Read<u8>(holder + kHolderFlags) & kPrimed) == 0) {
    g.Write<u8>(holder + kHolderFlags, g.Read<u8>(holder + kHolderFlags) | kPrimed);
    constexpr u32 kWorld = 0, kArgs = 8, kParams = 40, kZero = kParams + 96;
    GuestFrame frame(g, kZero + 16);
    const u32 at = frame.Locals();
    g.Call(sr::AttachWorldPrimaryObject, at + kWorld, g.Read<u32>(guest::core::title::kGameObject), kWorldReferenceKind);
    for (u32 i = 0; i < 28; i += 4) g.Write<u32>(at + kArgs + i, 0);
    g.Write<u32>(at + kArgs, g.Read<u32>(args));
    g.Write<u8>(at + kArgs + 24, 1);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(at + kZero + i, 0);
    g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(at + kParams), standard, standard, standard, standard,
           at + kZero, at + kZero);
    g.Call(routine::DispatchScriptEvent, holder, element, 0u, at + kWorld, at + kArgs, at + kParams);
    member = g.Call(routine::HandleRefResolve, member_ref, 0);
    if (g.Read<u32>(target) == g.Read<u32>(at + kWorld) && g.Read<u32>(target + 4) == g.Read<u32>(at + kWorld + 4)) {
      return standard;
    }
  }
  if (member == 0) return standard;
  return g.Call(routine::DispatchScriptEvent, holder, element, member, target, args, params);
}
GUEST_FUNCTION(0x82228320, EvaluateInWorldContext);

// The member lookup of a handle reference over the owner's element table, and
// the walk along a chain of handle references, at their addresses.
GUEST_FUNCTION(0x82197FF0, HandleRefResolveAndApply);
GUEST_FUNCTION(0x8219B890, HandleRefChainContains);

}  // namespace corvale::guest::script::tracks
