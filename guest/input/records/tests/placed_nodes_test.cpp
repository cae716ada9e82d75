// Placed-node loads: versions around the accepted ones, the transform handed
// to the local-matrix setter (fixed fourth words, so equal data compares
// equal), the skipped trailing chunk of the sister class, the subclass's
// nested chunk and the sized forms.
#include <array>
#include <string>
#include <vector>

#include "guest/input/records/tests/records_fixture.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input {
namespace {

using world::testing::kUntouched;
using world::testing::Writer;

// Writes chunk files for three placed-node loads and checks their answer, the matrix they hand
// over and where they leave the stream. `PlacedChunk` nests the base chunk, the transform and an
// optional trailing chunk, and a fake setter copies each matrix into `applied` for comparison with
// `Expected`. A second fake consumes the base chunk and answers with `container_answer`, which
// lets a test make the base refuse. The sized forms run over an archive with no chunks and are
// judged by the recorded refresh and placement calls.
constexpr u32 kPlacedNodeLoad = 0x8211AFB0;
constexpr u32 kPlacedNodeSubLoad = 0x8211C588;
constexpr u32 kPlacedNodeBLoad = 0x8211BBB8;
constexpr u32 kOne = 0x3F800000;

class PlacedNodesTest : public testing::RecordLoadTest {
 protected:
  using Matrix = std::array<u32, 16>;

  void SetUp() override {
    RecordLoadTest::SetUp();
    // The matrix is copied out word by word during the call, because r4 points at memory that
    // belongs to the caller and may be reused once the load returns.
    env.FakeAt(0x820B5358).Does([this](PPCContext& c, u8*) {
      Matrix m{};
      for (u32 i = 0; i < 16; ++i) m[i] = g.Read<u32>(c.r4.u32 + 4 * i);
      applied.push_back(m);
      applied_to.push_back(c.r3.u32);
    });
    env.FakeAt(0x820D3428).Does([this](PPCContext& c, u8* base) {
      // The loadable base's version-1 chunk, opened and closed.
      Guest g(c, base);
      // Taken from r4 before the nested calls, which pass their own arguments through the same
      // registers. The answer goes into r3 last for the same reason.
      const u32 handle = c.r4.u32;
      const u32 answer = container_answer;
      GuestFrame frame(g, 32);
      g.Call(guest::core::routine::ChunkReaderBegin, frame.Locals(), handle, 1u, u8{1});
      // Skipping to the end happens whatever the answer is, so a refusing base still leaves the
      // stream just past its own chunk.
      classes::SkipChunkToEnd(g, frame.Locals());
      c.r3.u64 = answer;
    });
    env.PutTitle<u32>(0x82000A10, kOne);
  }

  static void BaseChunk(Writer& w) {
    const size_t end = w.Begin(1);
    w.Word(0xBA5E);
    w.End(end);
  }
  static void Transform(Writer& w) {
    // Twelve different words, so a swapped row or component shows up: word 3 must land first in
    // the matrix and word 0 must open its last row.
    for (u32 i = 0; i < 12; ++i) w.Word(0x40000000 + i);
  }
  // The matrix the transform above gives: rows 0-2 from words 3..11, the
  // translation from words 0..2.
  static Matrix Expected() {
    return {0x40000003, 0x40000004, 0x40000005, 0, 0x40000006, 0x40000007, 0x40000008, 0,
            0x40000009, 0x4000000A, 0x4000000B, 0, 0x40000000, 0x40000001, 0x40000002, kOne};
  }
  static void PlacedChunk(Writer& w, u32 version, bool transform, bool trailing = false) {
    const size_t end = w.Begin(version);
    BaseChunk(w);
    if (transform) Transform(w);
    if (trailing) {
      const size_t inner = w.Begin(2);
      w.Word(0x7777), w.Word(0x8888);
      w.End(inner);
    }
    w.End(end);
  }

  std::vector<Matrix> applied;
  std::vector<u32> applied_to;
};

TEST_F(PlacedNodesTest, VersionsOfTheThreeLoads) {
  struct Case {
    const char* name;
    u32 load;
    u32 version;
    bool transform, trailing, sub, accepted, applies;
  };
  const Case cases[] = {
      {"node v0", kPlacedNodeLoad, 0, false, false, false, false, false},
      {"node v1", kPlacedNodeLoad, 1, false, false, false, true, false},
      {"node v2", kPlacedNodeLoad, 2, true, false, false, true, true},
      {"node v3", kPlacedNodeLoad, 3, true, false, false, false, false},
      {"B v2", kPlacedNodeBLoad, 2, true, false, false, false, false},
      {"B v3", kPlacedNodeBLoad, 3, true, true, false, true, true},
      {"B v4", kPlacedNodeBLoad, 4, true, false, false, true, true},
      {"B v5", kPlacedNodeBLoad, 5, true, false, false, false, false},
      {"sub v1 over node v2", kPlacedNodeSubLoad, 1, true, false, true, true, true},
      {"sub v1 over node v1", kPlacedNodeSubLoad, 1, false, false, true, true, false},
      {"sub v2", kPlacedNodeSubLoad, 2, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    for (const u32 container : {1u, 0u}) {
      container_answer = container;
      Writer w;
      w.Header();
      if (c.sub) {
        const size_t end = w.Begin(c.version);
        // For the subclass, `version` belongs to the outer chunk, and the nested node chunk takes
        // version 2 or 1 depending on whether it carries a transform. In "sub v2" the nested chunk
        // is therefore acceptable and the outer version alone causes the refusal.
        PlacedChunk(w, c.transform ? 2 : 1, c.transform);
        w.End(end);
      } else {
        PlacedChunk(w, c.version, c.transform, c.trailing);
      }
      // Measured before the marker word is added, so a load that stops short of its chunk's end or
      // reads into the marker fails the `Tell` check. This holds for refused versions too.
      const u32 after = static_cast<u32>(w.bytes.size());
      w.Word(0xFEEDFACE);
      const u32 handle = Open(w);
      const u32 object = Object(256);
      applied.clear();
      const std::string what = std::string(c.name) + (container ? "" : ", base refused");
      // With the base refusing, even an accepted version must answer 0 and leave the setter
      // uncalled.
      const bool accepted = c.accepted && container;
      EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0xC0C0u) & 0xFF, accepted ? 1u : 0u) << what;
      ASSERT_EQ(applied.size(), accepted && c.applies ? 1u : 0u) << what;
      if (!applied.empty()) {
        EXPECT_EQ(applied[0], Expected()) << what;
        EXPECT_EQ(applied_to.back(), object);
      }
      // These 64 bytes start at +128, the placement address the sized forms pass on. The setter is
      // a fake, so any change here would mean that the load wrote to them directly.
      for (u32 at = 128; at < 192; at += 4) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << what;
      EXPECT_EQ(Tell(handle), after) << what;
      Close(handle);
    }
  }
}

// The fourth words are fixed before every read, whatever the stack held, so
// two loads of one transform hand the setter equal matrices.
TEST_F(PlacedNodesTest, EqualTransformsGiveEqualMatrices) {
  for (const u32 garbage : {0u, 0xDEADBEEFu}) {
    {
      // The stack the load's frame takes next.
      GuestFrame dirty(g, 1024);
      for (u32 i = 0; i < 1024; i += 4) g.Write<u32>(dirty.Locals() + i, garbage);
    }
    Writer w;
    w.Header();
    PlacedChunk(w, 4, true);
    const u32 handle = Open(w);
    EXPECT_EQ(env.Call<u32>(kPlacedNodeBLoad, Object(256), handle, 0u), 1u);
    Close(handle);
  }
  ASSERT_EQ(applied.size(), 2u);
  // The first pass leaves zeros on the stack, which could hide a fourth word that was never set;
  // the 0xDEADBEEF pass would expose it as a difference.
  EXPECT_EQ(applied[0], applied[1]);
  EXPECT_EQ(applied[0], Expected());
}

TEST_F(PlacedNodesTest, SizedFormsRefreshFlaggedNodesAndReapplyTheMatrix) {
  struct Case {
    u32 sized;
    u16 flags;
    bool refreshed;
  };
  // Bit 0x0004 of the halfword at +200 decides the refresh. 0xFFFB sets every other bit and must
  // not cause one, while the placement setter runs once in every row.
  const Case cases[] = {{0x8211AF30, 0x0000, false}, {0x8211AF30, 0x0004, true}, {0x8211BB38, 0x0004, true},
                        {0x8211BB38, 0xFFFB, false}, {0x8211BA98, 0x0004, true}};
  for (const Case& c : cases) {
    Writer w;
    w.Header();
    const u32 start = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    const u32 object = Object(256);
    g.Write<u16>(object + 200, c.flags);
    std::vector<u32> before;
    for (u32 at = 0; at < 256; at += 4) before.push_back(g.Read<u32>(object + at));
    // The fakes keep their calls across rows, so the counts are noted first and the differences
    // compared.
    const size_t refreshes = slot6->calls().size();
    const size_t placed = set_position->calls().size();
    env.Call(c.sized, object, handle);
    EXPECT_EQ(Tell(handle), start);
    for (u32 at = 0; at < 256; at += 4) EXPECT_EQ(g.Read<u32>(object + at), before[at / 4]) << std::hex << c.sized;
    EXPECT_EQ(slot6->calls().size() - refreshes, c.refreshed ? 1u : 0u) << std::hex << c.sized << " " << c.flags;
    ASSERT_EQ(set_position->calls().size() - placed, 1u) << std::hex << c.sized;
    EXPECT_EQ(set_position->calls().back().r[0], object + 128);
    Close(handle);
  }
}

}  // namespace
}  // namespace corvale::guest::input
