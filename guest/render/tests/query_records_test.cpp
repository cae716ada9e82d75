// Query records: segment records, local frames, the swept sphere's box tests
// and the hit recording of the ray query and the probe, with recording fakes
// at the tested object's slots 14, 15, 21 and 22.
#include <random>
#include <vector>

#include "guest/render/routines.h"
#include "guest/render/tests/transform_fixture.h"

namespace corvale::guest::render {
namespace {

using namespace testing;  // NOLINT

// Query records, boxes, matrices and objects are laid out in guest memory, the guest routines run
// on them, and the memory is compared afterwards, mostly bit for bit. The frame test fixes the
// offsets that the later tests rely on: the world ray at +176, its length at +208, and behind them
// the local ray and the kept matrix. The box test puts a fake at this address and looks at what it
// is handed. The hit tests run both recorders through one table against an object with fake slots,
// and those fakes read the fixture's members when they are called, so a test can change the answer
// between two calls.
constexpr u32 kRayHitsBox = 0x82262E58;

class QueryRecordsTest : public TransformFixture {};

TEST_F(QueryRecordsTest, SegmentsAndLocalFrames) {
  const u32 segment = env.Alloc(64), a = env.Alloc(16), b = env.Alloc(16);
  Put(a, Vec{1, 2, 3, 4});
  // The difference is (3, 4, 0) with 5 in the fourth lane. The expected length of 5 and direction
  // (0.6, 0.8) show that the fourth lane stays out of the length, which would otherwise be the
  // root of 50.
  Put(b, Vec{4, 6, 3, 9});
  env.Call(AddressOf(routine::StoreTwoVectorsAndNormalize), segment, a, b);
  ExpectBits(segment, {1, 2, 3, 4});
  ExpectBits(segment + 16, {4, 6, 3, 9});
  EXPECT_NEAR(g.Read<float>(segment + 32), 0.6f, 1e-6);
  EXPECT_NEAR(g.Read<float>(segment + 36), 0.8f, 1e-6);
  EXPECT_FLOAT_EQ(g.Read<float>(segment + 48), 5.0f);
  g.Write<float>(kZero, 0.0f);
  // Equal end points have length 0, where a plain division would give NaN. The direction must come
  // out as four zero lanes instead.
  env.Call(AddressOf(routine::StoreTwoVectorsAndNormalize), segment, a, a);
  ExpectBits(segment + 32, {0, 0, 0, 0});
  EXPECT_EQ(g.Read<float>(segment + 48), 0.0f);

  // Local frames: the ray through the matrix, its direction normalised, the
  // matrix kept; the sphere's centre moved with its radius kept.
  const Mat m{{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {10, 20, 30, 1}}};  // scaled: the direction needs normalising
  const u32 matrix = env.Alloc(64), query = env.Alloc(400);
  Put(matrix, m);
  // Less the matrix's translation this is (1, 1, 1). Its dot products with the rows give (2, -2,
  // 2), so the scale of 2 is multiplied in; a true inverse would give halves.
  Put(query + 176, Vec{11, 21, 31, 1});
  Put(query + 192, Vec{1, 0, 0, 0});
  g.Write<float>(query + 208, 6.5f);
  struct Frame {
    const char* name;
    u32 routine, local, copy;
  };
  // The swept sphere's local ray and matrix copy lie 16 bytes further on than the ray query's,
  // because its radius sits at +224.
  const Frame frames[] = {{"ray", AddressOf(routine::RayQuerySetObjectFrame), 224, 272},
                          {"swept sphere", AddressOf(routine::SweptSphereQuerySetObjectFrame), 240, 288}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    env.Call(f.routine, query, matrix);
    ExpectBits(query + f.local, {2, -2, 2, 2});
    // The direction (1, 0, 0) gives (0, -2, 0) against the rows and (0, -1, 0) once normalised.
    // Comparing as floats lets a negative zero pass.
    for (u32 l = 0; l < 3; ++l) EXPECT_EQ(g.Read<float>(query + f.local + 16 + 4 * l), l == 1 ? -1.0f : 0.0f) << l;
    EXPECT_EQ(g.Read<float>(query + f.local + 32), 6.5f);
    for (u32 r = 0; r < 4; ++r) ExpectBits(query + f.copy + 16 * r, m[r]);
  }
  Put(query + 160, Vec{11, 19, 33, 0.75f});
  env.Call(AddressOf(routine::SphereQuerySetObjectFrame), query, matrix);
  // The centre less the translation is (1, -1, 3), which the rows turn into (-2, -2, 6). The
  // radius in the fourth lane is copied as it is, not scaled by 2 with the centre.
  ExpectBits(query + 176, {Dot3(m[0], {1, -1, 3, -1}), Dot3(m[1], {1, -1, 3, -1}), Dot3(m[2], {1, -1, 3, -1}), 0.75f});
}

TEST_F(QueryRecordsTest, SweptSphereBoxesAreWidenedByTheRadius) {
  std::vector<std::pair<u32, Vec>> asked;
  env.FakeAt(kRayHitsBox).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    Vec lo{}, hi{};
    // The corners are copied out during the call, so the check does not depend on what the memory
    // behind r4 holds once the routine has returned.
    for (u32 l = 0; l < 4; ++l) lo[l] = guest.Read<float>(c.r4.u32 + 4 * l), hi[l] = guest.Read<float>(c.r4.u32 + 16 + 4 * l);
    asked.push_back({c.r3.u32, lo});
    asked.push_back({c.r3.u32, hi});
    // The routines under test must answer 1 for this 7, so they turn any nonzero answer into a
    // plain 1 and do not pass it on.
    c.r3.u64 = 7;
  });
  const u32 query = env.Alloc(400), box = env.Alloc(32);
  Put(box, Vec{-1, -2, -3, 5});
  Put(box + 16, Vec{1, 2, 3, 6});
  for (const float r : {0.0f, 0.3f}) {
    g.Write<float>(query + 224, r);
    asked.clear();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::SweptSphereQueryTouchesLocalBox), query, box), 1u);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::SweptSphereQueryTouchesWorldBox), query, box), 1u);
    // Each call adds two entries, low corner then high corner. Entries 0 and 1 therefore belong to
    // the local test and 2 and 3 to the world test, which are told apart by the ray address they
    // pass.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].first, query + 240);
    EXPECT_EQ(asked[2].first, query + 176);
    for (u32 l = 0; l < 4; ++l) {
      // The fourth lane is widened like the rest: with a radius of 0.3 the low corner's 5 becomes
      // 4.7 and the high corner's 6 becomes 6.3. A radius of 0 must leave the box's values as they
      // were.
      EXPECT_EQ(Bits(asked[0].second[l]), Bits(Diff(std::array{-1.0f, -2.0f, -3.0f, 5.0f}[l], r)));
      EXPECT_EQ(Bits(asked[1].second[l]), Bits(Sum(std::array{1.0f, 2.0f, 3.0f, 6.0f}[l], r)));
    }
  }
  env.FakeAt(kRayHitsBox).Returns(0);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::SweptSphereQueryTouchesWorldBox), query, box), 0u);
}

// The two recorders: the ray query (slot 14, matrix at +272, local length at
// +256) and the probe (slot 15, matrix at +288, local length at +272).
struct Recorder {
  const char* name;
  u32 routine, slot, matrix, local_length;
};
// In both rows the local length lies 16 bytes before the matrix, as the frame routines store it:
// 224 + 32 = 256 for the ray and 240 + 32 = 272 for the swept sphere.
const Recorder kRecorders[] = {{"ray query", AddressOf(routine::RayQueryRecordHit), 14, 272, 256},
                               {"probe", AddressOf(routine::ProbeQueryHit), 15, 288, 272}};

// The holder points at the object and the object at a table of fake slots. The tests call SetUp
// again for each recorder, which gives them fresh memory and fakes with empty call lists, but does
// not reset `probe`, `answer`, `point` or `normal`.
class HitRecordTest : public QueryRecordsTest {
 protected:
  void SetUp() override {
    QueryRecordsTest::SetUp();
    query = env.Alloc(400);
    hit = env.Alloc(80);
    holder = env.Alloc(16);
    object = env.Alloc(16);
    const u32 vtable = env.Alloc(128);
    g.Write<u32>(object, vtable);
    g.Write<u32>(holder, object);
    g.Write<u32>(holder + 8, 0xC0FFEE01);
    g.Write<u16>(holder + 12, 0xBEEF);
    // This halfword is passed on as the third argument of slots 21 and 22, whose fakes add it to
    // the words they write: 0x21000005 and 0x22000005.
    g.Write<u16>(holder + 14, 5);
    test = &env.AddFake("test").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // The probe passes its caller's fourth argument in r6, which moves the result's address to
      // r7. `probe` must therefore be set before the recorder is called.
      const u32 result = probe ? c.r7.u32 : c.r6.u32;
      for (u32 l = 0; l < 4; ++l) {
        guest.Write<float>(result + 16 + 4 * l, point[l]);
        guest.Write<float>(result + 32 + 4 * l, normal[l]);
      }
      guest.Write<float>(result + 48, 3.25f);
      c.r3.u64 = answer;
    });
    words = &env.AddFake("slot 21").Does([](PPCContext& c, u8* b) {
      // r3 is the address for the two words written here, so the object arrives one place later,
      // in r4.
      Guest(c, b).Write<u32>(c.r3.u32, 0x21000000 + c.r5.u32);
      Guest(c, b).Write<u32>(c.r3.u32 + 4, 0x21000100);
    });
    word = &env.AddFake("slot 22").Does([](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r3.u32, 0x22000000 + c.r5.u32); });
    for (const u32 slot : {14u, 15u}) g.Write<u32>(vtable + 4 * slot, test->address());
    g.Write<u32>(vtable + 84, words->address());
    g.Write<u32>(vtable + 88, word->address());
    // Each word holds its own offset, so an untouched field can be recognised and a stray write
    // located. The fill has to come before the pointer and the size below, which it would
    // overwrite.
    for (u32 at = 0; at < 400; at += 4) g.Write<u32>(query + at, 0x11110000 + at);
    for (u32 at = 0; at < 80; at += 4) g.Write<u32>(hit + at, 0x22220000 + at);
    g.Write<u32>(query + 164, hit);
    g.Write<float>(query + 224, 0.5f);  // the probe's size (the ray query's local origin)
  }
  std::vector<u8> Snapshot(u32 at, u32 size) const {
    return std::vector<u8>(g.Host(at), g.Host(at) + size);
  }
  u32 query = 0, hit = 0, holder = 0, object = 0;
  bool probe = false;
  // Wide enough for an answer whose low byte is zero while a higher bit is set.
  u64 answer = 1;
  Vec point{1.5f, -2.25f, 0.125f, 1}, normal{0.6f, 0.0f, 0.8f, 0};
  guest::testing::FakeFunction *test = nullptr, *words = nullptr, *word = nullptr;
};

TEST_F(HitRecordTest, HitsLandInWorldSpaceAndShortenBothRays) {
  // The rows are a pure rotation, so the normal keeps its length: (0.6, 0, 0.8) turns into (0.6,
  // 0.8, 0). The point lands at about (102.4, -50.55, 24.375).
  const Mat m{{{0.36f, 0.48f, -0.8f, 0}, {-0.8f, 0.6f, 0, 0}, {0.48f, 0.64f, 0.6f, 0}, {100, -50, 25.5f, 1}}};
  for (const Recorder& r : kRecorders) {
    for (const u32 flags : {0x08u, 0x01u}) {
      SCOPED_TRACE(::testing::Message() << r.name << " flags " << flags);
      // A new set-up for each pass keeps the call counts below at exactly one.
      SetUp();
      probe = r.slot == 15;
      Put(query + r.matrix, m);
      g.Write<u32>(query + 136, flags);
      env.Call(r.routine, query, holder, 0u, 0xABCDu);
      ASSERT_EQ(test->calls().size(), 1u);
      const auto& call = test->calls()[0];
      EXPECT_EQ(call.r[0], object);
      EXPECT_EQ(call.r[1], holder);
      EXPECT_EQ(call.r[2], query + (probe ? 240 : 224));
      if (probe) {
        EXPECT_EQ(call.r[3], 0xABCDu);
        EXPECT_EQ(call.f[0], 0.5);
      }
      EXPECT_EQ(g.Read<float>(query + 208), 3.25f);
      EXPECT_EQ(g.Read<float>(query + r.local_length), 3.25f);
      EXPECT_EQ(g.Read<u8>(query + 160), 1);
      EXPECT_EQ(g.Read<float>(hit), 3.25f);
      Vec turned{}, placed{};
      for (u32 l = 0; l < 4; ++l) {
        // The sums are compared by their bits, so the order of the additions matters. The normal
        // adds its rows in x, y, z order and leaves out the translation; the point starts from the
        // translation.
        turned[l] = Sum(Sum(Mul(m[0][l], normal[0]), Mul(m[1][l], normal[1])), Mul(m[2][l], normal[2]));
        placed[l] = Sum(Sum(Sum(m[3][l], Mul(m[0][l], point[0])), Mul(m[1][l], point[1])), Mul(m[2][l], point[2]));
      }
      ExpectBits(hit + 32, turned);
      ExpectBits(hit + 16, placed);
      EXPECT_EQ(g.Read<u32>(hit + 48), 0xC0FFEE01u);
      // The halfword is widened without its sign: 0xBEEF must not become 0xFFFFBEEF.
      EXPECT_EQ(g.Read<u32>(hit + 52), 0xBEEFu);
      EXPECT_EQ(g.Read<u32>(hit + 56), 0x22220038u) << "not written";
      EXPECT_EQ(g.Read<u32>(hit + 60), object);
      EXPECT_EQ(g.Read<u32>(hit + 64), 0x21000005u);
      EXPECT_EQ(g.Read<u32>(hit + 68), 0x21000100u);
      EXPECT_EQ(g.Read<u32>(hit + 72), 0x22000005u);
      ASSERT_EQ(words->calls().size(), 1u);
      EXPECT_EQ(words->calls()[0].r[1], object) << "the object is the second argument";
      EXPECT_EQ(g.Read<u32>(query + 136), flags == 0x08 ? 0x18u : 0x01u) << "0x10 only with 0x08";
    }
  }
}

// A second set of lane controls: with the x and y replicates swapped, the
// first two rows take the normal's and the point's y and x.
TEST_F(HitRecordTest, TheHitTakesItsLaneControlsFromTheTitleOnEveryCall) {
  const Mat m{{{0.36f, 0.48f, -0.8f, 0}, {-0.8f, 0.6f, 0, 0}, {0.48f, 0.64f, 0.6f, 0}, {100, -50, 25.5f, 1}}};
  for (const Recorder& r : kRecorders) {
    SCOPED_TRACE(r.name);
    SetUp();
    probe = r.slot == 15;
    Put(query + r.matrix, m);
    // The normal and the point have separate controls, so both pairs are swapped. The turned
    // normal then becomes about (-0.096, 0.872, 0.48).
    PutControl(kSplat[0], Replicate(1));
    PutControl(kSplat[1], Replicate(0));
    PutControl(kPointSplat[0], Replicate(1));
    PutControl(kPointSplat[1], Replicate(0));
    env.Call(r.routine, query, holder, 0u, 0u);
    Vec turned{}, placed{};
    for (u32 l = 0; l < 4; ++l) {
      turned[l] = Sum(Sum(Mul(m[0][l], normal[1]), Mul(m[1][l], normal[0])), Mul(m[2][l], normal[2]));
      placed[l] = Sum(Sum(Sum(m[3][l], Mul(m[0][l], point[1])), Mul(m[1][l], point[0])), Mul(m[2][l], point[2]));
    }
    ExpectBits(hit + 32, turned);
    ExpectBits(hit + 16, placed);
  }
}

TEST_F(HitRecordTest, MissesChangeNothingAndAMissingHitRecordIsNotWrittenThrough) {
  for (const Recorder& r : kRecorders) {
    SCOPED_TRACE(r.name);
    SetUp();
    probe = r.slot == 15;
    g.Write<u32>(query + 136, 0x08);
    answer = 0x100;  // only the low byte answers
    // Taken after the flags are written, so that any difference comes from the recorder.
    const auto before_query = Snapshot(query, 400), before_hit = Snapshot(hit, 80);
    env.Call(r.routine, query, holder, 0u, 0u);
    EXPECT_EQ(Snapshot(query, 400), before_query);
    EXPECT_EQ(Snapshot(hit, 80), before_hit);

    answer = 1;
    // Without a hit record the query is still updated, lengths and flags included, but slots 21
    // and 22 are not asked.
    g.Write<u32>(query + 164, 0);
    env.Call(r.routine, query, holder, 0u, 0u);
    EXPECT_EQ(g.Read<float>(query + 208), 3.25f);
    EXPECT_EQ(g.Read<float>(query + r.local_length), 3.25f);
    EXPECT_EQ(g.Read<u8>(query + 160), 1);
    EXPECT_EQ(g.Read<u32>(query + 136), 0x18u);
    EXPECT_TRUE(words->calls().empty());
    EXPECT_TRUE(word->calls().empty());
    // The hit length goes to offset 0 of the record, so a write through the null pointer would
    // show at guest address 0.
    EXPECT_EQ(g.Read<u32>(0), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::render
