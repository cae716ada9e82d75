// The member copy of Class556: the Class551 vector block, then its seven
// element arrays and its plain members in table order.
#include "guest/effects/member_copies.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

// The two 16-byte arrays whose assignments have no address of their own:
// each is made and given back as the loads and the destructor make and give
// back its member (the vectors 16-byte aligned, the records plain).
constexpr core::AssignShape kVectorArray{16, 16, AddressOf(guest::core::routine::AllocateArray16),
                                         AddressOf(guest::world::routine::FreeAlignedCountedArray)};
constexpr core::AssignShape kRecordArray{16, 16, AddressOf(guest::world::routine::AllocateArray16A2),
                                         AddressOf(guest::core::routine::FreeCountedArray)};

}  // namespace

// (this, other) -> this. The arrays copy in place when the counts match and
// are replaced by arrays of the source's count otherwise.
u32 Class556CopyMembers(Guest& g, u32 self, u32 other) {
  g.Call(guest::objects::routine::Class551CopyFrom, self, other);
  g.Call(guest::input::routine::Array16Assign, self + 208, other + 208);
  g.Call(guest::script::routine::PointerArrayAssign, self + 212, other + 212);
  core::AssignCountedArray(g, self + 216, other + 216, kVectorArray);
  core::AssignCountedArray(g, self + 220, other + 220, kRecordArray);
  g.Call(guest::render::routine::Array32Assign, self + 224, other + 224);
  g.Call(guest::input::routine::PairArrayAssign, self + 228, other + 228);
  g.Call(guest::script::routine::Array24Assign, self + 232, other + 232);
  g.Write<u16>(self + 236, g.Read<u16>(other + 236));
  std::memmove(g.Host(self + 240), g.Host(other + 240), 32);  // the two vectors
  return self;
}
GUEST_FUNCTION(0x821271D8, Class556CopyMembers);

}  // namespace corvale::guest::effects
