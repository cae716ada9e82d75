/*
 * Draws skinned and static meshes from hand-built guest objects and compares the resulting calls.
 * The fixture sends the faked render and platform routines to its own log, while indexed draws and
 * state calls are read from the graphics library's log. A mesh is found through a handle on the
 * node's definition, its resource leads to the parts, and the draw parameters select stage, level
 * or group. Both logs have to be cleared before a second draw whose calls are compared alone.
 */
#include <cstring>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/tests/spatial_node_fixture.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeFunction;
using console::gfx::GraphicsCall;

// A recognisable value for the device pointer; it has to come back as the first argument of the
// graphics calls.
constexpr u32 kDevice = 0x0DE71CE0;
// The graphics library's names for the indexed draw and the state call at
// 0x822708E0.
constexpr const char* kDraw = "GfxDrawIndexed";
constexpr const char* kState = "Gfx@822708E0";

// One call of the log: its name and argument words.
struct Call {
  std::string name;
  std::vector<u32> args;
  bool operator==(const Call&) const = default;
};

class MeshDrawTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    // Puts the device, the two matrix floats and the logging fakes in place, then builds a node,
    // its definition and a mesh. The resource is left to the tests, since skinned and static
    // meshes have different layouts.
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    env.PutTitle<float>(guest::render::title::kMeshMatrixFloatA, 3.0f);
    env.PutTitle<float>(guest::render::title::kMeshMatrixFloatB, 4.0f);
    // This log is not part of the fixture, so calls of an earlier test could otherwise show up in
    // this one.
    console::gfx::ClearCallLog();  // the graphics library's own log of its calls
    Log(AddressOf(rr::ShaderParamSetApply), "apply", 5);
    Log(AddressOf(rr::StoreMatrixParams), "matrix", 2);
    env.FakeAt(AddressOf(rr::SetMatrixFromFloats)).Does([this](PPCContext& c, u8*) {
      // Converting the floats to integers loses nothing here, because the tests use small whole
      // numbers.
      log.push_back({"floats", {static_cast<u32>(c.f[1]), static_cast<u32>(c.f[2]), static_cast<u32>(c.f[3]), static_cast<u32>(c.f[4])}});
    });
    env.FakeAt(AddressOf(guest::platform::routine::BindMeshStreams)).Does([this](PPCContext& c, u8* b) {
      Guest x(c, b);
      // r4 points to three words that are read at the time of the call: stream count, stream array
      // and vertex range.
      log.push_back({"bind", {c.r3.u32, x.Read<u32>(c.r4.u32), x.Read<u32>(c.r4.u32 + 4), x.Read<u32>(c.r4.u32 + 8), c.r5.u32}});
    });
    env.FakeAt(AddressOf(rr::AxisMaskScaleVector));
    env.FakeAt(AddressOf(rr::UnpackColor32));
    g.Write<u32>(node_table + 4 * 32, env.AddFake("tint").address());
    context = env.Alloc(sizeof(RenderContext));
    material = env.Alloc(160);
    g.Write<u32>(material + 148, 0x5E70);
    request = env.Alloc(32);
    g.Write<u32>(request, material);
    // The first drawn part passes this value together with bit 2 to the apply routine, 3 | 4 = 7.
    g.Write<u32>(request + 24, 3);
    params = env.Alloc(48);
    node = NewNode(432);
    definition = env.Alloc(96);
    g.Write<u32>(node + 240, definition);
    mesh = env.Alloc(512);  // its resource words lie past the fixture's 320-byte objects
    g.Write<u32>(mesh + 68, HandleOf(5));
    // Handle 5 resolves through this slot, and the mesh's own +68 word has to hold the same
    // handle. Changing either makes it stale.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 5, mesh);
    g.Write<float>(mesh + 112, 2.0f);
    // Three streams; this count is the 3 in the expected bind calls.
    streams = Counted(4, 3);
  }
  // Logs the first `arguments` words of r3 to r7 under the given name, so the number may be at
  // most 5.
  void Log(u32 address, std::string name, u32 arguments) {
    env.FakeAt(address, name).Does([this, name, arguments](PPCContext& c, u8*) {
      const u32 all[] = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32};
      log.push_back({name, std::vector<u32>(all, all + arguments)});
    });
  }
  // The header is 16 bytes with the count in its last word, so it sits directly before the
  // returned data.
  u32 Counted(u32 element_bytes, u32 count) {
    const u32 block = env.Alloc(16 + element_bytes * count);
    g.Write<u32>(block + 12, count);
    return block + 16;
  }
  // The graphics library's calls of one routine, from its own log.
  static std::vector<GraphicsCall> Graphics(const std::string& name) {
    std::vector<GraphicsCall> out;
    for (const GraphicsCall& c : console::gfx::CallLog()) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }
  std::vector<Call> Only(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : log) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }

  // A skinned mesh: one variant, `levels` levels of the given parts (each
  // {stage count, bone count, bone offset, vertex range}).
  struct PartSpec {
    u8 stages;
    u16 bones;
    u16 list;
    u32 range;
  };
  // Links definition, mesh, resource, variant, level table and parts, the path a skinned draw has
  // to follow. All parts belong to level 0.
  u32 SkinnedResource(const std::vector<PartSpec>& specs) {
    const u32 resource = env.Alloc(64);
    const u32 variants = env.Alloc(8);
    const u32 tables = Counted(4, 1);
    g.Write<u32>(variants, tables);      // palette column
    g.Write<u32>(variants + 4, tables);  // single-bone column
    const u32 parts = Counted(48, static_cast<u32>(specs.size()));
    g.Write<u32>(tables, parts);
    for (u32 i = 0; i < specs.size(); ++i) {
      const u32 p = parts + 48 * i;
      for (u32 s = 0; s < 4; ++s) {
        // A stage is a first index and a triangle count. Part 0, stage 1 holds 101 and 11, which
        // is drawn as 33 indices from 101.
        g.Write<u32>(p + 8 * s, 100 * (i + 1) + s);
        g.Write<u32>(p + 8 * s + 4, s == 1 && i == 1 ? 0 : 10 + s);
      }
      g.Write<u8>(p + 32, specs[i].stages);
      g.Write<u32>(p + 36, specs[i].range);
      g.Write<u16>(p + 44, specs[i].list);
      g.Write<u16>(p + 46, specs[i].bones);
    }
    const u32 lists = env.Alloc(256);
    // Fills the bone lists with indices 0 to 4, all valid for a node with five bones.
    for (u32 j = 0; j < 256; ++j) g.Write<u8>(lists + j, static_cast<u8>((j * 7) % 5));
    g.Write<u8>(lists + 200, 9);  // past the node's five bones
    ranges = env.Alloc(64);
    for (u32 j = 0; j < 16; ++j) g.Write<u32>(ranges + 4 * j, 0xA000 + j);
    g.Write<u32>(resource, variants);
    g.Write<u32>(resource + 8, lists);
    g.Write<u32>(resource + 12, ranges);
    g.Write<u32>(resource + 16, streams);
    g.Write<u32>(mesh + 448, resource);
    g.Write<u32>(definition + 92, HandleOf(5));
    bones = Counted(64, 5);
    // Each float holds its own position, so bone b's matrix begins with 16 * b and can be
    // recognised from that first value.
    for (u32 j = 0; j < 5 * 16; ++j) g.Write<float>(bones + 4 * j, static_cast<float>(j));
    g.Write<u32>(node + 420, bones);
    g.Write<u32>(node + 400, bones);
    return resource;
  }

  std::vector<Call> log;
  u32 context = 0, material = 0, request = 0, params = 0, node = 0, definition = 0, mesh = 0, streams = 0, ranges = 0, bones = 0;
};

TEST_F(MeshDrawTest, SkinnedPartsBuildTheirPalettesBindAndDrawThreeIndicesPerTriangle) {
  // Parts 0 and 1 are drawable. Part 0 takes its three bones from list offset 4, part 1 two from
  // offset 0.
  const u32 resource = SkinnedResource({{2, 3, 4, 1}, {4, 2, 0, 2}, {0, 1, 0, 0}, {1, 126, 0, 3}, {2, 1, 200, 4}});
  // The top two bits hold the preferred stage: 0xC0000000 >> 30 = 3.
  g.Write<u32>(params + 28, 0xC0000000);  // level 0, preferred stage 3
  g.Write<u8>(params + 43, 0);            // the palette
  std::vector<std::vector<u32>> palettes;
  // Replaces the logger from SetUp, so it has to log the call itself. It copies the palette during
  // the call, because the next part uses the same context.
  env.FakeAt(AddressOf(rr::StoreMatrixParams)).Does([&](PPCContext& c, u8* b) {
    Guest x(c, b);
    log.push_back({"matrix", {c.r3.u32, c.r4.u32}});
    const RenderContext& rc = x.At<RenderContext>(context);
    std::vector<u32> rows;
    // Dividing the first float of an entry by 16 gives back the bone it was copied from.
    for (u32 j = 0; j < rc.register_entries; ++j) rows.push_back(static_cast<u32>(x.Read<float>(rc.register_array + 64 * j) / 16));
    palettes.push_back(rows);
  });
  // The bind calls are expected to carry 0x7010, this address plus 16. The static draws leave it
  // at 0 and expect a plain 0.
  g.At<RenderContext>(context).vertex_program = 0x7000;
  env.Call(AddressOf(rr::SkinnedMeshDraw), node, context, 0u, params, request);

  // Sent once for the mesh, not per part. The 2 is the mesh's float at +112, the 3 and 4 are the
  // title floats.
  EXPECT_EQ(Only("floats"), (std::vector<Call>{{"floats", {2, 3, 4, 1}}}));
  EXPECT_EQ(Graphics(kState), (std::vector<GraphicsCall>{{kState, {kDevice, resource + 28}}}));
  // Part 2 has no stage, part 3 too many bones and part 4 a bone past the node's five.
  EXPECT_EQ(palettes, (std::vector<std::vector<u32>>{{4 % 5 * 7 % 5, 5 * 7 % 5, 6 * 7 % 5}, {0, 7 % 5}}));
  // The request's 3 goes with the first drawn part and the second one passes 4 alone.
  EXPECT_EQ(Only("apply"), (std::vector<Call>{{"apply", {0x5E70, context, 0, 3 | 4, 0}}, {"apply", {0x5E70, context, 0, 4, 0}}}));
  EXPECT_EQ(Only("bind"), (std::vector<Call>{{"bind", {1, 3, streams, 0xA001, 0x7010}}, {"bind", {1, 3, streams, 0xA002, 0x7010}}}));
  // The stage clamps to the part's last: stage 1 of part 0 (2 stages), stage 3 of part 1.
  EXPECT_EQ(Graphics(kDraw), (std::vector<GraphicsCall>{{kDraw, {kDevice, 4, 0, 101, 33}}, {kDraw, {kDevice, 4, 0, 203, 39}}}));
}

TEST_F(MeshDrawTest, OneBonePerPartStoresThatBonesMatrixAndAStaleHandleDrawsNothing) {
  // In this mode the list field is the bone number itself, 3 and 9, and no bone list is read: bone
  // 3 is the matrix at bones + 192.
  SkinnedResource({{1, 0, 3, 0}, {1, 0, 9, 0}});
  g.Write<u8>(params + 43, 1);
  g.Write<u32>(request + 24, 4);
  env.Call(AddressOf(rr::SkinnedMeshDraw), node, context, 0u, params, request);
  EXPECT_EQ(Only("matrix"), (std::vector<Call>{{"matrix", {context, bones + 64 * 3}}}));  // bone 9 is past the five
  EXPECT_TRUE(Only("floats").empty());

  log.clear();
  console::gfx::ClearCallLog();
  // The definition still names handle 5, but the mesh now carries another one, so the draw has to
  // end before any call is made.
  g.Write<u32>(mesh + 68, HandleOf(6));  // the slot now names another object
  env.Call(AddressOf(rr::SkinnedMeshDraw), node, context, 0u, params, request);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(console::gfx::CallLog().empty());
}

TEST_F(MeshDrawTest, TheStaticPartComesFromTheSelectorAndACameraAnchoredNodeTakesTheEyePosition) {
  const u32 resource = env.Alloc(32);
  const u32 firsts = env.Alloc(16);
  // The group entries are 4 bytes apart, with the first part number in the leading half word.
  g.Write<u16>(firsts + 4, 2);  // group 1 starts at part 2
  const u32 parts = env.Alloc(24 * 8);
  g.Write<u32>(parts + 24 * 5, 3);  // part 2 + 3: vertex range 3
  // Words 51 to 54 form two ranges, each a first index and a triangle count: 51 with 52, and 53
  // with 54.
  for (u32 w = 1; w < 5; ++w) g.Write<u32>(parts + 24 * 5 + 4 * w, 50 + w);
  const u32 vertex_ranges = env.Alloc(16);
  g.Write<u32>(vertex_ranges + 12, 0xB003);
  g.Write<u32>(resource, vertex_ranges);
  g.Write<u32>(resource + 4, firsts);
  g.Write<u32>(resource + 8, parts);
  g.Write<u32>(resource + 12, streams);
  g.Write<u32>(mesh + 416, resource);
  g.Write<u32>(definition + 88, HandleOf(5));
  const u32 view = env.Alloc(320);
  // The eye position, as values found nowhere else, so the matrix row below can have come only
  // from the view.
  for (u32 l = 0; l < 4; ++l) g.Write<float>(view + 288 + 4 * l, 60.0f + static_cast<float>(l));
  g.Write<u16>(node + 104, 0x0008);
  std::vector<float> row3;
  env.FakeAt(AddressOf(rr::StoreMatrixParams)).Does([&](PPCContext& c, u8* b) {
    // Reads the fourth row of the matrix handed over, 48 bytes in, where the translation is
    // expected.
    for (u32 l = 0; l < 4; ++l) row3.push_back(Guest(c, b).Read<float>(c.r4.u32 + 48 + 4 * l));
  });
  env.FakeAt(AddressOf(guest::world::routine::HandleRefSecondaryMemberAt)).Returns(0);
  for (const u32 second_range : {0u, 1u}) {
    log.clear();
    console::gfx::ClearCallLog();
    // Bit 31 picks the second range, the upper half the group and the low bits the part within it.
    // Group 1 starts at part 2, so selector 3 gives part 5.
    g.Write<u32>(params + 28, (second_range << 31) | (1u << 16) | 3u);
    env.Call(AddressOf(rr::StaticMeshDraw), node, context, view, params, request);
    EXPECT_EQ(Only("bind"), (std::vector<Call>{{"bind", {1, 3, streams, 0xB003, 0}}}));
    // The count is in triangles: 3 * 52 = 156 indices for the first range, 3 * 54 = 162 for the
    // second.
    EXPECT_EQ(Graphics(kDraw), (std::vector<GraphicsCall>{{kDraw, {kDevice, 4, 0, second_range ? 53u : 51u, 3 * (second_range ? 54u : 52u)}}}));
    EXPECT_EQ(Only("apply"), (std::vector<Call>{{"apply", {0x5E70, context, 0, 3 | 4, 0}}}));
  }
  // Not cleared between the two rounds, so the row appears twice.
  EXPECT_EQ(row3, (std::vector<float>{60, 61, 62, 63, 60, 61, 62, 63}));
  EXPECT_EQ(g.At<RenderContext>(context).texture_holder, 0u);

  // The static part's range is drawn whatever its count, none included.
  console::gfx::ClearCallLog();
  // Clears the triangle count of the first range, which held 52.
  g.Write<u32>(parts + 24 * 5 + 8, 0);
  g.Write<u32>(params + 28, (1u << 16) | 3u);
  env.Call(AddressOf(rr::StaticMeshDraw), node, context, view, params, request);
  EXPECT_EQ(Graphics(kDraw), (std::vector<GraphicsCall>{{kDraw, {kDevice, 4, 0, 51u, 0u}}}));

  log.clear();
  console::gfx::ClearCallLog();
  // No object was put in slot 7, so the handle leads to no mesh and neither log may gain a call.
  g.Write<u32>(definition + 88, HandleOf(7));  // a stale handle
  env.Call(AddressOf(rr::StaticMeshDraw), node, context, view, params, request);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(console::gfx::CallLog().empty());
}

}  // namespace
}  // namespace corvale::guest::render
