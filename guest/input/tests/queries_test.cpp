/*
 * Checks the input queries against guest records built by hand: pair lookups, the ends of a pair,
 * live objects at a point, member references, tree visits and the ray request set-up. The fixture
 * builds the references, pair records and manager that the pair tests share, and publishes the
 * manager through a global holder. Where a query calls another guest routine, a test can put a
 * fake at that routine's address to choose its answer and record its arguments. Many results come
 * back through a guest out pair, which ReadRef reads as two words.
 */
#include "guest/input/queries.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "guest/input/tests/input_fixture.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {
namespace {

using namespace queries;
using guest::testing::FakeFunction;

// Guest addresses at which the tests below install their fakes.
constexpr u32 kRegionHandleIfContains = 0x820BBA30;
constexpr u32 kIsInOwnerChain = 0x820E3FE0;
constexpr u32 kFindMember = 0x820E4048;
constexpr u32 kCurrentThreadId = 0x82268258;

class QueriesTest : public testing::InputTest {
 protected:
  // A reference is two words, a handle and then a key. The pair lookup matches on the low part of
  // the key: 0x70000 | 2 selects key 2, whatever the upper half holds.
  u32 Ref(u32 handle, u32 key) {
    const u32 r = env.Alloc(8);
    g.Write<u32>(r, handle);
    g.Write<u32>(r + 4, key);
    return r;
  }
  std::pair<u32, u32> ReadRef(u32 r) { return {g.Read<u32>(r), g.Read<u32>(r + 4)}; }
  // Each word of the two ends gets its own value, so a result shows which end and which word it
  // came from. The helper hides the type of the same name inside this class, hence the input::
  // qualifier.
  u32 PairRecord(s32 k1, s32 k2) {
    const u32 r = env.Alloc(64);
    g.Write<u32>(r + offsetof(input::PairRecord, first_end), 0x111);
    g.Write<u32>(r + offsetof(input::PairRecord, first_end) + 4, 0x112);
    g.Write<u32>(r + offsetof(input::PairRecord, second_end), 0x221);
    g.Write<u32>(r + offsetof(input::PairRecord, second_end) + 4, 0x222);
    g.Write<s32>(r + offsetof(input::PairRecord, first_key), k1);
    g.Write<s32>(r + offsetof(input::PairRecord, second_key), k2);
    return r;
  }
  // A manager with key entries 0..2 (entry 1 empty) and the given records.
  u32 Manager(const std::vector<u32>& records, u32 default_record) {
    const u32 m = env.Alloc(128);
    std::vector<u32> entries;
    for (u32 i = 0; i < 3; ++i) {
      if (i == 1) {
        // The null keeps its place in the array, so the entry after it still answers to key 2.
        entries.push_back(0);
        continue;
      }
      const u32 e = env.Alloc(80);
      g.Write<u32>(e + offsetof(KeyEntry, entry_reference), 0xE00 + i);
      g.Write<u32>(e + offsetof(KeyEntry, entry_reference) + 4, 0xE10 + i);
      entries.push_back(e);
    }
    g.Write<u32>(m + offsetof(PairManager, key_entries), CountedArray(entries));
    g.Write<u32>(m + offsetof(PairManager, pairs), CountedArray(records));
    // Passing 1 asks for the manager's own address with the low bit set, which a caller cannot
    // form before the manager is allocated.
    g.Write<u32>(m + offsetof(PairManager, default_record), default_record == 1 ? m | 1 : default_record);
    // The queries are not handed the manager; they find it through this holder, so a test that
    // skips this step runs without one.
    g.Write<u32>(guest::core::title::kSingletonHolder, m);
    return m;
  }
};

TEST_F(QueriesTest, LookupPairRecordCases) {
  FakeFunction& find_member = env.FakeAt(kFindMember, "FindMember").Returns(1);
  const u32 not_found = env.Alloc(4);
  const u32 a = Ref(0x10001, 0x30000 | 0), b = Ref(0x10002, 0x70000 | 2), c = Ref(0x10003, 5);

  // No manager: 0 and the flag untouched.
  g.Write<u8>(not_found, 9);
  EXPECT_EQ(LookupPairRecord(g, a, b, not_found), 0u);
  EXPECT_EQ(g.Read<u8>(not_found), 9);

  const std::vector<u32> records{PairRecord(0, 1), PairRecord(0, 2), PairRecord(1, 2), PairRecord(2, 5)};
  const u32 fallback = env.Alloc(64);
  const u32 manager = Manager(records, fallback);
  EXPECT_EQ(LookupPairRecord(g, a, b, not_found), records[1]);
  EXPECT_EQ(g.Read<u8>(not_found), 0);
  // The order of the two references does not matter, and the flag address may be 0.
  EXPECT_EQ(LookupPairRecord(g, b, a, 0), records[1]);
  EXPECT_EQ(LookupPairRecord(g, c, b, 0), records[3]);

  // Keys 0 and 5 are in no record, so the default is returned and the flag set.
  EXPECT_EQ(LookupPairRecord(g, a, c, not_found), fallback);
  EXPECT_EQ(g.Read<u8>(not_found), 1);
  g.Write<u32>(manager + offsetof(PairManager, default_record), manager | 1);  // the tagged self-pointer: none
  EXPECT_EQ(LookupPairRecord(g, a, c, not_found), 0u);

  // A reference whose member is gone takes the default at once.
  find_member.Returns(0);
  g.Write<u32>(manager + offsetof(PairManager, default_record), fallback);
  // Keys 0 and 2 would still match the second record, so getting the fallback shows that the
  // member check comes before the search.
  EXPECT_EQ(LookupPairRecord(g, a, b, not_found), fallback);
  EXPECT_EQ(g.Read<u8>(not_found), 1);
}

// The record's own references are used when both keys are unkeyed or the owner chain test says
// yes. Otherwise each key picks a manager entry by itself: key 2 gives {0xE02, 0xE12}. A key that
// is unkeyed, negative, past the three entries or on the empty one gives {0, 0} for its end
// without affecting the other.
struct RangeCase {
  const char* name;
  s32 k1, k2;
  bool in_chain;
  std::pair<u32, u32> first, second;  // GetRangeB, GetRangeA
};
class RangeTest : public QueriesTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, PairRecordEnds) {
  const RangeCase& c = GetParam();
  Manager({}, 0);
  env.FakeAt(kIsInOwnerChain, "IsInOwnerChain").Returns(c.in_chain ? 1 : 0);
  const u32 record = PairRecord(c.k1, c.k2);
  // Seeded with junk, so an expected {0, 0} must really have been written.
  const u32 out = Ref(0xDEAD, 0xBEEF);
  HandleLinkGetRangeB(g, out, record);
  EXPECT_EQ(ReadRef(out), c.first);
  HandleLinkGetRangeA(g, out, record);
  EXPECT_EQ(ReadRef(out), c.second);
}

constexpr std::pair<u32, u32> kFirst{0x111, 0x112}, kSecond{0x221, 0x222}, kNone{0, 0};
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTest,
    ::testing::Values(RangeCase{"unkeyed_own_references", kUnkeyed, kUnkeyed, false, kFirst, kSecond},
                      RangeCase{"in_owner_chain", 0, 2, true, kFirst, kSecond},
                      RangeCase{"key_entries", 0, 2, false, {0xE00, 0xE10}, {0xE02, 0xE12}},
                      RangeCase{"empty_entry", 1, 2, false, kNone, {0xE02, 0xE12}},
                      RangeCase{"one_key_unkeyed", 0, kUnkeyed, false, {0xE00, 0xE10}, kNone},
                      RangeCase{"key_past_entries", 2, 3, false, {0xE02, 0xE12}, kNone},
                      RangeCase{"negative_key", -4, 0, false, kNone, {0xE00, 0xE10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueriesTest, FirstLiveObjectSearchesHintThenTrees) {
  // Static because the fake that uses them captures nothing.
  static std::vector<u32> asked;
  static std::vector<u32> answers;
  // A room tree's point query: the region tree's, answering through the
  // word its first argument names.
  env.FakeAt(AddressOf(guest::render::routine::RegionTreeFindRegionAtPoint), "FindRegionAtPoint").Does([](PPCContext& x, u8* b) {
    asked.push_back(x.r4.u32);
    // Each call takes the next queued answer; an empty queue answers 0, meaning no region.
    const u32 answer = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    Guest(x, b).Write<u32>(x.r3.u32, answer);
  });
  const u32 room = MakeObject(256, 0x10007);
  const u32 stale = MakeObject(256, 0x10008);
  g.Write<u32>(stale + 68, 0x20008);  // the slot now holds another handle's object
  const u32 set = env.Alloc(64);
  // Six tree holders in two triples, at +20 to +28 and +32 to +40. The empty holder in the middle
  // of each must be skipped.
  const u32 holders[6] = {env.Alloc(128), 0, env.Alloc(128), env.Alloc(128), 0, env.Alloc(128)};
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(set + 20 + 4 * i, holders[i]);
  const u32 point = env.Alloc(16);
  // The region test answers through the word its first argument names.
  u32 hint_answer = 0x10007;
  std::vector<u32> hint_args;
  env.FakeAt(kRegionHandleIfContains, "RegionHandleIfContains").Does([&](PPCContext& x, u8* b) {
    hint_args = {x.r4.u32, x.r5.u32};
    Guest(x, b).Write<u32>(x.r3.u32, hint_answer);
  });

  // A hint that holds the point answers alone.
  EXPECT_EQ(QueryFirstLiveObject(g, set, 0x5000, point), room);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(hint_args, (std::vector<u32>{0x5000, point}));

  // A hint without the point, then the owner-thread trees; a stale answer
  // counts as none.
  hint_answer = 0;
  answers = {0x10008, 0x10007};
  EXPECT_EQ(QueryFirstLiveObject(g, set, 0x5000, point), room);
  // The first tree's answer, 0x10008, is stale, so the search goes on to the next holder, whose
  // 0x10007 is live. Each tree lies 88 bytes into its holder.
  EXPECT_EQ(asked, (std::vector<u32>{holders[3] + 88, holders[5] + 88}));

  // Another thread searches the other triple.
  asked.clear();
  // The registered thread is now 0x77 while the current one is 0x78, which selects the triple at
  // +20.
  g.Write<u32>(guest::objects::title::kRegisteredThreadId, 0x77);
  env.FakeAt(kCurrentThreadId, "CurrentThreadId").Returns(0x78);
  answers = {};
  EXPECT_EQ(QueryFirstLiveObject(g, set, 0, point), 0u);
  EXPECT_EQ(asked, (std::vector<u32>{holders[0] + 88, holders[2] + 88}));
}

TEST_F(QueriesTest, MemberReferenceCases) {
  const u32 object = MakeObject(256, 0x10009);
  std::vector<u32> members;
  // The low half of a key is the member's index and the upper half sets it apart from other keys
  // for that index. Here 0 stands for an empty slot.
  for (u32 key : {0x00010000u, 0u, 0x00030002u, 0x00040003u}) {
    if (key == 0) {
      members.push_back(0);
      continue;
    }
    const u32 m = env.Alloc(64);
    g.Write<u32>(m + offsetof(QueryMember, member_key), key);
    members.push_back(m);
  }
  g.Write<u32>(object + offsetof(QueryObject, members), CountedArray(members));
  const u32 out = env.Alloc(8);
  struct IndexCase {
    s32 index;
    std::pair<u32, u32> expected;
  };
  // The object's handle is filled in even when the index finds no member; only the key is then 0.
  for (const IndexCase& c : {IndexCase{0, {0x10009, 0x00010000}}, IndexCase{1, {0x10009, 0}},
                             IndexCase{3, {0x10009, 0x00040003}}, IndexCase{4, {0x10009, 0}},
                             IndexCase{-1, {0x10009, 0}}}) {
    SCOPED_TRACE(c.index);
    HandleRefFromMemberIndex(g, out, object, c.index);
    EXPECT_EQ(ReadRef(out), c.expected);
  }
  // Without an object the handle is 0 as well.
  HandleRefFromMemberIndex(g, out, 0, 0);
  EXPECT_EQ(ReadRef(out), kNone);

  struct OffsetCase {
    u32 key;
    s32 delta;
    std::pair<u32, u32> expected;
  };
  // The key's low half finds the slot, the slot must still hold that whole key, and only then is
  // the delta added. From 0x00030002, slot 2, a delta of 1 reaches slot 3 and its key 0x00040003.
  // For 0x00090002 slot 2 holds another key, so the result has key 0.
  for (const OffsetCase& c : {OffsetCase{0x00030002, 1, {0x10009, 0x00040003}},
                              OffsetCase{0x00030002, -2, {0x10009, 0x00010000}},
                              OffsetCase{0x00030002, -1, {0x10009, 0}},   // empty target
                              OffsetCase{0x00090002, 1, {0x10009, 0}},    // key word no longer matches
                              OffsetCase{0x00030002, 2, {0x10009, 0}},    // past the array
                              OffsetCase{0x00010000, -1, {0x10009, 0}},   // before it
                              OffsetCase{0, 1, {0x10009, 0}}}) {
    SCOPED_TRACE(c.key);
    HandleRefFromMemberOffset(g, out, object, c.key, c.delta);
    EXPECT_EQ(ReadRef(out), c.expected);
  }
}

TEST_F(QueriesTest, VisitTreesTakesOneSerialForTheOwnerTriple) {
  static std::vector<std::pair<u32, u32>> visits;
  // A room tree's visit: the bounds tree's query.
  auto& query = env.FakeAt(AddressOf(guest::render::routine::BoundsTreeQuery), "BoundsTreeQuery").Does([](PPCContext& x, u8*) {
    visits.emplace_back(x.r3.u32, x.r6.u32);
  });
  const u32 set = env.Alloc(64);
  const u32 h0 = env.Alloc(128), h2 = env.Alloc(128);
  // This holder belongs to the other triple and must not be visited.
  g.Write<u32>(set + 20, env.Alloc(128));
  g.Write<u32>(set + 32, h0);
  g.Write<u32>(set + 40, h2);
  RoomSetVisitTrees(g, set, 1, 2, 3, 4);
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].first, h0 + 88);
  EXPECT_EQ(visits[1].first, h2 + 88);
  EXPECT_EQ(visits[0].second, visits[1].second);
  // The four query words pass in their order round the serial.
  const auto& call = query.calls().back();
  // Index 0 is the first argument, the tree, so index 3 is the serial that the fake read from r6.
  EXPECT_EQ((std::array<u32, 5>{u32(call.r[1]), u32(call.r[2]), u32(call.r[3]), u32(call.r[4]), u32(call.r[5])}),
            (std::array<u32, 5>{1, 2, visits[0].second, 3, 4}));
}

// The ray set-up, at its address: the common header for the group, then the
// ray from the start to the end.
TEST_F(QueriesTest, TheRaySetUpFillsTheRequest) {
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 7.5f);
  const u32 record = env.Alloc(192);
  // A fill pattern, so a word the set-up does not write can be recognised afterwards.
  for (u32 i = 0; i < 192; i += 4) g.Write<u32>(record + i, 0xA5A5A5A5);
  // Every lane of the end differs from the start's: the ray's origin is the start.
  const u32 start = env.Alloc(16), end = env.Alloc(16);
  // The difference is (2, 3, 6) in the first three lanes, of length 7 since 4 + 9 + 36 = 49. The
  // fourth lane differs by 0.5 and must stay out of the length, which would otherwise not be
  // exactly 7.
  const float from[4] = {1.0f, 2.0f, -1.0f, 0.25f}, to[4] = {3.0f, 5.0f, 5.0f, 0.75f};
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(start + 4 * i, from[i]);
    g.Write<float>(end + 4 * i, to[i]);
  }
  env.Call(AddressOf(routine::CastRequestInitRay), record, start, end, 0x4242u, 1u);
  EXPECT_EQ(g.Read<u32>(record), 0x4242u);
  EXPECT_EQ(g.Read<s32>(record + 4), -1);
  EXPECT_EQ(g.Read<u8>(record + 44), 1);
  EXPECT_EQ(g.Read<u8>(record + 47), 0);
  EXPECT_EQ(g.Read<float>(record + 48), 7.5f);
  EXPECT_EQ(g.Read<float>(record + 88), g.Read<float>(guest::core::title::kFloatOne));
  EXPECT_EQ(g.Read<u32>(record + 52), 0xA5A5A5A5u);  // left alone
  EXPECT_EQ(g.Read<s32>(record + 100), -1);
  EXPECT_EQ(g.Read<u32>(record + 120), 0u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(record + 128 + 4 * i), from[i]) << i;
  EXPECT_FLOAT_EQ(g.Read<float>(record + 144), 2.0f / 7);
  EXPECT_FLOAT_EQ(g.Read<float>(record + 148), 3.0f / 7);
  EXPECT_FLOAT_EQ(g.Read<float>(record + 152), 6.0f / 7);
  EXPECT_EQ(g.Read<float>(record + 160), 7.0f);
  EXPECT_EQ(g.Read<u8>(record + 176), 1);
  // The header alone, through its address: the rest of the record stays.
  g.Write<u32>(record + 4, 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::SegmentQueryInit), record, 0x99u), record);
  EXPECT_EQ(g.Read<u32>(record), 0x99u);
  EXPECT_EQ(g.Read<s32>(record + 4), -1);
  // The length left by the ray set-up shows that the header step does not reach this far.
  EXPECT_EQ(g.Read<float>(record + 160), 7.0f);
}

// The ray's direction is taken in the scalar mode, whatever mode the caller
// left: a denormal difference is kept (and, too short to normalise, stays as
// it is) where the flushing vector mode would make it zero.
TEST_F(QueriesTest, TheRaySetUpKeepsADenormalDirection) {
  math::testing::PutMathTitleData(env);
  const u32 record = env.Alloc(192), start = env.Alloc(16), end = env.Alloc(16);
  g.Write<u32>(start, 0x00800000);  // the least normal
  // One and a half times the least normal, so the difference is half of it: the denormal
  // 0x00400000.
  g.Write<u32>(end, 0x00C00000);
  // Leaves the context in the flushing vector mode, as a caller might; the set-up has to switch
  // modes itself before subtracting.
  env.ctx().vscr_nj = 1;
  EnterVectorFloatMode(env.ctx());
  env.Call(AddressOf(routine::CastRequestInitRay), record, start, end, 0u, 0u);
  // Compared as bits, so that a flushed zero cannot pass.
  EXPECT_EQ(g.Read<u32>(record + 144), 0x00400000u);
  EXPECT_EQ(g.Read<float>(record + 160), 0.0f);
}

}  // namespace
}  // namespace corvale::guest::input
