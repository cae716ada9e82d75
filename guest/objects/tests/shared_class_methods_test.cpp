// The small managed classes: constructors, copies of exactly the listed
// fields, the rename that notifies, the forwards to a member's slot 17, the
// scaled length (fused, single precision) and Class90's type getter.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/objects/tests/copy_check.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::objects {
namespace {

// Fills memory before a call so that bytes a routine leaves alone can be told from bytes it sets
// to zero. An untouched word reads as 0xCDCDCDCD.
constexpr u8 kSentinel = 0xCD;

// The fixture builds a member object whose vtable holds one working entry, a recording fake at
// kSlotForward17. A routine that forwards through that slot shows up in slot17's calls, and the
// rest of the table has no fake behind it.
class SharedClassMethodsTest : public guest::testing::GuestTest {
 protected:
  // The float constants are title data that the tested code loads, so they are planted for every
  // test; a test that needs other values writes over them afterwards.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    member_vtable = env.Alloc(4 * 32);
    slot17 = &env.AddFake("slot 17");
    g.Write<u32>(member_vtable + 4 * kSlotForward17, slot17->address());
  }
  // Unlike a plain Alloc, this gives a record whose every byte starts as the sentinel.
  u32 Sentinel(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), kSentinel, size);
    return at;
  }
  // The first word of an object is its vtable pointer, which is all a virtual call through the
  // member needs.
  u32 Member() {
    const u32 member = env.Alloc(16);
    g.Write<u32>(member, member_vtable);
    return member;
  }
  // Compares the whole set of recorded integer arguments, so `args` has to be the five values from
  // the caller: with the member in front and 64 and 0xFFFF behind they make the eight integer
  // argument registers. The list is taken by value because it is extended here.
  void ExpectForward(const guest::testing::FakeCall& call, u32 member, std::vector<u64> args) {
    args.insert(args.begin(), member);
    args.push_back(64);
    args.push_back(0xFFFF);
    EXPECT_EQ(std::vector<u64>(call.r.begin(), call.r.end()), args);
    EXPECT_EQ(call.f[0], 1.0);
  }

  u32 member_vtable = 0;
  guest::testing::FakeFunction* slot17 = nullptr;
};

// The words that count are those at 0, 12, 16, 20 and 24. The ones at 4 and 8 stay set during the
// loop, and each tested word is zeroed again before the next, so every answer comes from a single
// word.
TEST_F(SharedClassMethodsTest, AnyWordSetLooksAtFiveWords) {
  const u32 record = env.Alloc(28);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::AnyWordSet), record) & 0xFF, 0u);
  g.Write<u32>(record + 4, 1);
  g.Write<u32>(record + 8, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::AnyWordSet), record) & 0xFF, 0u) << "+4 and +8 are ignored";
  for (const u32 at : {0u, 20u, 24u, 12u, 16u}) {
    // Just the top bit is set, which catches a check that looks at the low part of the word.
    g.Write<u32>(record + at, 0x80000000);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::AnyWordSet), record) & 0xFF, 1u) << at;
    g.Write<u32>(record + at, 0);
  }
}

TEST_F(SharedClassMethodsTest, ConstructorsFollowTheirTables) {
  // Each constant gets its own bit pattern, so a field's content tells which constant was loaded.
  // The patterns are ordinary floats (0xC0DE0000 is -6.9375), so a float load and store carries
  // the bits through unchanged.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0xC0DE0000);
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0xC0DE0001);
  env.PutTitle<u32>(guest::core::title::kFloatTwo, 0xC0DE19AC);
  env.PutTitle<u32>(guest::objects::title::kFloat2190, 0xC0DE2190);

  const u32 limits = Sentinel(24);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::LimitPairRecordConstruct), limits, 77u), limits);
  // The sixth word lies behind the five that the constructor writes and must keep the sentinel.
  const u32 expected_limits[] = {guest::objects::title::kParamObjectVtable, 77, 0xC0DE19AC, 2048, 4096, 0xCDCDCDCD};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u32>(limits + 4 * i), expected_limits[i]) << i;

  const u32 c42 = Sentinel(124);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class42Construct), c42, 0x1234u), c42);
  EXPECT_EQ(g.Read<u32>(c42), guest::core::title::kClass42Vtable);
  EXPECT_EQ(g.Read<u32>(c42 + 4), 0x1234u);
  // Index i stands for the byte at +88 + i. Index 12 is therefore +100, where the kFloatOne
  // pattern appears in guest byte order, and index 32 is +120.
  std::vector<u8> expected42(36, 0);
  expected42[32] = expected42[33] = expected42[34] = expected42[35] = kSentinel;  // past the class
  expected42[12] = 0xC0, expected42[13] = 0xDE, expected42[14] = 0x00, expected42[15] = 0x01;
  expected42[21] = expected42[22] = expected42[23] = kSentinel;  // +109..+111 are not members
  EXPECT_EQ(std::vector<u8>(g.Host(c42 + 88), g.Host(c42 + 124)), expected42);

  const u32 pair = Sentinel(108);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FloatPairObjectConstruct), pair, 0x1234u), pair);
  EXPECT_EQ(g.Read<u32>(pair), guest::objects::title::kFloatPairObjectVtable);
  const u32 expected_pair[] = {0xC0DE2190, 0xC0DE2190, 0xC0DE0000, 0xC0DE0000, 0xCDCDCDCD};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(pair + 88 + 4 * i), expected_pair[i]) << i;
}

TEST_F(SharedClassMethodsTest, CopiesCopyExactlyTheirListedFields) {
  struct Case {
    const char* name;
    u32 copy;
    u32 size;
    // Pairs of start and end offsets with the end excluded: the five words take 20 bytes, from 88
    // up to 108.
    std::vector<std::pair<u32, u32>> copied;
  } cases[] = {
      {"four vectors", AddressOf(guest::objects::routine::FourVectorRecordCopyFrom), 176, {{96, 164}}},
      {"mixed triple", AddressOf(guest::objects::routine::MixedTripleRecordCopyFrom), 104, {{88, 100}}},
      {"five words", AddressOf(guest::objects::routine::FiveWordObjectCopyFrom), 112, {{88, 108}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ExpectCopiesExactly(env, c.copy, c.size, true, c.copied);
  }
}

TEST_F(SharedClassMethodsTest, RenameSetsTheFlagOnlyAfterSlot13Returned) {
  const u32 object = env.Alloc(sizeof(core::ManagedObject));
  env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), object, 0u);
  // The order matters to whoever handles slot 13: the new name is already in place while the
  // renamed flag is still clear. These checks run inside the fake, so they prove something only
  // together with the call count tested below.
  auto& notify = env.AddFake("slot 13").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, object);
    EXPECT_EQ(g.At<core::ManagedObject>(object).flags & kRenamedFlag, 0u);
    EXPECT_STREQ(g.At<core::ManagedObject>(object).name.text, "node 7");
  });
  const u32 vtable = env.Alloc(4 * 32);
  g.Write<u32>(vtable + 4 * kSlotNotify, notify.address());
  // The fake table goes in after the constructor has run, so that nothing the constructor writes
  // to the first word can replace it.
  g.Write<u32>(object, vtable);
  env.Call(AddressOf(guest::objects::routine::RenameAndNotify), object, env.AddText("node %d"), 7u);
  EXPECT_EQ(notify.calls().size(), 1u);
  EXPECT_EQ(g.At<core::ManagedObject>(object).flags & kRenamedFlag, kRenamedFlag);
}

TEST_F(SharedClassMethodsTest, SetModeForwardsOnlyANewModeOfAForwardingObject) {
  const u32 member = Member();
  struct Case {
    const char* name;
    u32 stored_mode;
    u32 flags;
    u32 member;
    bool calls;
  } cases[] = {
      {"same mode", 3, 0x1, member, false},
      {"new mode, bit 0x1 clear", 2, 0x2, member, false},
      {"new mode, forwarded", 2, 0x1, member, true},
      {"new mode, no member", 2, 0x1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 object = env.Alloc(272);
    g.Write<u32>(object + kModeObjectMode, c.stored_mode);
    g.Write<u32>(object + kModeObjectFlags, c.flags);
    g.Write<u32>(object + kModeObjectMember, c.member);
    // The fake is shared by the cases and its calls add up, so each case counts from where the
    // previous one ended.
    const size_t before = slot17->calls().size();
    env.Call(AddressOf(guest::objects::routine::SetModeAndForward), object, 0xAu, 0xBu, 3u, 0xCu, 0xDu);
    // The mode is stored in each case, also where nothing is forwarded. Forwarding takes three
    // things: a changed mode, flag 0x1 and a nonzero member.
    EXPECT_EQ(g.Read<u32>(object + kModeObjectMode), 3u);
    ASSERT_EQ(slot17->calls().size(), before + (c.calls ? 1 : 0));
    if (c.calls) ExpectForward(slot17->calls().back(), member, {0xA, 0xB, 3, 0xC, 0xD});
  }
}

// The fresh object has a zero member word, so the first call must return without going through a
// vtable. Once a member is set, the five arguments arrive in the same order behind it.
TEST_F(SharedClassMethodsTest, ForwardToMemberSlot17OnlyWithAMember) {
  const u32 object = env.Alloc(100);
  env.Call(AddressOf(guest::objects::routine::ForwardToMemberSlot17), object, 1u, 2u, 3u, 4u, 5u);
  EXPECT_TRUE(slot17->calls().empty());
  const u32 member = Member();
  g.Write<u32>(object + kForwardMember, member);
  env.Call(AddressOf(guest::objects::routine::ForwardToMemberSlot17), object, 1u, 2u, 3u, 4u, 5u);
  ASSERT_EQ(slot17->calls().size(), 1u);
  ExpectForward(slot17->calls()[0], member, {1, 2, 3, 4, 5});
}

TEST_F(SharedClassMethodsTest, ScaledLengthIsFusedAndSingle) {
  // x*x + y*y with y*y = 2^-24: the fused sum keeps 2^-23 where separate
  // single roundings lose it.
  const float x = 1.0f + 0x1p-12f, y = 0x1p-12f, scale = 3.0f;
  const double sum = static_cast<float>(qel::FusedMultiplyAdd(double{x}, double{x}, static_cast<float>(double{y} * y)));
  // Guards the inputs: if both ways gave the same sum, the comparison at the end would show
  // nothing.
  ASSERT_NE(static_cast<float>(sum), (x * x) + (y * y));
  // The root and the product are taken in double and rounded to single once, at the end.
  const float expected = static_cast<float>(std::sqrt(sum) * scale);
  // A scale of 3 in place of one half shows that the factor comes from title data and is not built
  // into the routine.
  env.PutTitle<float>(guest::core::title::kFloatHalf, scale);
  const u32 object = env.Alloc(104);
  g.Write<float>(object + 88, x);
  g.Write<float>(object + 92, y);
  // Compared as bits, since the point is the last bit of the result and no tolerance is wanted.
  EXPECT_EQ(std::bit_cast<u32>(env.CallAt<float>(AddressOf(guest::objects::routine::FloatPairObjectScaledLength), object)),
            std::bit_cast<u32>(expected));
}

TEST_F(SharedClassMethodsTest, ScaledLengthRoundsTheSquareAndTheSumToSingle) {
  // Rows whose length changes when y*y (first) or the sum (second) is left
  // unrounded; expectations from a reference rounding at those steps.
  const struct {
    // Held as bit patterns so that no decimal conversion can disturb the last bit.
    u32 x, y, scale, length;
  } rows[] = {{0x411A3A98, 0x40B3A0BC, 0x3FF5D16B, 0x41AB6037}, {0x40E6943E, 0x41006646, 0x3FAAC463, 0x4166384D}};
  const u32 object = env.Alloc(104);
  for (const auto& row : rows) {
    env.PutTitle<u32>(guest::core::title::kFloatHalf, row.scale);
    g.Write<u32>(object + 88, row.x);
    g.Write<u32>(object + 92, row.y);
    EXPECT_EQ(std::bit_cast<u32>(env.Call<float>(AddressOf(guest::objects::routine::FloatPairObjectScaledLength), object)), row.length);
  }
}

TEST_F(SharedClassMethodsTest, Class90RegistersOnceUnderClass23) {
  // The fake returns 0x41000000 plus the class number from the third argument, so every type value
  // names the class it was made for.
  auto& register_type = env.FakeAt(core::address::kRegisterType).Does([](PPCContext& c, u8*) {
    c.r3.u64 = 0x41000000 + c.r5.u32;
  });
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class90GetType)), 0x41000000u + 90);
  // The second call must answer from the word at kClass90Type and register nothing more.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class90GetType)), 0x41000000u + 90);
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kClass90Type), 0x41000000u + 90);
  // A parent's type is needed as an argument, so parents register first and Class90's own call is
  // the last. Its parent argument is the value the fake gave for class 23.
  const auto& call = register_type.calls().back();
  EXPECT_EQ(call.r[0], guest::objects::title::kClass90Name);
  EXPECT_EQ(call.r[1], guest::objects::title::kClass90Sort);
  EXPECT_EQ(call.r[2], 90u);
  EXPECT_EQ(call.r[3], 0x41000000u + 23);
  EXPECT_EQ(call.r[4], 0u) << "abstract: no creator";
  EXPECT_EQ(register_type.calls().size(), 4u) << "root, Class22, Class23, Class90, each once";
}

}  // namespace
}  // namespace corvale::guest::objects
