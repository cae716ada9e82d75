// The family-F5 reference member's state sync: the family header (a ramp
// record) and each kind written by one object and read into another over the
// core's bit streams and the real sync services, the member's slot at its
// class's place, and a member that does not travel.
#include <gtest/gtest.h>

#include <map>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/script/services/family_f5_sync.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/title_data.h"
#include "guest/core/routines.h"

namespace corvale::guest::script {
namespace {

using namespace f5_reference;

constexpr u32 kObjectSize = 64;
constexpr u32 kOpenSentinel = 0x5EE5EE5E;
// The family header: a ramp record's value, limit and rate.
constexpr u32 kRampValue = 16, kRampTarget = 20, kRampRate = 24;
// A moving ramp sends its rate and its limit (the presence bit and two
// 12-bit fixed values after their compact flag).
constexpr s32 kRampBits = 1 + 13 + 13;

using SyncFunction = void (*)(Guest&, u32, u32);
struct SyncClass {
  const char* name;
  SyncFunction sync;
  u32 slot;
};
constexpr SyncClass kClasses[] = {{"Class471", &Class471SyncState, kClass471Slot},
                                  {"Class504", &Class504SyncState, kClass504Slot}};

class FamilyF5SyncTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    testing::PutSyncTitleData(env);
    env.PutTitle<float>(title::kRampTicksPerUnit, 8.0f);
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "by id").Does([this](PPCContext& c, u8*) {
      const auto it = by_id.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    stream = testing::NewStream(env, g, 256);
    context = env.Alloc(sizeof(BitSyncContext));
    target_a = Target(5, 0x00ABCDEF);
    target_b = Target(6, 0x01234567);
  }
  // A live object with an id, its handle in the handle table.
  u32 Target(u32 slot, u32 id) {
    const u32 object = env.Alloc(112);
    const u32 handle = Live(object, slot);
    g.Write<u32>(object + 48, id);
    g.Write<u32>(object + 52, 0);
    g.Write<u32>(object + 56, core::kObjectFromRecord);
    by_id[id] = object;
    return handle;
  }
  // A member under a moving ramp header.
  u32 Member(u16 kind, u16 value, u32 ref_a, u32 ref_b) {
    const u32 object = env.Alloc(kObjectSize);
    g.Write<float>(object + kRampValue, 0.75f);
    g.Write<float>(object + kRampTarget, 1.5f);
    g.Write<float>(object + kRampRate, 0.25f);
    g.Write<u32>(object + kReferenceA, ref_a);
    g.Write<u32>(object + kReferenceB, ref_b);
    g.Write<u16>(object + kKind, kind);
    g.Write<u16>(object + kValue, value);
    return object;
  }
  void Run(SyncFunction sync, u32 object, u32 mode) {
    g.Write<s32>(stream + 8, 0);
    testing::ResetContext(g, context, stream, mode);
    g.Write<u32>(context + offsetof(BitSyncContext, open_state), kOpenSentinel);
    sync(g, object, context);
  }
  s32 Cursor() { return g.Read<s32>(stream + 8); }
  u32 OpenState() { return g.Read<u32>(context + offsetof(BitSyncContext, open_state)); }

  std::map<u32, u32> by_id;
  u32 stream = 0, context = 0, target_a = 0, target_b = 0;
};

TEST_F(FamilyF5SyncTest, TheRampHeaderAndEachKindCarryTheirOwnFields) {
  struct Case {
    u16 kind, value;
    s32 bits;  // presence, kind, then what the kind carries
    u16 read_value;
    bool ref_a, ref_b;
  };
  const Case cases[] = {
      {0, 0x2A, 1 + 2 + 9 + 33, 0x2A, true, false},
      {0, 1, 1 + 2 + 2 + 33, 1, true, false},  // 0 and 1 take the compact two bits
      // The value's coder extends the sign of its 8 bits: the low byte is
      // the one sent.
      {0, 0x01C8, 1 + 2 + 9 + 33, 0xFFC8, true, false},
      {1, 0x2A, 1 + 2 + 33, 0x7777, false, true},
      {2, 0x2A, 1 + 2, 0x7777, false, false},
      {3, 0x2A, 1 + 2, 0x7777, false, false},
  };
  for (const SyncClass& k : kClasses) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << k.name << " kind " << c.kind << " value " << c.value);
      const u32 from = Member(c.kind, c.value, target_a, target_b);
      Run(k.sync, from, sync_mode::kWrite);
      EXPECT_EQ(Cursor(), kRampBits + c.bits);
      EXPECT_EQ(OpenState(), 0u) << "the member is completed";

      const u32 to = Member(7, 0x7777, 0xAAAA0001, 0xBBBB0002);
      for (const u32 at : {kRampValue, kRampTarget, kRampRate}) g.Write<float>(to + at, -1.0f);
      Run(k.sync, to, sync_mode::kRead);
      EXPECT_EQ(Cursor(), kRampBits + c.bits) << "the reader takes what the writer wrote";
      EXPECT_EQ(g.Read<float>(to + kRampRate), 0.25f);
      EXPECT_EQ(g.Read<float>(to + kRampTarget), 1.5f) << "a moving ramp carries its limit";
      EXPECT_EQ(g.Read<float>(to + kRampValue), -1.0f) << "and not its value";
      EXPECT_EQ(g.Read<u16>(to + kKind), c.kind);
      EXPECT_EQ(g.Read<u16>(to + kValue), c.read_value);
      EXPECT_EQ(g.Read<u32>(to + kReferenceA), c.ref_a ? target_a : 0xAAAA0001u);
      EXPECT_EQ(g.Read<u32>(to + kReferenceB), c.ref_b ? target_b : 0xBBBB0002u);
      EXPECT_EQ(OpenState(), 0u) << "the read clears the open member";
    }
  }
}

TEST_F(FamilyF5SyncTest, AMemberThatDoesNotTravelLeavesEverythingAlone) {
  for (const SyncClass& k : kClasses) {
    SCOPED_TRACE(k.name);
    const u32 from = Member(0, 0x2A, target_a, target_b);
    Run(k.sync, from, sync_mode::kWriteReset);
    EXPECT_EQ(Cursor(), 0) << "a reset pass writes nothing";

    g.Write<u8>(g.Read<u32>(stream), 0);  // two 0 presence bits
    const u32 to = Member(1, 0x7777, 0xAAAA0001, 0xBBBB0002);
    g.Write<float>(to + kRampRate, -1.0f);
    Run(k.sync, to, sync_mode::kRead);
    EXPECT_EQ(Cursor(), 2) << "only the header's and the member's presence bits are read";
    EXPECT_EQ(g.Read<float>(to + kRampRate), -1.0f);
    EXPECT_EQ(g.Read<u16>(to + kKind), 1);
    EXPECT_EQ(g.Read<u16>(to + kValue), 0x7777);
    EXPECT_EQ(g.Read<u32>(to + kReferenceA), 0xAAAA0001u);
    EXPECT_EQ(g.Read<u32>(to + kReferenceB), 0xBBBB0002u);
    EXPECT_EQ(OpenState(), kOpenSentinel) << "the open member word is left alone";

    Run(k.sync, to, 0);
    EXPECT_EQ(Cursor(), 0) << "neither pass: nothing read or written";
  }
}

// The member's slot is the class's own: a stamping read stamps the slot at
// +48 of a Class471 and at +54 of a Class504.
TEST_F(FamilyF5SyncTest, TheSlotLiesAtTheClasssPlace) {
  g.Write<u16>(title::kSyncStampCounter, 0x77);
  for (const SyncClass& k : kClasses) {
    SCOPED_TRACE(k.name);
    const u32 from = Member(2, 0, 0, 0);
    Run(k.sync, from, sync_mode::kWrite);
    const u32 to = Member(2, 0, 0, 0);
    Run(k.sync, to, sync_mode::kReadStamp);
    for (const u32 slot : {kClass471Slot, kClass504Slot}) {
      EXPECT_EQ(g.Read<u8>(to + slot + sync_state::Stamp(0)), slot == k.slot ? 0x77 : 0) << slot;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script
