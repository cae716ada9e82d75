// The translator's container: chunks, resource definitions, signatures and
// declarations.

#include "gpu/d3d12/dxbc/tests/test_translator.h"

namespace qel::gpu::testing {
namespace {

using namespace dxbc;
using ShaderType = xenos::ShaderType;
using Element = DXBCSignatureElement;
using Lines = std::vector<std::string>;

// Component types as the signature tables below write them: the user semantics, positions and
// distances are float, while vertex id, front face, sample index and coverage are uint.
constexpr uint32_t kFloat = D3D_REGISTER_COMPONENT_FLOAT32;
constexpr uint32_t kUint = D3D_REGISTER_COMPONENT_UINT32;

// Packs the vertex shader's translation options into the single integer that Translate takes.
// Interpolators is a bit mask, not a count: 0b101 asks for two. A host_type left at 0 gives an
// ordinary vertex shader, while 3 to 6 turn the same guest shader into a domain shader.
uint64_t VertexModification(uint32_t interpolators, uint32_t clip_planes, bool as_cull, bool kill, bool point_size,
                            uint32_t host_type = 0) {
  // Fields are set by name, so the tests do not depend on where each one sits inside the value.
  DXBCShaderTranslator::VertexShaderModification m;
  m.interpolator_set = interpolators;
  m.clip_plane_count = clip_planes;
  m.clip_planes_as_cull = as_cull;
  m.vertex_kill_cull = kill;
  m.point_size_out = point_size;
  m.host_vertex_shader_type = host_type;
  return m.value;
}

// The pixel counterpart of VertexModification. Centroid is a mask over the same bits as
// interpolators, so 0b10 makes interpolator 1 centroid. The depth modes are named by the table in
// the PixelOutputs test.
uint64_t PixelModification(uint32_t interpolators, uint32_t depth_mode, uint32_t centroid = 0,
                           bool point_list = false) {
  DXBCShaderTranslator::PixelShaderModification m;
  m.interpolator_set = interpolators;
  m.depth_mode = depth_mode;
  m.centroid_interpolators = centroid;
  m.param_gen_point_list = point_list;
  return m.value;
}

// The plainest pixel shader: six chunks, one constant buffer (the system
// constants, all unused) and one binding.
TEST(DXBCTranslatorContainer, PlainPixelShader) {
  XenosSettings settings;
  TestTranslator translator(settings);
  Translated out = Translate(translator, PixelUcode(), ShaderType::kPixel, PixelModification(0, 0));
  // An ASSERT rather than an EXPECT: the checks below index into the parsed container, and the
  // translator's own messages say more than their failures would.
  ASSERT_TRUE(out.translation->IsValid()) << out.Errors();
  // The comparison covers order as well as presence. A vertex shader has six chunks too, and a
  // domain shader gets a seventh, PCSG, at index 2.
  EXPECT_EQ(out.fourccs, (std::vector<uint32_t>{DXBC_FOURCC_RDEF, DXBC_FOURCC_ISGN, DXBC_FOURCC_OSGN, DXBC_FOURCC_SHEX,
                                                DXBC_FOURCC_SFI0, DXBC_FOURCC_STAT}));
  const DXBCResourceDefinitions& rdef = out.rdef;
  // The low half, 0x0501, matches the 5_1 in the profile name and is the same for all stages
  // tested here. The high half changes with the stage: 0xFFFF here, 0xFFFE for a vertex shader and
  // 0x4453 for a domain shader.
  EXPECT_EQ(rdef.version, 0xFFFF0501u);
  EXPECT_EQ(rdef.compile_flags, 0x2500u);
  EXPECT_EQ(rdef.creator, "QelGlue");
  ASSERT_EQ(rdef.constant_buffers.size(), 1u);
  EXPECT_EQ(rdef.constant_buffers[0].name, "xe_system_cbuffer");
  EXPECT_EQ(rdef.constant_buffers[0].variable_count, 31u);
  // 592 bytes are 37 vectors of 16 bytes, the 37 in the dcl_constantbuffer line checked further
  // down. The two have to change together when a system constant is added.
  EXPECT_EQ(rdef.constant_buffers[0].size, 592u);
  ASSERT_EQ(rdef.variables.size(), 31u);
  // The variables are described even when the shader uses none of them; only the used flag is
  // missing.
  for (const DXBCRdefVariable& variable : rdef.variables) EXPECT_EQ(variable.flags, 0u) << variable.name;
  ASSERT_EQ(rdef.bindings.size(), 1u);
  EXPECT_EQ(rdef.bindings[0], (DXBCRdefBinding{"xe_system_cbuffer", D3D_SIT_CBUFFER, 0, 0, 0, 0, 1, 1, 0, 0}));
  // The 14 types, the arrays of float constants and descriptor indices with
  // at least one element.
  ASSERT_EQ(rdef.types.size(), 14u);
  // Parallel to the elements array below. The first seven entries are plain scalars and vectors
  // with 0 elements, the other seven are arrays. The order matters, because a variable refers to
  // its type by index: xe_flags has type 4, the dword.
  const char* type_names[] = {"float", "float2", "float3", "float4", "dword", "uint2", "uint4",
                              "float4", "float4", "float4", "uint4", "uint4", "uint4", "uint4"};
  // An array's size is its element count times 16 bytes: type 8, with 6 elements, serves the 96
  // bytes of the user clip planes, and type 12, with 48, the 768 bytes of fetch constants. Entries
  // 9 and 13 depend on the shader and show their minimum of 1 here.
  const uint16_t elements[] = {0, 0, 0, 0, 0, 0, 0, 4, 6, 1, 2, 8, 48, 1};
  for (uint32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(rdef.types[i].name, type_names[i]) << i;
    EXPECT_EQ(rdef.types[i].elements, elements[i]) << i;
  }
  // Type 4 is called "dword" but is described as an unsigned scalar; type 1, float2, stands for
  // the vectors.
  EXPECT_EQ(rdef.types[4].variable_class, uint16_t(D3D_SVC_SCALAR));
  EXPECT_EQ(rdef.types[4].variable_type, uint16_t(D3D_SVT_UINT));
  EXPECT_EQ(rdef.types[1].variable_class, uint16_t(D3D_SVC_VECTOR));
  // The text reads as CB, the range id, the register range and the size in vectors. Here id 0 is
  // bound at b0.
  EXPECT_EQ(out.Lines("dcl_constantbuffer"), (Lines{"dcl_constantbuffer CB0[0:0][37], immediateIndexed, space=0"}));
  EXPECT_EQ(out.feature_flags, 0u);
  EXPECT_TRUE(out.text.starts_with("\n.rdef") && out.HasLine("ps_5_1")) << out.text;
}

// The system constants: offsets follow each other (with the padding after
// "xe_edram_depth_base_dwords_scaled"), 592 bytes; the used ones are marked.
TEST(DXBCTranslatorContainer, SystemConstantLayout) {
  // The running end of the constants seen so far. Each offset in the table has to equal it, so a
  // gap or an overlap is reported at the first constant after it, by name.
  uint32_t offset = 0;
  for (uint32_t i = 0; i < DXBCShaderTranslator::kSysConstCount; ++i) {
    const auto& info = DXBCShaderTranslator::kSystemConstants[i];
    EXPECT_EQ(info.offset, offset) << info.name;
    // The 4 bytes of padding are added after the comparison, so they move the next constant and
    // not the padded one.
    offset += info.size + (i == DXBCShaderTranslator::kSysConstEdramDepthBaseDwordsScaled ? 4 : 0);
  }
  // The last constant must end exactly at the buffer's size: xe_texture_integer_scale_bits starts
  // at 464 and takes 128 bytes, which gives 592.
  EXPECT_EQ(offset, DXBCShaderTranslator::kSystemConstantsSize);

  XenosSettings settings;
  TestTranslator translator(settings);
  // The hook sets the translator's protected-looking state directly, so the test can mark
  // constants as used without a shader that needs them. The mask has one bit per constant index,
  // and 1ull keeps the shifts 64 bits wide.
  translator.on_start = [](TestTranslator& t) {
    t.system_constant_mask_ = 1ull << DXBCShaderTranslator::kSysConstFlags |
                              1ull << DXBCShaderTranslator::kSysConstTextureIntegerScaleBits;
  };
  Translated out = Translate(translator, VertexUcode(), ShaderType::kVertex, VertexModification(0, 0, 0, 0, 0));
  ASSERT_EQ(out.rdef.variables.size(), 31u);
  // The fields are name, offset, size, flags and type index. Variables 0 and 30 were marked in the
  // hook and carry D3D_SVF_USED; variable 6 was not and has flags 0.
  EXPECT_EQ(out.rdef.variables[0], (DXBCRdefVariable{"xe_flags", 0, 4, D3D_SVF_USED, 4}));
  EXPECT_EQ(out.rdef.variables[6], (DXBCRdefVariable{"xe_user_clip_planes", 32, 96, 0, 8}));
  EXPECT_EQ(out.rdef.variables[30], (DXBCRdefVariable{"xe_texture_integer_scale_bits", 464, 128, D3D_SVF_USED, 11}));
  EXPECT_EQ(out.rdef.version, 0xFFFE0501u);
}

// The other constant buffers: declared float, system, fetch, descriptor
// indices, bool/loop; described in id order with their variables.
TEST(DXBCTranslatorContainer, ConstantBuffers) {
  XenosSettings settings;
  TranslatorOptions options;
  options.bindless = true;
  TestTranslator translator(settings, options);
  translator.on_start = [](TestTranslator& t) {
    // Ids are handed out in the order of these increments. The system constants already hold id 0,
    // so bool/loop gets 1, fetch 2, descriptor indices 3 and float 4. This differs on purpose-free
    // grounds from the declaration order, so the checks below can tell the two orders apart.
    t.cb_id_bool_loop_ = t.cbuffer_total_++;
    t.cb_id_fetch_ = t.cbuffer_total_++;
    t.cb_id_descriptors_ = t.cbuffer_total_++;
    t.cb_id_float_ = t.cbuffer_total_++;
    // Five bindings: two descriptor index vectors.
    for (uint32_t i = 0; i < 3; ++i) t.BindTexture(i, 1, false);
    t.BindSampler(0, 1, 1, 1, 0);
    t.BindSampler(1, 0, 0, 0, 0);
  };
  // Float constants c2, c5 and c9; a bool constant; no loop constant.
  std::string ucode = UcodeText()
                          .Cf("      cexec b3", {UcodeText::Line("add r0, c2, c5"), UcodeText::Line("max oC0, r0, c9")})
                          .Cf("      exece")
                          .Build();
  Translated out = Translate(translator, ucode, ShaderType::kPixel, 0);
  ASSERT_TRUE(out.translation->IsValid()) << out.Errors();
  // Id and register are independent: CB4[1:1][3] is the float buffer, with id 4, at b1 and 3
  // vectors long. The lines come in declaration order, so the ids run 4, 0, 2, 3, 1.
  EXPECT_EQ(out.Lines("dcl_constantbuffer"), (Lines{"dcl_constantbuffer CB4[1:1][3], immediateIndexed, space=0",
                                                    "dcl_constantbuffer CB0[0:0][37], immediateIndexed, space=0",
                                                    "dcl_constantbuffer CB2[3:3][48], immediateIndexed, space=0",
                                                    "dcl_constantbuffer CB3[4:4][2], immediateIndexed, space=0",
                                                    "dcl_constantbuffer CB1[2:2][10], immediateIndexed, space=0"}));
  const DXBCResourceDefinitions& rdef = out.rdef;
  ASSERT_EQ(rdef.constant_buffers.size(), 5u);
  const char* by_id[] = {"xe_system_cbuffer", "xe_bool_loop_cbuffer", "xe_fetch_cbuffer",
                         "xe_descriptor_indices_cbuffer", "xe_float_cbuffer"};
  // In id order, each 16 times the vector count declared above: 37, 10, 48, 2 and 3.
  const uint32_t sizes[] = {592, 160, 768, 32, 48};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rdef.constant_buffers[i].name, by_id[i]);
    EXPECT_EQ(rdef.constant_buffers[i].size, sizes[i]) << by_id[i];
  }
  // Variables in their fixed order after the system constants.
  ASSERT_EQ(rdef.variables.size(), 36u);
  EXPECT_EQ(rdef.variables[31], (DXBCRdefVariable{"xe_float_constants", 0, 48, D3D_SVF_USED, 9}));
  EXPECT_EQ(rdef.variables[32], (DXBCRdefVariable{"xe_bool_constants", 0, 32, D3D_SVF_USED, 10}));
  // The loop constants share a buffer with the bool constants, but use is tracked for each
  // variable, so they stay unmarked.
  EXPECT_EQ(rdef.variables[33], (DXBCRdefVariable{"xe_loop_constants", 32, 128, 0, 11}));
  EXPECT_EQ(rdef.variables[34], (DXBCRdefVariable{"xe_fetch_constants", 0, 768, D3D_SVF_USED, 12}));
  EXPECT_EQ(rdef.variables[35], (DXBCRdefVariable{"xe_descriptor_indices", 0, 32, D3D_SVF_USED, 13}));
  // Buffers are listed by id while variables keep their fixed order, so a buffer finds its
  // variables through first_variable. Buffer 1 covers variables 32 and 33, the bool and loop
  // constants.
  EXPECT_EQ(rdef.constant_buffers[1].first_variable, 32u);
  EXPECT_EQ(rdef.constant_buffers[1].variable_count, 2u);
  // The two array types sized by the shader: three float constants and two vectors of descriptor
  // indices, where the plain pixel shader has 1 for both.
  EXPECT_EQ(rdef.types[9].elements, 3u);
  EXPECT_EQ(rdef.types[13].elements, 2u);
  // Bindings: the sampler array, then the buffers in id order.
  ASSERT_EQ(rdef.bindings.size(), 6u);
  EXPECT_EQ(rdef.bindings[0].name, "xe_samplers");
  for (uint32_t id = 0; id < 5; ++id) {
    EXPECT_EQ(rdef.bindings[1 + id].name, by_id[id]);
    EXPECT_EQ(rdef.bindings[1 + id].range_id, id);
  }
  EXPECT_EQ(rdef.bindings[5].bind_point, 1u) << "float constants at b1";
}

// Input signatures.
TEST(DXBCTranslatorContainer, InputSignatures) {
  XenosSettings settings;
  TestTranslator translator(settings);

  // A vertex shader reading no register: the vertex id is not read.
  Translated no_registers =
      Translate(translator, ExecUcode({UcodeText::Line("max oPos, c0, c0")}), ShaderType::kVertex, 0);
  // The fields are name, semantic index, system value, component type, register, mask and rw_mask.
  // For inputs rw_mask holds the components that are read.
  EXPECT_EQ(no_registers.isgn, (std::vector<Element>{{"SV_VertexID", 0, D3D_NAME_VERTEX_ID, kUint, 0, 0x1, 0}}));
  EXPECT_TRUE(no_registers.Lines("dcl_input").empty());
  Translated registers = Translate(translator, VertexUcode(), ShaderType::kVertex, 0);
  EXPECT_EQ(registers.isgn[0].rw_mask, 0x1);
  EXPECT_EQ(registers.Lines("dcl_input"), (Lines{"dcl_input_sgv v0.x, vertex_id"}));

  // A pixel shader without interpolators: position and front face, read as
  // used.
  translator.on_start = [](TestTranslator& t) {
    t.pixel_position_mask_ = 0x3;
    t.front_face_mask_ = 0x1;
  };
  Translated plain = Translate(translator, PixelUcode(), ShaderType::kPixel, PixelModification(0, 0));
  // The signature lists the whole position, 0xF, whatever is read; just the read mask and the
  // declaration follow the use.
  EXPECT_EQ(plain.isgn, (std::vector<Element>{{"SV_Position", 0, D3D_NAME_POSITION, kFloat, 0, 0xF, 0x3},
                                              {"SV_IsFrontFace", 0, D3D_NAME_IS_FRONT_FACE, kUint, 1, 0x1, 0x1}}));
  EXPECT_EQ(plain.Lines("dcl_input"), (Lines{"dcl_input_ps_siv linear noperspective v0.xy, position",
                                             "dcl_input_ps_sgv v1.x, is_front_face"}));

  // Interpolators 0, 1 and 5 with four registers: 5 is in the signature,
  // unread, and not declared; 1 is centroid; point coordinates follow.
  translator.on_start = nullptr;
  // Reading r3 gives the shader registers r0 to r3. The interpolator mask 0b100011 is packed, so
  // interpolator 5 becomes TEXCOORD2 in v2, and the point coordinates, position and front face
  // follow in v3, v4 and v5.
  Translated interpolators = Translate(translator, ExecUcode({UcodeText::Line("max oC0, r3, r3")}),
                                       ShaderType::kPixel, PixelModification(0b100011, 0, 0b10, true));
  EXPECT_EQ(interpolators.isgn,
            (std::vector<Element>{{"TEXCOORD", 0, 0, kFloat, 0, 0xF, 0xF},
                                  {"TEXCOORD", 1, 0, kFloat, 1, 0xF, 0xF},
                                  {"TEXCOORD", 2, 0, kFloat, 2, 0xF, 0},
                                  {"XESPRITETEXCOORD", 0, 0, kFloat, 3, 0x3, 0x3},
                                  {"SV_Position", 0, D3D_NAME_POSITION, kFloat, 4, 0xF, 0},
                                  {"SV_IsFrontFace", 0, D3D_NAME_IS_FRONT_FACE, kUint, 5, 0x1, 0}}));
  EXPECT_EQ(interpolators.Lines("dcl_input"), (Lines{"dcl_input_ps linear v0.xyzw", "dcl_input_ps linear centroid v1.xyzw",
                                                     "dcl_input_ps linear v3.xy"}));

  // Memory export with depth converted in the shader reads the sample index
  // (and the input coverage), and takes the position per sample.
  translator.on_start = [](TestTranslator& t) { t.pixel_position_mask_ = 0x4; };
  std::vector<std::string> export_lines = {UcodeText::Line("mad eA, r0, c0, c12"), UcodeText::Line("max eM0, r1, r1"),
                                           UcodeText::Line("max oC0, r0, r0")};
  // Depth mode 3 is the float24 rounding conversion, which the shader has to do itself when it
  // does not write depth.
  Translated sample = Translate(translator, ExecUcode(export_lines), ShaderType::kPixel, PixelModification(0, 3));
  ASSERT_EQ(sample.isgn.size(), 3u);
  // The sample index shares register 1 with the front face: that one has x, mask 0x1, and this one
  // y, mask 0x2. It is therefore declared as v1.y.
  EXPECT_EQ(sample.isgn[2], (Element{"SV_SampleIndex", 0, D3D_NAME_SAMPLE_INDEX, kUint, 1, 0x2, 0x2}));
  EXPECT_EQ(sample.Lines("dcl_input"), (Lines{"dcl_input_ps_siv linear noperspective sample v0.z, position",
                                              "dcl_input_ps_sgv v1.y, sample_index", "dcl_input vCoverage"}));
  // Writing depth itself, it needs neither.
  Translated writes_depth =
      Translate(translator, ExecUcode({UcodeText::Line("mad eA, r0, c0, c12"), UcodeText::Line("max eM0, r1, r1"),
                                        UcodeText::Line("max oDepth.x___, r0, r0")}),
                ShaderType::kPixel, PixelModification(0, 3));
  EXPECT_EQ(writes_depth.isgn.size(), 2u);
  EXPECT_EQ(writes_depth.Lines("dcl_input"), (Lines{"dcl_input_ps_siv linear noperspective v0.z, position"}));
}

// Clip and cull distances packed four to a register, clip first.
TEST(DXBCTranslatorContainer, ClipAndCullDistances) {
  XenosSettings settings;
  TestTranslator translator(settings);
  // For outputs the last field holds the components that are not written, the complement of the
  // mask within four bits: 0x3 gives 0xC. The operator ~ promotes to int, so the result is cast
  // back to a byte.
  auto clip = [](uint32_t index, uint32_t reg, uint8_t mask) {
    return Element{"SV_ClipDistance", index, D3D_NAME_CLIP_DISTANCE, kFloat, reg, mask, uint8_t(~mask & 0xF)};
  };
  auto cull = [](uint32_t index, uint32_t reg, uint8_t mask) {
    return Element{"SV_CullDistance", index, D3D_NAME_CULL_DISTANCE, kFloat, reg, mask, uint8_t(~mask & 0xF)};
  };
  // Distances and declarations leave out the position, which is the same in each case and is
  // handled in the loop.
  struct Case {
    const char* what;
    uint64_t modification;
    std::vector<Element> distances;
    Lines declarations;
  } cases[] = {
      {"6 clip planes", VertexModification(0, 6, false, false, false),
       {clip(0, 1, 0xF), clip(1, 2, 0x3)},
       {"dcl_output_siv o1.xyzw, clip_distance", "dcl_output_siv o2.xy, clip_distance"}},
      {"6 clip planes and kill", VertexModification(0, 6, false, true, false),
       {clip(0, 1, 0xF), clip(1, 2, 0x3), cull(0, 2, 0x4)},
       {"dcl_output_siv o1.xyzw, clip_distance", "dcl_output_siv o2.xy, clip_distance",
        "dcl_output_siv o2.z, cull_distance"}},
      {"4 cull planes and kill", VertexModification(0, 4, true, true, false),
       {cull(0, 1, 0xF), cull(1, 2, 0x1)},
       {"dcl_output_siv o1.xyzw, cull_distance", "dcl_output_siv o2.x, cull_distance"}},
      {"2 clip planes and kill", VertexModification(0, 2, false, true, false),
       {clip(0, 1, 0x3), cull(0, 1, 0x4)},
       {"dcl_output_siv o1.xy, clip_distance", "dcl_output_siv o1.z, cull_distance"}},
      {"7 planes are 6", VertexModification(0, 7, false, false, false),
       {clip(0, 1, 0xF), clip(1, 2, 0x3)},
       {"dcl_output_siv o1.xyzw, clip_distance", "dcl_output_siv o2.xy, clip_distance"}},
      {"4 clip planes", VertexModification(0, 4, false, false, false), {clip(0, 1, 0xF)},
       {"dcl_output_siv o1.xyzw, clip_distance"}},
  };
  // The kill distance takes the next free component after the planes. After six clip planes that
  // is the third component of o2, mask 0x4, as cull distance 0. After four cull planes it is o2.x,
  // and cull distance 1, since the semantic index counts the registers used by one kind of
  // distance.
  for (const Case& c : cases) {
    Translated out = Translate(translator, VertexUcode(), ShaderType::kVertex, c.modification);
    // With no interpolators the position is in register 0, which is why the distances in the table
    // start at o1.
    std::vector<Element> expected = {{"SV_Position", 0, D3D_NAME_POSITION, kFloat, 0, 0xF, 0}};
    expected.insert(expected.end(), c.distances.begin(), c.distances.end());
    EXPECT_EQ(out.osgn, expected) << c.what;
    Lines declarations = out.Lines("dcl_output_siv");
    // The position is also a dcl_output_siv and comes first, so it is dropped before the
    // comparison.
    declarations.erase(declarations.begin());  // the position
    EXPECT_EQ(declarations, c.declarations) << c.what;
  }

  // Interpolators and the point size around them.
  Translated out = Translate(translator, VertexUcode(), ShaderType::kVertex, VertexModification(0b101, 1, false, false, true));
  EXPECT_EQ(out.osgn, (std::vector<Element>{{"TEXCOORD", 0, 0, kFloat, 0, 0xF, 0},
                                            {"TEXCOORD", 1, 0, kFloat, 1, 0xF, 0},
                                            {"SV_Position", 0, D3D_NAME_POSITION, kFloat, 2, 0xF, 0},
                                            clip(0, 3, 0x1),
                                            {"XEPSIZE", 0, 0, kFloat, 4, 0x1, 0xE}}));
  // The shorter search text also finds the dcl_output_siv lines, so this checks the order of all
  // five outputs.
  EXPECT_EQ(out.Lines("dcl_output"), (Lines{"dcl_output o0.xyzw", "dcl_output o1.xyzw", "dcl_output_siv o2.xyzw, position",
                                            "dcl_output_siv o3.x, clip_distance", "dcl_output o4.x"}));
}

// Pixel outputs: colour targets, coverage unless early depth/stencil is
// forced, and the depth output by depth mode.
TEST(DXBCTranslatorContainer, PixelOutputs) {
  XenosSettings settings;
  TestTranslator translator(settings);
  // Colour targets are not packed as interpolators are: oC2 keeps semantic index 2 and register 2
  // even when oC1 is not written.
  Element target0{"SV_Target", 0, 0, kFloat, 0, 0xF, 0};
  Element target2{"SV_Target", 2, 0, kFloat, 2, 0xF, 0};
  // Coverage and depth have no numbered register, so the signature holds 0xFFFFFFFF and the
  // declarations name oMask, oDepth or oDepthLE. Just x is written, which leaves 0xE as the
  // unwritten mask.
  Element coverage{"SV_Coverage", 0, 0, kUint, 0xFFFFFFFF, 0x1, 0xE};
  Element depth{"SV_Depth", 0, 0, kFloat, 0xFFFFFFFF, 0x1, 0xE};
  Element depth_le{"SV_DepthLessEqual", 0, 0, kFloat, 0xFFFFFFFF, 0x1, 0xE};
  std::string two_targets = ExecUcode({UcodeText::Line("max oC0, r0, r0"), UcodeText::Line("max oC2, r0, r0")});
  std::string writes_depth = ExecUcode({UcodeText::Line("max oC0, r0, r0"), UcodeText::Line("max oDepth.x___, r0, r0")});
  std::string kills = ExecUcode({UcodeText::Line("kill_gt r1._, r1, r2"), UcodeText::Line("max oC0, r0, r0")});
  // Without a write to oC0 the expected outputs have no coverage, as the three rows using this
  // shader show.
  std::string no_color = ExecUcode({UcodeText::Line("max oC1, r0, r0")});
  struct Case {
    const char* what;
    // A reference, so the strings above have to be named locals that outlive the table; a
    // temporary built inside a row would be gone before the loop runs.
    const std::string& ucode;
    uint32_t depth_mode;
    std::vector<Element> outputs;
    Lines declarations;
    const char* global_flags;
  } cases[] = {
      {"targets 0 and 2", two_targets, 0, {target0, target2, coverage},
       {"dcl_output o0.xyzw", "dcl_output o2.xyzw", "dcl_output oMask"}, "dcl_globalFlags"},
      {"early depth/stencil forced: no coverage", two_targets, 1, {target0, target2},
       {"dcl_output o0.xyzw", "dcl_output o2.xyzw"}, "dcl_globalFlags forceEarlyDepthStencil"},
      {"a kill keeps the coverage, no forcing", kills, 1, {target0, coverage}, {"dcl_output o0.xyzw", "dcl_output oMask"},
       "dcl_globalFlags"},
      {"float24 truncating: less-equal depth", two_targets, 2, {target0, target2, coverage, depth_le},
       {"dcl_output o0.xyzw", "dcl_output o2.xyzw", "dcl_output oMask", "dcl_output oDepthLE"}, "dcl_globalFlags"},
      {"float24 rounding: depth", no_color, 3, {{"SV_Target", 1, 0, kFloat, 1, 0xF, 0}, depth},
       {"dcl_output o1.xyzw", "dcl_output oDepth"}, "dcl_globalFlags"},
      {"polygon offset: depth", no_color, 4, {{"SV_Target", 1, 0, kFloat, 1, 0xF, 0}, depth},
       {"dcl_output o1.xyzw", "dcl_output oDepth"}, "dcl_globalFlags"},
      {"float24 with offset: depth", no_color, 6, {{"SV_Target", 1, 0, kFloat, 1, 0xF, 0}, depth},
       {"dcl_output o1.xyzw", "dcl_output oDepth"}, "dcl_globalFlags"},
      {"written depth is plain depth", writes_depth, 2, {target0, coverage, depth},
       {"dcl_output o0.xyzw", "dcl_output oMask", "dcl_output oDepth"}, "dcl_globalFlags"},
      {"written depth in mode 0", writes_depth, 0, {target0, coverage, depth},
       {"dcl_output o0.xyzw", "dcl_output oMask", "dcl_output oDepth"}, "dcl_globalFlags"},
  };
  // The rows pair a shader with a depth mode because both decide the outputs. Mode 1 forces early
  // depth/stencil for two_targets but not for the shader with a kill, and mode 2 gives oDepthLE
  // unless the shader writes depth, when it becomes plain oDepth.
  for (const Case& c : cases) {
    Translated out = Translate(translator, c.ucode, ShaderType::kPixel, PixelModification(0, c.depth_mode));
    EXPECT_EQ(out.osgn, c.outputs) << c.what;
    EXPECT_EQ(out.Lines("dcl_output"), c.declarations) << c.what;
    // The braces build a list of one string, so exactly one dcl_globalFlags line is expected and
    // its flags must match in full.
    EXPECT_EQ(out.Lines("dcl_globalFlags"), Lines{c.global_flags}) << c.what;
  }
}

// The rasterizer-ordered path: no outputs, the input coverage, the EDRAM
// as a rasterizer-ordered typed UAV.
TEST(DXBCTranslatorContainer, RasterizerOrderedPixelShader) {
  XenosSettings settings;
  TranslatorOptions options;
  options.rov = true;
  TestTranslator translator(settings, options);
  // Allocates the EDRAM view's id by hand. It gets id 0 but is bound at u1, so the expected text
  // is U0[1:1].
  translator.on_start = [](TestTranslator& t) { t.uav_id_edram_ = t.uav_total_++; };
  Translated out = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  // Colour goes through the EDRAM view on this path, so neither the output signature nor the
  // declarations may mention a target or oMask.
  EXPECT_TRUE(out.osgn.empty());
  EXPECT_TRUE(out.Lines("dcl_output").empty());
  EXPECT_EQ(out.Lines("dcl_input"), (Lines{"dcl_input vCoverage"}));
  EXPECT_TRUE(out.HasLine("dcl_uav_typed_buffer (uint,uint,uint,uint) U0[1:1], space=0, rasterizerOrdered")) << out.text;
  EXPECT_EQ(out.feature_flags, D3D_SHADER_REQUIRES_ROVS);
  // The EDRAM view and the system constant buffer, with the view first.
  ASSERT_EQ(out.rdef.bindings.size(), 2u);
  EXPECT_EQ(out.rdef.bindings[0], (DXBCRdefBinding{"xe_edram", D3D_SIT_UAV_RWTYPED, D3D_RETURN_TYPE_UINT,
                                                  D3D_SRV_DIMENSION_BUFFER, 0xFFFFFFFF, 1, 1, 0, 0, 0}));
}

// Shared memory views; the UAV in a vertex shader sets the feature flag.
TEST(DXBCTranslatorContainer, SharedMemory) {
  XenosSettings settings;
  TestTranslator translator(settings);
  // SRVs and UAVs are counted separately, so both views can have id 0 and appear as T0 and U0.
  translator.on_start = [](TestTranslator& t) {
    t.srv_id_shared_memory_ = t.srv_total_++;
    t.uav_id_shared_memory_ = t.uav_total_++;
  };
  Translated vertex = Translate(translator, VertexUcode(), ShaderType::kVertex, 0);
  EXPECT_EQ(vertex.feature_flags, D3D_SHADER_REQUIRES_UAVS_AT_EVERY_STAGE);
  EXPECT_TRUE(vertex.HasLine("dcl_resource_raw T0[0:0], space=0"));
  EXPECT_TRUE(vertex.HasLine("dcl_uav_raw U0[0:0], space=0"));
  // The SRV, then the UAV, then the system constant buffer.
  ASSERT_EQ(vertex.rdef.bindings.size(), 3u);
  EXPECT_EQ(vertex.rdef.bindings[0], (DXBCRdefBinding{"xe_shared_memory_srv", D3D_SIT_BYTEADDRESS,
                                                     D3D_RETURN_TYPE_MIXED, D3D_SRV_DIMENSION_BUFFER, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(vertex.rdef.bindings[1], (DXBCRdefBinding{"xe_shared_memory_uav", D3D_SIT_UAV_RWBYTEADDRESS,
                                                     D3D_RETURN_TYPE_MIXED, D3D_SRV_DIMENSION_BUFFER, 0, 0, 1, 0, 0, 0}));
  // The same hook and the same two views, but a pixel shader can use UAVs without the every-stage
  // feature, so no flag is expected.
  Translated pixel = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  EXPECT_EQ(pixel.feature_flags, 0u);
}

// Domain shaders: the patch constant signature and the declarations by host
// vertex shader type; types 1 and 2 fail and still give a whole container.
TEST(DXBCTranslatorContainer, DomainShaders) {
  XenosSettings settings;
  TestTranslator translator(settings);
  // Marks all three domain location components and the control point index as read, which makes
  // the vDomain.xyz and vicp declarations appear.
  translator.on_start = [](TestTranslator& t) {
    t.domain_location_mask_ = 0x7;
    t.control_point_index_read_ = true;
  };
  // Builds the expected patch constant signature. Each factor takes x of its own register, and the
  // inside factors continue after the edges: a triangle has edges in 0 to 2 and the inside in 3, a
  // quad has edges in 0 to 3 and the insides in 4 and 5. The semantic index restarts at 0 for the
  // inside factors.
  auto factors = [](uint32_t edges, uint32_t edge_value, uint32_t insides, uint32_t inside_value) {
    std::vector<Element> elements;
    for (uint32_t i = 0; i < edges; ++i) elements.push_back({"SV_TessFactor", i, edge_value, kFloat, i, 0x1, 0});
    for (uint32_t i = 0; i < insides; ++i) {
      elements.push_back({"SV_InsideTessFactor", i, inside_value, kFloat, edges + i, 0x1, 0});
    }
    return elements;
  };
  // Types 3 and 4 share the triangle domain and types 5 and 6 the quad domain; within a pair just
  // the control point count differs.
  struct Case {
    uint32_t type;
    uint32_t control_points;
    const char* domain;
    std::vector<Element> pcsg;
  } cases[] = {
      {3, 3, "domain_tri", factors(3, 13, 1, 14)},
      {4, 1, "domain_tri", factors(3, 13, 1, 14)},
      {5, 4, "domain_quad", factors(4, 11, 2, 12)},
      {6, 1, "domain_quad", factors(4, 11, 2, 12)},
  };
  for (const Case& c : cases) {
    // The guest shader type stays kVertex. The host type in the modification alone selects the
    // domain shader.
    Translated out = Translate(translator, VertexUcode(), ShaderType::kVertex, VertexModification(0, 0, 0, 0, 0, c.type));
    ASSERT_TRUE(out.translation->IsValid()) << out.Errors();
    EXPECT_EQ(out.fourccs.size(), 7u);
    EXPECT_EQ(out.fourccs[2], DXBC_FOURCC_PCSG);
    EXPECT_EQ(out.pcsg, c.pcsg) << c.type;
    // The vertex index arrives from the control points as a float under a user semantic, in place
    // of the uint SV_VertexID of a vertex shader.
    EXPECT_EQ(out.isgn, (std::vector<Element>{{"XEVERTEXID", 0, 0, kFloat, 0, 0x1, 0x1}}));
    EXPECT_TRUE(out.HasLine("ds_5_1"));
    EXPECT_TRUE(out.HasLine(fmt::format("dcl_input_control_point_count {}", c.control_points))) << out.text;
    EXPECT_TRUE(out.HasLine(fmt::format("dcl_tessellator_domain {}", c.domain)));
    // The space at the end of the search text keeps dcl_input_control_point_count out of the
    // result.
    EXPECT_EQ(out.Lines("dcl_input "), (Lines{"dcl_input vDomain.xyz", fmt::format("dcl_input vicp[{}][0].x", c.control_points)}));
    EXPECT_EQ(out.stat.cControlPoints, c.control_points);
    // Turning one side into a std::string compares the characters; comparing two const char
    // pointers would compare addresses.
    EXPECT_EQ(out.stat.TessellatorDomain, c.domain == std::string("domain_tri") ? 2u : 3u);
    EXPECT_EQ(out.rdef.version, 0x44530501u);
  }

  translator.on_start = nullptr;
  for (uint32_t type : {1u, 2u}) {
    Translated out = Translate(translator, VertexUcode(), ShaderType::kVertex, VertexModification(0, 0, 0, 0, 0, type));
    EXPECT_FALSE(out.translation->IsValid());
    // Both messages are expected, in this order, so the translation has to carry on after the
    // first fatal error. The PCSG chunk is still written, but empty, and the code falls back to
    // one control point and the triangle domain.
    EXPECT_EQ(out.Errors(),
              "fatal: Unsupported host vertex shader type in WritePatchConstantSignature\n"
              "fatal: Unsupported host vertex shader type in WriteShaderCode\n");
    ASSERT_EQ(out.fourccs.size(), 7u);
    EXPECT_EQ(out.fourccs[2], DXBC_FOURCC_PCSG);
    EXPECT_TRUE(out.pcsg.empty());
    EXPECT_TRUE(out.HasLine("dcl_input_control_point_count 1"));
    EXPECT_TRUE(out.HasLine("dcl_tessellator_domain domain_tri"));
  }
  // Other host vertex shader kinds are vertex shaders.
  Translated rectangles = Translate(translator, VertexUcode(), ShaderType::kVertex, VertexModification(0, 0, 0, 0, 0, 10));
  EXPECT_EQ(rectangles.fourccs.size(), 6u);
  EXPECT_TRUE(rectangles.HasLine("vs_5_1"));
}

// Statistics of the declarations land in the STAT chunk.
TEST(DXBCTranslatorContainer, Statistics) {
  XenosSettings settings;
  TestTranslator translator(settings);
  // Both clip distances share a register and one declaration. The kill distance sits in the same
  // register but is declared apart, so the outputs add 2 + 1 + 1 + 1 + 1 = 6 to the one input.
  Translated out = Translate(translator, VertexUcode(), ShaderType::kVertex, VertexModification(0b11, 2, false, true, true));
  // dcl_input_sgv, two interpolators, position, clip, cull, point size.
  EXPECT_EQ(out.stat.DclCount, 7u);
  EXPECT_EQ(out.stat.TempRegisterCount, 1u);
  EXPECT_EQ(out.stat.InstructionCount, 1u);
  EXPECT_EQ(out.stat.StaticFlowControlCount, 1u);
}

}  // namespace
}  // namespace qel::gpu::testing
