// Class563 over recording doubles of the pair-record copy, the pair table,
// the contact solver, the cache lookup and the objects' virtual methods.
#include "guest/input/shapes/class563.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/varargs.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::shapes {
namespace {

namespace c = class563;
namespace pr = pair_record;
namespace cc = contact_cache;
using guest::testing::FakeFunction;

// The tables sit 0x200 bytes apart, which leaves room for 128 slots each. The holder's 72 slots
// end at 0x82003120 and the body's 61 at 0x820032F4, so neither fill loop runs into the next
// table.
constexpr u32 kHolderVtable = 0x82003000, kBodyVtable = 0x82003200, kAllocatorVtable = 0x82003400;

// Builds one holder through the real constructor and then swaps its virtual table for recording
// doubles. Tests write fields straight into guest memory, call a routine by address and read back
// memory or the call logs. Those logs grow for as long as a test runs, so loops compare counts
// taken before and after a call.
class Class563Test : public guest::testing::GuestTest {
 protected:
  Class563Test() {
    // These constants must be in place before the constructor runs at the end of this body,
    // because it copies some of them into the holder. The value 0.25 differs from the other floats
    // stored here, so finding it in a record shows which constant was used.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 0.25f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 1e-3f);
    env.PutTitle<float>(guest::input::title::kFrictionScale, 2.0f);
    env.PutTitle<float>(guest::input::title::kDefaultLimit, 100.0f);
    // Each word holds only the sign bit of a 32-bit float, so combining a vector with these four
    // by exclusive or negates all four lanes.
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(0x82001780 + 4 * i, 0x80000000u);
    // The object allocator: a table whose slot 4 hands out scratch blocks.
    alloc = &env.AddFake("allocate").Does([this](PPCContext& ctx, u8*) {
      // The flag is read on each call, so a test can make allocation fail after the fixture is
      // built. The size arrives in r4.
      ctx.r3.u64 = fail_alloc ? 0 : env.Alloc(ctx.r4.u32, 16);
    });
    env.PutTitleVtable(kAllocatorVtable, {0, 0, 0, 0, alloc->address()});
    // Allocation goes through two pointers: the global holds the allocator object, and word 0 of
    // that object holds its table.
    const u32 allocator = env.Alloc(16);
    g.Write<u32>(allocator, kAllocatorVtable);
    g.Write<u32>(guest::core::title::kContactRecordAllocator, allocator);

    notify = &env.AddFake("holder slot 60");
    after_reset = &env.AddFake("holder slots 61 and 71");
    env.PutTitleVtable(kHolderVtable, {});
    // Every slot except 60 leads to the same double, not just 61 and 71. A call through an
    // unexpected slot therefore also raises the count that the reset test compares.
    for (u32 s = 0; s < 72; ++s) env.PutTitle<u32>(kHolderVtable + 4 * s, s == 60 ? notify->address() : after_reset->address());
    body_state = &env.AddFake("body slot 26");
    body_notify = &env.AddFake("body slot 60");
    for (u32 s = 0; s < 61; ++s)
      env.PutTitle<u32>(kBodyVtable + 4 * s, s == 60 ? body_notify->address() : body_state->address());
    // Copies one whole record from r4 to r3. r3 is left alone, so the destination is also the
    // value the caller gets back.
    env.FakeAt(AddressOf(guest::world::routine::ContactArrayEntryCopy)).Does([](PPCContext& ctx, u8* b) {
      std::memmove(b + ctx.r3.u32, b + ctx.r4.u32, sizeof(Class563Record));
    });
    // The cache head is the last part the tests use, so the block extends 16 bytes past its
    // offset.
    holder = env.Alloc(offsetof(Class563, cache) + 16);
    env.Call(AddressOf(guest::input::routine::Class563Construct), holder, 0x1234u);
    // Written after construction, so that virtual calls reach the doubles whatever the constructor
    // left in word 0.
    g.Write<u32>(holder, kHolderVtable);
  }

  // An object of a pairing with a body and a flag word.
  u32 Paired(u32 flags, float limit = 0.0f) {
    const u32 object = env.Alloc(256), body = env.Alloc(64), link = env.Alloc(256), far = env.Alloc(256);
    g.Write<u32>(object + offsetof(PairedShape, body), body);
    g.Write<u32>(object + offsetof(PairedShape, flags), flags);
    g.Write<u32>(body, kBodyVtable);
    // The limit is found at the end of a chain: body + 12 leads to link, link + 240 to far, and
    // the float lies at far + 124. The 256-byte blocks cover both of the larger offsets.
    g.Write<u32>(body + 12, link);
    g.Write<u32>(link + 240, far);
    // Stored even when the flag word does not ask for a limit, so a test can tell a limit that is
    // ignored from one that is missing.
    g.Write<float>(far + 124, limit);
    return object;
  }
  // Records lie inline in the holder, one after another. The index is not checked, and only 0 to
  // 15 are within the array.
  u32 Record(u32 i) { return holder + offsetof(Class563, records) + sizeof(Class563Record) * i; }

  FakeFunction* alloc = nullptr;
  FakeFunction* notify = nullptr;
  FakeFunction* after_reset = nullptr;
  FakeFunction* body_state = nullptr;
  FakeFunction* body_notify = nullptr;
  u32 holder = 0;
  // While set, the allocator double returns 0.
  bool fail_alloc = false;
};

TEST_F(Class563Test, ConstructionAndAccessors) {
  EXPECT_EQ(g.Read<u32>(holder + offsetof(Class563, owner)), 0x1234u);
  // A new holder has just bit 4 set. The accessor checks below expect that bit to survive each
  // change to its neighbours.
  EXPECT_EQ(g.Read<u16>(holder + offsetof(Class563, flags)), 4u);
  EXPECT_EQ(g.Read<float>(holder + offsetof(Class563, vector) + 8), -1.0f);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(g.Read<float>(Record(i)), 0.25f);
    EXPECT_EQ(g.Read<s32>(Record(i) + 52), -1);
  }
  // A getter and setter pair, called by guest address, with the bit they share in the flag
  // halfword.
  struct Flag {
    u32 get, set;
    u16 bit;
  };
  for (const Flag f : {Flag{0x821169A0, 0x821169B0, 0x10}, Flag{0x821169E8, 0x821169F8, 0x08}}) {
    // Setting bit 0x10 turns 4 into 0x14, and clearing it gives 4 again. The getter answers 1
    // rather than 0x10, so its result is a truth value and not the masked bit.
    env.Call(f.set, holder, 1u);
    EXPECT_EQ(env.Call<u32>(f.get, holder), 1u);
    EXPECT_EQ(g.Read<u16>(holder + offsetof(Class563, flags)), 4u | f.bit);
    env.Call(f.set, holder, 0u);
    EXPECT_EQ(env.Call<u32>(f.get, holder), 0u);
    EXPECT_EQ(g.Read<u16>(holder + offsetof(Class563, flags)), 4u);
  }
  g.Write<u16>(holder + offsetof(Class563, flags), 0x40);
  EXPECT_EQ(env.Call<u32>(0x82116990, holder), 1u);
  const u32 v = env.Alloc(16), out = env.Alloc(16);
  // Four different values, 1 to 4, so the 16-byte comparison would notice a swapped or dropped
  // lane, the fourth included.
  for (u32 k = 0; k < 4; ++k) g.Write<float>(v + 4 * k, 1.0f + static_cast<float>(k));
  env.Call(0x82116980, holder, v);
  env.Call(0x82116A80, holder, out);
  EXPECT_EQ(std::memcmp(g.Host(out), g.Host(v), 16), 0);
  // The routine clears three floats only. The 9 placed in the fourth lane must still be there
  // afterwards.
  g.Write<float>(out + 12, 9.0f);
  env.Call(0x82115BD8, 0u, 0u, out);
  EXPECT_EQ((std::vector<float>{g.Read<float>(out), g.Read<float>(out + 4), g.Read<float>(out + 8), g.Read<float>(out + 12)}),
            (std::vector<float>{0, 0, 0, 9}));
}

TEST_F(Class563Test, ResetReplacesTheHolderAndRebuildsOnlyWithBothObjects) {
  // Both doubles only record their arguments and release nothing, so the old holder's address
  // cannot be handed out again and the comparison of old and new stays meaningful.
  auto& free_array = env.FakeAt(AddressOf(guest::world::routine::FreeObjectArray));
  auto& free_block = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  const u32 a = env.Alloc(64), b = env.Alloc(64), array = env.Alloc(16);
  // The pointer skips the first word of the array block. That word, just ahead of the elements, is
  // the count which each case sets.
  g.Write<u32>(a + 8, array + 4);
  g.Write<u32>(a + 16, 0xAAAA);
  g.Write<float>(a + 20, 7.0f);
  struct Case {
    const char* name;
    u32 a, b, count;
    bool rebuilt;
  };
  // The holder is replaced in all four cases. The rebuild also needs A, B and a count above zero,
  // so the first three cases each take away one of these.
  for (const Case k : {Case{"no A", 0, b, 1, false}, Case{"no B", a, 0, 1, false}, Case{"empty array", a, b, 0, false},
                       Case{"both", a, b, 2, true}}) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(array, k.count);
    g.Write<u32>(holder + offsetof(Class563, a), k.a);
    g.Write<u32>(holder + offsetof(Class563, b), k.b);
    // The 5 is a marker: a rebuild sets the count to 0, and without one it has to stay 5.
    g.Write<u32>(holder + offsetof(Class563, record_count), 5);
    const u32 old = g.Read<u32>(holder + offsetof(Class563, holder));
    const size_t frees = free_block.calls().size(), resets = after_reset->calls().size();
    env.Call(AddressOf(guest::input::routine::Class563Reset), holder);
    const u32 now = g.Read<u32>(holder + offsetof(Class563, holder));
    EXPECT_NE(now, 0u);
    EXPECT_NE(now, old);
    if (old != 0) {
      // The array release and the block release both receive the old holder's address. Their order
      // relative to each other is not checked.
      EXPECT_EQ(static_cast<u32>(free_array.calls().back().r[0]), old);
      EXPECT_EQ(static_cast<u32>(free_block.calls().back().r[0]), old);
    }
    EXPECT_EQ(free_block.calls().size() - frees, old != 0 ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(holder + offsetof(Class563, record_count)), k.rebuilt ? 0u : 5u);
    EXPECT_EQ(after_reset->calls().size() - resets, k.rebuilt ? 2u : 0u);
  }
  // Left by the last case, the only one that rebuilds: the word at A + 16 is copied to word32, and
  // the float at A + 20 to the second lane of the vector.
  EXPECT_EQ(g.Read<u32>(holder + offsetof(Class563, word32)), 0xAAAAu);
  EXPECT_EQ(g.Read<float>(holder + offsetof(Class563, vector) + 4), 7.0f);
  // A failed allocation leaves no holder.
  fail_alloc = true;
  // The cases above left a live holder, so the 0 expected here shows that the field does not keep
  // a pointer to the released block.
  env.Call(AddressOf(guest::input::routine::Class563Reset), holder);
  EXPECT_EQ(g.Read<u32>(holder + offsetof(Class563, holder)), 0u);
}

// Adds doubles for the services a step uses: the lookup finds a pair entry, the bodies report
// their state, and the solver returns a fixed value. Tests assign a and b before stepping, since
// the body double uses a to tell the two sides apart.
class StepTest : public Class563Test {
 protected:
  StepTest() {
    // The lookup reads the two member references at the addresses it is given.
    lookup = &env.FakeAt(AddressOf(guest::input::routine::LookupPairRecord)).Does([this](PPCContext& ctx, u8*) {
      // An entry is returned only if both references hold the words that AddRecord stores and the
      // third argument is 0. A wrong address thus gives 0, and the step skips the record instead
      // of solving it.
      const bool known = g.Read<u32>(ctx.r3.u32) != 0xBAD && g.Read<u32>(ctx.r3.u32 + 4) == 0x5EA && g.Read<u32>(ctx.r4.u32) == 0xB0 &&
                         g.Read<u32>(ctx.r4.u32 + 4) == 0xB1 && ctx.r5.u32 == 0;
      ctx.r3.u64 = known ? entry : 0;
    });
    solve = &env.FakeAt(AddressOf(guest::world::routine::BuildContactNormalRow)).Returns(0x77);
    entry = env.Alloc(64);
    // Each word is 0x100 plus its index, so a copied value reveals its source: 0x102 in the
    // solver's descriptor is word 2. Word 8 is then replaced by a float.
    for (u32 k = 0; k < 16; ++k) g.Write<u32>(entry + 4 * k, 0x100 + k);
    g.Write<float>(entry + 32, 3.0f);
    // A's state (3, 4, 0) and B's (0, 0, 0); B leaves the normal (0, 0, 1).
    body_state->Does([this](PPCContext& ctx, u8*) {
      // r6 receives the state vector and r5 the normal. Only the lanes written here change, and
      // A's call leaves the normal untouched.
      const bool is_a = ctx.r3.u32 == g.Read<u32>(a + offsetof(PairedShape, body));
      g.Write<float>(ctx.r6.u32, is_a ? 3.0f : 0.0f);
      g.Write<float>(ctx.r6.u32 + 4, is_a ? 4.0f : 0.0f);
      if (!is_a) g.Write<float>(ctx.r5.u32 + 8, 1.0f);
    });
  }
  void AddRecord(u32 first, u32 second, u32 member_handle = 1) {
    // Appends at the current count and raises the count last. The handle 0xBAD is the one value
    // that makes the lookup fail.
    const u32 n = g.Read<u32>(holder + offsetof(Class563, record_count));
    g.Write<u32>(Record(n) + pr::kObjectA, first);
    g.Write<u32>(Record(n) + pr::kObjectB, second);
    g.Write<u32>(Record(n) + pr::kMemberA, member_handle);
    g.Write<u32>(Record(n) + pr::kMemberA + 4, 0x5EA);
    g.Write<u32>(Record(n) + pr::kMemberB, 0xB0);
    g.Write<u32>(Record(n) + pr::kMemberB + 4, 0xB1);
    g.Write<u32>(holder + offsetof(Class563, record_count), n + 1);
  }

  FakeFunction* lookup = nullptr;
  FakeFunction* solve = nullptr;
  u32 entry = 0, a = 0, b = 0;
};

TEST_F(StepTest, RecordsReachTheSolverWithTheLimitOfBothSides) {
  struct Case {
    const char* name;
    u32 flags_a, flags_b;
    float limit;
  };
  // Both limits are stored in every case, 20 for A and 10 for B, but count only where the side's
  // flag is set. With neither flag the default of 100 applies, and with both the lower value, 10,
  // is expected.
  for (const Case k : {Case{"no limits", 0, 0, 100.0f}, Case{"A limits", paired::kLimited, 0, 20.0f},
                       Case{"B limits", 0, paired::kLimited, 10.0f},
                       Case{"both", paired::kLimited, paired::kLimited, 10.0f}}) {
    SCOPED_TRACE(k.name);
    a = Paired(k.flags_a, 20.0f);
    b = Paired(k.flags_b, 10.0f);
    // The holder is shared by all cases, so the records of the previous one have to be dropped
    // first.
    g.Write<u32>(holder + offsetof(Class563, record_count), 0);
    AddRecord(a, b);
    AddRecord(a, b, 0xBAD);  // no pair entry: skipped
    const size_t before = solve->calls().size();
    env.Call(AddressOf(guest::input::routine::Class563StepRecords), holder, 0x5000u, 0.5f);
    ASSERT_EQ(solve->calls().size() - before, 1u);
    const auto& call = solve->calls().back();
    EXPECT_EQ(static_cast<u32>(call.r[0]), 0x5000u);
    EXPECT_EQ(static_cast<u32>(call.r[1]), a);
    EXPECT_EQ(static_cast<u32>(call.r[2]), b);
    EXPECT_EQ(call.f[0], 0.5);
    EXPECT_EQ(call.f[1], k.limit);
    const u32 descriptor = static_cast<u32>(call.r[3]);
    EXPECT_EQ(g.Read<u32>(descriptor), 0u);
    EXPECT_EQ(g.Read<u32>(descriptor + 4), 0x102u);
    // The entry's 3.0 times the friction scale of 2.0.
    EXPECT_EQ(g.Read<float>(descriptor + 40), 6.0f);
    // The first eight arguments travel in registers but still own 8 bytes each in the save area,
    // so the ninth starts 64 bytes in. A 32-bit value fills the low half of its big-endian slot,
    // hence offsets 4, 12 and 20.
    const u32 stacked = call.r1 + kParameterSaveOffset + 64;
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(stacked + 4), g.Read<u32>(stacked + 12), g.Read<u32>(stacked + 20)}),
              (std::vector<u32>{0, 0, 1}));
  }
  // Four cases with two records each: the skipped record was looked up as well, and dropped only
  // after that.
  EXPECT_EQ(lookup->calls().size(), 8u);
}

TEST_F(StepTest, NotificationsGoToEachSideThatAskedForThem) {
  struct Case {
    u32 flags_a, flags_b;
    size_t holder_calls, body_calls;
  };
  for (const Case k : {Case{0, 0, 0, 0}, Case{paired::kNotify, 0, 1, 0}, Case{0, paired::kNotify, 0, 1},
                       Case{paired::kNotify, paired::kNotify, 1, 1}}) {
    a = Paired(k.flags_a);
    b = Paired(k.flags_b);
    g.Write<u32>(holder + offsetof(Class563, record_count), 0);
    AddRecord(a, b);
    const size_t h = notify->calls().size(), bn = body_notify->calls().size();
    env.Call(AddressOf(guest::input::routine::Class563StepRecords), holder, 0u, 0.5f);
    // This has to stop the test on a mismatch, because the code below takes the last call from the
    // log.
    ASSERT_EQ(notify->calls().size() - h, k.holder_calls);
    ASSERT_EQ(body_notify->calls().size() - bn, k.body_calls);
    // d = (3, 4, 0), n = (0, 0, 1): q = 0, r = 0.
    const auto check = [&](const guest::testing::FakeCall& call, u32 told, u32 other) {
      // The event names the side being told first and the other side second, followed by the
      // solver's return value of 0x77. Its vector starts at + 32, which puts z at + 40.
      const u32 event = static_cast<u32>(call.r[1]);
      EXPECT_EQ(g.Read<u32>(event), told);
      EXPECT_EQ(g.Read<u32>(event + 4), other);
      EXPECT_EQ(g.Read<u32>(event + 8), 0x77u);
      EXPECT_EQ(g.Read<float>(event + 40), -1.0f);  // the negated normal's z
      EXPECT_EQ(call.f[1], 0.0);
    };
    if (k.holder_calls != 0) {
      // The two sides are told differently: A's notice goes through slot 60 of the holder itself,
      // B's through slot 60 of B's body.
      EXPECT_EQ(static_cast<u32>(notify->calls().back().r[0]), holder);
      check(notify->calls().back(), a, b);
    }
    if (k.body_calls != 0) {
      EXPECT_EQ(static_cast<u32>(body_notify->calls().back().r[0]), g.Read<u32>(b + offsetof(PairedShape, body)));
      check(body_notify->calls().back(), b, a);
    }
  }
}

TEST_F(StepTest, TheRatioAndACountPastSixteen) {
  a = Paired(paired::kNotify);
  // B absent: only A's body is asked, the normal stays as copied.
  g.Write<u32>(holder + offsetof(Class563, record_count), 0);
  AddRecord(a, 0);
  // A unit normal parallel to A's state vector. This is the opposite extreme to the previous test,
  // where the two stood at right angles and the ratio was 0.
  g.Write<float>(Record(0) + pr::kNormal, 0.6f);
  g.Write<float>(Record(0) + pr::kNormal + 4, 0.8f);
  env.Call(AddressOf(guest::input::routine::Class563StepRecords), holder, 0u, 0.5f);
  ASSERT_EQ(notify->calls().size(), 1u);
  // d = (3, 4, 0), -n = (-0.6, -0.8, -0): q = -5, |d| = 5, r = 1.
  EXPECT_EQ(notify->calls()[0].f[0], -5.0);
  EXPECT_EQ(notify->calls()[0].f[1], 1.0);
  EXPECT_EQ(body_state->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(solve->calls().back().r[2]), 0u);
  // A count past the record array goes no further than sixteen.
  for (u32 i = 1; i < 16; ++i) AddRecord(a, 0);
  // All sixteen slots hold usable records by now, so the 40 alone tests the bound, and exactly 16
  // solver calls are expected.
  g.Write<u32>(holder + offsetof(Class563, record_count), 40);
  const size_t before = solve->calls().size();
  env.Call(AddressOf(guest::input::routine::Class563StepRecords), holder, 0u, 0.5f);
  EXPECT_EQ(solve->calls().size() - before, 16u);
}

// The cache is the touch list, looked up by the world's own routine: an
// entry is known by its object (word 4), its two pairs (words 0-1 and 2-3)
// and a normal (the second vector) facing the same way.
TEST_F(Class563Test, TheContactCacheRefreshesKnownKeysAndKeepsSixteen) {
  const u32 cache = holder + offsetof(Class563, cache);
  env.PutTitle<float>(guest::core::title::kFacingThreshold, 0.5f);
  const u32 va = env.Alloc(16), vb = env.Alloc(16), named = env.Alloc(256);
  g.Write<u8>(named + offsetof(PairedShape, cache_byte), 0x0E);
  g.Write<float>(va, 1.5f);
  g.Write<float>(vb + 8, 1.0f);
  // Eight arguments fill the registers, and the other three are written to the stack slots where
  // the callee looks for them. The key is word 0 of the identity, 2 to 5 are words 1 to 4, and
  // 0x600 + key ends up in word 5.
  const auto add = [&](u32 key, u32 byte57, u32 object) {
    auto frame = g.Frame(32);
    const u32 stacked = frame.StackPointer() + kParameterSaveOffset + 64;
    g.Write<u32>(stacked + 4, 0x600 + key);
    g.Write<u32>(stacked + 12, byte57);
    g.Write<u32>(stacked + 20, object);
    env.Call(AddressOf(guest::input::routine::Class563AddContact), holder, va, vb, key, 2u, 3u, 4u, 5u);
  };
  for (u32 key = 0; key < 17; ++key) add(key, 1, key == 0 ? 0 : named);
  EXPECT_EQ(g.Read<u32>(cache + offsetof(ContactCacheHead, count)), 16u);
  const u32 head = g.Read<u32>(cache + offsetof(ContactCacheHead, head));
  EXPECT_EQ(g.Read<u32>(head + offsetof(ContactCacheEntry, words)), 15u);  // the newest first; the 17th dropped
  EXPECT_EQ(g.Read<u32>(head + offsetof(ContactCacheEntry, words) + 20), 0x60Fu);
  // Taken from the cache byte of the object passed with the contact.
  EXPECT_EQ(g.Read<u8>(head + offsetof(ContactCacheEntry, state)), 0x0Eu);
  EXPECT_EQ(g.Read<float>(head), 1.5f);
  // Sixteen allocations for seventeen keys: the full cache turns the last one away before asking
  // for memory.
  EXPECT_EQ(alloc->calls().size(), 16u);
  // Key 0 came without an object: state 0xFF. Repeating it refreshes it.
  u32 first = head;
  while (g.Read<u32>(first + offsetof(ContactCacheEntry, next)) != 0) first = g.Read<u32>(first + offsetof(ContactCacheEntry, next));
  EXPECT_EQ(g.Read<u8>(first + offsetof(ContactCacheEntry, state)), 0xFFu);
  g.Write<float>(va, 2.5f);
  // A full cache still accepts a known key. The entry is updated in place, and its state is
  // derived from the old 0xFF, not from the object's 0x0E.
  add(0, 9, named);
  EXPECT_EQ(g.Read<u8>(first + offsetof(ContactCacheEntry, state)), 0xFBu);  // (0xFF & 0xF9) | 2
  EXPECT_EQ(g.Read<u8>(first + offsetof(ContactCacheEntry, byte57)), 9u);
  EXPECT_EQ(g.Read<float>(first), 2.5f);
  EXPECT_EQ(g.Read<u32>(cache + offsetof(ContactCacheHead, count)), 16u);
  // The same identity with a normal turned away is another contact: the
  // full cache drops it, the known entry unchanged.
  g.Write<float>(vb + 8, -1.0f);
  // The stored and new normals now have a dot product of -1, below the threshold of 0.5, so the
  // key does not match although its words do. Byte 57 stays 9 and does not become 4.
  add(0, 4, named);
  EXPECT_EQ(g.Read<u8>(first + offsetof(ContactCacheEntry, byte57)), 9u);
  EXPECT_EQ(alloc->calls().size(), 16u);
}

}  // namespace
}  // namespace corvale::guest::input::shapes
