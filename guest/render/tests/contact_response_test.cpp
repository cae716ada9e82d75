// A pair's answer to its contacts: clusters, persistence records and the
// records handed to the contact solver, over contact lists in guest memory
// and recording fakes at the solver's entries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "guest/kit/stack_arguments.h"
#include "guest/render/tests/collision_world_fixture.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {
namespace {

using namespace testing;  // NOLINT
using world::collision::ContactList;
using world::collision::ListedContact;

constexpr u32 kRespond = AddressOf(guest::render::routine::CollisionPairRespondToContacts);
constexpr float kStep = 0.25f, kLimit = 100.0f;

// One call to a solver entry: its registers and the stacked words 8..10.
struct SolverCall {
  u32 r[8];
  double f1, f2;
  u32 stack[3];
};

struct ClusterSeen {
  s32 count;
  std::vector<u32> members;
  u8 match, finished;
  u32 record;
  float normal[3];
};

class ResponseTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    PutCollisionTitleData(env);
    env.PutTitle<float>(guest::core::title::kFacingThreshold, 0.9f);
    env.PutTitle<float>(guest::input::title::kDefaultLimit, kLimit);
    const auto keys = [](u32 tag) {
      return [tag](PPCContext& c, u8* m) {
        Guest guest(c, m);
        guest.Write<u32>(c.r3.u32, tag);
        guest.Write<u32>(c.r3.u32 + 4, c.r5.u32);
      };
    };
    env.FakeAt(AddressOf(guest::input::routine::CollisionPairGetFirstSurfaceKey)).Does(keys(0xA));
    env.FakeAt(AddressOf(guest::render::routine::CollisionPairGetSecondSurfaceKey)).Does(keys(0xB));
    first_surface = env.Alloc(sizeof(Surface));
    second_surface = env.Alloc(sizeof(Surface));
    g.At<Surface>(first_surface).category = 0x10;
    g.At<Surface>(second_surface).category = 0x20;
    env.FakeAt(AddressOf(guest::world::routine::ContactReportResolveObject)).Does([this](PPCContext& c, u8*) { c.r3.u64 = first_surface; });
    env.FakeAt(AddressOf(guest::render::routine::CollisionPairGetSecondSurface)).Does([this](PPCContext& c, u8*) { c.r3.u64 = second_surface; });
    response = env.Alloc(64);
    g.At<PairResponse>(response).threshold = 0.0f;
    g.At<PairResponse>(response).lower_bound = 0.5f;
    lookup = &env.FakeAt(AddressOf(guest::input::routine::LookupPairRecord)).Returns(response);

    // The record pool: slot 4 hands out fresh blocks (or none).
    const u32 pool = ObjectWithSlots(env, 16, {{4, env.AddFake("pool").Does([this](PPCContext& c, u8*) {
                                                  allocation_sizes.push_back(c.r4.u32);
                                                  c.r3.u64 = pool_fails ? 0 : env.Alloc(c.r4.u32);
                                                }).address()}});
    g.Write<u32>(guest::core::title::kContactRecordAllocator, pool);
    frees = &env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));

    const auto solver = [this](std::vector<SolverCall>& calls, u32 first_record) {
      return [this, &calls, first_record](PPCContext& c, u8* m) {
        Guest guest(c, m);
        SolverCall call{};
        const u32 r[8] = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32};
        for (u32 i = 0; i < 8; ++i) call.r[i] = r[i];
        call.f1 = c.f[1];
        call.f2 = c.f[2];
        for (u32 i = 0; i < 3; ++i) call.stack[i] = guest.Read<u32>(StackArgumentAddress(c.r1.u32, 8 + i));
        calls.push_back(call);
        c.r3.u64 = first_record + 16 * static_cast<u32>(calls.size());
        // A row builder's last work may be vector work.
        if (entries_leave_vector_mode) EnterVectorFloatMode(c);
      };
    };
    env.FakeAt(AddressOf(guest::world::routine::BuildContactNormalRow)).Does(solver(points, 0x100000));
    env.FakeAt(AddressOf(guest::world::routine::BuildPenetrationRow)).Does(solver(cluster_records, 0x200000));
    env.FakeAt(AddressOf(guest::world::routine::BuildLinearRow)).Does(solver(axes, 0x300000));
    env.FakeAt(AddressOf(guest::world::routine::BuildFrictionRows)).Does(solver(spreads, 0x400000));
    env.FakeAt(AddressOf(guest::world::routine::ContactReportDispatchImpacts)).Does([this](PPCContext& c, u8* m) {
      Guest guest(c, m);
      finish_used = c.r5.u32;
      seen.clear();
      for (u32 i = 0; i < c.r5.u32; ++i) {
        const ContactCluster& k = guest.At<ContactCluster>(c.r4.u32 + 192 * i);
        ClusterSeen s{k.count, {}, k.match, k.finished, k.record, {k.normal[0], k.normal[1], k.normal[2]}};
        for (s32 j = 0; j < k.count; ++j) s.members.push_back(k.members[j]);
        seen.push_back(s);
      }
      finish_keys = {guest.Read<u32>(c.r6.u32), guest.Read<u32>(c.r7.u32)};
    });

    // Bodies: the first takes contacts and reacts to the second surface.
    a = env.Alloc(sizeof(CollisionBody));
    b = env.Alloc(sizeof(CollisionBody));
    owner_record = env.Alloc(64);
    const u32 owner = ObjectWithSlots(env, 64, {{body::kOwnerDepthRecordSlot, env.AddFake("depth record").Returns(owner_record).address()}});
    auto& ba = g.At<CollisionBody>(a);
    ba.flags = body::kTakesContacts;
    ba.owner = owner;
    ba.react_mask = 0x20;
    PutVec(g, a + 48, 0, 0, -2, 1);
    auto& bb = g.At<CollisionBody>(b);
    bb.react_mask = 0x10;
    PutVec(g, b + 48, 0, 0, 3, 1);
    lever = &env.AddFake("lever").Returns(1);
    const u32 shape = ObjectWithSlots(env, 272, {{body::kShapeLeverSlot, lever->address()}});
    ba.shape = shape;
    bb.shape = ObjectWithSlots(env, 272, {{body::kShapeLeverSlot, env.AddFake("lever b").Returns(0).address()}});
    pair = env.Alloc(sizeof(PairNode));
    g.At<PairNode>(pair).first = a;
    g.At<PairNode>(pair).second = b;
    list = env.Alloc(sizeof(ContactList) + 2 * sizeof(ListedContact));
  }

  // Contact k of the list: normal, first point, second point, depth, keys.
  void Put(u32 k, const float n[3], const float p[3], const float q[3], float depth, u32 key_first, u32 key_second) {
    const u32 c = list + offsetof(ContactList, contacts) + 64 * k;
    PutVec(g, c, n[0], n[1], n[2]);
    PutVec(g, c + 16, p[0], p[1], p[2]);
    PutVec(g, c + 32, q[0], q[1], q[2]);
    g.Write<float>(c + 48, depth);
    g.Write<u32>(c + 52, key_first);
    g.Write<u32>(c + 56, key_second);
  }
  void PutSimple(u32 k, float nx, float ny, float nz, float depth = 0.1f) {
    const float n[3] = {nx, ny, nz}, p[3] = {static_cast<float>(k), 0, 0}, q[3] = {static_cast<float>(k), 0, 1};
    Put(k, n, p, q, depth, k + 1, 0x100 + k);
  }
  void SetCount(u32 n) { g.Write<u32>(list + offsetof(ContactList, count), n); }
  u32 Respond(u32 part_id = 7) {
    points.clear();
    cluster_records.clear();
    axes.clear();
    spreads.clear();
    finish_used = ~0u;
    return env.Call<u32>(kRespond, pair, list, 0xC0C0, 0u, part_id, kStep) & 0xFF;
  }
  u32 PersistentCount() { return g.At<PairNode>(pair).persistent_count; }

  u32 first_surface = 0, second_surface = 0, response = 0, a = 0, b = 0, pair = 0, list = 0, owner_record = 0;
  bool pool_fails = false;
  bool entries_leave_vector_mode = false;
  std::vector<u32> allocation_sizes;
  guest::testing::FakeFunction* frees = nullptr;
  guest::testing::FakeFunction* lookup = nullptr;
  guest::testing::FakeFunction* lever = nullptr;
  std::vector<SolverCall> points, cluster_records, axes, spreads;
  std::vector<ClusterSeen> seen;
  u32 finish_used = 0;
  std::pair<u32, u32> finish_keys;
};

TEST_F(ResponseTest, OneContactMakesOneFinishedCluster) {
  const float n[3] = {0, 0, 1}, p[3] = {1, 2, 3}, q[3] = {1, 2, 2.5f};
  Put(0, n, p, q, 0.5f, 0x11, 0x22);
  SetCount(1);
  ASSERT_EQ(Respond(), 1u);
  ASSERT_EQ(finish_used, 1u);
  EXPECT_EQ(seen[0].count, 1);
  EXPECT_EQ(seen[0].finished, 1);
  EXPECT_EQ(seen[0].match, 0);  // cluster 0 keeps 0 until a contact switches to it
  EXPECT_EQ(finish_keys, std::make_pair(0xAu, 0xBu));
  // The point record: bodies, pair record, negated normal, both points, step
  // and limit; stacked the new persistent record, the match bits (both sides
  // react: 3) and a zero byte.
  ASSERT_EQ(points.size(), 1u);
  const SolverCall& pc = points[0];
  EXPECT_EQ(pc.r[0], 0xC0C0u);
  EXPECT_EQ(pc.r[1], a);
  EXPECT_EQ(pc.r[2], b);
  EXPECT_EQ(pc.r[3], response);
  EXPECT_EQ(F(g, pc.r[4] + 8), -1.0f);
  EXPECT_EQ(F(g, pc.r[5] + 4), 2.0f);
  EXPECT_EQ(F(g, pc.r[6] + 8), 2.5f);
  EXPECT_EQ(pc.f1, kStep);
  EXPECT_EQ(pc.f2, kLimit);
  const u32 persistent = g.At<PairNode>(pair).persistent_head;
  EXPECT_EQ(pc.stack[0], persistent);
  EXPECT_EQ(pc.stack[1], 3u);
  EXPECT_EQ(pc.stack[2], 0u);
  EXPECT_EQ(seen[0].record, 0x100010u);
  EXPECT_EQ(g.At<PersistentContact>(persistent).key_first, 0x11u);
  EXPECT_EQ(g.At<PersistentContact>(persistent).key_second, 0x22u);
  EXPECT_EQ(g.At<PersistentContact>(persistent).state, 0);
  EXPECT_EQ(PersistentCount(), 1u);
  // The cluster record has the contact's own values (no averaging).
  ASSERT_EQ(cluster_records.size(), 1u);
  EXPECT_EQ(F(g, cluster_records[0].r[4] + 4), 2.0f);
  EXPECT_EQ(cluster_records[0].f2, 0.5);
  EXPECT_EQ(cluster_records[0].stack[0], 3u);
  // The owner of the first body (flag 0x2) is told the deepest penetration.
  EXPECT_EQ(F(g, owner_record + 32), 0.5f);
  // Threshold 0: no axis or spread records.
  EXPECT_TRUE(axes.empty());
  EXPECT_TRUE(spreads.empty());
  EXPECT_EQ(g.Read<u32>(lookup->calls()[0].r[0] + 4), 7u);  // the part id reaches the lookups
}

TEST_F(ResponseTest, AlternatingNormalsReuseTwoClusters) {
  for (u32 k = 0; k < 6; ++k) PutSimple(k, k % 2 == 0 ? 1.0f : 0.0f, k % 2 == 0 ? 0.0f : 1.0f, 0);
  SetCount(6);
  ASSERT_EQ(Respond(), 1u);
  ASSERT_EQ(finish_used, 2u);
  EXPECT_EQ(seen[0].members, (std::vector<u32>{0, 2, 4}));
  EXPECT_EQ(seen[1].members, (std::vector<u32>{1, 3, 5}));
  // Both were switched to: both carry the match bits.
  EXPECT_EQ(seen[0].match, 3);
  EXPECT_EQ(seen[1].match, 3);
  // Point records follow the clusters' member order.
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(F(g, points[1].r[5]), 2.0f);
  EXPECT_EQ(F(g, points[3].r[5]), 1.0f);
  EXPECT_EQ(cluster_records.size(), 2u);
}

TEST_F(ResponseTest, NineClustersThenADrop) {
  // Ten directions 36 degrees apart: no two accept each other.
  for (u32 k = 0; k < 10; ++k) {
    const double angle = k * std::numbers::pi / 5;
    PutSimple(k, static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0);
  }
  SetCount(10);
  ASSERT_EQ(Respond(), 1u);
  ASSERT_EQ(finish_used, 9u);
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(seen[i].members, std::vector<u32>{i});
  EXPECT_EQ(points.size(), 9u);
}

TEST_F(ResponseTest, ListCountIsTrustedToThirtyTwo) {
  for (u32 k = 0; k < 34; ++k) PutSimple(k, k < 32 ? 1.0f : 0.0f, k < 32 ? 0.0f : 1.0f, 0);
  SetCount(40);
  ASSERT_EQ(Respond(), 1u);
  ASSERT_EQ(finish_used, 1u);
  EXPECT_EQ(seen[0].count, 32);
  EXPECT_EQ(points.size(), 32u);
}

TEST_F(ResponseTest, TwoFramesConfirmPersistentRecords) {
  PutSimple(0, 0, 0, 1);
  PutSimple(1, 0, 0, 1);
  SetCount(2);
  ASSERT_EQ(Respond(), 1u);
  ASSERT_EQ(PersistentCount(), 2u);
  std::vector<u32> records;
  for (u32 r = g.At<PairNode>(pair).persistent_head; r != 0; r = g.At<PersistentContact>(r).next) records.push_back(r);
  ASSERT_EQ(records.size(), 2u);
  // The pair step marks them carried over (state 1, other bits kept).
  for (const u32 r : records) g.At<PersistentContact>(r).state = 0x0101;
  ASSERT_EQ(Respond(), 1u);
  EXPECT_EQ(PersistentCount(), 2u);
  for (const u32 r : records) EXPECT_EQ(g.At<PersistentContact>(r).state, 0x0102);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].stack[0], records[1]);  // contact 0's record, pushed first
  EXPECT_EQ(points[1].stack[0], records[0]);
}

TEST_F(ResponseTest, FullListsRefuseAndFreeNewRecords) {
  g.At<PairResponse>(response).threshold = 1.0f;
  g.At<PairNode>(pair).persistent_count = 127;
  g.At<PairNode>(pair).part_count = 31;
  PutSimple(0, 0, 0, 1);
  SetCount(1);
  ASSERT_EQ(Respond(), 1u);
  EXPECT_EQ(allocation_sizes, (std::vector<u32>{20, 28}));
  ASSERT_EQ(frees->calls().size(), 2u);
  EXPECT_EQ(PersistentCount(), 127u);
  EXPECT_EQ(g.At<PairNode>(pair).part_count, 31u);
  EXPECT_EQ(g.At<PairNode>(pair).persistent_head, 0u);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].stack[0], 0u);
  ASSERT_EQ(spreads.size(), 1u);
  EXPECT_EQ(spreads[0].r[7], 0u);  // no part record
  ASSERT_EQ(axes.size(), 0u);      // one member at rest: no direction

  // A pool that gives nothing: the solver calls go on with 0.
  pool_fails = true;
  g.At<PairNode>(pair).persistent_count = 0;
  g.At<PairNode>(pair).part_count = 0;
  ASSERT_EQ(Respond(), 1u);
  EXPECT_EQ(points[0].stack[0], 0u);
  EXPECT_EQ(spreads[0].r[7], 0u);
}

TEST_F(ResponseTest, PartRecordsAreFoundOrMade) {
  g.At<PairResponse>(response).threshold = 1.0f;
  PutSimple(0, 1, 0, 0);
  PutSimple(1, 0, 1, 0);
  SetCount(2);
  ASSERT_EQ(Respond(9), 1u);
  // One part record made for the first cluster and found, unconfirmed, by the
  // second cluster's search.
  ASSERT_EQ(g.At<PairNode>(pair).part_count, 1u);
  const u32 part = g.At<PairNode>(pair).part_head;
  EXPECT_EQ(g.At<PartContact>(part).part_id, 9u);
  EXPECT_EQ(g.At<PartContact>(part).state, pair::kConfirmed);
  ASSERT_EQ(spreads.size(), 2u);
  EXPECT_EQ(spreads[0].r[7], part);
  EXPECT_EQ(spreads[1].r[7], part);
}

TEST_F(ResponseTest, ReportOnlyPairsMakeNoRecords) {
  g.At<PairNode>(pair).flags = pair::kReportOnly;
  PutSimple(0, 0, 0, 1);
  SetCount(1);
  EXPECT_EQ(Respond(), 0u);
  EXPECT_EQ(finish_used, 1u);
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(cluster_records.empty());
  EXPECT_EQ(F(g, owner_record + 32), 0.0f);
  EXPECT_EQ(PersistentCount(), 0u);
}

TEST_F(ResponseTest, NothingToAnswer) {
  SetCount(0);
  EXPECT_EQ(Respond(), 0u);
  EXPECT_EQ(finish_used, ~0u);
  PutSimple(0, 0, 0, 1);
  SetCount(1);
  lookup->Returns(0);
  EXPECT_EQ(Respond(), 0u);
  EXPECT_EQ(finish_used, ~0u);
  lookup->Returns(response);
  second_surface = 0;
  EXPECT_EQ(Respond(), 0u);
  EXPECT_EQ(finish_used, ~0u);
}

TEST_F(ResponseTest, AxisAndSpreadRecords) {
  g.At<PairResponse>(response).threshold = 1.0f;
  const float n[3] = {0, 0, 1}, p0[3] = {1, 0, 0}, p1[3] = {-1, 0, 0}, q0[3] = {1, 0, 0.1f}, q1[3] = {-1, 0, 0.1f};
  Put(0, n, p0, q0, 0.2f, 1, 1);
  Put(1, n, p1, q1, 0.4f, 2, 2);
  SetCount(2);
  ASSERT_EQ(Respond(5), 1u);
  ASSERT_EQ(spreads.size(), 1u);
  ASSERT_EQ(axes.size(), 1u);
  const u32 part = g.At<PairNode>(pair).part_head;
  // Spread: the mean distance of the first points from their mean (1).
  EXPECT_EQ(spreads[0].f1, 1.0);
  EXPECT_EQ(F(g, spreads[0].r[4] + 8), -1.0f);
  EXPECT_EQ(spreads[0].stack[0], 3u);
  EXPECT_EQ(spreads[0].stack[1], 0x100010u);
  EXPECT_EQ(spreads[0].stack[2], 2u);
  // Axis: two members give the direction p0 - p1 = +x; the axis is the
  // permute form of normal and direction (with the test controls, t x n).
  const u32 w = axes[0].r[4];
  EXPECT_EQ(F(g, w), 0.0f);
  EXPECT_EQ(F(g, w + 4), -1.0f);
  EXPECT_EQ(F(g, w + 8), 0.0f);
  EXPECT_EQ(axes[0].r[7], part + 12);
  // Levers: |(0 - (-2))| + |(0.1 - 3)|.
  const float lever_sum = 2.0f + std::fabs(0.1f - 3.0f);
  EXPECT_EQ(axes[0].f1, static_cast<double>(lever_sum));
  EXPECT_EQ(axes[0].stack[2], 2u);
  ASSERT_EQ(lever->calls().size(), 1u);

  // Neither shape asks for the lever: no axis record.
  lever->Returns(0);
  ASSERT_EQ(Respond(5), 1u);
  EXPECT_TRUE(axes.empty());
  EXPECT_EQ(spreads.size(), 1u);
  lever->Returns(1);

  // A body with flag 0x4 takes neither record.
  g.At<CollisionBody>(b).flags = body::kNoAxisRecords;
  ASSERT_EQ(Respond(5), 1u);
  EXPECT_TRUE(axes.empty());
  EXPECT_TRUE(spreads.empty());
}

TEST_F(ResponseTest, ZeroRelativeVelocityGivesASpreadRecordOnly) {
  g.At<PairResponse>(response).threshold = 1.0f;
  for (u32 k = 0; k < 3; ++k) PutSimple(k, 0, 0, 1);
  SetCount(3);
  PutVec(g, a + 144, 1, 2, 3);
  PutVec(g, b + 144, 1, 2, 3);
  ASSERT_EQ(Respond(), 1u);
  EXPECT_TRUE(axes.empty());
  EXPECT_EQ(spreads.size(), 1u);
  // A relative velocity gives the direction.
  PutVec(g, b + 144, 0, 2, 3);
  ASSERT_EQ(Respond(), 1u);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(F(g, axes[0].r[4] + 4), -1.0f);
}

// The solver entries take their floats widened in the scalar mode: a
// denormal step and limit reach them as they are, whatever mode the entry
// before left.
TEST_F(ResponseTest, DenormalStepAndLimitReachTheSolverEntries) {
  entries_leave_vector_mode = true;
  const float step = std::ldexp(1.0f, -130), limit = -std::ldexp(1.0f, -140);
  env.PutTitle<float>(guest::input::title::kDefaultLimit, limit);
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    PutSimple(0, 0, 0, 1);
    PutSimple(1, 0, 0, 1);
    SetCount(2);
    points.clear();
    ASSERT_EQ(env.Call<u32>(kRespond, pair, list, 0xC0C0, 0u, 7u, step) & 0xFF, 1u);
    ASSERT_EQ(points.size(), 2u);
    for (const SolverCall& c : points) {
      EXPECT_EQ(std::bit_cast<u64>(c.f1), std::bit_cast<u64>(static_cast<double>(step)));
      EXPECT_EQ(std::bit_cast<u64>(c.f2), std::bit_cast<u64>(static_cast<double>(limit)));
    }
  }
  g.ctx.vscr_nj = 1;
}

// The deepest penetration is compared in the scalar mode, in whatever mode
// the clustering left: a denormal depth after a contact whose add stayed in
// the vector mode is deeper than zero, and the owner is told it.
TEST_F(ResponseTest, ADenormalDepthIsTheDeepestInEitherMode) {
  const float tiny = std::ldexp(1.0f, -130);
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    PutSimple(0, 0, 0, 1, -0.5f);
    PutSimple(1, 0, 0, 1, tiny);
    SetCount(2);
    g.Write<float>(owner_record + 32, 1.0f);
    ASSERT_EQ(Respond(), 1u);
    EXPECT_EQ(std::bit_cast<u32>(F(g, owner_record + 32)), std::bit_cast<u32>(tiny));
  }
  g.ctx.vscr_nj = 1;
}

}  // namespace
}  // namespace corvale::guest::render::collision
