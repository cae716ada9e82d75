// The particle pool's set-up and list release, the atlas cell of a particle,
// and the emitter definition's constructor and copies.
#include "guest/render/particles.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {
namespace {

using guest::testing::GuestTest;

constexpr u32 kPoolInit = 0x820DA2B8, kRelease = 0x820DA1F0, kAtlasCell = 0x820DA5A8;
constexpr u32 kConstruct = 0x820DB3A8, kCopy = 0x820DB6E0;
constexpr float kZero = 0.25f, kOne = 1.5f;  // k0 and k1: values a mix-up cannot hide

class ParticlesTest : public GuestTest {
 protected:
  ParticlesTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, kZero);
    env.PutTitle<float>(guest::core::title::kFloatOne, kOne);
    config = env.Alloc(512);
    env.PutTitle<u32>(guest::core::title::kCameraSettings, config);
    pool = env.Alloc(32);
    env.PutTitle<u32>(guest::core::title::kRegistryPool, pool);
  }

  // A heap whose arena allocates from scratch memory, refusing the sizes in
  // `refused`; every size asked is recorded.
  void HeapRefusing(std::vector<u32> refused) {
    auto& allocate = env.AddFake("allocate").Does([this, refused](PPCContext& c, u8*) {
      asked.push_back(c.r4.u32);
      const bool refuse = std::find(refused.begin(), refused.end(), c.r4.u32) != refused.end();
      c.r3.u64 = refuse ? 0 : env.Alloc(c.r4.u32);
    });
    const u32 vtable = env.Alloc(32), arena = env.Alloc(16), heap = env.Alloc(64);
    g.Write<u32>(vtable + 16, allocate.address());
    g.Write<u32>(arena, vtable);
    g.Write<u32>(heap + 40, arena);
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
  }
  void Counts(u32 particles, u32 b, u32 c) {
    g.Write<u32>(config + 276, particles);
    g.Write<u32>(config + 284, b);
    g.Write<u32>(config + 288, c);
  }
  // The members of a free ring from its head, following `next`.
  std::vector<u32> Ring(u32 head, u32 next) {
    std::vector<u32> members;
    for (u32 at = g.Read<u32>(head); at != 0 && members.size() < 20; at = g.Read<u32>(at + next)) {
      members.push_back(at);
      if (g.Read<u32>(at + next) == g.Read<u32>(head)) break;
    }
    return members;
  }

  u32 config = 0, pool = 0;
  std::vector<u32> asked;
};

TEST_F(ParticlesTest, PoolInitSetsEveryRecordAndLinksThemInIndexOrder) {
  HeapRefusing({});
  Counts(3, 2, 2);
  EXPECT_EQ(env.Call<u32>(kPoolInit, pool), pool);
  EXPECT_EQ(asked, (std::vector<u32>{3 * 144, 2 * 112, 2 * 160}));
  const u32 particles = g.Read<u32>(pool), b = g.Read<u32>(pool + 8), c = g.Read<u32>(pool + 16);
  ASSERT_NE(particles, 0u);
  EXPECT_EQ(Ring(pool + 4, 136), (std::vector<u32>{particles, particles + 144, particles + 288}));
  EXPECT_EQ(Ring(pool + 12, 104), (std::vector<u32>{b, b + 112}));
  EXPECT_EQ(Ring(pool + 20, 144), (std::vector<u32>{c, c + 160}));
  const EffectParticle& p = g.At<EffectParticle>(particles + 144);
  EXPECT_EQ(p.speed, kZero);
  EXPECT_EQ(p.size, kOne);
  EXPECT_EQ(p.base_size, kZero);
  EXPECT_EQ(p.aspect, kOne);
  EXPECT_EQ(p.angle, kZero);
  EXPECT_EQ(p.bounces, -1);
  EXPECT_EQ(p.bounce_factor, kZero);
  EXPECT_EQ(p.colour, 0u);
}

// A failed array keeps its pointer and ring empty and links nothing from
// address 0 on; a count past the guard asks for the whole address range.
TEST_F(ParticlesTest, PoolInitLinksNoRecordOfAFailedArray) {
  HeapRefusing({3 * 144, 0xFFFFFFFF});
  Counts(3, 2, 0x1999999 + 1);
  const u32 low[2] = {g.Read<u32>(132), g.Read<u32>(136)};
  EXPECT_EQ(env.Call<u32>(kPoolInit, pool), pool);
  EXPECT_EQ(asked, (std::vector<u32>{3 * 144, 2 * 112, 0xFFFFFFFF}));
  EXPECT_EQ(g.Read<u32>(pool), 0u);
  EXPECT_EQ(g.Read<u32>(pool + 4), 0u);
  EXPECT_EQ(g.Read<u32>(pool + 16), 0u);
  EXPECT_EQ(g.Read<u32>(pool + 20), 0u);
  EXPECT_EQ(Ring(pool + 12, 104).size(), 2u);
  EXPECT_EQ(g.Read<u32>(132), low[0]);
  EXPECT_EQ(g.Read<u32>(136), low[1]);
}

class EntryListTest : public ParticlesTest {
 protected:
  // A list of `n` records in a circular ring (next +144, previous +148).
  u32 List(u32 n, s32 count) {
    const u32 list = env.Alloc(96);
    for (u32 i = 0; i < n; ++i) records.push_back(env.Alloc(160));
    for (u32 i = 0; i < n; ++i) {
      g.Write<u32>(records[i] + 144, records[(i + 1) % n]);
      g.Write<u32>(records[i] + 148, records[(i + n - 1) % n]);
    }
    g.Write<u32>(list, n != 0 ? records[0] : 0);
    g.Write<s32>(list + 4, count);
    g.Write<u32>(list + 92, 0x5A);
    return list;
  }
  void ExpectCleared(u32 list) {
    EXPECT_EQ(g.Read<u32>(list), 0u);
    EXPECT_EQ(g.Read<u32>(list + 4), 0u);
    EXPECT_EQ(g.Read<u32>(list + 92), 0u);
  }
  std::vector<u32> records;
};

// The pool's third ring receives the walked records in list order; a count
// larger than the ring stops once the ring is empty, a count of 0 returns
// none, a record without links ends the walk after it.
TEST_F(EntryListTest, ReleaseReturnsTheRingsRecordsAndClearsTheHeader) {
  struct Case {
    u32 ring;
    s32 count;
    bool unlink_head;
    size_t returned;
  } cases[] = {{1, 1, false, 1}, {3, 3, false, 3}, {2, 5, false, 2}, {3, 0, false, 0}, {3, 3, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ring << " records, count " << c.count);
    records.clear();
    g.Write<u32>(pool + 20, 0);
    const u32 list = List(c.ring, c.count);
    if (c.unlink_head) {
      g.Write<u32>(records[0] + 144, 0);
      g.Write<u32>(records[0] + 148, 0);
    }
    env.Call(kRelease, list);
    ExpectCleared(list);
    const std::vector<u32> returned = Ring(pool + 20, 144);
    EXPECT_EQ(returned, std::vector<u32>(records.begin(), records.begin() + c.returned));
    for (u32 r : returned) EXPECT_NE(g.Read<u32>(r + 148), 0u);  // a consistent ring
  }
}

// The atlas cell: expected column and row of each case, worked out by hand
// from the frame the age selects (tick scale 0.5).
TEST_F(ParticlesTest, AtlasCellSelectsTheFrameOfTheAge) {
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
  struct Case {
    const char* name;
    u8 flags;
    s32 columns, rate, first, last, age;
    s16 offset;
    s32 column, row;
  } cases[] = {
      // n = age x 0.5 x rate, k = n + offset - first, frame = first + k % count.
      {"in order", 0, 4, 1, 2, 9, 10, 0, 1, 1},               // k 3, frame 5
      {"backwards range", 0, 4, 1, 9, 2, 10, 0, 1, 1},        // the same frames
      {"wraps in the range", 0, 4, 2, 2, 5, 10, 0, 2, 0},     // k 8, count 4: frame 2
      {"columns 0", 0, 0, 1, 2, 9, 10, 0, 0, 5},
      {"columns -3", 0, -3, 1, 2, 9, 10, 0, 0, 5},
      {"negative age", 0, 4, 1, 2, 9, -10, 0, -1, -1},        // k -7, frame -5
      {"offset", 0, 4, 1, 0, 99, 0, 7, 3, 1},                 // frame 7
      {"one frame", 0, 4, 3, 6, 6, 1000, 0, 2, 1},            // frame 6
      {"second block", kChildParticle, 2, 1, 1, 3, 4, 0, 0, 1},  // k 1, frame 2
      {"count wraps to 0", 0, 1, 1, INT_MIN, INT_MAX, 10, 0, 0, INT_MIN},
      {"INT_MIN remainder -1", 0, 1, 1, INT_MIN, INT_MAX - 1, 0, 0, 0, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 definition = env.Alloc(688), particle = env.Alloc(144), out = env.Alloc(16);
    const u32 block = definition + ((c.flags & kChildParticle) != 0 ? 444 : 184);
    g.Write<s32>(block, c.columns);
    g.Write<s32>(block + 8, c.rate);
    g.Write<s32>(block + 12, c.first);
    g.Write<s32>(block + 16, c.last);
    if ((c.flags & kChildParticle) != 0) g.Write<s32>(definition + 184, 1000);  // block A is not read
    g.Write<u8>(particle, c.flags);
    g.Write<s32>(particle + 92, c.age);
    g.Write<s16>(particle + 116, c.offset);
    env.Call(kAtlasCell, particle, definition, 0.125f, 0.375f, out);
    EXPECT_EQ(g.Read<float>(out), static_cast<float>(c.column) * 0.125f);
    EXPECT_EQ(g.Read<float>(out + 4), static_cast<float>(c.row) * 0.375f);
  }
}

class DefinitionTest : public ParticlesTest {
 protected:
  DefinitionTest() {
    base = &env.FakeAt(AddressOf(guest::core::routine::ManagedObjectConstruct), "base");
    copy_base = &env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom), "copy base");
    env.PutTitle<float>(guest::render::title::kDefinitionBaseScalar, 7.0f);
    env.PutTitle<float>(guest::render::title::kDefinitionWrap, 3.0f);
    env.PutTitle<float>(guest::core::title::kCubeAngle, 4.0f);
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale1, 5.0f);
    env.PutTitle<float>(guest::core::title::kLogScale, 6.0f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
  }
  u32 Filled(u8 byte) {
    const u32 object = env.Alloc(688);
    for (u32 i = 0; i < 688; ++i) g.Write<u8>(object + i, static_cast<u8>(byte + i * 7));
    return object;
  }
  guest::testing::FakeFunction* base = nullptr;
  guest::testing::FakeFunction* copy_base = nullptr;
};

TEST_F(DefinitionTest, ConstructorWritesTheDefaultsAndLeavesTheGaps) {
  const u32 d = Filled(0x11), before = Filled(0x11);
  EXPECT_EQ(env.Call<u32>(kConstruct, d, 0x4321u), d);
  ASSERT_EQ(base->calls().size(), 1u);
  EXPECT_EQ(base->calls()[0].r[1], 0x4321u);
  EXPECT_EQ(g.Read<u32>(d), guest::render::title::kClass49Vtable);
  struct Word {
    u32 offset, value;
  } words[] = {{100, 10}, {104, 0}, {144, 3}, {148, 0xFFFFFFFF}, {152, 0}, {184, 1}, {188, 1}, {192, 1},
               {196, 0}, {200, 0}, {224, 0}, {256, 1}, {308, 2}, {312, 0xFFFFFFFF}, {396, 0}, {416, 1},
               {444, 1}, {448, 1}, {452, 0}, {492, 2}, {496, 0xFFFFFFFF}, {528, 0},
               {544, 0}, {548, 0}, {552, 0}, {556, 0}, {568, 0}, {656, 0}, {660, 0}, {668, 0}, {672, 0}};
  for (const Word& w : words) EXPECT_EQ(g.Read<u32>(d + w.offset), w.value) << "+" << w.offset;
  struct Float {
    u32 offset;
    float value;
  } floats[] = {{88, 7.0f}, {96, kZero}, {156, kOne}, {204, kZero}, {228, 4.0f}, {232, kOne}, {236, 5.0f},
                {240, 6.0f}, {272, 3.0f}, {276, 4.0f}, {292, kOne}, {340, kOne}, {424, 3.0f}, {428, 4.0f},
                {476, kOne}, {524, kOne}, {592, kOne}, {664, -1.0f}};
  for (const Float& f : floats) EXPECT_EQ(g.Read<float>(d + f.offset), f.value) << "+" << f.offset;
  EXPECT_EQ(g.Read<u16>(d + 92), 0u);
  EXPECT_EQ(g.Read<u8>(d + 572), 0u);
  for (u32 v : {128u, 208u, 352u}) {
    for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(g.Read<float>(d + v + 4 * lane), kZero) << "+" << v;
    EXPECT_EQ(g.Read<u32>(d + v + 12), g.Read<u32>(before + v + 12)) << "fourth lane of +" << v;
  }
  // Not written: the gaps, the state's unlisted fields.
  for (u32 at : {94u, 116u, 120u, 124u, 348u, 532u, 540u, 573u, 576u, 588u, 596u, 608u, 652u, 676u, 684u})
    EXPECT_EQ(g.Read<u16>(d + at), g.Read<u16>(before + at)) << "+" << at;
}

// The copy moves +88..+528 except the gaps and the bytes beside the u16
// flags, then the embedded state (its list head too) with its own copy.
TEST_F(DefinitionTest, CopyMovesTheFieldsAndTheEmbeddedState) {
  const u32 destination = Filled(0x40), source = Filled(0x91), before = Filled(0x40);
  EXPECT_EQ(env.Call<u32>(kCopy, destination, source), destination);
  ASSERT_EQ(copy_base->calls().size(), 1u);
  EXPECT_EQ(copy_base->calls()[0].r[0], destination);
  EXPECT_EQ(copy_base->calls()[0].r[1], source);
  auto copied = [](u32 at) {
    auto in = [at](u32 from, u32 to) { return at >= from && at < to; };
    return in(88, 94) || in(96, 116) || in(128, 348) || in(352, 532) || in(544, 573) || in(576, 596) ||
           in(608, 676);
  };
  for (u32 at = 4; at < 688; ++at)
    EXPECT_EQ(g.Read<u8>(destination + at), g.Read<u8>((copied(at) ? source : before) + at)) << "+" << at;
}

}  // namespace
}  // namespace corvale::guest::render
