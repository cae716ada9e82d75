// The shape base level's chunk versions, the subclasses that nest it, the
// matrix-placement object and the sized forms (stream untouched, members
// unchanged, the placement's setter run again).
#include <string>
#include <vector>

#include "guest/input/records/tests/records_fixture.h"

namespace corvale::guest::input {
namespace {

using world::testing::FormatField;
using world::testing::kUntouched;
using world::testing::Writer;
using F = FormatField;

// Loads shape chunks of accepted and refused versions into objects filled with `kUntouched`, then
// checks which members changed and where the stream stopped. `kShapeFormat` drives both the
// writing in `ShapeChunk` and the checking in `ExpectFields`, so the two stay in step. The
// subclass tests wrap that chunk in an outer one and watch the recorded `extents` call. The sized
// forms go through `RunSized` and must call the placement setter again.
constexpr u32 kClass551Load = 0x82116660;
constexpr u32 kRadiusLoad = 0x82117100;
constexpr u32 kPlainLoad = 0x821171F8;
constexpr u32 kMatrixLoad = 0x82116480;

class ShapeLoadsTest : public testing::RecordLoadTest {
 protected:
  void SetUp() override {
    RecordLoadTest::SetUp();
    extents = &env.FakeAt(0x820CD568, "extents");
  }

  // The shape base chunk of `version`: name "hull", then the format.
  void ShapeChunk(Writer& w, u32 version) {
    const size_t end = w.Begin(version);
    w.Name("hull");
    Body(w, kShapeFormat, version);
    w.End(end);
  }

  // Entries stand in stream order, not member order: an offset, a byte length, then the first
  // version that has the field. The four 12-byte entries from {64, 12} are the placement at +16,
  // whose position at +48 is read before its rows at +0, +16 and +32. So {200, 4, 3} is in the
  // stream from version 3 on, and the flag at +80 from version 6.
  const std::vector<FormatField> kShapeFormat = {
      {124}, {128}, {64, 12}, {16, 12}, {32, 12}, {48, 12},
      {140, 4, 2}, {144, 4, 2}, {160, 12, 2}, {176, 4, 2}, {180, 4, 2}, {184, 4, 2}, {192, 4, 2}, {196, 4, 2},
      {200, 4, 3}, {204, 4, 4}, {80, 1, 6, 0xFFFF, F::kBool}};

  guest::testing::FakeFunction* extents = nullptr;
};

TEST_F(ShapeLoadsTest, BaseChunkVersionsFillTheirFields) {
  // Runs one version past each end of the accepted range 1 to 6. Versions 0 and 7 must be refused
  // and still leave the stream after the chunk.
  for (u32 version = 0; version <= 7; ++version) {
    Writer w;
    w.Header();
    ShapeChunk(w, version);
    const u32 after = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    const u32 object = Object(256);
    const bool accepted = version >= 1 && version <= 6;
    EXPECT_EQ(env.Call<u32>(kClass551Load, object, handle, 0u) & 0xFF, accepted ? 1u : 0u) << version;
    ExpectFields(object, kShapeFormat, version, accepted, "shape");
    EXPECT_EQ(g.Read<u32>(object + 84), accepted ? 0x68756C6Cu : kUntouched) << "the name's text";
    // Each row reads 12 bytes into a 16-byte slot, so the row at +16 ends at +28 and the word
    // there must keep its fill.
    for (const u32 at : {28u, 44u, 60u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << "row end +" << at;
    EXPECT_EQ(Tell(handle), after) << version;
    Close(handle);
  }
}

TEST_F(ShapeLoadsTest, SubclassesNestTheBaseChunk) {
  struct Case {
    const char* name;
    u32 load;
    u32 outer, inner;
    bool radius;
  };
  const Case cases[] = {
      {"radius", kRadiusLoad, 1, 1, true}, {"radius, base refused", kRadiusLoad, 1, 7, true},
      {"radius v2", kRadiusLoad, 2, 1, true}, {"plain", kPlainLoad, 1, 6, false},
      {"plain, base refused", kPlainLoad, 1, 0, false}, {"plain v0", kPlainLoad, 0, 1, false},
  };
  for (const Case& c : cases) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.outer);
    ShapeChunk(w, c.inner);
    // The radius follows the nested chunk and is written even where that chunk will be refused, so
    // the load has to skip it to reach the outer chunk's end.
    if (c.radius) w.Word(0x3F800000);
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0xFEEDFACE);
    const u32 handle = Open(w);
    const u32 object = Object(256);
    const size_t computed = extents->calls().size();
    // Both levels must accept: outer 1 with inner 7 fails in the base, and outer 2 with inner 1
    // fails before the base's fields are filled.
    const bool accepted = c.outer == 1 && c.inner >= 1 && c.inner <= 6;
    EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0u) & 0xFF, accepted ? 1u : 0u) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 132), accepted && c.radius ? 0x3F800000u : kUntouched) << c.name;
    EXPECT_EQ(g.Read<u32>(object + 124) == kUntouched, !accepted) << c.name << ": the base chunk's word";
    // The extents are computed once per accepted radius load and not at all for the plain subclass
    // or a refusal.
    EXPECT_EQ(extents->calls().size() - computed, accepted && c.radius ? 1u : 0u) << c.name;
    if (accepted && c.radius) {
      EXPECT_EQ(extents->calls().back().r[0], object);
    }
    EXPECT_EQ(Tell(handle), after) << c.name;
    Close(handle);
  }
}

TEST_F(ShapeLoadsTest, MatrixPlacementObject) {
  // The placement lies at +176 here, so its position at +224 comes before the rows at +176, +192
  // and +208. The last two words are also out of member order, +244 before +240.
  const std::vector<FormatField> format = {{96, 12}, {112, 12}, {128, 12}, {144, 12}, {160, 16}, {224, 12},
                                           {176, 12}, {192, 12}, {208, 12}, {244}, {240}};
  for (u32 version = 0; version <= 2; ++version) {
    for (const u32 container : {1u, 0u}) {
      container_answer = container;
      Writer w;
      w.Header();
      const size_t end = w.Begin(version);
      Body(w, format, version);
      w.End(end);
      const u32 after = static_cast<u32>(w.bytes.size());
      const u32 handle = Open(w);
      const u32 object = Object(256);
      // Version 1 is the only one accepted, and only while the container base accepts as well.
      const bool accepted = version == 1 && container;
      EXPECT_EQ(env.Call<u32>(kMatrixLoad, object, handle, 0u) & 0xFF, accepted ? 1u : 0u) << version;
      ExpectFields(object, format, version, accepted, "matrix placement");
      // These are the fourth words of the 12-byte rows. +172 is absent because the entry at +160
      // fills all 16 bytes.
      for (const u32 at : {108u, 124u, 140u, 156u, 188u, 204u, 220u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
      EXPECT_EQ(Tell(handle), after) << version;
      Close(handle);
    }
  }
}

TEST_F(ShapeLoadsTest, SizedFormsReadNothingAndReapplyThePlacement) {
  struct Case {
    u32 sized;
    std::vector<u32> placements;  // the setter's calls, innermost level first
  };
  // The offsets match the placements in the formats above: +16 for the shape levels and +176 for
  // the matrix object.
  const Case cases[] = {{0x82116568, {16}}, {0x821170A0, {16}}, {0x821171A0, {16}}, {0x821172C0, {16}},
                        {0x821163F0, {176}}};
  for (const Case& c : cases) {
    const u32 object = Object(256);
    const size_t calls = set_position->calls().size();
    RunSized(c.sized, object, 256, "shape sized form");
    ASSERT_EQ(set_position->calls().size() - calls, c.placements.size()) << std::hex << c.sized;
    EXPECT_EQ(set_position->calls().back().r[0], object + c.placements[0]);
  }
}

}  // namespace
}  // namespace corvale::guest::input
