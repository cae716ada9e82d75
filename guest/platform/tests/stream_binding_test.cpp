/*
 * Checks how texture bindings, shader programs and mesh vertex streams turn into graphics calls on
 * the device record. The tests lay out guest records by hand, run a binding function on them and
 * compare the recorded call log, arguments and order included. The log grows with every call, so
 * loops over binding cases clear it first. Texture bindings also write device memory directly, so
 * the fetch constants and the dirty mask are read back too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "guest/platform/stream_binding.h"
#include "guest/platform/tests/draw_fixture.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;

class StreamBindingTest : public testing::DrawTest {
 protected:
  // A mesh stream element of `type` with a name hash and semantic code.
  void PutElement(u32 element, u32 hash, u32 semantic, u32 type) {
    g.Write<u32>(element + offsetof(StreamElement, name_hash), hash);
    g.Write<u32>(element + offsetof(StreamElement, semantic), semantic);
    g.Write<u32>(element + offsetof(StreamElement, type), type);
  }
};

TEST_F(StreamBindingTest, TextureBindingSetsTheTextureFiltersAndFetchConstantFields) {
  struct Case {
    u32 slot;
    u8 filter, mip;
    u32 dirty_high, dirty_low;
    u32 mip_field;
  };
  // Slot s owns bit 31 - s of the low dirty word: slot 5 gives 1 << 26 = 0x04000000, slot 0 the
  // top bit and slot 31 the lowest.
  for (const Case& c : {Case{5, 1, 1, 0, 0x04000000, 1}, Case{0, 0, 0, 0, 0x80000000, 0},
                        Case{31, 1, 0, 0, 0x00000001, 0}}) {
    SCOPED_TRACE(c.slot);
    gfx::ClearCallLog();
    const u32 binding = env.Alloc(128);
    g.Write<u32>(binding + offsetof(TextureBinding, texture), 0x7000);
    g.Write<u8>(binding + offsetof(TextureBinding, filter), c.filter);
    g.Write<u8>(binding + offsetof(TextureBinding, mip), c.mip);
    const u32 fetch = kDevice + offsetof(gfx::DeviceRecord, fetch_constants) + 24 * c.slot;
    // Words 0 and 3 start as all ones, so a clamp of 2 written over 7 shows that the old bits were
    // cleared and not just ORed.
    g.Write<u32>(fetch, 0xFFFFFFFF);
    g.Write<u32>(fetch + 12, 0xFFFFFFFF);
    // An unrelated bit is already pending; the binding must add its own and keep this one.
    g.Write<u64>(kDevice + offsetof(gfx::DeviceRecord, fetch_dirty_mask), 0x0100000000000000ull);
    TextureBindingApply(g, binding, 0, c.slot);
    const std::vector<gfx::GraphicsCall> expected{
        {"GfxSetTexture", {kDevice, c.slot, 0x7000, c.dirty_high, c.dirty_low}},
        {"GfxSetSamplerMagFilter", {kDevice, c.slot, c.filter}},
        {"GfxSetSamplerMinFilter", {kDevice, c.slot, c.filter}},
    };
    EXPECT_EQ(gfx::CallLog(), expected);
    // The library writes the texture's constant and the filters (bits 19-22
    // of word 3); the binding's own fields come last.
    EXPECT_EQ(g.Read<u32>(fetch) & 0x1FFu << 10, 2u << 10 | 2u << 13 | 2u << 16) << "three clamp modes of 2";
    // The mask covers bits 19 to 24, two bits for each of the two filters and then two for mip.
    // Filter 1 goes into both filters, 1 | 1 << 2 = 5, so slot 5 reads 1 << 23 | 5 << 19 =
    // 0xA80000.
    EXPECT_EQ(g.Read<u32>(fetch + 12) & 0x3Fu << 19, c.mip_field << 23 | (c.filter * 5u) << 19);
    EXPECT_EQ(g.Read<u64>(kDevice + offsetof(gfx::DeviceRecord, fetch_dirty_mask)),
              0x0100000000000000ull | (u64{c.dirty_high} << 32 | c.dirty_low));
  }

  gfx::ClearCallLog();
  const u32 empty = env.Alloc(128);
  g.Write<u32>(kDevice + offsetof(gfx::DeviceRecord, fetch_constants), 0x12345678);
  TextureBindingApply(g, empty, 0, 0);
  EXPECT_TRUE(gfx::CallLog().empty());
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, fetch_constants)), 0x12345678u) << "no texture, nothing written";
}

TEST_F(StreamBindingTest, SetShaderPicksTheProgramsShaderAndVariant) {
  const u32 table = env.Alloc(32);
  // Each entry is 0x9000 plus its index, so a handle in the log names its entry: for index 5 the
  // set flag uses entries 2 and 5, the clear flag entry 3 alone.
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(table + 4 * i, 0x9000 + i);
  const u32 program = env.Alloc(32);
  g.Write<u32>(program + offsetof(ShaderProgramRecord, shaders), table);
  g.Write<u8>(program + offsetof(ShaderProgramRecord, vertex_flag), 1);
  ShaderProgramSetShader(g, program, 5);
  g.Write<u8>(program + offsetof(ShaderProgramRecord, vertex_flag), 0);
  ShaderProgramSetShader(g, program, 5);
  const std::vector<gfx::GraphicsCall> expected{
      {"GfxSetVertexShader", {kDevice, 0x9002}},
      {"GfxSetVertexShaderVariant", {kDevice, 0x9005}},
      {"GfxSetPixelShader", {kDevice, 0x9003}},
  };
  EXPECT_EQ(gfx::CallLog(), expected);
}

TEST_F(StreamBindingTest, StreamsMarkTheirFetchSlotFromTheTop) {
  struct Case {
    u32 stream;
    u32 type;
    s32 start;
    std::optional<std::vector<u32>> call;  // offset, stride, dirty high, dirty low
  };
  // The offset is start times element size: type 3 is 12 bytes, so start 5 gives 60. Three streams
  // share a fetch slot, counted down from 31, so stream 7 falls in slot 31 - 7 / 3 = 29 and marks
  // 1 << 2 = 4.
  const std::vector<Case> cases{
      {0, 3, 5, std::vector<u32>{60, 12, 0, 1}},           // fetch slot 31, bit 63
      {2, 0, 1, std::vector<u32>{8, 8, 0, 1}},
      {3, 2, 2, std::vector<u32>{32, 16, 0, 2}},           // fetch slot 30
      {95, 1, 0, std::vector<u32>{0, 4, 0, 0x80000000}},  // fetch slot 0, bit 32
      {7, 9, 4, std::vector<u32>{0, 0, 0, 4}},             // unknown type: size 0
      {96, 3, 1, std::nullopt},                            // no fetch slot: nothing bound
      {0xFFFFFFFF, 3, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    gfx::ClearCallLog();
    const u32 element = env.Alloc(stream_element::kSize);
    PutElement(element, 0, 0, c.type);
    VertexElementBindStream(g, element, c.stream, c.start);
    if (!c.call) {
      EXPECT_TRUE(gfx::CallLog().empty());
      continue;
    }
    const auto& v = *c.call;
    EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxSetStreamSource",
                                                               {kDevice, c.stream, element + 60, v[0], v[1], v[2], v[3]}}}));
  }
}

TEST_F(StreamBindingTest, MatchingStreamIsTheFirstElementWithTheKeys) {
  // Group 0 is skipped (count -1); group 1: (hash 0x11, semantic 1, no start),
  // (0x22, 2, start 3); group 2: (0x33, 2, start 0).
  const u32 groups = env.Alloc(3 * element_group::kSize);
  g.Write<s32>(groups, -1);
  // A bad element pointer that must not be followed, because the count of -1 rules the group out.
  g.Write<u32>(groups + 4, 0xDEAD0000);
  const u32 elements1 = env.Alloc(2 * stream_element::kSize), elements2 = env.Alloc(stream_element::kSize);
  PutElement(elements1, 0x11, 1, 1);
  PutElement(elements1 + stream_element::kSize, 0x22, 2, 1);
  PutElement(elements2, 0x33, 2, 1);
  const u32 starts1 = env.Alloc(8), starts2 = env.Alloc(4);
  g.Write<s32>(starts1, -1);
  g.Write<s32>(starts1 + 4, 3);
  g.Write<s32>(starts2, 0);
  const u32 group1 = groups + element_group::kSize, group2 = group1 + element_group::kSize;
  g.Write<s32>(group1, 2);
  g.Write<u32>(group1 + 4, elements1);
  g.Write<u32>(group1 + 8, starts1);
  g.Write<s32>(group2, 1);
  g.Write<u32>(group2 + 4, elements2);
  g.Write<u32>(group2 + 8, starts2);

  struct Case {
    u32 match_name, hash, semantic;
    u32 bound;
    u32 element, offset;
  };
  // With match_name 0 the hash is ignored, so the third row asks for 0x33 but gets the earlier
  // 0x22 element, the first with semantic 2. The fourth row finds the element whose start is -1,
  // the fifth no element with both keys.
  for (const Case& c : {Case{1, 0x22, 2, 1, elements1 + stream_element::kSize, 12},
                        Case{1, 0x33, 2, 1, elements2, 0}, Case{0, 0x33, 2, 1, elements1 + stream_element::kSize, 12},
                        Case{0, 0, 1, 0, 0, 0}, Case{1, 0x33, 1, 0, 0, 0}}) {
    SCOPED_TRACE(c.hash * 10 + c.semantic);
    gfx::ClearCallLog();
    EXPECT_EQ(BindMatchingVertexStream(g, c.match_name, c.hash, c.semantic, 4, 3, groups), c.bound);
    if (c.bound == 0) {
      EXPECT_TRUE(gfx::CallLog().empty()) << "a match without a start ends the search unbound";
      continue;
    }
    // Start 3 times 4 bytes gives offset 12; stream 4 lies in fetch slot 31 - 4 / 3 = 30, hence
    // the low dirty word of 2.
    EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{
                                  {"GfxSetStreamSource", {kDevice, 4, c.element + 60, c.offset, 4, 0, 2}}}));
  }
}

TEST_F(StreamBindingTest, LookupTables) {
  const u32 sizes[] = {8, 4, 16, 12, 8, 4, 4, 4, 4, 0, 0};
  for (u32 t = 0; t < std::size(sizes); ++t) EXPECT_EQ(VertexElementSize(t), sizes[t]) << t;
  EXPECT_EQ(FormatClass(2), 10);
  EXPECT_EQ(FormatClass(9), 5);
  // Format 9 is the last valid one and -1 means out of range; FormatCode likewise refuses a first
  // argument of 2 and a second of 10.
  EXPECT_EQ(FormatClass(10), -1);
  EXPECT_EQ(FormatCode(0, 1), 0x2C23A5);
  EXPECT_EQ(FormatCode(1, 3), 0x1A2286);
  EXPECT_EQ(FormatCode(1, 9), 0x1A235A);
  EXPECT_EQ(FormatCode(2, 0), -1);
  EXPECT_EQ(FormatCode(0, 10), -1);
}

}  // namespace
}  // namespace corvale::guest::platform
