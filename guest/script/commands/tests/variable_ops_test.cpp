// Object variables and member references: the store lookup's outputs (no
// object, no store, a key owner of 0, empty or stale, a key found twice), the
// store ops through the store's slots, the definition tables' reads with the
// scale rounded as the title rounds it, the member float-pair write's guards
// and the integer variable write's conversion.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/camera_dialog_fixture.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
namespace sr = guest::script::routine;
using testing::kK0;

// Markers handed back by the faked type getters. The tests check that the right one travels on to
// the later lookup call.
constexpr u32 kStoreType = 0x40860000, kType263 = 0x40263000, kType270 = 0x40270000;
// Preset for both output words, so an output the lookup left alone can be told from one it wrote
// as 0.
constexpr u32 kUnwritten = 0xFFFFFFFF;

// The fakes read object, active and key when they are called, not when SetUp runs, so a test sets
// up its next case by assigning those fields before the next call.
class VariableOpsTest : public testing::CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    // One block stands in for whichever operation a test runs. The object operand is expected at
    // op + 8, and the key operand at op + 44 for the store lookup but op + 52 for the table reads
    // and member references.
    op = env.Alloc(96);
    env.FakeAt(AddressOf(sr::Class8CCAB06DGetType)).Returns(kStoreType);
    param = &env.FakeAt(AddressOf(sr::ResolveObjectParam), "object").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = object;
    });
    object_ref = &env.FakeAt(AddressOf(sr::EvaluateObjectRef), "object ref").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = object;
    });
    env.FakeAt(AddressOf(sr::IsObjectActive)).Does([this](PPCContext& c, u8*) { c.r3.u64 = active ? 1 : 0; });
    // The key is two words written through the pointer in r4. The 64-bit read covers both, so a
    // caller that clears only half of its buffer fails here.
    key_ref = &env.FakeAt(AddressOf(sr::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the key starts zeroed";
      g.Write<u32>(c.r4.u32, key[0]);
      g.Write<u32>(c.r4.u32 + 4, key[1]);
    });
  }

  // A key owner whose entry array holds entries with the given keys.
  u32 KeyOwner(u32 handle, std::vector<std::pair<u32, u32>> keys) {
    // The lookup reaches the entries through the owner: the word at owner + 128 points at the
    // array, the word just before the array holds the count, and the key sits at entry + 8 and
    // entry + 12.
    const u32 owner = LiveObject(handle, 256);
    const u32 array = env.Alloc(4 + 4 * static_cast<u32>(keys.size())) + 4;
    g.Write<u32>(array - 4, static_cast<u32>(keys.size()));
    for (u32 i = 0; i < keys.size(); ++i) {
      const u32 entry = env.Alloc(16);
      g.Write<u32>(entry + 8, keys[i].first);
      g.Write<u32>(entry + 12, keys[i].second);
      g.Write<u32>(array + 4 * i, entry);
      // Entry addresses are kept in array order and are not cleared by a second call, so
      // entries[0] is the first key of the first owner a test builds.
      entries.push_back(entry);
    }
    g.Write<u32>(owner + 128, array);
    return owner;
  }

  u32 op = 0, object = 0;
  bool active = true;
  u32 key[2] = {0x11, 0x22};
  std::vector<u32> entries;
  FakeFunction *param = nullptr, *object_ref = nullptr, *key_ref = nullptr;
};

// The result byte says whether a store was found, not whether the key was. A missing entry still
// gives 1, with the store in the first output and 0 in the second.
TEST_F(VariableOpsTest, ResolveObjectVariableOutputs) {
  // The key owner's slot 5 holds an object whose own handle is 0x00090005:
  // a store naming 0x00010005 still finds its entries there.
  const u32 owner = KeyOwner(0x00090005, {{0x11, 0x33}, {0x11, 0x22}, {0x11, 0x22}});
  // The object names its store at + 304 and the store names its key owner at + 92. The rows vary
  // these two links and the second key word.
  const u32 script_object = env.Alloc(400), store = env.Alloc(128);
  enum Want { kNone, kStoreOnly, kNoEntry, kSecondEntry };
  struct Row {
    const char* what;
    bool object, store;
    u32 owner_handle;
    u32 key1;
    u32 result;
    Want want;
  } rows[] = {
      {"no object", false, true, 0x00090005, 0x22, 0, kNone},
      {"no store", true, false, 0x00090005, 0x22, 0, kStoreOnly},
      {"a key-owner handle of 0", true, true, 0, 0x22, 1, kNoEntry},
      {"an empty key-owner slot", true, true, 0x00010006, 0x22, 1, kNoEntry},
      {"a stale key-owner handle: the first of two matches", true, true, 0x00010005, 0x22, 1, kSecondEntry},
      {"the key absent", true, true, 0x00090005, 0x44, 1, kNoEntry},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    object = r.object ? script_object : 0;
    g.Write<u32>(script_object + 304, r.store ? store : 0);
    g.Write<u32>(store + 92, r.owner_handle);
    key[1] = r.key1;
    // The fake's call list grows across rows, so the count is taken before the call and compared
    // as a difference.
    const size_t keys_before = key_ref->calls().size();
    const u32 out = env.Alloc(8);
    g.Write<u32>(out, kUnwritten);
    g.Write<u32>(out + 4, kUnwritten);
    // The result is a byte-sized boolean, so the upper bits of the returned register are masked
    // off and not relied on.
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::ResolveObjectVariable), op, out, out + 4) & 0xFF, r.result);
    EXPECT_EQ(param->calls().back().r[0], op + 8);
    EXPECT_EQ(param->calls().back().r[1], kStoreType);
    EXPECT_EQ(param->calls().back().r[2], 1u);
    // The first output has three outcomes: untouched with no object, 0 with an object but no
    // store, and otherwise the store.
    EXPECT_EQ(g.Read<u32>(out), r.want == kNone ? kUnwritten : r.want == kStoreOnly ? 0u : store);
    // The expected match is entries[1]. Entry 0 shares the first key word 0x11 but has 0x33 as its
    // second, so comparing one word would pick it, and a search that kept the last match would
    // give entries[2].
    const u32 entry = r.want == kSecondEntry ? entries[1] : r.want == kNoEntry ? 0u : kUnwritten;
    EXPECT_EQ(g.Read<u32>(out + 4), entry);
    const bool evaluated = r.want == kNoEntry || r.want == kSecondEntry;
    // The key is evaluated once as soon as a store exists, even when the owner handle is 0 and
    // there is nothing to search. Without a store it is not evaluated at all.
    ASSERT_EQ(key_ref->calls().size(), keys_before + (evaluated ? 1 : 0));
    if (evaluated) {
      EXPECT_EQ(key_ref->calls().back().r[0], op + 44);
    }
  }
  (void)owner;
}

TEST_F(VariableOpsTest, StoreOpsGoThroughTheStoresSlots) {
  KeyOwner(0x00020003, {{0x11, 0x22}});
  const u32 script_object = env.Alloc(400), store = env.Alloc(128), vtable = env.Alloc(128);
  g.Write<u32>(store, vtable);
  g.Write<u32>(store + 92, 0x00020003);
  FakeFunction& read = env.AddFake("read").ReturnsFloat(6.5);
  FakeFunction& write = env.AddFake("write");
  // Slot 17, at vtable + 68, reads and slot 18, at vtable + 72, writes. Both take the store in r3
  // and the entry in r4; the value travels in f1.
  g.Write<u32>(vtable + 4 * 17, read.address());
  g.Write<u32>(vtable + 4 * 18, write.address());
  object = script_object;

  g.Write<u32>(script_object + 304, 0);
  // A value that is neither K0 nor the read fake's 6.5, so the check proves that the execute op
  // overwrote f1.
  ctx.f[1] = 9.0;
  env.Call(AddressOf(routine::ObjectVariableOpExecute), op);
  EXPECT_EQ(ctx.f[1], kK0) << "no store reads K0";
  ctx.f[1] = 2.25;
  env.Call(AddressOf(routine::ObjectVariableOpStore), op);
  EXPECT_TRUE(read.calls().empty());
  EXPECT_TRUE(write.calls().empty());

  g.Write<u32>(script_object + 304, store);
  for (const u32 k1 : {0x22u, 0x99u}) {  // the entry, then none: the store still decides
    key[1] = k1;
    // With key 0x99 the entry is 0 and the slot is still called with it, so a null entry is left
    // to the store to handle.
    const u32 entry = k1 == 0x22 ? entries[0] : 0;
    env.Call(AddressOf(routine::ObjectVariableOpExecute), op);
    EXPECT_EQ(ctx.f[1], 6.5);
    ASSERT_FALSE(read.calls().empty());
    EXPECT_EQ(read.calls().back().r[0], store);
    EXPECT_EQ(read.calls().back().r[1], entry);
    // The execute op has just left 6.5 in f1, so the value to store must be loaded again.
    ctx.f[1] = 2.25;
    env.Call(AddressOf(routine::ObjectVariableOpStore), op);
    ASSERT_FALSE(write.calls().empty());
    EXPECT_EQ(write.calls().back().r[0], store);
    EXPECT_EQ(write.calls().back().r[1], entry);
    EXPECT_EQ(write.calls().back().f[0], 2.25);
  }
}

// The integer read is multiplied by the tick scale, while the float read passes through unscaled:
// 4.75 comes back under a scale of 0.5 and of 3.0 alike.
TEST_F(VariableOpsTest, DefinitionTableReads) {
  s32 word = 7;
  bool absent = false;
  // The word comes back through memory: r3 holds the result address, which pushes the object to r4
  // and the key pointer to r5. The float reader returns in f1, so its object is in r3 and its key
  // pointer in r4.
  FakeFunction& words = env.FakeAt(AddressOf(sr::GetTableWord), "words").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<u32>(c.r5.u32), key[0]);
    g.Write<s32>(c.r3.u32, absent ? 0 : word);
    c.r3.u64 = c.r3.u32;
  });
  FakeFunction& floats = env.FakeAt(AddressOf(sr::GetTableFloat), "floats").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<u32>(c.r4.u32 + 4), key[1]);
    c.f[1] = absent ? kK0 : 4.75;
  });
  // In the rounding row, single precision steps by 2 above 2^24, so 16777219 lies midway between
  // two floats and goes to the even one, 16777220. The product must be formed from that value.
  struct Row {
    const char* what;
    bool object, absent;
    s32 word;
    float scale;
    float want_int, want_float;
  } rows[] = {
      {"no object", false, false, 7, 0.5f, kK0, kK0},
      {"7 times the scale", true, false, 7, 0.5f, 3.5f, 4.75f},
      {"the key absent", true, true, 7, 0.5f, 0.0f, kK0},
      // 16777219 is 16777220 in single precision: times 3 that is 50331660;
      // the unrounded integer would give 50331656.
      {"the integer rounded to single first", true, false, 16777219, 3.0f, 50331660.0f, 4.75f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A bare number is enough for the object, since the faked readers only record it and never
    // look inside.
    object = r.object ? 0x40123400 : 0;
    absent = r.absent;
    word = r.word;
    env.PutTitle<float>(guest::core::title::kTickScale, r.scale);
    const size_t before = words.calls().size();
    env.Call(AddressOf(routine::ObjectIntTableOpExecute), op);
    EXPECT_EQ(static_cast<float>(ctx.f[1]), r.want_int);
    env.Call(AddressOf(routine::ObjectFloatTableOpExecute), op);
    EXPECT_EQ(static_cast<float>(ctx.f[1]), r.want_float);
    EXPECT_EQ(object_ref->calls().back().r[0], op + 8);
    // Without an object the word table must not be consulted; the K0 result comes from the op
    // itself.
    ASSERT_EQ(words.calls().size(), before + (r.object ? 1 : 0));
    if (r.object) {
      EXPECT_EQ(words.calls().back().r[1], object);
      EXPECT_EQ(floats.calls().back().r[0], object);
      EXPECT_EQ(key_ref->calls().back().r[0], op + 52);
    }
  }
}

// A target with one Class270 member whose definition's owner names the
// bounding object (a count of 3) and whose value block holds float pairs.
class MemberRefsTest : public VariableOpsTest {
 protected:
  // The bound is found through a chain: member + 8 gives the definition, definition + 4 its owner,
  // and owner + 96 a handle to the object whose array count limits the index.
  void SetUp() override {
    VariableOpsTest::SetUp();
    env.FakeAt(AddressOf(guest::script::classes::routine::Class263GetType)).Returns(kType263);
    env.FakeAt(AddressOf(guest::script::classes::routine::Class270GetType)).Returns(kType270);
    acquire = &env.FakeAt(AddressOf(guest::script::keys::routine::AcquireDefaultObject), "member")
                   .Does([this](PPCContext& c, u8*) { c.r3.u64 = member_found ? member : 0; });
    target = LiveObject(0x00030004, 1024);
    member = env.Alloc(96);
    definition = env.Alloc(32);
    const u32 owner = env.Alloc(128);
    bound = LiveObject(0x00070008, 256);
    const u32 array = env.Alloc(16) + 4;
    // The top bit is set above a count of 3 and must be masked off. Kept in an unsigned compare,
    // it would let index 3 through; in a signed one, the count would be negative and index 2 would
    // be refused.
    g.Write<u32>(array - 4, 0x80000003);
    g.Write<u32>(bound + 128, array);
    g.Write<u32>(owner + 96, 0x00070008);
    g.Write<u32>(definition + 4, owner);
    g.Write<u32>(member + 8, definition);
    const u32 values = env.Alloc(1024);
    g.Write<u32>(member + 4, values);
    // Four 32-byte records against a count of 3: the spare one catches a write at index 3 inside
    // memory the test checks.
    pairs = env.Alloc(32 * 4);
    g.Write<u32>(values + 176 + 508, pairs);
    object = target;
  }
  // Restores the markers a successful write clears, so rows do not depend on their order. The
  // floats differ by record and field (record 2 holds 102, 202 and 302), which makes a misplaced
  // write visible.
  void ResetMember(s8 index, u32 selector) {
    g.Write<s8>(definition + 20, index);
    g.Write<u32>(op + 76, selector);
    g.Write<u32>(member + 56, 0xAAAA0001);
    g.Write<u32>(member + 60, 0xAAAA0002);
    g.Write<u16>(member + 64, 0xAAA3);
    for (u32 i = 0; i < 4; ++i) {
      g.Write<float>(pairs + 32 * i, 100.0f + i);
      g.Write<float>(pairs + 32 * i + 4, 200.0f + i);
      g.Write<float>(pairs + 32 * i + 8, 300.0f + i);
      g.Write<u16>(pairs + 32 * i + 24, 0);
    }
  }

  u32 target = 0, member = 0, definition = 0, bound = 0, pairs = 0;
  bool member_found = true;
  FakeFunction* acquire = nullptr;
};

TEST_F(MemberRefsTest, ResolveFindsTheNamedClass263Member) {
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::MemberRefResolve), op), member);
  ASSERT_EQ(acquire->calls().size(), 1u);
  EXPECT_EQ(acquire->calls()[0].r[0], target);
  // The second argument is a pointer to the evaluated key, so it is cut to a 32-bit guest address
  // and read through.
  EXPECT_EQ(g.Read<u32>(acquire->calls()[0].r[1] & 0xFFFFFFFF), 0x11u);
  EXPECT_EQ(acquire->calls()[0].r[2], 0u);
  EXPECT_EQ(acquire->calls()[0].r[3], kType263);
  EXPECT_EQ(object_ref->calls()[0].r[0], op + 8);
  EXPECT_EQ(object_ref->calls()[0].r[1], 1u);
  EXPECT_EQ(key_ref->calls()[0].r[0], op + 52);
  active = false;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::MemberRefResolve), op), 0u) << "an inactive target";
  object = 0;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::MemberRefResolve), op), 0u) << "no target";
  // Still one call: both refusals happen before the member lookup.
  EXPECT_EQ(acquire->calls().size(), 1u);
}

// Each refused row breaks a single condition and leaves the others valid, so a dropped guard shows
// up in its own row.
TEST_F(MemberRefsTest, FloatPairWriteGuards) {
  struct Row {
    const char* what;
    bool target, active, member, bound_live;
    s8 index;
    u32 selector;
    int written;  // -1 nothing, 0 the first value, 1 the second
  } rows[] = {
      {"no target", false, true, true, true, 1, 0, -1},
      {"an inactive target", true, false, true, true, 1, 0, -1},
      {"no member", true, true, false, true, 1, 0, -1},
      {"a dead bounding handle", true, true, true, false, 1, 0, -1},
      {"index -1 (0xff)", true, true, true, true, -1, 0, -1},
      {"an index at the count", true, true, true, true, 3, 0, -1},
      {"selector 2", true, true, true, true, 1, 2, -1},
      {"selector 0, the last index", true, true, true, true, 2, 0, 0},
      {"selector 1", true, true, true, true, 1, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    object = r.target ? target : 0;
    active = r.active;
    member_found = r.member;
    // The bounding handle is checked in full: 0x00010008 shares slot 8 with 0x00070008 but differs
    // in the upper half, and the write is refused. The key-owner lookup above accepts such a
    // mismatch.
    g.Write<u32>(bound + 68, r.bound_live ? 0x00070008 : 0x00010008);
    ResetMember(r.index, r.selector);
    const size_t acquired = acquire->calls().size();
    ctx.f[1] = 0.5;
    env.Call(AddressOf(routine::MemberFloatPairRefSetValue), op);
    if (r.target && r.active) {
      ASSERT_EQ(acquire->calls().size(), acquired + 1);
      // The pair write asks for the Class270 type, where the plain resolve asks for Class263.
      EXPECT_EQ(acquire->calls().back().r[3], kType270);
    }
    // A successful write also zeroes the member's fields at + 56, + 60 and + 64. A refused one
    // must leave all three markers in place.
    const bool wrote = r.written >= 0;
    EXPECT_EQ(g.Read<u32>(member + 56), wrote ? 0u : 0xAAAA0001u);
    EXPECT_EQ(g.Read<u32>(member + 60), wrote ? 0u : 0xAAAA0002u);
    EXPECT_EQ(g.Read<u16>(member + 64), wrote ? 0u : 0xAAA3u);
    // The signed counter lets index -1 match no record. For selector 0 and index 2, the record at
    // pairs + 64 becomes 0.5, its second value stays 202 and its rate becomes K0.
    for (s32 i = 0; i < 4; ++i) {
      const u32 entry = pairs + 32 * static_cast<u32>(i);
      const bool here = i == r.index;
      EXPECT_EQ(g.Read<float>(entry), here && r.written == 0 ? 0.5f : 100.0f + i) << "first " << i;
      EXPECT_EQ(g.Read<float>(entry + 4), here && r.written == 1 ? 0.5f : 200.0f + i) << "second " << i;
      EXPECT_EQ(g.Read<float>(entry + 8), here && wrote ? kK0 : 300.0f + i) << "rate " << i;
    }
  }
}

// The value is multiplied by the rate as a double, rounded to single, then cut toward zero: -0.5 x
// 3 is -1.5 and stores -1, where rounding down would store -2. Out-of-range products clamp to the
// 32-bit limits, and a NaN gives 0x80000000, as the PowerPC convert instruction does.
TEST_F(MemberRefsTest, IntVariableWriteConvertsThroughTheTickRate) {
  std::vector<u32> stored;
  FakeFunction& set = env.FakeAt(AddressOf(sr::SetTableWord), "set").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, target);
    EXPECT_EQ(g.Read<u32>(c.r4.u32), 0x11u);
    stored.push_back(c.r5.u32);
  });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    double value;
    u32 want;
  } rows[] = {
      {"0.5", 0.5, 1},
      {"-0.5", -0.5, 0xFFFFFFFF},
      {"1e10 saturates", 1e10, 0x7FFFFFFF},
      {"-1e10 saturates", -1e10, 0x80000000},
      {"a NaN", nan, 0x80000000},
      // 3 x 0.33333333333 is 0.99999999999, 1.0 in single precision: the
      // product is rounded to single before the truncation.
      {"the product rounded to single", 0x1.5555555546ac5p-2, 1},
      // The value is not rounded to single before the multiply: rounded, it
      // would give 0.99999994 and store 0.
      {"the value taken as a double", 0x1.555554d555555p-2, 1},
  };
  // A rate of 3 brings the last two rows to just below 1, where the point of rounding decides
  // between storing 0 and 1.
  env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 3);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Cleared per row so that stored[0] belongs to this row, while the fake's own call list keeps
    // the total for the final check.
    stored.clear();
    ctx.f[1] = r.value;
    env.Call(AddressOf(routine::IntVariableRefSetValue), op);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], r.want);
  }
  // An inactive target and then a missing one: neither may reach the setter, so the total stays at
  // one call per row.
  active = false;
  env.Call(AddressOf(routine::IntVariableRefSetValue), op);
  object = 0;
  env.Call(AddressOf(routine::IntVariableRefSetValue), op);
  EXPECT_EQ(set.calls().size(), std::size(rows)) << "no active target writes nothing";
}

}  // namespace
}  // namespace corvale::guest::script::commands
