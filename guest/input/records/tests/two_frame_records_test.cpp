// The two-frame record and its subclasses over every chunk version around
// the accepted ones: fields read and left, the splat of version 3, the angle
// rescale of versions 1-3 (bit-exact against one rounding of the exact
// product), a refused base chunk, and the sized forms.
#include <bit>
#include <string>
#include <vector>

#include "guest/input/records/tests/records_fixture.h"

namespace corvale::guest::input {
namespace {

using world::testing::FormatField;
using world::testing::kUntouched;
using world::testing::Writer;

// Guest address that the base record's Load is registered under; the calls go through it, so the
// registration is tested along with the load table.
constexpr u32 kBaseLoad = 0x821175F8;
constexpr u32 kScale = 0x82006170;
constexpr float kScaleValue = 0.017453292f;
constexpr u32 kAngleBits = 0x3F800001;  // 1 + 2^-23: the product is not a float

class TwoFrameRecordsTest : public testing::RecordLoadTest {
 protected:
  void SetUp() override {
    RecordLoadTest::SetUp();
    // The rescale step reads its factor from guest memory, so the factor has to be in place before
    // any Load runs.
    env.PutTitle<float>(kScale, kScaleValue);
  }

  // In chunk order, not offset order. Each frame is stored with its last row first: 112 is 64 +
  // 48, followed by the rows at 64, 80 and 96, and 176 is likewise 128 + 48.
  const std::vector<FormatField> kBaseFormat = {{48}, {52}, {112, 12}, {64, 12}, {80, 12}, {96, 12},
                                                {176, 12}, {128, 12}, {144, 12}, {160, 12}, {192}};
  // The body is the version 1 layout whatever version is written in the header, so a refused chunk
  // still has a full body that the Load must skip.
  void BaseChunk(Writer& w, u32 version) {
    const size_t end = w.Begin(version);
    w.Name("rec");
    Body(w, kBaseFormat, 1);
    w.End(end);
  }
  // Two 24-bit significands multiply to at most 48 bits, which a double holds exactly, so the cast
  // to float is the only rounding.
  static float Rescaled(u32 bits) {
    return static_cast<float>(static_cast<double>(std::bit_cast<float>(bits)) * static_cast<double>(kScaleValue));
  }

};

// Only version 1 is accepted. The reader must stand at the end of the chunk in all three cases, so
// a refused record does not displace whatever follows it.
TEST_F(TwoFrameRecordsTest, BaseRecordVersions) {
  for (u32 version = 0; version <= 2; ++version) {
    Writer w;
    w.Header();
    BaseChunk(w, version);
    const u32 after = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    const u32 object = Object(384);
    EXPECT_EQ(env.Call<u32>(kBaseLoad, object, handle, 0u) & 0xFF, version == 1 ? 1u : 0u) << version;
    ExpectFields(object, kBaseFormat, 1, version == 1, "base");
    // The name's bytes r, e, c and the terminator are 72 65 63 00, read as one big-endian word.
    EXPECT_EQ(g.Read<u32>(object + 8), version == 1 ? 0x72656300u : kUntouched) << "name";
    // A row is 12 bytes in the chunk but takes 16 in the object; these are the fourth words of the
    // first frame's rows, such as 64 + 12 = 76, and the Load must not write them.
    for (const u32 at : {76u, 92u, 108u, 124u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
    EXPECT_EQ(Tell(handle), after);
    Close(handle);
  }
}

struct SubclassCase {
  const char* name;
  u32 load;
  std::vector<FormatField> format;  // in chunk order; the angle and the version-3 pair are written apart
  // The other float lies 4 bytes below the angle in the object (368 for A, 248 for B) although it
  // comes after the angle in the chunk.
  u32 angle;
  u32 pair_after;  // offset of the field after which version 3's pair comes
  std::vector<u32> pair_a, pair_b;  // words set from a and b in version 3
};

TEST_F(TwoFrameRecordsTest, SubclassVersionsRescaleAndSplat) {
  const SubclassCase cases[] = {
      {"A", 0x821177D8,
       {{208, 4, 1, 2}, {224, 4, 1, 2}, {212, 4, 1, 2}, {228, 4, 1, 2}, {216, 4, 2, 2}, {232, 4, 2, 2},
        {208, 12, 3, 4}, {224, 12, 3, 4}, {272, 12, 3, 4}, {288, 12, 3, 4},
        {304, 12, 4, 4}, {320, 12, 4, 4}, {336, 12, 4, 4}, {352, 12, 4, 4}, {240, 12, 4, 4}, {256, 12, 4, 4}},
       372, 288, {304, 308, 312, 320, 324, 328}, {336, 340, 344, 352, 356, 360}},
      {"B", 0x82117B88,
       {{208}, {212}, {224, 4, 3, 4}, {228, 4, 3, 4},
        {232, 4, 4, 4}, {236, 4, 4, 4}, {240, 4, 4, 4}, {244, 4, 4, 4}, {216, 4, 4, 4}, {220, 4, 4, 4}},
       252, 228, {232, 236}, {240, 244}},
  };
  for (const SubclassCase& c : cases) {
    // Versions 1 to 4 are accepted, so 0 and 5 test the first refused version on either side.
    for (u32 version = 0; version <= 5; ++version) {
      Writer w;
      w.Header();
      const size_t end = w.Begin(version);
      // The nested base chunk keeps version 1 throughout, so the result depends on the outer
      // version alone.
      BaseChunk(w, 1);
      for (const FormatField& f : c.format) {
        if (!f.Holds(version)) continue;
        Body(w, std::vector<FormatField>{f}, version);
        // The pair must come right after the last version 3 field before it, because the splat
        // step reads from the stream at that point in the load table.
        if (version == 3 && f.offset == c.pair_after) w.Word(0xAAAA0003), w.Word(0xBBBB0003);
      }
      w.Word(kAngleBits);
      if (version >= 2) w.Word(0x12345678);  // the other float
      w.End(end);
      const u32 after = static_cast<u32>(w.bytes.size());
      // A word beyond the chunk gives a Load that reads too far something to consume, which the
      // position check then shows.
      w.Word(0xFEEDFACE);
      const u32 handle = Open(w);
      const u32 object = Object(384);
      const bool accepted = version >= 1 && version <= 4;
      const std::string what = std::string(c.name) + " v" + std::to_string(version);
      EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0u) & 0xFF, accepted ? 1u : 0u) << what;
      // The format lists these words as version 4 fields, but version 3 fills them through the
      // pair; they are named here so that they are not expected to be untouched.
      std::vector<u32> set_by_pair;
      if (version == 3) {
        set_by_pair = c.pair_a;
        set_by_pair.insert(set_by_pair.end(), c.pair_b.begin(), c.pair_b.end());
      }
      ExpectFields(object, c.format, version, accepted, what, set_by_pair);
      if (accepted && version == 3) {
        for (const u32 at : c.pair_a) EXPECT_EQ(g.Read<u32>(object + at), 0xAAAA0003u) << what << " +" << at;
        for (const u32 at : c.pair_b) EXPECT_EQ(g.Read<u32>(object + at), 0xBBBB0003u) << what << " +" << at;
      }
      const u32 angle = g.Read<u32>(object + c.angle);
      if (!accepted) {
        EXPECT_EQ(angle, kUntouched) << what;
      } else if (version <= 3) {
        EXPECT_EQ(angle, std::bit_cast<u32>(Rescaled(kAngleBits))) << what;
      } else {
        EXPECT_EQ(angle, kAngleBits) << what;
      }
      // Version 1 has no such float in the chunk, so the word keeps its fill even though the Load
      // succeeds.
      EXPECT_EQ(g.Read<u32>(object + c.angle - 4), accepted && version >= 2 ? 0x12345678u : kUntouched) << what;
      EXPECT_EQ(Tell(handle), after) << what;
      Close(handle);
    }
  }
}

TEST_F(TwoFrameRecordsTest, ARefusedBaseChunkSkipsTheSubclassChunk) {
  for (const u32 load : {0x821177D8u, 0x82117B88u, 0x82117DD0u}) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(1);
    // The outer version 1 is acceptable to the subclasses; the refusal comes from the nested base
    // at version 2 and must leave both base and subclass fields unwritten.
    BaseChunk(w, 2);
    w.Word(0x11111111), w.Word(0x22222222), w.Word(kAngleBits);
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    const u32 object = Object(384);
    EXPECT_EQ(env.Call<u32>(load, object, handle, 0u) & 0xFF, 0u);
    for (const u32 at : {48u, 208u, 212u, 252u, 372u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
    EXPECT_EQ(Tell(handle), after);
    Close(handle);
  }
}

TEST_F(TwoFrameRecordsTest, SizedFormsReadNothingAndReapplyBothFrames) {
  for (const u32 sized : {0x82117570u, 0x821176C8u, 0x82117AA0u, 0x82117D78u}) {
    const u32 object = Object(384);
    // Creating the object or an earlier pass may have recorded calls already, so only those added
    // after this count are compared.
    const size_t calls = set_position->calls().size();
    RunSized(sized, object, 384, "two-frame sized form");
    ASSERT_EQ(set_position->calls().size() - calls, 2u);
    EXPECT_EQ(set_position->calls()[calls].r[0], object + 64);
    EXPECT_EQ(set_position->calls()[calls + 1].r[0], object + 128);
  }
}

}  // namespace
}  // namespace corvale::guest::input
