/*
 * Exercises the code that makes helper shaders: geometry shader keys and the SPIR-V built from
 * them, and the GLSL of the tessellation vertex and control stages. Keys and texts are compared
 * with literal values, so a change of bit layout, buffer offset or wording shows up here. Whatever
 * is built or compiled then goes through Bytes into the SPIR-V validator, which covers mistakes
 * that a text comparison cannot see. The control shader cases take their point counts from the
 * same two count functions that have a test of their own.
 */
#include "gpu/vulkan/generated_shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/testing/spirv_validation.h"

namespace qel::gpu::vulkan {
namespace {

// Reinterprets the words as bytes in host order, four per word, because the validator takes a byte
// buffer while the builders give 32-bit words.
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST(GeometryShaderKey, FromTheModifications) {
  struct Case {
    PipelineGeometryShader g;
    uint64_t vertex, pixel;
    bool used;
    uint32_t key;
  };
  // The key packs the primitive into bits 0-1, the interpolator count from bit 2 and the clip
  // plane count from bit 7, with flags above. The first row has mask 0b101, so two interpolators:
  // 1 | (2 << 2) = 9. The quad row has four mask bits and 2 << 25 for two planes: 3 | 16 | 256 =
  // 0x113.
  const Case cases[] = {
      // Two interpolators, nothing else.
      {PipelineGeometryShader::kPointList, 0b101, 0, true, 0x00000009},
      {PipelineGeometryShader::kNone, 0b101, 0, false, 0},
      // Host types 9 and 10 expand in the vertex shader.
      {PipelineGeometryShader::kPointList, uint64_t(9) << 32, 0, false, 0},
      {PipelineGeometryShader::kRectangleList, uint64_t(10) << 32, 0, false, 0},
      // Every field: 3 planes as cull, vertex kill, point size, coordinates, mode 3.
      {PipelineGeometryShader::kPointList,
       0xFFFFull | (1ull << 16) | (3ull << 25) | (1ull << 28) | (1ull << 29) | (3ull << 30), 1ull << 45, true,
       0x1 | (16u << 2) | (3u << 7) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (3u << 14)},
      {PipelineGeometryShader::kQuadList, 0x0F00 | (2ull << 25), 0, true, 0x3 | (4u << 2) | (2u << 7)},
  };
  for (const Case& c : cases) {
    // Starts from a value that no row expects, so a call that returns true without writing the key
    // fails.
    uint32_t key = 0xDEAD;
    EXPECT_EQ(GetGeometryShaderKey(c.g, c.vertex, c.pixel, key), c.used) << std::hex << c.vertex;
    // The key is compared just where a geometry shader is wanted; the 0 in the other rows is a
    // filler.
    if (c.used) {
      EXPECT_EQ(key, c.key) << std::hex << c.vertex;
    }
  }
}

TEST(GeometryShaderKey, EveryVariantValidates) {
  // Keys with every primitive and each interface element alone and together,
  // on the oldest and newest module versions, with and without float controls.
  std::vector<uint32_t> keys;
  // Three primitives, the values of key bits 0-1, times ten sets of interface bits give 30 keys.
  // With three versions and two float control settings that makes 180 modules.
  for (uint32_t g = 1; g <= 3; ++g) {
    for (uint32_t extra : {0u, 2u << 2, (3u << 7), (3u << 7) | (1u << 10), 1u << 11, (2u << 7) | (1u << 10) | (1u << 11),
                           (1u << 12) | (1u << 13) | (3u << 2), (2u << 7) | (1u << 10) | (3u << 14),
                           (2u << 7) | (2u << 14), (6u << 7) | (1u << 13) | (16u << 2)}) {
      keys.push_back(g | extra);
    }
  }
  // SPIR-V version words hold the major number in bits 16-23 and the minor in bits 8-15, so these
  // are 1.0, 1.3 and 1.5.
  for (uint32_t version : {0x00010000u, 0x00010300u, 0x00010500u}) {
    for (bool controls : {false, true}) {
      SPIRVShaderTranslator::Features features(false);
      features.spirv_version = version;
      features.denorm_flush_to_zero_float32 = controls;
      features.signed_zero_inf_nan_preserve_float32 = controls;
      features.rounding_mode_rte_float32 = controls;
      for (uint32_t key : keys) {
        const std::vector<uint32_t> words = BuildPrimitiveGeometryShader(key, features);
        EXPECT_EQ(testing::ValidateSpirv(Bytes(words), version), "")
            << std::hex << "key " << key << " version " << version << " controls " << controls;
      }
    }
  }
}

TEST(TessellationShaders, PatchControlPoints) {
  struct Case {
    uint32_t type, fixed, adaptive;
  };
  // Modes 0 and 1 share the fixed count and mode 2 has its own. Type 4 takes 1 point in the fixed
  // modes but 3 in mode 2, and type 6 takes 1 or 4. A count of 0 marks a type and mode that cannot
  // be drawn as patches, as type 3 in mode 2.
  const Case cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 3, 0}, {4, 1, 3}, {5, 4, 0}, {6, 1, 4}, {0, 0, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetPatchControlPointCount(c.type, 0), c.fixed) << c.type;
    EXPECT_EQ(GetPatchControlPointCount(c.type, 1), c.fixed) << c.type;
    EXPECT_EQ(GetPatchControlPointCount(c.type, 2), c.adaptive) << c.type;
    EXPECT_EQ(GetPatchControlPointCount(c.type, 3), 0u) << c.type;
    EXPECT_EQ(GetTessellationOutputControlPointCount(c.type, 1), c.fixed);
    // Mode 2 puts out one control point whatever the type, even for types whose input count is 0.
    EXPECT_EQ(GetTessellationOutputControlPointCount(c.type, 2), 1u);
  }
  // The type sits in the low four bits and the mode above them: 3 | (1 << 4) = 0x13.
  EXPECT_EQ(TessellationControlShaderKey(3, 1), 0x13u);
  EXPECT_EQ(TessellationControlShaderKey(3, 2), 0x23u);
}

TEST(TessellationShaders, SystemConstantsBlock) {
  // The explicit offsets leave out the members that these stages don't read: the int at 16 ends at
  // 20 and the next one starts at 496. An offset that drifts from the buffer's real layout would
  // still compile and read the wrong values, hence the exact comparison.
  EXPECT_EQ(GenerateTessellationSystemConstantsGlsl(),
            "layout(set = 1, binding = 0, std140) uniform XeSystemConstants {\n"
            "  layout(offset = 8) uint xe_vertex_index_endian;\n"
            "  layout(offset = 16) int xe_vertex_base_index;\n"
            "  layout(offset = 496) uint xe_vertex_index_min;\n"
            "  layout(offset = 500) uint xe_vertex_index_max;\n"
            "  layout(offset = 504) float xe_tessellation_factor_range_min;\n"
            "  layout(offset = 508) float xe_tessellation_factor_range_max;\n"
            "} xe_system_cbuffer;\n");
}

TEST(TessellationShaders, ControlShaderTexts) {
  // Fragments the text must contain and fragments it must not. The absent ones catch writes beyond
  // the patch, such as a fourth outer level for triangles, which have three.
  struct Case {
    uint32_t type, mode;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      // Triangles per control point with 3 points: x, y and z, not w.
      {3, 1, {"layout(vertices = 3) out;", ".x = xe_input_value[0];", ".y = xe_input_value[1];",
              ".z = xe_input_value[2];", "gl_TessLevelOuter[2] = factor;", "gl_TessLevelInner[0] = factor;"},
       {".w =", "gl_TessLevelOuter[3]", "gl_TessLevelInner[1]", "gl_PrimitiveID"}},
      {5, 0, {"layout(vertices = 4) out;", ".w = xe_input_value[3];", "gl_TessLevelOuter[3] = factor;",
              "gl_TessLevelInner[1] = factor;"},
       {"gl_PrimitiveID"}},
      // Per-patch indices take only x.
      {4, 1, {"layout(vertices = 1) out;", ".x = xe_input_value[0];"}, {".y ="}},
      {6, 2, {"layout(vertices = 1) out;", "gl_PrimitiveID", "gl_TessLevelOuter[0] = xe_input_value[3];",
              "gl_TessLevelOuter[1] = xe_input_value[0];", "gl_TessLevelOuter[3] = xe_input_value[2];",
              "gl_TessLevelInner[0] = min(xe_input_value[2], xe_input_value[0]);",
              "gl_TessLevelInner[1] = min(xe_input_value[1], xe_input_value[3]);"},
       {"float factor"}},
      {4, 2, {"gl_TessLevelOuter[0] = xe_input_value[1];", "gl_TessLevelOuter[1] = xe_input_value[2];",
              "gl_TessLevelOuter[2] = xe_input_value[0];",
              "gl_TessLevelInner[0] = min(min(xe_input_value[2], xe_input_value[1]), xe_input_value[0]);"},
       {"gl_TessLevelOuter[3]"}},
  };
  for (const Case& c : cases) {
    // The counts come from the functions under test above, so text and pipeline state agree: type
    // 4 in mode 2 gives 3 points in and 1 out.
    const std::string text =
        GenerateTessellationControlShaderGlsl(c.type, c.mode, GetPatchControlPointCount(c.type, c.mode),
                                              GetTessellationOutputControlPointCount(c.type, c.mode));
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << c.type << c.mode << s;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << c.type << c.mode << s;
    EXPECT_NE(text.find("xe_out_patch_control_point_indices = patch_control_point_indices;"), std::string::npos);
    std::vector<uint32_t> words;
    std::string error;
    // Stops on a compile error, as there would be no module to validate, and prints the error with
    // the GLSL.
    ASSERT_TRUE(CompileGlslToSpirv(VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, text, words, error)) << error << text;
    EXPECT_EQ(testing::ValidateSpirv(Bytes(words), 0x00010000), "");
  }
  for (bool adaptive : {false, true}) {
    const std::string text = adaptive ? GenerateTessellationAdaptiveVertexShaderGlsl()
                                      : GenerateTessellationIndexedVertexShaderGlsl();
    // A search from the end limited to position 0 is a prefix test: the system constants block
    // must follow the version line directly.
    EXPECT_EQ(text.rfind("#version 450\nlayout(set = 1", 0), 0u);
    EXPECT_NE(text.find("layout(location = 0) out float xe_out_value;"), std::string::npos);
    std::vector<uint32_t> words;
    std::string error;
    ASSERT_TRUE(CompileGlslToSpirv(VK_SHADER_STAGE_VERTEX_BIT, text, words, error)) << error << text;
    EXPECT_EQ(testing::ValidateSpirv(Bytes(words), 0x00010000), "");
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
