/*
 * Runs Class556CopyMembers on two guest objects and checks both what it calls and what it leaves
 * in memory. The assignments it delegates to are replaced by fakes that log their name and first
 * two arguments into one list, so order, destination and source are compared together. The arrays
 * at +216 and +220 are counted blocks in guest memory, and their contents and addresses show
 * whether the copy reused the destination.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

class MemberCopiesTest : public guest::testing::GuestTest {
 protected:
  // A counted array of `count` 16-byte elements whose words are `seed` + i.
  u32 Array16(u32 count, u32 seed) {
    // The header is 16 bytes and the count sits in its last word, so the returned address minus 4
    // finds it. Array16(2, 0x100) allocates 48 bytes, stores 2 at +12 and fills eight words with
    // 0x100 to 0x107.
    const u32 block = env.Alloc(16 + 16 * count);
    g.Write<u32>(block + 12, count);
    for (u32 i = 0; i < 4 * count; ++i) g.Write<u32>(block + 16 + 4 * i, seed + i);
    return block + 16;
  }
};

// Class556's copy: the vector block, the seven arrays through their
// assignments in table order, then the u16 and the two vectors; the two
// arrays without an assignment of their own copy in place at equal counts.
TEST_F(MemberCopiesTest, Class556CopiesItsBlockArraysAndMembersInOrder) {
  std::vector<std::string> calls;
  auto record = [&](u32 at, const char* name) {
    env.FakeAt(at).Does([&calls, name](PPCContext& c, u8*) {
      calls.push_back(std::string(name) + " " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
    });
  };
  record(AddressOf(guest::objects::routine::Class551CopyFrom), "block");
  record(AddressOf(guest::input::routine::Array16Assign), "vec3");
  record(AddressOf(guest::script::routine::PointerArrayAssign), "words");
  record(AddressOf(guest::render::routine::Array32Assign), "pairs of vectors");
  record(AddressOf(guest::input::routine::PairArrayAssign), "pairs");
  record(AddressOf(guest::script::routine::Array24Assign), "records24");
  // Allocation and release go into the same list, so a copy that replaced an array would add a
  // line and fail the exact comparison below.
  for (const u32 at : {AddressOf(guest::core::routine::AllocateArray16), AddressOf(guest::world::routine::AllocateArray16A2),
                       AddressOf(guest::world::routine::FreeAlignedCountedArray),
                       AddressOf(guest::core::routine::FreeCountedArray)}) {
    env.FakeAt(at).Does([&calls](PPCContext&, u8*) { calls.push_back("allocation"); });
  }
  const u32 self = env.Alloc(272), other = env.Alloc(272);
  const u32 vectors = Array16(2, 0x100), records = Array16(1, 0x200);
  // Same counts as the sources but other contents: the words prove the copy, the unchanged
  // pointers prove the reuse.
  const u32 own_vectors = Array16(2, 0), own_records = Array16(1, 0);
  g.Write<u32>(other + 216, vectors);
  g.Write<u32>(other + 220, records);
  g.Write<u32>(self + 216, own_vectors);
  g.Write<u32>(self + 220, own_records);
  g.Write<u16>(other + 236, 0x1234);
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(other + 240 + i, 0xC0 + i);

  EXPECT_EQ(g.Call(guest::effects::routine::Class556CopyMembers, self, other), self);
  auto line = [](const char* name, u32 a, u32 b) { return std::string(name) + " " + std::to_string(a) + " " + std::to_string(b); };
  EXPECT_EQ(calls, (std::vector<std::string>{line("block", self, other), line("vec3", self + 208, other + 208),
                                             line("words", self + 212, other + 212),
                                             line("pairs of vectors", self + 224, other + 224),
                                             line("pairs", self + 228, other + 228),
                                             line("records24", self + 232, other + 232)}));
  EXPECT_EQ(g.Read<u32>(self + 216), own_vectors) << "equal counts copy in place";
  // Last word of the second element, byte 28 or word 7: 0x100 + 7. It was 7 before the call.
  EXPECT_EQ(g.Read<u32>(own_vectors + 16 * 2 - 4), 0x107u);
  EXPECT_EQ(g.Read<u32>(self + 220), own_records);
  EXPECT_EQ(g.Read<u32>(own_records), 0x200u);
  EXPECT_EQ(g.Read<u16>(self + 236), 0x1234u);
  for (u32 i = 0; i < 32; i += 4) EXPECT_EQ(g.Read<u32>(self + 240 + i), 0xC0 + i);
}

}  // namespace
}  // namespace corvale::guest::effects
