// The generated geometry shaders: their containers, signatures and
// declarations per key.

#include "gpu/d3d12/d3d12_geometry_shader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"

namespace qel::gpu::d3d12 {
namespace {

using Key = GeometryShaderKey;
using Type = GeometryShaderKey::Type;

// What the tests read out of one container. A part that is absent or cannot be parsed keeps its
// empty or zero default, so it shows up as a mismatch in the comparison that follows. The shader
// code itself is not kept; its chunk appears in fourccs alone, which lists the chunks in container
// order.
struct Chunks {
  std::vector<DXBCSignatureElement> isgn, osg5;
  DXBCResourceDefinitions rdef;
  DXBCStatistics stat{};
  std::vector<uint32_t> fourccs;
};

Chunks Read(const std::vector<uint8_t>& container) {
  Chunks out;
  auto read = ReadDXBCContainer(container);
  EXPECT_TRUE(read.has_value());
  // A container that cannot be read is reported by the EXPECT above, and the caller goes on with
  // empty chunks.
  if (!read) return out;
  for (const DXBCChunk& chunk : read->chunks) {
    out.fourccs.push_back(chunk.fourcc);
    // value_or hands back the value already held, so a signature that fails to parse leaves the
    // list empty. The flag tells the two layouts apart: OSG5 elements carry a stream index that
    // ISGN elements do not have.
    if (chunk.fourcc == dxbc::DXBC_FOURCC_ISGN) out.isgn = ReadDXBCSignature(chunk.data, false).value_or(out.isgn);
    if (chunk.fourcc == dxbc::DXBC_FOURCC_OSG5) out.osg5 = ReadDXBCSignature(chunk.data, true).value_or(out.osg5);
    if (chunk.fourcc == dxbc::DXBC_FOURCC_RDEF) {
      out.rdef = ReadDXBCResourceDefinitions(chunk.data).value_or(out.rdef);
    }
    // The size has to match exactly before the bytes are copied over the struct. With any other
    // size the statistics stay zero, and the checks for four vertices and a triangle strip fail.
    if (chunk.fourcc == dxbc::DXBC_FOURCC_STAT && chunk.data.size() == sizeof(out.stat)) {
      std::memcpy(&out.stat, chunk.data.data(), sizeof(out.stat));
    }
  }
  return out;
}

// The container's disassembly assembles back into the same bytes.
void ExpectRoundTrip(const std::vector<uint8_t>& container) {
  // An ASSERT in this helper returns from the helper and not from the test, so the caller carries
  // on with its next check.
  auto text = DisassembleDXBC(container);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  auto again = AssembleDXBC(*text);
  ASSERT_TRUE(again.has_value()) << again.error().message << "\n" << *text;
  EXPECT_EQ(*again, container) << *text;
}

// The host compiler here declares a geometry shader's clip and cull distance
// inputs as one vertex's array and cannot translate them; such containers
// are checked by their own reading only.
void ExpectValid(Key key, const std::vector<uint8_t>& container) {
  // Both counts must be zero for the outside check to run. The round trip below runs for every
  // key, so keys with distances are still tested.
  if (!key.clip_count() && !key.cull_count()) {
    EXPECT_EQ(testing::CheckDXBCContainer(container), "");
  }
  ExpectRoundTrip(container);
}

// name index register mask read-or-never-written-mask
std::string Describe(const std::vector<DXBCSignatureElement>& elements) {
  std::string text;
  for (const DXBCSignatureElement& e : elements) {
    // For example "SV_ClipDistance1@3:1/14 " is semantic index 1 in register 3 with mask 1, the x
    // component. In an output the last number is the never-written mask, here 14 for y, z and w;
    // in an input it is the mask of components read. The trailing blank belongs to the expected
    // strings.
    text += e.name + std::to_string(e.semantic_index) + "@" + std::to_string(e.register_index) + ":" +
            std::to_string(e.mask) + "/" + std::to_string(e.rw_mask) + " ";
  }
  return text;
}

TEST(D3D12GeometryShaderTest, EveryKindOfKeyMakesAValidContainer) {
  // As the signature test below shows, the two numbers count interpolators and user planes, and
  // the first flag turns the planes from clip into cull distances. The second flag adds one more
  // cull distance, and the last two together bring the point size input and the sprite coordinate
  // output. The optional last number selects the corner modes: 2 for clipping and 3 for culling,
  // as the corner test shows.
  const Key keys[] = {
      Key::Make(Type::kPointList, 0, 0, false, false, false, false),
      Key::Make(Type::kPointList, 3, 2, false, false, true, true),
      Key::Make(Type::kPointList, 1, 5, false, true, true, false, 2),
      Key::Make(Type::kPointList, 2, 3, true, true, false, true, 3),
      Key::Make(Type::kRectangleList, 0, 0, false, false, false, false),
      Key::Make(Type::kRectangleList, 4, 3, false, true, true, true),
      Key::Make(Type::kRectangleList, 16, 7, false, true, false, false),
      Key::Make(Type::kQuadList, 2, 4, true, false, false, true),
      Key::Make(Type::kQuadList, 1, 5, false, false, false, false),
  };
  // Starts with stray bytes and is reused for each key, so a generator that appended to the vector
  // instead of replacing its contents would fail.
  std::vector<uint8_t> container = {1, 2, 3};
  for (const Key& key : keys) {
    SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << key.value);
    GenerateGeometryShader(key, container);
    ExpectValid(key, container);
    const Chunks chunks = Read(container);
    // Compares the whole list, so both the set of chunks and their order are fixed.
    EXPECT_EQ(chunks.fourccs, (std::vector<uint32_t>{dxbc::DXBC_FOURCC_RDEF, dxbc::DXBC_FOURCC_ISGN,
                                                     dxbc::DXBC_FOURCC_OSG5, dxbc::DXBC_FOURCC_SHEX,
                                                     dxbc::DXBC_FOURCC_STAT}));
    EXPECT_EQ(chunks.rdef.creator, "QelGlue");
    // Points, rectangles and quads all leave as one strip of up to four vertices.
    EXPECT_EQ(chunks.stat.GSMaxOutputVertexCount, 4u);
    EXPECT_EQ(chunks.stat.GSOutputTopology, uint32_t(dxbc::D3D10_SB_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
    // Corner culling is asked first and outweighs the other cases. A plain point or quad needs one
    // temporary, a rectangle list or corner clipping two.
    const uint32_t temps = key.corner_cull() ? 4 : (key.type() == Type::kRectangleList || key.corner_clip()) ? 2 : 1;
    EXPECT_EQ(chunks.stat.TempRegisterCount, temps);
    auto text = DisassembleDXBC(container);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("dcl_globalFlags allResourcesBound"), std::string::npos) << *text;
  }
}

TEST(D3D12GeometryShaderTest, SignaturesPlaceInterpolatorsPositionDistancesAndPointSize) {
  struct Case {
    Key key;
    const char* inputs;
    const char* outputs;
  };
  // A register has four components. Five distances therefore fill one register (mask 15) and the x
  // of the next (mask 1), while three clip distances (mask 7) leave w (mask 8) for a cull
  // distance. Sprite coordinates come between interpolators and position: with two interpolators
  // in registers 0 and 1 they take register 2 and move the position to 3.
  const Case cases[] = {
      // A bare point: one position in, the position out.
      {Key(0x0001), "SV_Position0@0:15/15 ", "SV_Position0@0:15/0 "},
      // Five clip distances take two registers on both sides.
      {Key::Make(Type::kQuadList, 1, 5, false, false, false, false),
       "TEXCOORD0@0:15/15 SV_Position0@1:15/15 SV_ClipDistance0@2:15/15 SV_ClipDistance1@3:1/1 ",
       "TEXCOORD0@0:15/0 SV_Position0@1:15/0 SV_ClipDistance0@2:15/0 SV_ClipDistance1@3:1/14 "},
      // Three clip distances and the extra cull distance share a register;
      // cull distances are not output.
      {Key::Make(Type::kRectangleList, 0, 3, false, true, false, false),
       "SV_Position0@0:15/15 SV_ClipDistance0@1:7/7 SV_CullDistance0@1:8/8 ",
       "SV_Position0@0:15/0 SV_ClipDistance0@1:7/8 "},
      // Cull distances over two registers: the second is index 1; the point
      // size follows them, read only by points.
      {Key::Make(Type::kRectangleList, 2, 5, true, false, true, true),
       "TEXCOORD0@0:15/15 TEXCOORD1@1:15/15 SV_Position0@2:15/15 SV_CullDistance0@3:15/15 SV_CullDistance1@4:1/1 "
       "XEPSIZE0@5:1/0 ",
       "TEXCOORD0@0:15/0 TEXCOORD1@1:15/0 XESPRITETEXCOORD0@2:3/12 SV_Position0@3:15/0 "},
      {Key::Make(Type::kPointList, 0, 0, false, false, true, true), "SV_Position0@0:15/15 XEPSIZE0@1:1/1 ",
       "XESPRITETEXCOORD0@0:3/12 SV_Position0@1:15/0 "},
  };
  std::vector<uint8_t> container;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << c.key.value);
    GenerateGeometryShader(c.key, container);
    ExpectValid(c.key, container);
    const Chunks chunks = Read(container);
    EXPECT_EQ(Describe(chunks.isgn), c.inputs);
    EXPECT_EQ(Describe(chunks.osg5), c.outputs);
  }
}

TEST(D3D12GeometryShaderTest, OnlyPointsDescribeTheSystemConstants) {
  std::vector<uint8_t> container;
  GenerateGeometryShader(Key(0x0001), container);
  Chunks chunks = Read(container);
  EXPECT_EQ(chunks.rdef.version, dxbc::RDEF_VERSION(dxbc::RDEF_PROGRAM_GEOMETRY, 5, 1));
  EXPECT_EQ(chunks.rdef.compile_flags, 0x202500u);
  ASSERT_EQ(chunks.rdef.constant_buffers.size(), 1u);
  EXPECT_EQ(chunks.rdef.constant_buffers[0].name, "xe_system_cbuffer");
  // 176 bytes are the 44 words that Draw fills further down. The offsets 160 and 168 are its words
  // 40 and 42, so a change of this layout has to be made there as well.
  EXPECT_EQ(chunks.rdef.constant_buffers[0].size, 176u);
  ASSERT_EQ(chunks.rdef.variables.size(), 2u);
  EXPECT_EQ(chunks.rdef.variables[0].name, "xe_point_constant_diameter");
  EXPECT_EQ(chunks.rdef.variables[0].offset, 160u);
  EXPECT_EQ(chunks.rdef.variables[1].name, "xe_point_screen_diameter_to_ndc_radius");
  EXPECT_EQ(chunks.rdef.variables[1].offset, 168u);
  // Both variables are pairs of floats and share one type entry; the first takes 8 bytes, from 160
  // to 168.
  ASSERT_EQ(chunks.rdef.types.size(), 1u);
  EXPECT_EQ(chunks.rdef.types[0].name, "float2");
  ASSERT_EQ(chunks.rdef.bindings.size(), 1u);
  EXPECT_EQ(chunks.rdef.bindings[0].flags, uint32_t(dxbc::D3D_SIF_USERPACKED));
  // The two remaining primitive types, written into the container that held the point shader, so
  // nothing of the constants may be left over from it.
  for (uint32_t type : {2u, 3u}) {
    GenerateGeometryShader(Key(type), container);
    chunks = Read(container);
    EXPECT_TRUE(chunks.rdef.constant_buffers.empty()) << type;
    EXPECT_TRUE(chunks.rdef.bindings.empty()) << type;
  }
}

// The lines of the key's disassembly that start with `prefix`.
std::vector<std::string> Lines(Key key, const std::string& prefix) {
  std::vector<uint8_t> container;
  GenerateGeometryShader(key, container);
  auto text = DisassembleDXBC(container);
  EXPECT_TRUE(text.has_value());
  std::vector<std::string> lines;
  // The EXPECT above has already failed the test by then, so a caller that expects no lines cannot
  // pass on this empty list.
  if (!text) return lines;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    // A last line without a newline ends at the end of the text; `at` then moves one past the size
    // and the loop stops.
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(at, end - at);
    // The match begins at the first column and is purely textual, so the prefix "mov o1" would
    // also take in o10.
    if (line.starts_with(prefix)) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Line lists with adjacency and distance inputs of geometry shaders are
// beyond the host compiler here: these keys are checked by their code.
TEST(D3D12GeometryShaderTest, QuadsEmitTheirVerticesAsZeroOneThreeTwo) {
  // A strip makes its triangles from three vertices in a row. The order 0, 1, 3, 2 gives (0, 1, 3)
  // and (1, 3, 2), which together cover a quad whose corners are numbered around its edge. The
  // order 0, 1, 2, 3 would give (0, 1, 2) and (1, 2, 3), which overlap and leave a part open. Each
  // vertex writes its position to o0 and its two distances to o1 before the next one.
  EXPECT_EQ(Lines(Key::Make(Type::kQuadList, 0, 2, false, false, false, false), "mov o"),
            (std::vector<std::string>{"mov o0.xyzw, v0[0].xyzw", "mov o1.xy, v0[1].xyxx", "mov o0.xyzw, v1[0].xyzw",
                                      "mov o1.xy, v1[1].xyxx", "mov o0.xyzw, v3[0].xyzw", "mov o1.xy, v3[1].xyxx",
                                      "mov o0.xyzw, v2[0].xyzw", "mov o1.xy, v2[1].xyxx"}));
  // A line with adjacency is the input primitive with four vertices, which is how a whole quad
  // reaches one call of the shader.
  EXPECT_EQ(Lines(Key::Make(Type::kQuadList, 0, 2, false, false, false, false), "dcl_inputprimitive"),
            (std::vector<std::string>{"dcl_inputprimitive lineadj"}));
}

TEST(D3D12GeometryShaderTest, CornerClipDistancesComeFromThePlanesAtEachCorner) {
  // Two clip distances: each corner gets both from its own position in the
  // guest's clip space; the input distances are not copied.
  const Key corner = Key::Make(Type::kPointList, 0, 2, false, false, false, false, 2);
  ASSERT_TRUE(corner.corner_clip());
  const std::vector<std::string> planes = Lines(corner, "dp4 o1");
  // Two planes at four corners make eight dot products. They come in pairs, one pair per corner,
  // with plane n read from constant row 2 + n.
  ASSERT_EQ(planes.size(), 8u);
  for (size_t i = 0; i < planes.size(); i += 2) {
    EXPECT_EQ(planes[i], "dp4 o1.x, CB0[0][2].xyzw, r1.xyzw");
    EXPECT_EQ(planes[i + 1], "dp4 o1.y, CB0[0][3].xyzw, r1.xyzw");
  }
  EXPECT_TRUE(Lines(corner, "mov o1").empty());
  // One division per corner: the position in r1 is worked out anew for each corner before the
  // planes are applied to it.
  EXPECT_EQ(Lines(corner, "div r1.xyz").size(), 4u);
  // Without the corner flag the input distances are copied to every corner.
  const Key copied = Key::Make(Type::kPointList, 0, 2, false, false, false, false);
  EXPECT_FALSE(copied.corner_clip());
  // A point has a single input vertex, so the same v0 distances go to all four corners.
  EXPECT_EQ(Lines(copied, "mov o1.xy, v0[1].xyxx").size(), 4u);
  EXPECT_TRUE(Lines(copied, "dp4").empty());
  // Corner culling tests each user cull plane at the four corners.
  const Key cull = Key::Make(Type::kPointList, 0, 2, true, false, false, false, 3);
  ASSERT_TRUE(cull.corner_cull());
  // Again two planes at four corners, but there are just two returns below: the four results of a
  // plane are brought together into one test. A return taken there comes before any vertex is
  // emitted for a culled sprite.
  EXPECT_EQ(Lines(cull, "dp4 r2").size(), 8u);
  EXPECT_EQ(Lines(cull, "retc_nz r2.x").size(), 2u);
}

// Vertex i of the draw: TEXCOORD0 and the position both the buffer's four
// floats at 32 i, the point size the float after them.
constexpr const char* kVertexShader = R"(
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "SV_Position" index=0 sv=1 type=3 reg=1 mask=0xF rw=0x0
.element "XEPSIZE" index=0 sv=0 type=3 reg=2 mask=0x1 rw=0xE
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_resource_raw T0[0:0], space=0
dcl_input_sgv v0.x, vertex_id
dcl_output o0.xyzw
dcl_output_siv o1.xyzw, position
dcl_output o2.x
dcl_temps 2
ishl r0.x, v0.x, l(5)
ld_raw r1.xyzw, r0.x, T0[0].xyzw
mov o0.xyzw, r1.xyzw
mov o1.xyzw, r1.xyzw
iadd r0.x, r0.x, l(16)
ld_raw r1.x, r0.x, T0[0].xxxx
mov o2.x, r1.x
ret
.stat
)";

// Writes TEXCOORD0.
constexpr const char* kInterpolatorPixelShader = R"(
.isgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0xF
.element "SV_Position" index=0 sv=1 type=3 reg=1 mask=0xF rw=0x0
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps linear v0.xyzw
dcl_output o0.xyzw
mov o0.xyzw, v0.xyzw
ret
.stat
)";

// Writes (sprite coordinate, 0, 1).
constexpr const char* kSpritePixelShader = R"(
.isgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "XESPRITETEXCOORD" index=0 sv=0 type=3 reg=1 mask=0x3 rw=0x3
.element "SV_Position" index=0 sv=1 type=3 reg=2 mask=0xF rw=0x0
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps linear v1.xy
dcl_output o0.xyzw
mov o0.xy, v1.xyxx
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
ret
.stat
)";

// Width and height of the target in pixels. NDC spans 2, so one pixel is 0.25 wide. An even number
// keeps the integer division kSize / 2 in NdcX and NdcY exact.
constexpr uint32_t kSize = 8;

// The position also serves as the vertex's TEXCOORD0. Size matters to keys with a point size;
// rectangles leave it at 0.
struct Vertex {
  float x, y, size = 0.0f;
};

class D3D12GeometryShaderDrawTest : public ::testing::Test {
 protected:
  // When no device can be made or a shader does not assemble, the failing ASSERT keeps the test
  // body from running, so Draw can take harness_ and the three shaders as present.
  void SetUp() override {
    auto harness = testing::D3D12Harness::Create();
    ASSERT_TRUE(harness.has_value()) << harness.error().message;
    harness_ = std::move(*harness);
    for (auto [text, out] : {std::pair{kVertexShader, &vertex_shader_}, std::pair{kInterpolatorPixelShader,
                                                                                 &interpolator_shader_},
                             std::pair{kSpritePixelShader, &sprite_shader_}}) {
      auto assembled = AssembleDXBC(text);
      ASSERT_TRUE(assembled.has_value()) << assembled.error().message;
      *out = std::move(*assembled);
    }
  }

  // The target's texels after one draw of `vertices` through the key's
  // geometry shader (point constants: a diameter of 4 pixels, 1/8 of the
  // target's NDC per pixel of diameter).
  std::vector<float> Draw(Key key, const std::vector<Vertex>& vertices, bool sprite_output = false) {
    // The key needs exactly one interpolator, and sprite coordinates when sprite_output is set.
    // The pixel shaders expect TEXCOORD0 in register 0 and the position in register 1, or in
    // register 2 after the sprite coordinates, and the generated outputs have to land in the same
    // registers.
    std::vector<uint8_t> geometry_shader;
    GenerateGeometryShader(key, geometry_shader);
    std::vector<uint32_t> buffer;
    for (const Vertex& v : vertices) {
      // Eight floats are the 32 bytes per vertex that the vertex shader steps over with its shift
      // by 5. The size is the fifth float, at byte 16. With w at 1, clip space and NDC are the
      // same.
      const float words[8] = {v.x, v.y, 0.0f, 1.0f, v.size, 0.0f, 0.0f, 0.0f};
      for (float f : words) buffer.push_back(std::bit_cast<uint32_t>(f));
    }
    std::vector<uint32_t> system(44, 0);
    // The first pair is the constant diameter and the second its scale to an NDC radius. A
    // diameter of 4 times 1/8 gives a radius of 0.5, which is 2 pixels to each side of the centre.
    const float point[4] = {4.0f, 4.0f, 1.0f / kSize, 1.0f / kSize};
    for (uint32_t i = 0; i < 4; ++i) system[40 + i] = std::bit_cast<uint32_t>(point[i]);
    std::vector<testing::RootParameter> parameters(2);
    parameters[0].type = testing::RootParameter::Type::kShaderResource;
    parameters[0].data = buffer;
    parameters[1].type = testing::RootParameter::Type::kConstantBuffer;
    parameters[1].data = system;
    testing::DrawPrimitives primitives;
    // These are Direct3D's topology numbers: 1 is a point list, 4 a triangle list and 10 a line
    // list with adjacency. A rectangle therefore arrives as a triangle of three vertices, and the
    // geometry shader adds the fourth.
    primitives.topology = key.type() == Type::kPointList ? 1 : key.type() == Type::kRectangleList ? 4 : 10;
    primitives.geometry_shader = geometry_shader;
    auto targets = harness_->Draw(vertex_shader_, sprite_output ? sprite_shader_ : interpolator_shader_, parameters,
                                  uint32_t(vertices.size()), kSize, kSize, 1, nullptr, 1, nullptr, primitives);
    EXPECT_TRUE(targets.has_value()) << (targets ? "" : targets.error().message);
    // An empty result makes the size ASSERT in the calling test stop before any texel is read.
    return targets ? (*targets)[0] : std::vector<float>();
  }

  std::unique_ptr<testing::D3D12Harness> harness_;
  std::vector<uint8_t> vertex_shader_, interpolator_shader_, sprite_shader_;
};

// The centre of pixel (x, y) in NDC.
float NdcX(uint32_t x) { return (x + 0.5f) / (kSize / 2) - 1.0f; }
// Rows count downwards while NDC y points up, hence the sign: row 0 has its centre at 1 - 0.5 / 4
// = 0.875, where column 0 has -0.875 in x.
float NdcY(uint32_t y) { return 1.0f - (y + 0.5f) / (kSize / 2); }

// Every pixel drawn with the interpolated position of its centre.
void ExpectFullScreen(const std::vector<float>& texels) {
  ASSERT_EQ(texels.size(), size_t(kSize * kSize * 4));
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const float* t = &texels[(y * kSize + x) * 4];
      // The colour is the interpolated TEXCOORD0, which equals the position at the given vertices.
      // It matches here only if the added corner's interpolator is extended along with its
      // position, so this tests more than coverage.
      EXPECT_NEAR(t[0], NdcX(x), 1e-4) << x << "," << y;
      EXPECT_NEAR(t[1], NdcY(y), 1e-4) << x << "," << y;
      EXPECT_EQ(t[3], 1.0f) << x << "," << y;
    }
  }
}

TEST_F(D3D12GeometryShaderDrawTest, RectanglesGetTheirFourthCornerInEitherVertexOrder) {
  // The missing corner is the sum of the two ends of the diagonal minus the third vertex. For the
  // first draw that is (1, -1) + (-1, 1) - (-1, -1) = (1, 1).
  const Key key = Key::Make(Type::kRectangleList, 1, 0, false, false, false, false);
  // The corner facing the diagonal first, then last.
  ExpectFullScreen(Draw(key, {{-1, -1}, {1, -1}, {-1, 1}}));
  ExpectFullScreen(Draw(key, {{1, -1}, {-1, 1}, {-1, -1}}));
  // The corner facing the diagonal comes first again but lies at the lower right, so the added
  // corner is the upper left one, (-1, 1).
  ExpectFullScreen(Draw(key, {{1, -1}, {-1, -1}, {1, 1}}));
}

TEST_F(D3D12GeometryShaderDrawTest, PointsBecomeSpritesOfTheirSizeOrTheConstantDiameter) {
  const Key key = Key::Make(Type::kPointList, 1, 0, false, false, true, true);
  struct Case {
    float size;
    float x;
    // Drawn pixels [first, last] on both axes; none when first > last.
    uint32_t first, last;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A size of -1 selects the constant diameter of 4, so the radius is 2 pixels around the centre
  // of the target and pixels 2 to 5 are drawn. A size of 2 gives a radius of 1 pixel, hence 3 to
  // 4.
  const Case cases[] = {
      {-1.0f, 0.0f, 2, 5},  // the constant diameter, 4 pixels
      {2.0f, 0.0f, 3, 4},   // its own size
      {0.0f, 0.0f, 1, 0},   // dropped
      {-1.0f, nan, 1, 0},   // a NaN position is dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " x " << c.x);
    const std::vector<float> texels = Draw(key, {{c.x, 0.0f, c.size}}, true);
    ASSERT_EQ(texels.size(), size_t(kSize * kSize * 4));
    // For the dropped cases last - first wraps around in unsigned arithmetic and the added 1
    // brings it back to 0; no pixel is inside then, so nothing is divided by it. For a sprite 4
    // pixels wide the expected coordinates run from 0.5 / 4 = 0.125 to 3.5 / 4 = 0.875.
    const float extent = float(c.last - c.first + 1);
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const float* t = &texels[(y * kSize + x) * 4];
        const bool inside = c.first <= c.last && x >= c.first && x <= c.last && y >= c.first && y <= c.last;
        // Pixels that no sprite covers keep an alpha of 0, while both pixel shaders write 1 where
        // something is drawn.
        ASSERT_EQ(t[3], inside ? 1.0f : 0.0f) << x << "," << y;
        if (!inside) continue;
        // Sprite coordinates run from (0, 0) at the top left corner.
        EXPECT_NEAR(t[0], (x - c.first + 0.5f) / extent, 1e-4) << x << "," << y;
        EXPECT_NEAR(t[1], (y - c.first + 0.5f) / extent, 1e-4) << x << "," << y;
      }
    }
  }
}

TEST_F(D3D12GeometryShaderDrawTest, RectanglesWithANonFiniteCornerAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One NaN in the y of a single vertex has to drop the whole rectangle, although the other two
  // corners are finite.
  const std::vector<float> texels =
      Draw(Key::Make(Type::kRectangleList, 1, 0, false, false, false, false), {{-1, -1}, {1, nan}, {-1, 1}});
  // Without this check an empty result from a failed draw would pass the loop below, which would
  // have nothing to look at. The loop visits the alpha of each texel, and i / 4 names the pixel.
  ASSERT_EQ(texels.size(), size_t(kSize * kSize * 4));
  for (size_t i = 3; i < texels.size(); i += 4) EXPECT_EQ(texels[i], 0.0f) << i / 4;
}

}  // namespace
}  // namespace qel::gpu::d3d12
