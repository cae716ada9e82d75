// The region projection over a fake registry and box query: entry claiming,
// the cube's turn, static runs sharing one projection, body targets, the
// kinds word and the stripe of the striped lock.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;

// Runs ProjectRegionOntoBox with its helpers faked and checks which entry it claims, which
// projections it builds and which parts it hands on. Control passes from the entry claim to the
// region's dimensions, the cube, the box query, and then a projection and a part for the results
// that qualify. The fakes copy what they are given into the fixture's vectors, which the tests
// compare and clear between runs. The lock is the exception: its fake counts the entry and passes
// it to the linked body. A test sets up Live and Entries before it calls Run.
constexpr u32 kShapeType = 0x823FE900, kBodyType = 0x823FE940, kOtherType = 0x823FE980;

// The arguments of one BuildMeshMark call. The first six come from r4 to r9 and the other six from
// stack arguments 8 to 13; r3 and r10 are not recorded. The record is filled by position, so the
// field order must match the push_back in SetUp.
struct PartCall {
  u32 index, entry, node, shape, part, record, matrix, target, projection, word_a, word_b, byte;
};

// Holds the fake registry, the query results to serve and the recorded calls. The fakes capture
// the fixture, so a test can change statics, bodies, dimensions or static_count after SetUp and
// the next run sees it.
class RegionProjectionTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatHalf, 0.5f);
    // The random angle is scaled by this: 0.25 from the fake generator times 2.0 gives the 0.5
    // that the cube test expects.
    env.PutTitle<float>(guest::script::title::kHeadingWrapHigh, 2.0f);
    for (u32 k = 0; k < 3; ++k) {
      // Control k repeats the four byte indices of word k: for k = 1 that is 4, 5, 6, 7 four times
      // over, which copies word 1 into every lane.
      for (u32 b = 0; b < 16; ++b) env.PutTitle<u8>(math::SplatControlA[k] + b, static_cast<u8>(4 * k + b % 4));
    }
    // The real lock routine runs on these sections, so they have to be initialised before the
    // first Run. They lie 28 bytes apart.
    for (u32 s = 0; s < 8; ++s) env.Call(AddressOf(platform::routine::RtlInitializeCriticalSection), core::title::kStripeSections + 28 * s);
    registry = env.Alloc(272);
    transform = env.Alloc(64);
    // The elements are 1 to 16, so a value tells its place: row r, lane l holds 4r + l + 1.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(transform + 4 * i, static_cast<float>(i + 1));

    // The linked body is fetched so that the fake can count an entry and still take the real lock;
    // Run can then check that it was released.
    PPCFunc* enter = env.LinkedBody(AddressOf(objects::routine::StripedLockEnter));
    ASSERT_NE(enter, nullptr);
    env.FakeAt(AddressOf(objects::routine::StripedLockEnter), "stripe").Does([this, enter](PPCContext& c, u8* b) {
      EXPECT_EQ(c.r4.u32, registry);
      ++stripe_entries;
      enter(c, b);
    });
    corner_a = &env.FakeAt(AddressOf(routine::ComputeSurfacePixelSize), "corner A");
    env.FakeAt(AddressOf(routine::GetCornerBPixels), "corner B");
    // Read when called rather than fixed here, so that a test can set it to 0 halfway through.
    env.FakeAt(AddressOf(input::routine::GetLinkedImageSize), "dimensions").Does([this](PPCContext& c, u8*) { c.r3.u64 = dimensions; });
    cube = &env.FakeAt(AddressOf(math::routine::OrthoFrustumPlanes), "cube");
    env.FakeAt(AddressOf(core::routine::RandomFloatUnseeded), "random").ReturnsFloat(0.25);
    turn = &env.FakeAt(AddressOf(math::routine::Mat33FromAxisAngle), "turn");
    turn->Does([](PPCContext& c, u8* b) {
      // A quarter turn: rows (0, 0, -1), (0, 1, 0), (1, 0, 0).
      Guest guest(c, b);
      const float rows[3][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
      for (u32 r = 0; r < 3; ++r) {
        for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r3.u32 + 16 * r + 4 * l, rows[r][l]);
      }
    });
    env.FakeAt(AddressOf(render::routine::TransformBoundsByMatrix), "planes");
    env.FakeAt(AddressOf(math::routine::FrustumCornersFromPlanes), "corners");
    env.FakeAt(AddressOf(math::routine::TransformBox), "box");
    query = &env.FakeAt(AddressOf(routine::BoxQueryRun), "query");
    // The word at +140 of the query points to the result area: statics from +0, bodies from
    // +40000, the two counts at +50000 and +50004. At 20 bytes an entry that leaves room for 2000
    // statics and 500 bodies.
    query->Does([this](PPCContext& c, u8*) {
      const u32 area = g.Read<u32>(c.r3.u32 + 140);
      for (size_t k = 0; k < statics.size(); ++k) WriteEntry(area + 20 * static_cast<u32>(k), statics[k]);
      for (size_t k = 0; k < bodies.size(); ++k) WriteEntry(area + 40000 + 20 * static_cast<u32>(k), bodies[k]);
      // A static_count of 0 or more is reported in place of the true number, which lets a test
      // claim more entries than it wrote.
      g.Write<s32>(area + 50000, static_count >= 0 ? static_count : static_cast<s32>(statics.size()));
      g.Write<s32>(area + 50004, static_cast<s32>(bodies.size()));
    });
    env.FakeAt(AddressOf(input::routine::Class556GetType), "556").Returns(kShapeType);
    env.FakeAt(AddressOf(render::routine::Class45GetType), "45").Returns(kBodyType);
    projection = &env.FakeAt(AddressOf(world::routine::BuildRectMappedMatrix), "projection");
    projection->Does([this](PPCContext& c, u8*) {
      // The target and matrix are copied during the call, as their guest memory may be reused by
      // the time the test looks.
      projected_targets.push_back(g.Read<float>(c.r6.u32));
      std::vector<float> m;
      for (u32 i = 0; i < 16; ++i) m.push_back(g.Read<float>(c.r5.u32 + 4 * i));
      matrices.push_back(m);
    });
    env.FakeAt(AddressOf(input::routine::BuildMeshMark), "part").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      parts.push_back({c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, ReadStackArgument<u32>(guest, 8),
                       ReadStackArgument<u32>(guest, 9), ReadStackArgument<u32>(guest, 10), ReadStackArgument<u32>(guest, 11),
                       ReadStackArgument<u32>(guest, 12), ReadStackArgument<u32>(guest, 13)});
      part_targets.push_back(g.Read<float>(ReadStackArgument<u32>(guest, 9)));
    });
    shape_vtable = TypeTable(kShapeType);
    other_vtable = TypeTable(kOtherType);
    body_vtable = TypeTable(kBodyType);
    refresh = &env.AddFake("refresh");
    // Word 26 of the table, at +104, is the refresh call. The node tables for the other and body
    // types get it; the shape table does not.
    g.Write<u32>(body_vtable + 4 * 26, refresh->address());
    g.Write<u32>(other_vtable + 4 * 26, refresh->address());
  }

  // Builds a 32-word table whose word 0 is a fake returning the given type, which is how the
  // routine tells nodes and shapes apart.
  u32 TypeTable(u32 type) {
    const u32 table = env.Alloc(4 * 32);
    FakeFunction& get = env.AddFake("type");
    get.Returns(type);
    g.Write<u32>(table, get.address());
    return table;
  }
  // Writes node, shape and part as words and the record index as 16 bits at +12. Bytes 14 to 19 of
  // the 20-byte entry are left alone.
  void WriteEntry(u32 at, const std::array<u32, 4>& e) {
    g.Write<u32>(at, e[0]);
    g.Write<u32>(at + 4, e[1]);
    g.Write<u32>(at + 8, e[2]);
    g.Write<u16>(at + 12, static_cast<u16>(e[3]));
  }

  // A live object with a handle.
  u32 Live(u32 handle) {
    // A handle counts as live once the table slot picked by its low 16 bits holds an object that
    // carries it at +68. For 0x00070005 that is slot 5, at +20. Two handles with equal low halves
    // would take the same slot.
    const u32 object = env.Alloc(128);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }
  // The registry's entries {handle, count, ring head}.
  void Entries(std::vector<std::array<u32, 3>> entries) {
    // The count sits in the word before the entries and the registry points past it, at the first
    // entry. With no entries the pointer is still nonzero and the count before it is 0.
    const u32 block = env.Alloc(4 + 12 * static_cast<u32>(entries.size()));
    g.Write<u32>(block, static_cast<u32>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      for (u32 w = 0; w < 3; ++w) g.Write<u32>(block + 4 + 12 * static_cast<u32>(i) + 4 * w, entries[i][w]);
    }
    g.Write<u32>(registry + 256, block + 4);
  }
  u32 EntryHandle(u32 i) { return g.Read<u32>(g.Read<u32>(registry + 256) + 12 * i); }

  // A target node: the first word of its matrix tells it apart; linked
  // object with both tested bytes 0.
  u32 Node(u32 vtable, float tag, u16 flags = 0) {
    // The tag at +128 is the first element of the node's matrix; it is what projected_targets and
    // part_targets record.
    const u32 node = env.Alloc(512);
    g.Write<u32>(node, vtable);
    g.Write<float>(node + 128, tag);
    g.Write<u16>(node + 200, flags);
    g.Write<u32>(node + 240, env.Alloc(128));
    return node;
  }
  u32 Shape(u32 vtable) {
    const u32 shape = env.Alloc(16);
    g.Write<u32>(shape, vtable);
    return shape;
  }

  // Passes eight arguments in registers and the region handle, the byte and the kinds as stack
  // arguments 8 to 10, which need a caller frame first. The size is fixed at 4.0. After each run
  // all eight stripes must be free, also when the routine gave up early.
  void Run(u32 handle, u32 kinds, float angle = 0.0f, bool random = false) {
    GuestFrame caller(g, StackArgumentFrameLocals(10));
    WriteStackArgument(g, caller, 8, handle);
    WriteStackArgument(g, caller, 9, 0xA5u);
    WriteStackArgument(g, caller, 10, kinds);
    ctx.f[1] = 4.0;
    ctx.f[2] = angle;
    env.Call(AddressOf(routine::ProjectRegionOntoBox), registry, 9u, transform, 0u, random ? 1u : 0u, 0u, 0x111u, 0x222u);
    for (u32 s = 0; s < 8; ++s) EXPECT_EQ(g.Read<u32>(core::title::kStripeSections + 28 * s), 0u) << "stripe " << s << " left held";
  }

  u32 registry = 0, transform = 0, shape_vtable = 0, other_vtable = 0, body_vtable = 0;
  u32 dimensions = 1;
  // Below 0 the query fake reports the real size of statics.
  s32 static_count = -1;
  int stripe_entries = 0;
  std::vector<std::array<u32, 4>> statics, bodies;
  FakeFunction *corner_a = nullptr, *cube = nullptr, *turn = nullptr, *query = nullptr, *projection = nullptr, *refresh = nullptr;
  std::vector<PartCall> parts;
  std::vector<float> projected_targets, part_targets;
  std::vector<std::vector<float>> matrices;
};

TEST_F(RegionProjectionTest, TheRegionsEntryIsFoundOrAFreeOneClaimed) {
  const u32 h = 0x00070005;
  Live(h);
  Live(0x00010009);  // a live handle that holds its entry
  // An entry can be taken when its ring head is 0 and its handle is 0 or stale. In the second case
  // entry 1 is passed over for its ring 0x2000, so entry 2 wins; in the third the count of 5 does
  // not protect the stale entry.
  struct Case {
    const char* what;
    std::vector<std::array<u32, 3>> entries;
    int index;  // -1: none
  } cases[] = {
      {"its own entry", {{0, 0, 0}, {0x00010009, 0, 0}, {h, 3, 0x1000}}, 2},
      {"the first free entry", {{0x00010009, 0, 0}, {0, 0, 0x2000}, {0, 0, 0}, {0, 0, 0}}, 2},
      {"an entry whose handle went stale", {{0x00010009, 0, 0}, {0x00020003, 5, 0}}, 1},
      {"a stale entry with a ring is kept", {{0x00020003, 1, 0x3000}}, -1},
      {"all taken", {{0x00010009, 0, 0}}, -1},
      {"no entries", {}, -1},
  };
  const u32 node = Node(other_vtable, 1.0f);
  statics = {{node, Shape(shape_vtable), 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parts.clear();
    // Fakes keep their calls across cases, so the test compares with the number before the run.
    const size_t queries = query->calls().size();
    stripe_entries = 0;
    Entries(c.entries);
    Run(h, 1);
    EXPECT_EQ(stripe_entries, 1) << "the stripe is entered once";
    if (c.index < 0) {
      EXPECT_EQ(query->calls().size(), queries);
      continue;
    }
    EXPECT_EQ(EntryHandle(static_cast<u32>(c.index)), h);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].index, static_cast<u32>(c.index));
    // Entries are 12 bytes apart: index 2 must be handed on as the first entry's address plus 24.
    EXPECT_EQ(parts[0].entry, g.Read<u32>(registry + 256) + 12 * static_cast<u32>(c.index));
  }
}

TEST_F(RegionProjectionTest, AZeroOrStaleRegionIsClaimedButNothingProjected) {
  for (const u32 h : {0u, 0x00040004u}) {
    SCOPED_TRACE(h);
    // Entry 0 holds the stale handle and has no ring, so it could be claimed. It must keep its
    // handle even for region 0, because entry 1 already matches that region.
    Entries({{0x00040004u, 0, 0}, {0, 0, 0}});
    Run(h, 3);
    EXPECT_EQ(EntryHandle(0), 0x00040004u);
    EXPECT_TRUE(corner_a->calls().empty()) << "object 0 is not handed on";
    EXPECT_TRUE(query->calls().empty());
  }
  // A region without dimensions keeps the claim and projects nothing.
  Live(0x00050006);
  dimensions = 0;
  Entries({{0, 0, 0}});
  Run(0x00050006, 3);
  EXPECT_EQ(EntryHandle(0), 0x00050006u);
  // The two runs above made no corner call, so this one belongs to the live region: the corners
  // are asked for even though the missing dimensions stop the query.
  EXPECT_EQ(corner_a->calls().size(), 1u);
  EXPECT_TRUE(query->calls().empty());
}

TEST_F(RegionProjectionTest, TheCubeTurnsByAnExplicitRandomOrNanAngleAndNotByZero) {
  const u32 h = 0x00010002;
  Live(h);
  statics = {{Node(other_vtable, 1.0f), Shape(shape_vtable), 0, 0}};
  // NaN is unequal to 0, so it has to take the turning path and reach the turn routine as NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float angle;
    bool random;
    bool turned;
    float expected_angle;
  } cases[] = {{"zero", 0.0f, false, false, 0}, {"explicit", 0.5f, false, true, 0.5f}, {"random", 0.0f, true, true, 0.5f},
               {"NaN", nan, false, true, nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entries({{h, 0, 0}});
    const size_t turns = turn->calls().size();
    matrices.clear();
    Run(h, 1, c.angle, c.random);
    ASSERT_EQ(matrices.size(), 1u);
    const std::vector<float>& m = matrices[0];
    ASSERT_EQ(turn->calls().size(), turns + (c.turned ? 1 : 0));
    if (!c.turned) {
      // With no turn the projection gets the transform unchanged.
      for (u32 i = 0; i < 16; ++i) EXPECT_EQ(m[i], static_cast<float>(i + 1));
      continue;
    }
    const FakeCall& call = turn->calls().back();
    EXPECT_EQ(call.r[1], transform + 16) << "about the transform's second row";
    if (std::isnan(c.expected_angle)) {
      EXPECT_TRUE(std::isnan(call.f[0]));
    } else {
      EXPECT_EQ(static_cast<float>(call.f[0]), c.expected_angle);
    }
    // Rows 0 and 2 become x R0 + y R1 + z R2 of the quarter turn; 1 and 3 stay.
    const float row0[4] = {3, 2, -1, 0}, row2[4] = {11, 10, -9, 0};
    // Row 0 is (1, 2, 3): 1 x (0, 0, -1) + 2 x (0, 1, 0) + 3 x (1, 0, 0) = (3, 2, -1). Row 2, (9,
    // 10, 11), gives (11, 10, -9) the same way. The fourth lanes, 4 and 12, become 0.
    for (u32 l = 0; l < 4; ++l) {
      EXPECT_EQ(m[l], row0[l]);
      EXPECT_EQ(m[8 + l], row2[l]);
      EXPECT_EQ(m[4 + l], static_cast<float>(5 + l));
      EXPECT_EQ(m[12 + l], static_cast<float>(13 + l));
    }
  }
  // The cube's half edge: 0.5 x the size.
  EXPECT_EQ(static_cast<float>(cube->calls().back().f[0]), -2.0f);
  EXPECT_EQ(static_cast<float>(cube->calls().back().f[1]), 2.0f);
}

TEST_F(RegionProjectionTest, StaticRunsShareAProjectionAndBodiesEachGetTheirOwn) {
  const u32 h = 0x00010002;
  Live(h);
  const u32 n1 = Node(other_vtable, 1.0f, 0x0004), n2 = Node(other_vtable, 2.0f);
  const u32 shape = Shape(shape_vtable), foreign = Shape(other_vtable);
  const u32 skipped = Node(other_vtable, 9.0f);
  g.Write<u8>(g.Read<u32>(n2 + 240) + 109, 1);  // no record for n2
  // Parts 1 and 2 are one run of n1 and share a projection. Part 3 has a foreign shape and gets
  // nothing; part 4 gets a projection but no part call; part 5 is n1 again, but n2 came between,
  // so it needs a new projection.
  statics = {{n1, shape, 1, 0}, {n1, shape, 2, 0}, {skipped, foreign, 3, 0}, {n2, shape, 4, 0}, {n1, shape, 5, 0}};
  const u32 body = Node(body_vtable, 0.0f), records = env.Alloc(288 * 3);
  g.Write<u32>(body + 468, records);
  // A body entry's target is its record, 288 bytes each from the address at +468: record 2 lies at
  // +576 and is tagged 7, record 1 is tagged 6. The body node's own tag is 0, so using its matrix
  // would show.
  g.Write<float>(records + 288 * 2, 7.0f);
  g.Write<float>(records + 288 * 1, 6.0f);
  const u32 not_body = Node(other_vtable, 0.0f);
  // The first two entries name the same node yet get a projection each. The third fails on its
  // node's type and the fourth on its shape's.
  bodies = {{body, shape, 8, 2}, {body, shape, 9, 1}, {not_body, shape, 10, 0}, {body, foreign, 11, 1}};
  // Bit 0 of kinds selects the statics and bit 1 the bodies. With 3 the statics come first.
  struct Case {
    u32 kinds;
    std::vector<float> projections;
    std::vector<u32> parts;
  } cases[] = {
      {0, {}, {}},
      {1, {1, 2, 1}, {1, 2, 5}},
      {2, {7, 6}, {8, 9}},
      {3, {1, 2, 1, 7, 6}, {1, 2, 5, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    Entries({{h, 0, 0}});
    parts.clear();
    projected_targets.clear();
    part_targets.clear();
    const size_t queries = query->calls().size();
    Run(h, c.kinds);
    EXPECT_EQ(query->calls().size(), queries + 1) << "the query runs whatever the kinds";
    EXPECT_EQ(projected_targets, c.projections);
    std::vector<u32> part_indices;
    for (const PartCall& p : parts) part_indices.push_back(p.part);
    EXPECT_EQ(part_indices, c.parts);
  }
  // The last run's calls: the record index of a body target, the words and
  // byte passed through, and the refresh of a node with flag 0x0004.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0].record, 0u);
  // Index 3 is the first body part, after the three static ones.
  EXPECT_EQ(parts[3].record, 2u);
  EXPECT_EQ(parts[3].node, body);
  EXPECT_EQ(part_targets[3], 7.0f);
  EXPECT_EQ(parts[4].word_a, 0x111u);
  EXPECT_EQ(parts[4].word_b, 0x222u);
  EXPECT_EQ(parts[4].byte & 0xFF, 0xA5u);
  // The refresh follows the entries, not the projections: parts 1 and 2 share a projection but
  // refresh n1 twice.
  EXPECT_EQ(refresh->calls().size(), 2u * 3u) << "n1's three entries in each of the two runs with statics";
}

TEST_F(RegionProjectionTest, ResultCountsAreReadOnlyAsFarAsTheAreaHolds) {
  const u32 h = 0x00010002;
  Live(h);
  Entries({{h, 0, 0}});
  const u32 shape = Shape(shape_vtable), node = Node(other_vtable, 1.0f);
  // 2000 entries of 20 bytes fill the static area exactly, up to +40000 where the bodies start.
  // The count reported next is far larger, so a routine that trusted it would read on into the
  // body entries and beyond.
  statics.assign(2000, {node, shape, 1, 0});
  static_count = 0x7FFFFFFF;
  Run(h, 1);
  EXPECT_EQ(parts.size(), 2000u);
  EXPECT_EQ(projected_targets.size(), 1u) << "one run of one node";
}

}  // namespace
}  // namespace corvale::guest::effects
