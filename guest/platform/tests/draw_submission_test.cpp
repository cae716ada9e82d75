/*
 * Checks how a prepared draw record becomes graphics calls, by comparing the device's call log
 * with exact argument lists. The fixture writes the title tables, then each test makes a vertex
 * program current, fills a draw record and submits it through the routine's guest address. Each
 * program input is matched to a stream slot by name hash, then by semantic, and otherwise gets a
 * default stream; the primitive type then decides the draw call. The last test covers the separate
 * binding of mesh streams, which follows a similar search over element groups. Offsets, strides
 * and semantics differ from slot to slot, so a logged call shows which slot it came from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "guest/core/testing/heap_world.h"
#include "guest/platform/draw_submission.h"
#include "guest/platform/shader_program.h"
#include "guest/platform/stream_binding.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
namespace d = dynamic_draw;

// The position is the slot number, which is also the slot's bit in a record's stream mask: NORMAL
// is slot 3, bit 0x08.
const std::vector<std::string> kSlotNames = {"POSITION", "TEXCOORD0", "COLOR", "NORMAL", "", "TANGENT",
                                             "BINORMAL", "BLENDWEIGHT", "BLENDINDICES", "TEXCOORD1",
                                             "TEXCOORD2", "TEXCOORD3", "PSIZE", "FOG"};

// The reference value comes from zlib, so the guest's table-driven hash is checked against an
// independent implementation.
u32 Crc(const std::string& text) {
  return static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

class DrawSubmissionTest : public testing::DrawTest {
 protected:
  static constexpr u32 kContext = 0x40400000;
  static constexpr u32 kRecord = 0x40500000;
  static constexpr u32 kNamesAt = 0x82420000;

  void SetUp() override {
    DrawTest::SetUp();
    const std::vector<u32> table = core::testing::Crc32Table();
    // The guest computes its name hashes from this table, so it has to be in place before the
    // first submit.
    for (u32 i = 0; i < 256; ++i) env.PutTitle<u32>(guest::core::title::kNameCrcTable + 4 * i, table[i]);
    u32 at = kNamesAt;
    for (u32 k = 0; k < kSlotNames.size(); ++k) {
      env.PutTitleText(at, kSlotNames[k]);
      env.PutTitle<u32>(guest::platform::title::kStreamSlotNames + 4 * k, at);
      // Each name gets its own 32 bytes, so a test can overwrite one without touching the next.
      at += 32;
    }
    // Slot k has semantic 100 + k, so small semantics such as 2 or 7 match no slot and lead to the
    // default streams.
    for (u32 k = 0; k < kStreamSlots; ++k) env.PutTitle<u32>(guest::platform::title::kStreamSlotSemantics + 4 * k, 100 + k);
    // Per-vertex sizes: table C 16 + k, table B 40 + k.
    for (u32 k = 0; k < kStreamSlots; ++k) {
      // The two tables never give a slot the same size: slot 1 is 41 bytes in table B and 17 in
      // table C. The stride in a logged call thus shows which table was read.
      env.PutTitle<u32>(guest::platform::title::kStreamTableB + 4 * k, 40 + k);
      env.PutTitle<u32>(guest::platform::title::kStreamTableC + 4 * k, 16 + k);
    }
    g.Write<u32>(guest::platform::title::kDynamicHalf, 1);
  }

  // A vertex program made current, with inputs {name hash, semantic}.
  u32 CurrentProgram(const std::vector<std::pair<u32, u32>>& inputs) {
    const u32 list = CountedArray(static_cast<u32>(inputs.size()), vertex_input::kSize);
    for (u32 i = 0; i < inputs.size(); ++i) {
      g.Write<u32>(list + 52 * i + offsetof(VertexInput, name_hash), inputs[i].first);
      g.Write<u32>(list + 52 * i + offsetof(VertexInput, semantic), inputs[i].second);
    }
    const u32 program = env.Alloc(64);
    g.Write<u32>(program + offsetof(ShaderProgramRecord, inputs), list);
    g.Write<u32>(kContext + offsetof(render::RenderContext, vertex_program), program);
    return program;
  }

  void PutRecord(u32 type, u32 mask, u32 flags, u32 vertices, u32 indices, u32 index_offset) {
    g.Write<u32>(kRecord + offsetof(DynamicDraw, primitive_type), type);
    g.Write<u32>(kRecord + offsetof(DynamicDraw, stream_mask), mask);
    g.Write<u32>(kRecord + offsetof(DynamicDraw, flags), flags);
    g.Write<u32>(kRecord + offsetof(DynamicDraw, vertex_count), vertices);
    g.Write<u32>(kRecord + offsetof(DynamicDraw, index_count), indices);
    g.Write<u32>(kRecord + offsetof(DynamicDraw, entry_index_offset), index_offset);
    // Slot k starts at 0x1000 x k, so 0x5000 in a logged call means slot 5.
    for (u32 k = 0; k < kStreamSlots; ++k) g.Write<u32>(kRecord + offsetof(DynamicDraw, stream_offsets) + 4 * k, 0x1000 * k);
  }

  void Submit() { env.Call(AddressOf(guest::platform::routine::SubmitDrawBatch), kRecord, kContext); }

  static constexpr u32 kVertices = guest::platform::title::kDynamicVertexBuffers + 32;  // half 1
  static constexpr u32 kIndices = guest::platform::title::kDynamicIndexBuffers + 32;
};

// Type 5 with no inputs keeps the submit free of bindings and draws, leaving only the hashing.
// Changing the first name afterwards must not change its stored hash, because bit 0 of the done
// word is already set.
TEST_F(DrawSubmissionTest, SlotHashesAreTheCrcOfTheSlotNamesComputedOnce) {
  CurrentProgram({});
  PutRecord(5, 0, 0, 0, 0, 0);
  Submit();
  for (u32 k = 0; k < kStreamSlots; ++k) {
    EXPECT_EQ(g.Read<u32>(guest::platform::title::kStreamSlotHashes + 4 * k), Crc(kSlotNames[k])) << kSlotNames[k];
  }
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kStreamSlotHashesDone) & 1, 1u);
  env.PutTitleText(kNamesAt, "OTHER");
  Submit();
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kStreamSlotHashes), Crc("POSITION")) << "computed on the first call only";
}

TEST_F(DrawSubmissionTest, InputsMatchByNameThenSemanticElseADefaultStream) {
  // Slots 0, 1, 2 and 5 hold data; slot 3 does not.
  CurrentProgram({
      {Crc("TEXCOORD0"), 999},  // slot 1 by name
      {Crc("NORMAL"), 102},     // slot 3's name, but its bit is clear: slot 2 by semantic
      {0x1234, 2},              // nothing: the white stream
      {0x1234, 7},              // nothing: the zero stream
      {Crc("POSITION"), 105},   // the name wins over the semantic of slot 5
      {Crc("TANGENT"), 0},      // slot 5 by name
  });
  PutRecord(3, 0b100111, 0, 4, 0, 0);
  Submit();
  // The arguments after the buffer are the offset, the stride, a 0 and a mask with bit input / 3
  // set: 1 for inputs 0 to 2 and 2 for inputs 3 to 5. Default streams have stride 0, so all
  // vertices read the same element. With no indices in the record, the index buffer is not set.
  const std::vector<gfx::GraphicsCall> expected{
      {"GfxSetStreamSource", {kDevice, 0, kVertices, 0x1000, 17, 0, 1}},
      {"GfxSetStreamSource", {kDevice, 1, kVertices, 0x2000, 18, 0, 1}},
      {"GfxSetStreamSource", {kDevice, 2, guest::platform::title::kDefaultStreamA, 0, 0, 0, 1}},
      {"GfxSetStreamSource", {kDevice, 3, guest::platform::title::kDefaultStreamB, 0, 0, 0, 2}},
      {"GfxSetStreamSource", {kDevice, 4, kVertices, 0, 16, 0, 2}},
      {"GfxSetStreamSource", {kDevice, 5, kVertices, 0x5000, 21, 0, 2}},
      {"GfxDrawVertices", {kDevice, 4, 0, 4}},
  };
  EXPECT_EQ(gfx::CallLog(), expected);

  gfx::ClearCallLog();
  PutRecord(3, 0b10, d::kFlagTableB, 4, 0, 0);
  CurrentProgram({{Crc("TEXCOORD0"), 0}});
  Submit();
  EXPECT_EQ(gfx::CallLog()[0], (gfx::GraphicsCall{"GfxSetStreamSource", {kDevice, 0, kVertices, 0x1000, 41, 0, 1}}))
      << "flag bit 1 takes the strides from table B";
}

TEST_F(DrawSubmissionTest, DrawsByPrimitiveType) {
  struct Case {
    const char* name;
    u32 type, vertices, indices;
    std::vector<gfx::GraphicsCall> draws;
  };
  // The record holds a byte offset into the index buffer while the draw call takes an index
  // number. Indices are 2 bytes, so 0x60 becomes 0x30.
  const u32 start = 0x60 >> 1;
  // Indexed lists are cut to whole primitives: 10 indices make 3 triangles, so 9 are drawn, and 7
  // make 3 lines, so 6. The index buffer is set whenever the record has indices, even for quads
  // and type 5, which do not draw from it.
  const std::vector<Case> cases{
      {"quads never use indices", 0, 8, 6,
       {{"GfxSetIndices", {kDevice, kIndices}}, {"GfxDrawVertices", {kDevice, 13, 0, 8}}}},
      {"indexed strip", 1, 5, 7, {{"GfxSetIndices", {kDevice, kIndices}}, {"GfxDrawIndexed", {kDevice, 6, 0, start, 7}}}},
      {"fan of vertices", 2, 5, 0, {{"GfxDrawVertices", {kDevice, 5, 0, 5}}}},
      {"10 triangle indices draw 9", 3, 4, 10,
       {{"GfxSetIndices", {kDevice, kIndices}}, {"GfxDrawIndexed", {kDevice, 4, 0, start, 9}}}},
      {"7 line indices draw 6", 4, 4, 7,
       {{"GfxSetIndices", {kDevice, kIndices}}, {"GfxDrawIndexed", {kDevice, 2, 0, start, 6}}}},
      {"line vertices", 4, 6, 0, {{"GfxDrawVertices", {kDevice, 2, 0, 6}}}},
      {"type 5 draws nothing", 5, 6, 3, {{"GfxSetIndices", {kDevice, kIndices}}}},
  };
  CurrentProgram({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::ClearCallLog();
    PutRecord(c.type, 1, 0, c.vertices, c.indices, 0x60);
    Submit();
    EXPECT_EQ(gfx::CallLog(), c.draws) << "an empty input list still sets the indices and draws";
  }
}

TEST_F(DrawSubmissionTest, NothingWithoutAVertexProgramAndNoBindingPastInput95) {
  PutRecord(3, 1, 0, 3, 0, 0);
  Submit();
  EXPECT_TRUE(gfx::CallLog().empty());

  // One input more than can be bound. None matches a slot, so each of the first 96 gets the
  // default stream, and the draw still goes out after the last is dropped.
  std::vector<std::pair<u32, u32>> inputs(97, {0x1234, 7});
  CurrentProgram(inputs);
  Submit();
  const auto streams = Calls("GfxSetStreamSource");
  ASSERT_EQ(streams.size(), 96u) << "input 96 has no fetch slot";
  EXPECT_EQ(streams.back().args[1], 95u);
  // Input 95 falls into group 95 / 3 = 31, the top bit of the 32-bit mask. Input 96 would need bit
  // 32.
  EXPECT_EQ(streams.back().args[6], 0x80000000u);
  EXPECT_EQ(Calls("GfxDrawVertices").size(), 1u);
}

TEST_F(DrawSubmissionTest, MeshStreamsBindByBothKeysThenSemanticThenDefault) {
  // One group: (0x11, semantic 1, start 2), (0x22, semantic 2, start 0).
  const u32 group = env.Alloc(element_group::kSize);
  const u32 elements = env.Alloc(2 * stream_element::kSize), starts = env.Alloc(8);
  g.Write<u32>(elements + offsetof(StreamElement, name_hash), 0x11);
  g.Write<u32>(elements + offsetof(StreamElement, semantic), 1);
  g.Write<u32>(elements + offsetof(StreamElement, type), 3);
  g.Write<u32>(elements + stream_element::kSize + offsetof(StreamElement, name_hash), 0x22);
  g.Write<u32>(elements + stream_element::kSize + offsetof(StreamElement, semantic), 2);
  g.Write<u32>(elements + stream_element::kSize + offsetof(StreamElement, type), 1);
  // Starts count vertices, not bytes: the first element has a 12-byte stride, so a start of 2
  // becomes the offset 24 expected below.
  g.Write<s32>(starts, 2);
  g.Write<s32>(starts + 4, 0);
  g.Write<s32>(group, 2);
  g.Write<u32>(group + 4, elements);
  g.Write<u32>(group + 8, starts);

  const u32 program = CurrentProgram({{0x11, 1}, {0x99, 2}, {0x99, 2 + 5}});
  // The routine takes the address of the program's input field, not the address of the list it
  // points to.
  const u32 ref = program + offsetof(ShaderProgramRecord, inputs);
  // The result is 0 because only the first input matches both hash and semantic. The second finds
  // its element by semantic alone, and the third finds nothing and gets the default stream.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::BindMeshStreams), 1, group, ref), 0u);
  const std::vector<gfx::GraphicsCall> expected{
      {"GfxSetStreamSource", {kDevice, 0, elements + 60, 24, 12, 0, 1}},
      {"GfxSetStreamSource", {kDevice, 1, elements + stream_element::kSize + 60, 0, 4, 0, 1}},
      {"GfxSetStreamSource", {kDevice, 2, guest::platform::title::kDefaultStreamB, 0, 0, 0, 1}},
  };
  EXPECT_EQ(gfx::CallLog(), expected);

  const u32 matched = CurrentProgram({{0x22, 2}});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::BindMeshStreams), 1, group, matched + offsetof(ShaderProgramRecord, inputs)), 1u) << "every input matched both keys";
}

}  // namespace
}  // namespace corvale::guest::platform
