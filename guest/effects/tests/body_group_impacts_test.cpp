// The impact pass of a body group over synthetic items: who takes part, the
// rewind to the earliest impact, the heading test and its undo, the normal
// from the record or from the reported contacts, the collision events (16 per
// step) and the 100-item limit of the query.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/body_groups.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
namespace impact = body_groups::impact;

// SetUp writes these tables straight into title memory, so they must not overlap. The widest one,
// the group's 80 slots, takes 0x140 bytes and the next table starts 0x400 later.
constexpr u32 kGroupVtable = 0x823FD000, kAssemblyVtable = 0x823FD400, kModelVtable = 0x823FD800;
constexpr u32 kPartVtable = 0x823FDC00, kOtherVtable = 0x823FDE00;
constexpr u32 kSignBits = 0x80000000u;

// A test scripts the pass through three lists: items is what the group hands out, hits is what the
// query answers for a body, and reported is what the shape's contact routine answers. AddItem
// keeps the first two in step, Run makes the call, and Events, Event and Position read the results
// back from guest memory.
class BodyGroupImpactsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(core::title::kBoxEmptyMin, -8.0f);
    // Vector constants take four floats in a row, so both are written to four lanes.
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<u32>(core::title::kSignMask + 4 * i, kSignBits);
      env.PutTitle<float>(objects::title::kDuplicateTolerance + 4 * i, 0.001f);
    }
    group = Zeroed(2048);
    g.Write<u32>(group, kGroupVtable);
    // The group's current entry is 3, which is also AddItem's default, so an item takes part
    // unless a test gives it another entry.
    g.Write<s32>(group + 40, 3);
    FakeFunction& other_slot = env.AddFake("other slot");
    // The filler goes in first. The writes to slots 44, 55 and 79 further down replace it, and in
    // the opposite order the filler would wipe them out.
    for (u32 s = 0; s < 80; ++s) env.PutTitle<u32>(kGroupVtable + 4 * s, other_slot.address());
    // The count is widened with its sign, so a test's -3 reaches the pass as a negative number and
    // not as a huge one. It is also kept apart from items.size(), so a test can give a count with
    // no items behind it.
    count = &env.AddFake("slot 44").Does([this](PPCContext& c, u8*) { c.r3.u64 = static_cast<u64>(static_cast<s64>(item_count)); });
    item = &env.AddFake("slot 55").Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 < items.size() ? items[c.r4.u32] : 0; });
    query = &env.AddFake("slot 79").Does([this](PPCContext& c, u8*) {
      const u32 record = c.r5.u32;
      const u32 body = g.Read<u32>(c.r4.u32 + 36);
      // The byte at body + 253 is the index of this body's Hit. It is not the item index: a null
      // pushed straight into items has no Hit, and from there on the two lists are shifted by one.
      const Hit& h = hits[g.Read<u8>(body + 253)];
      for (u32 i = 0; i < 3; ++i) g.Write<float>(record + 32 + 4 * i, h.normal[i]);
      g.Write<u32>(record + 48, 2);
      g.Write<u32>(record + 56, 0x56);
      g.Write<u32>(record + 60, h.other);
      // The impact time travels as the float result, while the normal and the other party go back
      // through the record.
      c.f[1] = h.time;
    });
    env.PutTitle<u32>(kGroupVtable + 4 * 44, count->address());
    env.PutTitle<u32>(kGroupVtable + 4 * 55, item->address());
    env.PutTitle<u32>(kGroupVtable + 4 * 79, query->address());

    // The assembly answers (value, value + 1) through its hidden result.
    auto& answer = env.AddFake("slot 21").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, c.r5.u32);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32 + 1);
    });
    refresh = &env.AddFake("slot 26");
    for (u32 s = 0; s < 32; ++s) env.PutTitle<u32>(kAssemblyVtable + 4 * s, other_slot.address());
    env.PutTitle<u32>(kAssemblyVtable + 4 * 21, answer.address());
    env.PutTitle<u32>(kAssemblyVtable + 4 * 26, refresh->address());
    for (u32 s = 0; s < 32; ++s) env.PutTitle<u32>(kOtherVtable + 4 * s, other_slot.address());
    env.PutTitle<u32>(kOtherVtable + 4 * 21, answer.address());

    // The chain for the part value: slot 14 of a model gives this part, slot 16 of the part gives
    // 0x700, and slot 21 of the assembly turns that into the pair 0x700, 0x701 that the event
    // tests look for.
    part = Zeroed(16);
    g.Write<u32>(part, kPartVtable);
    for (u32 s = 0; s < 20; ++s) env.PutTitle<u32>(kPartVtable + 4 * s, other_slot.address());
    env.PutTitle<u32>(kPartVtable + 4 * 16, env.AddFake("part value").Returns(0x700).address());
    for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(kModelVtable + 4 * s, other_slot.address());
    env.PutTitle<u32>(kModelVtable + 4 * 14, env.AddFake("model part").Returns(part).address());
    contacts = &env.AddFake("slot 32").Does([this](PPCContext& c, u8*) {
      const u32 list = c.r9.u32;
      g.Write<s32>(list + impact::kListCount, static_cast<s32>(reported.size()));
      for (size_t k = 0; k < reported.size(); ++k) {
        // Twelve packed floats become four vectors of three, each 16 bytes apart with its fourth
        // lane left alone. Float 7, for example, goes to lane 7 / 3 * 4 + 7 % 3 = 9, which is byte
        // 36 of the 64-byte contact.
        for (u32 w = 0; w < 12; ++w) g.Write<float>(list + 32 + 64 * static_cast<u32>(k) + 4 * (w / 3 * 4 + w % 3), reported[k][w]);
      }
    });
    env.PutTitle<u32>(kModelVtable + 4 * 32, contacts->address());
    model_body = Zeroed(16);
    g.Write<u32>(model_body, kModelVtable);

    // Rotation kernels: rows come out as identity, positions are kept.
    env.FakeAt(AddressOf(math::routine::MatrixToQuat), "to quat");
    env.FakeAt(AddressOf(math::routine::QuatSlerp), "slerp");
    env.FakeAt(AddressOf(math::routine::QuatToMatrix), "to rows").Does([this](PPCContext& c, u8*) {
      for (u32 r = 0; r < 4; ++r)
        for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r3.u32 + 16 * r + 4 * i, r == i ? 1.0f : 0.0f);
    });
    // Normalizes in place as the guest routine does. A zero vector would divide by zero and come
    // out as NaN, so a normal must be tested for near zero before it gets here.
    env.FakeAt(AddressOf(math::routine::Vec3Normalize), "normalize").Does([this](PPCContext& c, u8*) {
      float v[3];
      for (u32 i = 0; i < 3; ++i) v[i] = g.Read<float>(c.r3.u32 + 4 * i);
      const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r3.u32 + 4 * i, v[i] / length);
    });
    update = &env.FakeAt(AddressOf(routine::VmxObjectUpdate), "update");

    // Other parties: a Class45 linked through ResolveLinkedHandle, a Class29.
    linked = Zeroed(272);
    // The linked object's shape shares the model table, so its slot 14 leads to the same part and
    // the other side also ends up with 0x700.
    shape = Zeroed(240);
    g.Write<u32>(shape, kModelVtable);
    g.Write<u32>(linked + 264, shape);
    g.Write<u32>(linked + 240, Assembly());
    class45 = Zeroed(256);
    g.Write<u32>(class45, kOtherVtable);
    class29 = Zeroed(256);
    g.Write<u32>(class29, kOtherVtable);
    // Both casts know exactly one object and answer 0 for the rest, so Hit::other alone decides
    // which branch the pass takes for the other party.
    env.FakeAt(AddressOf(script::routine::Class45DynamicCast), "45").Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == class45 ? class45 : 0; });
    env.FakeAt(AddressOf(render::routine::Class29DynamicCast), "29").Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == class29 ? class29 : 0; });
    env.FakeAt(AddressOf(render::routine::ResolveLinkedHandle), "resolve").Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r5.u32, linked); });
    env.FakeAt(AddressOf(input::routine::Class556GetType), "556").Returns(0x5560000);
    env.FakeAt(AddressOf(core::routine::IsKindOf), "kind").Returns(0);
  }

  // Tests write just the fields they care about and rely on the others reading as zero, for
  // example a body's start position.
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  u32 Assembly() {
    const u32 a = Zeroed(256);
    g.Write<u32>(a, kAssemblyVtable);
    // The word at +204 must be nonzero for the body to take part; one test clears it to take a
    // body out.
    g.Write<u32>(a + 204, 1);
    return a;
  }
  // The default time of 1.0 is the full step, which means no impact: a body with an untouched Hit
  // is queried but not moved.
  struct Hit {
    float time = 1.0f;
    float normal[3] = {0.0f, 0.0f, 1.0f};
    u32 other = 0;
  };
  // An item of the current entry whose body starts at (0, 0, 0), is now at
  // (4, 8, -2) and moves by `motion`.
  u32 AddItem(const Hit& hit, float motion_z = 1.0f, s32 entry = 3, u32 flags = 0x1) {
    const u32 body = Zeroed(288), it = Zeroed(192);
    // The faked matrix routine writes 1.0 on the diagonal, so 2.0 here lets a test tell original
    // rows from rewound ones.
    for (u32 r = 0; r < 3; ++r) g.Write<float>(body + 16 * r + 4 * r, 2.0f);  // not the identity
    g.Write<float>(body + 48, 4.0f);
    g.Write<float>(body + 52, 8.0f);
    g.Write<float>(body + 56, -2.0f);
    g.Write<float>(body + 60, 1.0f);
    g.Write<float>(body + 128 + 8, motion_z);
    g.Write<u32>(body + 240, Assembly());
    g.Write<u32>(body + 248, flags);
    // Must come before the push into hits, because the size at this point is the index the new Hit
    // will get. The byte leaves room for 256 hits, and the largest test adds 120.
    g.Write<u8>(body + 253, static_cast<u8>(hits.size()));
    g.Write<u32>(body + 264, model_body);
    g.Write<u32>(it + 36, body);
    g.Write<s32>(it + 180, entry);
    hits.push_back(hit);
    items.push_back(it);
    // Overwrites a count set by hand earlier, so a test that wants its own count has to set it
    // after the last AddItem.
    item_count = static_cast<s32>(items.size());
    return body;
  }
  // Items that all hit at half the step and head into their contacts.
  void AddHitItems(int n) {
    Hit hit;
    hit.time = 0.5f;
    hit.normal[2] = -1.0f;
    for (int i = 0; i < n; ++i) AddItem(hit, 1.0f);
  }
  void Run() { g.Call(routine::BodyGroupResolveContactsAtImpact, group, 0u, 0u, 0u); }
  s32 Events() { return g.Read<s32>(group + impact::kEventCount); }
  u32 Event(u32 k, u32 offset) { return g.Read<u32>(group + impact::kEvents + impact::kEventSize * k + offset); }
  float Position(u32 body, u32 lane) { return g.Read<float>(body + 48 + 4 * lane); }

  u32 group = 0, part = 0, model_body = 0, linked = 0, shape = 0, class45 = 0, class29 = 0;
  s32 item_count = 0;
  std::vector<u32> items;
  std::vector<Hit> hits;
  std::vector<std::array<float, 12>> reported;
  FakeFunction *count, *item, *query, *refresh, *contacts, *update;
};

// The stale count of 5 shows that old events are cleared even when the pass returns before its
// first query.
TEST_F(BodyGroupImpactsTest, NoItemsClearTheEventsAndStop) {
  for (const s32 n : {0, -3}) {
    g.Write<s32>(group + impact::kEventCount, 5);
    item_count = n;
    Run();
    EXPECT_EQ(Events(), 0);
  }
  EXPECT_TRUE(query->calls().empty());
}

TEST_F(BodyGroupImpactsTest, OnlyLiveBodiesOfTheCurrentEntryAreQueriedAndFullTimesMoveNothing) {
  items.push_back(0);  // no item
  item_count = 1;
  AddItem({}, 1.0f, 2);          // another entry
  AddItem({}, 1.0f, 3, 0x0);     // not simulated
  AddItem({}, 1.0f, 3, 0x41);    // bit 6
  // AddItem returns the body, so this goes from the body to its assembly at +240 and clears the
  // assembly's +204.
  g.Write<u32>(g.Read<u32>(AddItem({}) + 240) + 204, 0);  // assembly out
  const u32 body = AddItem({});
  const u32 assembly = g.Read<u32>(body + 240);
  // This bit on the live body's assembly goes with the single call of slot 26 expected below.
  g.Write<u16>(assembly + 200, 0x4);
  Run();
  ASSERT_EQ(query->calls().size(), 1u);
  EXPECT_EQ(query->calls()[0].r[1], items.back());
  // The assemblies of the rejected items are not refreshed either: one call for six entries in the
  // list.
  EXPECT_EQ(refresh->calls().size(), 1u);
  EXPECT_EQ(query->calls()[0].r[3], 1u);
  EXPECT_TRUE(update->calls().empty());
  EXPECT_EQ(Events(), 0);
  EXPECT_EQ(Position(body, 0), 4.0f);
}

TEST_F(BodyGroupImpactsTest, ABodyHeadingIntoTheContactStaysAtItsImpactAndIsRecorded) {
  Hit hit;
  hit.time = 0.3f;
  hit.normal[2] = -1.0f;  // the normal is its sign flip: (0, 0, 1)
  hit.other = class45;
  const u32 body = AddItem(hit, 2.0f);
  Run();
  const float t = 0.3f;
  // Written as start + (end - start) * t in float, because the comparison is exact and another
  // form could round differently. The position comes out near (1.2, 2.4, -0.6).
  EXPECT_EQ(Position(body, 0), 0.0f + (4.0f - 0.0f) * t);
  EXPECT_EQ(Position(body, 1), 0.0f + (8.0f - 0.0f) * t);
  EXPECT_EQ(Position(body, 2), 0.0f + (-2.0f - 0.0f) * t);
  EXPECT_EQ(Position(body, 3), 1.0f);
  EXPECT_EQ(g.Read<float>(body), 1.0f);  // rows at t
  EXPECT_EQ(update->calls().size(), 1u);
  ASSERT_EQ(Events(), 1);
  // The record starts with the value that SetUp stored at kBoxEmptyMin.
  EXPECT_EQ(g.Read<float>(group + impact::kEvents), -8.0f);
  EXPECT_EQ(Event(0, 48), 2u);
  EXPECT_EQ(Event(0, 60), class45);
  EXPECT_EQ(Event(0, 80), body);
  // Linked object, the assembly's two words, the other side's two words (the
  // linked shape is not a Class556: its part value through the linked owner).
  const std::vector<u32> expected = {linked, 0x700, 0x701, 0x700, 0x701};
  for (u32 k = 0; k < 5; ++k) EXPECT_EQ(Event(0, 84 + 4 * k), expected[k]) << k;
  EXPECT_TRUE(contacts->calls().empty());  // the record's normal was formed
}

// The flipped normal is (0, 0, 1) and the motion is (0, 0, -2), so their product is -2 and the
// body is leaving the contact. The rewind has already been applied by then and has to be reversed,
// rows included.
TEST_F(BodyGroupImpactsTest, ABodyMovingAwayIsPutBack) {
  Hit hit;
  hit.time = 0.5f;
  hit.normal[2] = -1.0f;
  const u32 body = AddItem(hit, -2.0f);
  Run();
  EXPECT_EQ(Position(body, 0), 4.0f);
  EXPECT_EQ(Position(body, 2), -2.0f);
  EXPECT_EQ(g.Read<float>(body), 2.0f);
  // One update for the rewind and one for putting the body back, against a single update when the
  // impact is kept.
  EXPECT_EQ(update->calls().size(), 2u);
  EXPECT_EQ(Events(), 0);
}

TEST_F(BodyGroupImpactsTest, ANearZeroNormalComesFromTheReportedContacts) {
  Hit hit;
  hit.time = 0.25f;
  hit.normal[2] = 0.0f;
  hit.other = class29;
  const u32 handled = Zeroed(512), handled_shape = Zeroed(256), entries = Zeroed(128);
  // The low half of the handle, 7, is the slot in the handle table, and the object in that slot
  // carries the whole handle word at +68.
  g.Write<u32>(handled + 68, 0x00010007);
  env.PutTitle<u32>(core::title::kHandleTable + 4 * 7, handled);
  const u32 owner = Zeroed(128);
  g.Write<u32>(owner + 88, 0x00010007);
  g.Write<u32>(class29 + 240, owner);
  g.Write<u32>(handled + 420, handled_shape);
  g.Write<u32>(handled_shape + 232, entries);
  // Entries are 24 bytes, and index 2 is the number the query fake writes at +48 of the record.
  // The value 0x33 found there comes back through slot 21 as 0x33 and 0x34.
  g.Write<u16>(entries + 24 * 2 + 22, 0x33);
  // The first vectors add up to (0, 0, 4), which normalizes to (0, 0, 1). With a motion of +1
  // along z the body is heading in, so the event is kept.
  reported = {{0.0f, 0.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0, 0, 0},
              {0.0f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0}};
  const u32 body = AddItem(hit, 1.0f);
  Run();
  ASSERT_EQ(contacts->calls().size(), 1u);
  EXPECT_EQ(contacts->calls()[0].r[1], handled_shape);
  EXPECT_EQ(contacts->calls()[0].r[5], class29 + 128);
  EXPECT_EQ(contacts->calls()[0].r[4], body);
  ASSERT_EQ(Events(), 1);
  EXPECT_EQ(g.Read<float>(group + impact::kEvents + 40), -1.0f);  // the normal, sign-flipped
  const float share = 1.0f / 2.0f;
  // The point is the mean over two contacts of the midpoint of their second and third vectors: x
  // is (0.5 + 1.0) / 2 / 2 = 0.375 and y is 2.0 / 2 / 2 = 0.5.
  EXPECT_EQ(g.Read<float>(group + impact::kEvents + 16), (0.5f + 1.0f) * share * 0.5f);
  EXPECT_EQ(g.Read<float>(group + impact::kEvents + 20), (0.0f + 2.0f) * share * 0.5f);
  EXPECT_EQ(Event(0, 84), 0u);
  EXPECT_EQ(Event(0, 96), 0x33u);
  EXPECT_EQ(Event(0, 100), 0x34u);
}

TEST_F(BodyGroupImpactsTest, WithoutAnyNormalTheRewindIsUndone) {
  // The first item forms an upward normal; the second has none (near zero,
  // no contacts) and must not take the first item's normal.
  Hit first;
  first.time = 0.5f;
  first.normal[2] = -1.0f;
  AddItem(first, 1.0f);
  Hit second;
  second.time = 0.5f;
  second.normal[2] = 0.0f;
  // A Class45 sends the pass to the linked shape for contacts, and with reported left empty that
  // shape answers with a count of 0.
  second.other = class45;
  const u32 body = AddItem(second, 1.0f);
  Run();
  EXPECT_EQ(Position(body, 0), 4.0f);
  EXPECT_EQ(Events(), 1);
  EXPECT_EQ(Event(0, 80), g.Read<u32>(items[0] + 36));
}

TEST_F(BodyGroupImpactsTest, TheSeventeenthEventIsDropped) {
  AddHitItems(17);
  Run();
  EXPECT_EQ(Events(), 16);
  // Events keep item order, so the last stored one belongs to the sixteenth item and the
  // seventeenth hit is the one lost.
  EXPECT_EQ(Event(15, 80), g.Read<u32>(items[15] + 36));
}

TEST_F(BodyGroupImpactsTest, TheQueryStopsAtOneHundredItems) {
  AddHitItems(120);
  Run();
  EXPECT_EQ(query->calls().size(), 100u);
  // Item 110 has a hit at half the step as well, but it lies past the limit and so is not rewound
  // from 4.0 to 2.0.
  EXPECT_EQ(Position(g.Read<u32>(items[110] + 36), 0), 4.0f);
  EXPECT_EQ(Events(), 16);
}

}  // namespace
}  // namespace corvale::guest::effects
