// The translator object: options, modifications, bindings, scratch
// temporaries and the publication of the bindings.

#include <atomic>
#include <thread>

#include "gpu/d3d12/dxbc/tests/test_translator.h"

namespace qel::gpu::testing {
namespace {

using Type = Shader::HostVertexShaderType;
using ShaderType = xenos::ShaderType;

// Each row packs the expected modification by hand, so the test pins the bit layout: interpolator
// mask in bits 0-15, the vertex register count from bit 22, the host vertex shader type from bit
// 32 and the pixel register count from bit 38. Moving a field in the modification means changing
// these literals too.
TEST(DXBCShaderTranslator, DefaultModifications) {
  XenosSettings settings;
  TestTranslator translator(settings);
  struct Case {
    bool pixel;
    uint32_t count;
    Type type;
    // The register count keeps only its low 8 bits instead of saturating: 300 is 0x12C, so 0x2C =
    // 44 is stored, and 0x1FF becomes 0xFF. Nothing spills into the neighbouring field.
    uint64_t expected;
  } cases[] = {
      {false, 5, Type::kVertex, 0xFFFFull | 5ull << 22},
      {false, 5, Type::kTriangleDomainCPIndexed, 0xFFFFull | 5ull << 22 | 3ull << 32},
      {false, 300, Type::kPointListAsTriangleStrip, 0xFFFFull | 44ull << 22 | 9ull << 32},
      {true, 5, Type::kVertex, 0xFFFFull | 5ull << 38},
      {true, 0x1FF, Type::kVertex, 0xFFFFull | 0xFFull << 38},
  };
  for (const Case& c : cases) {
    // The type is passed only for vertex rows; in the pixel rows it is a filler that the pixel
    // getter has no parameter for.
    uint64_t m = c.pixel ? translator.GetDefaultPixelShaderModification(c.count)
                         : translator.GetDefaultVertexShaderModification(c.count, c.type);
    EXPECT_EQ(m, c.expected) << c.count;
  }
  DXBCShaderTranslator::PixelShaderModification pixel;
  pixel.value = translator.GetDefaultPixelShaderModification(7);
  EXPECT_EQ(pixel.interpolator_set, 0xFFFFu);
  EXPECT_EQ(pixel.indexable_register_count, 7u);
  EXPECT_EQ(pixel.depth_mode, 0u);
  // Writing the raw value and reading the field back checks the position of the field: the pixel
  // register count ends at bit 45, so depth_mode starts at bit 46, and 5 there must read as 5.
  pixel.value = 5ull << 46;
  EXPECT_EQ(pixel.depth_mode, 5u);
  DXBCShaderTranslator::VertexShaderModification vertex;
  // Bit 21 is the point size flag, directly below the register count at bit 22, and the clip plane
  // count starts at bit 16, right after the interpolator mask.
  vertex.value = 1ull << 21 | 3ull << 16;
  EXPECT_TRUE(vertex.point_size_out);
  EXPECT_EQ(vertex.clip_plane_count, 3u);
}

// The modification's register count is the stage's own field.
TEST(DXBCShaderTranslator, ModificationRegisterCountByStage) {
  XenosSettings settings;
  TestTranslator translator(settings);
  // Starts at a value no expectation uses, so a hook that did not run would fail the first check.
  uint32_t seen = 0;
  translator.on_start = [&](TestTranslator& t) { seen = t.GetModificationRegisterCount(); };
  // Bits 22-29 = 9 and bits 38-45 = 7.
  uint64_t modification = 9ull << 22 | 7ull << 38;
  // Both stages get the same modification value, with a different count in each stage's field;
  // reading the wrong field would give 9 here and 7 for the vertex shader.
  Translated pixel = Translate(translator, PixelUcode(), ShaderType::kPixel, modification);
  EXPECT_EQ(seen, 7u);
  Translated vertex = Translate(translator, VertexUcode(), ShaderType::kVertex, modification);
  EXPECT_EQ(seen, 9u);
  // Dynamic addressing raises the register count to it.
  Translated dynamic = Translate(translator, ExecUcode({UcodeText::Line("add r[1+aL], r1, r1"),
                                                         UcodeText::Line("max oC0, r0, r0")}),
                                 ShaderType::kPixel, 12ull << 38);
  EXPECT_EQ(seen, 12u);
  // x0 holds all 64 guest registers, so that relative indices wrapping at 64
  // stay inside it.
  EXPECT_TRUE(dynamic.HasLine("dcl_indexable_temp x0[64], 4")) << dynamic.text;
}

// Covers when control flow uses a switch, how a forced source map outlives option updates, and the
// gamma choice that follows a setting.
TEST(DXBCShaderTranslator, Options) {
  XenosSettings settings;
  struct Case {
    bool dxbc_switch;
    uint16_t vendor;
    bool uses_switch;
  } cases[] = {{true, 0x10DE, true}, {true, 0x1002, true}, {true, 0x8086, false}, {false, 0x10DE, false}};
  // The switch needs both the option and a vendor other than 0x8086: that row has the option on
  // and still gets no switch, while 0x10DE loses it only when the option is off.
  for (const Case& c : cases) {
    TranslatorOptions options;
    options.options.dxbc_switch = c.dxbc_switch;
    options.vendor_id = c.vendor;
    TestTranslator translator(settings, options);
    EXPECT_EQ(translator.ControlFlowUsesSwitch(), c.uses_switch) << c.vendor;
  }

  TranslatorOptions forced;
  forced.source_map_forced = true;
  TestTranslator translator(settings, forced);
  EXPECT_TRUE(translator.source_map_on());
  DXBCTranslationOptions off;
  off.dxbc_source_map = false;
  off.dxbc_switch = false;
  // One update carries both options, and the two react differently: the switch follows the new
  // value at once, while the source map stays on because it was forced at construction.
  translator.UpdateOptions(off);
  EXPECT_TRUE(translator.source_map_on()) << "forced stays on";
  EXPECT_FALSE(translator.ControlFlowUsesSwitch());

  // Gamma in the shader is the negation of gamma render targets as unorm16.
  ASSERT_TRUE(settings.gamma_render_target_as_unorm16.Set(true));
  EXPECT_FALSE(DXBCShaderTranslator::PwlGammaInShader(settings));
  ASSERT_TRUE(settings.gamma_render_target_as_unorm16.Set(false));
  EXPECT_TRUE(DXBCShaderTranslator::PwlGammaInShader(settings));

  // Without forcing, the source map is off by default and follows each update in both directions.
  // The `off` options from above are reused for the way back.
  TestTranslator plain(settings);
  EXPECT_FALSE(plain.source_map_on());
  DXBCTranslationOptions on;
  on.dxbc_source_map = true;
  plain.UpdateOptions(on);
  EXPECT_TRUE(plain.source_map_on());
  plain.UpdateOptions(off);
  EXPECT_FALSE(plain.source_map_on());
}

// Texture bindings: 1D shares with 2D, signedness and dimension keep them
// apart, names and SRV ids in the bindful layout.
TEST(DXBCShaderTranslator, TextureBindings) {
  XenosSettings settings;
  TestTranslator translator(settings);
  std::vector<uint32_t> indices;
  translator.on_start = [&](TestTranslator& t) {
    // Claims SRV id 0 by hand before any texture is bound. Ids come from the shared counter
    // srv_total_, so the four textures get ids 1 to 4; claiming it after the binds would shift
    // every T register expected below.
    t.srv_id_shared_memory_ = t.srv_total_++;
    // The arguments are fetch constant, dimension and signedness. Dimension 0 (1D) is stored as 1
    // (2D), so the first two calls share binding 0. The signed request opens binding 1, dimension
    // 2 opens binding 2, fetch constant 4 opens binding 3, and the last call finds binding 2
    // again.
    indices = {t.BindTexture(3, 0, false), t.BindTexture(3, 1, false), t.BindTexture(3, 1, true),
               t.BindTexture(3, 2, false), t.BindTexture(4, 3, false), t.BindTexture(3, 2, false)};
  };
  Translated out = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1, 2, 3, 2}));
  // The translator's lists are still filled after the translation returns, which lets the test
  // compare them with the declarations in the finished container.
  const auto& list = translator.texture_binding_list_;
  ASSERT_EQ(list.size(), 4u);
  const char* names[] = {"xe_texture3_2d_u", "xe_texture3_2d_s", "xe_texture3_3d_u", "xe_texture4_cube_u"};
  const uint32_t dimensions[] = {1, 1, 2, 3};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].register_name, names[i]);
    EXPECT_EQ(list[i].dimension, dimensions[i]);
    EXPECT_EQ(list[i].srv_range_id, i + 1) << "the shared memory SRV took id 0";
    // Slots are numbered only in the bindless layout; here they stay 0 for every binding.
    EXPECT_EQ(list[i].descriptor_slot, 0u);
  }
  EXPECT_TRUE(out.HasLine("dcl_resource_raw T0[0:0], space=0")) << out.text;
  EXPECT_TRUE(out.HasLine("dcl_resource_texture2darray (float,float,float,float) T1[1:1], space=0")) << out.text;
  EXPECT_TRUE(out.HasLine("dcl_resource_texture2darray (float,float,float,float) T2[2:2], space=0"));
  EXPECT_TRUE(out.HasLine("dcl_resource_texture3d (float,float,float,float) T3[3:3], space=0"));
  EXPECT_TRUE(out.HasLine("dcl_resource_texturecube (float,float,float,float) T4[4:4], space=0"));
  // The shared memory comes first and the textures follow in binding order, so texture i is at
  // bindings[i + 1]: index 3 is the 3D texture and index 4 the cube.
  ASSERT_EQ(out.rdef.bindings.size(), 6u);
  EXPECT_EQ(out.rdef.bindings[0].name, "xe_shared_memory_srv");
  EXPECT_EQ(out.rdef.bindings[1].name, "xe_texture3_2d_u");
  EXPECT_EQ(out.rdef.bindings[1].bind_point, 1u);
  EXPECT_EQ(out.rdef.bindings[1].range_id, 1u);
  EXPECT_EQ(out.rdef.bindings[3].dimension, uint32_t(dxbc::D3D_SRV_DIMENSION_TEXTURE3D));
  EXPECT_EQ(out.rdef.bindings[4].dimension, uint32_t(dxbc::D3D_SRV_DIMENSION_TEXTURECUBE));
  EXPECT_EQ(out.rdef.bindings[4].flags, uint32_t(dxbc::D3D_SIF_TEXTURE_COMPONENTS));
  EXPECT_EQ(out.rdef.bindings[4].sample_count, 0xFFFFFFFFu);
  EXPECT_TRUE(out.translation->IsValid());
}

TEST(DXBCShaderTranslator, SamplerBindings) {
  XenosSettings settings;
  TestTranslator translator(settings);
  struct Case {
    uint32_t fetch_constant, mag, min, mip, aniso;
    // The name is built from the stored values, not the requested ones. With anisotropy 1 to 5 it
    // is only the ratio, 2 to the power of the value less one: 4 gives a8 and 5 gives a16.
    // Otherwise one letter each for mag, min and mip follows, so 1, 2, 0 reads "lbp", with "_a0"
    // added when anisotropy is off.
    const char* name;
    // In the order mag, min, mip, anisotropy. An anisotropy of 1 to 5 replaces all three filters
    // with linear (1), and a value of 6 is lowered to 5. With 0 (off) or 7 (from the fetch
    // constant) the requested filters are kept.
    uint32_t stored[4];  // the filters and the anisotropy kept
  } cases[] = {
      {2, 0, 0, 0, 4, "xe_sampler2_a8", {1, 1, 1, 4}},      // 8:1 implies linear filtering
      {2, 0, 0, 0, 6, "xe_sampler2_a16", {1, 1, 1, 5}},     // not a ratio: 16:1
      {1, 3, 3, 3, 7, "xe_sampler1_fff", {3, 3, 3, 7}},     // everything from the fetch constant
      {1, 0, 0, 0, 0, "xe_sampler1_ppp_a0", {0, 0, 0, 0}},  // anisotropy off, point
      {1, 1, 2, 0, 7, "xe_sampler1_lbp", {1, 2, 0, 7}},
      {5, 0, 0, 0, 1, "xe_sampler5_a1", {1, 1, 1, 1}},
  };
  std::vector<uint32_t> indices;
  uint32_t repeated = 0, different_mip = 0;
  translator.on_start = [&](TestTranslator& t) {
    for (const Case& c : cases) indices.push_back(t.BindSampler(c.fetch_constant, c.mag, c.min, c.mip, c.aniso));
    // Equal after the anisotropy rule: the same binding.
    repeated = t.BindSampler(2, 1, 0, 1, 4);
    // Differs from the fourth case only in the mip filter. Anisotropy is off, so the filters are
    // kept as requested and the difference makes a seventh binding, index 6.
    different_mip = t.BindSampler(1, 0, 0, 1, 0);
  };
  Translated out = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(repeated, 0u);
  EXPECT_EQ(different_mip, 6u);
  const auto& list = translator.sampler_binding_list_;
  ASSERT_EQ(list.size(), 7u);
  // Runs over the cases, not the list: the list has a seventh entry, from the different mip
  // filter, with no row to compare against.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DXBCSamplerBinding& b = list[i];
    EXPECT_EQ(b.register_name, cases[i].name);
    EXPECT_EQ((std::vector<uint32_t>{b.mag_filter, b.min_filter, b.mip_filter, b.aniso_filter}),
              (std::vector<uint32_t>(std::begin(cases[i].stored), std::end(cases[i].stored))))
        << cases[i].name;
    EXPECT_EQ(b.descriptor_slot, 0u);
  }
  EXPECT_TRUE(out.HasLine("dcl_sampler S0[0:0], mode_default, space=0")) << out.text;
  EXPECT_TRUE(out.HasLine("dcl_sampler S6[6:6], mode_default, space=0"));
  ASSERT_EQ(out.rdef.bindings.size(), 8u);
  EXPECT_EQ(out.rdef.bindings[3].name, "xe_sampler1_ppp_a0");
  EXPECT_EQ(out.rdef.bindings[3].bind_point, 3u);
  EXPECT_EQ(out.rdef.bindings[3].range_id, 3u);
  EXPECT_EQ(out.rdef.bindings[3].input_type, uint32_t(dxbc::D3D_SIT_SAMPLER));
}

// Bindless: one numbering of descriptor slots for both lists, in creation
// order, no names, no SRV ids; one "xe_samplers" array.
TEST(DXBCShaderTranslator, BindlessDescriptorSlots) {
  XenosSettings settings;
  TranslatorOptions options;
  options.bindless = true;
  TestTranslator translator(settings, options);
  translator.on_start = [&](TestTranslator& t) {
    // The hook claims the descriptor index buffer and the 2D texture array itself, taking the next
    // free id of each kind. The declarations checked below, CB1 and T0, follow from these
    // counters.
    t.cb_id_descriptors_ = t.cbuffer_total_++;
    t.srv_id_textures_2d_ = t.srv_total_++;
    t.BindTexture(0, 1, false);
    t.BindSampler(0, 1, 1, 1, 0);
    t.BindTexture(1, 1, false);
    t.BindSampler(1, 0, 0, 0, 0);
    // Repeats the first texture, so it must return the existing binding and use up no descriptor
    // slot: the four distinct bindings take slots 0 to 3.
    t.BindTexture(0, 1, false);
  };
  Translated out = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  const auto& textures = translator.texture_binding_list_;
  const auto& samplers = translator.sampler_binding_list_;
  ASSERT_EQ(textures.size(), 2u);
  ASSERT_EQ(samplers.size(), 2u);
  EXPECT_EQ(textures[0].descriptor_slot, 0u);
  EXPECT_EQ(samplers[0].descriptor_slot, 1u);
  EXPECT_EQ(textures[1].descriptor_slot, 2u);
  EXPECT_EQ(samplers[1].descriptor_slot, 3u);
  // All ones marks a binding without an SRV range of its own; textures are reached through the
  // shared array declared as T0.
  EXPECT_EQ(textures[0].srv_range_id, 0xFFFFFFFFu);
  EXPECT_TRUE(textures[0].register_name.empty());
  EXPECT_TRUE(samplers[0].register_name.empty());
  EXPECT_EQ(out.rdef.compile_flags, 0x102500u);
  EXPECT_EQ(out.Lines("dcl_sampler"), (std::vector<std::string>{"dcl_sampler S0[0:*], mode_default, space=0"}));
  EXPECT_TRUE(out.HasLine("dcl_resource_texture2darray (float,float,float,float) T0[0:*], space=1")) << out.text;
  EXPECT_TRUE(out.HasLine("dcl_constantbuffer CB1[4:4][1], immediateIndexed, space=0"));
  ASSERT_GE(out.rdef.bindings.size(), 2u);
  EXPECT_EQ(out.rdef.bindings[0].name, "xe_samplers");
  // A bind count of 0 is how the resource definitions express an unbounded array, matching the
  // open range [0:*] in the declaration.
  EXPECT_EQ(out.rdef.bindings[0].bind_count, 0u);
  EXPECT_EQ(out.rdef.bindings[1].name, "xe_textures_2d");
  EXPECT_EQ(out.rdef.bindings[1].space, 1u);
  EXPECT_EQ(out.rdef.bindings[1].bind_count, 0u);
}

// A 256th texture or 128th sampler binding reuses the last one, and says so
// without failing the translation.
TEST(DXBCShaderTranslator, BindingLimits) {
  XenosSettings settings;
  TestTranslator translator(settings);
  uint32_t texture_over = 0, sampler_over = 0, texture_existing = 0;
  translator.on_start = [&](TestTranslator& t) {
    // Distinct requests (fetch constant numbers are not checked here).
    for (uint32_t i = 0; i < 255; ++i) t.BindTexture(i, 1, false);
    // Bindings 0 to 254 are taken at this point, so a new request falls back to index 254.
    texture_over = t.BindTexture(255, 1, false);
    // Made while the list is full: an existing binding is looked up before the limit applies, so
    // this returns its own index 0 and adds no error.
    texture_existing = t.BindTexture(0, 1, false);
    // 127 distinct pairs of fetch constant and mag filter, the last being i = 126 with constant 30
    // and filter 3. Constant 31 with filter 3 is therefore new when the next line asks for it.
    for (uint32_t i = 0; i < 127; ++i) t.BindSampler(i % 32, i / 32, 0, 0, 0);
    sampler_over = t.BindSampler(31, 3, 3, 3, 7);
  };
  Translated out = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  EXPECT_EQ(texture_over, 254u);
  EXPECT_EQ(texture_existing, 0u);
  EXPECT_EQ(sampler_over, 126u);
  EXPECT_EQ(translator.texture_binding_list_.size(), 255u);
  EXPECT_EQ(translator.sampler_binding_list_.size(), 127u);
  EXPECT_TRUE(out.translation->IsValid());
  // Neither message has the "fatal: " prefix that Errors() puts before fatal ones, which is why
  // the translation above is still valid.
  EXPECT_EQ(out.Errors(),
            "More than 255 texture bindings: fetch constant 255 uses binding 254\n"
            "More than 127 sampler bindings: fetch constant 31 uses binding 126\n");
}

// Scratch temporaries follow the Xenos registers (or start at r0 when those
// live in x0), zero what they are asked to, and count into the declaration.
TEST(DXBCShaderTranslator, ScratchTemps) {
  XenosSettings settings;
  TestTranslator translator(settings);
  std::vector<uint32_t> firsts;
  DXBCStatistics before{}, after{};
  translator.on_start = [&](TestTranslator& t) {
    before = t.stat_;
    // This register stays acquired through the calls below, so the later ones start one above it,
    // at r5.
    firsts.push_back(t.AcquireScratchTemps(0));
    after = t.stat_;
    firsts.push_back(t.AcquireScratchTemps(0xF, 2));
    // Gives back r5 and r6 but not r4, so the next acquisition gets r5 again and must zero it
    // anew, this time only .y for mask 0x2.
    t.ReleaseScratchTemps(2);
    firsts.push_back(t.AcquireScratchTemps(0x2));
    // Releases the last register together with the first one. The count has to be back at 0 when
    // the shader ends, or the translation becomes invalid.
    t.ReleaseScratchTemps(2);
  };
  // Registers r0-r3.
  Translated out = Translate(translator, ExecUcode({UcodeText::Line("max oC0, r3, r3")}), ShaderType::kPixel, 0);
  EXPECT_EQ(firsts, (std::vector<uint32_t>{4, 5, 5}));
  EXPECT_EQ(before.InstructionCount, after.InstructionCount) << "an empty zero mask emits nothing";
  // The space in the prefix keeps longer opcode names that begin with "mov" out of the result.
  EXPECT_EQ(out.Lines("mov "), (std::vector<std::string>{"mov r5.xyzw, l(0.0)", "mov r6.xyzw, l(0.0)", "mov r5.y, l(0.0)"}));
  EXPECT_EQ(out.stat.MovInstructionCount, 3u);
  EXPECT_EQ(out.stat.InstructionCount, 4u) << "three movs and ret";
  EXPECT_TRUE(out.HasLine("dcl_temps 7")) << "4 Xenos registers and a peak of 3";
  EXPECT_TRUE(out.translation->IsValid()) << out.Errors();

  // With the Xenos registers in x0 the temps start at r0, and a mov into
  // them stays a mov.
  firsts.clear();
  Translated dynamic = Translate(translator, ExecUcode({UcodeText::Line("add r[1+aL], r1, r1"),
                                                         UcodeText::Line("max oC0, r0, r0")}),
                                 ShaderType::kPixel, 8ull << 38);
  // The same hook as before, now without Xenos registers below the temps: 4, 5, 5 becomes 0, 1, 1,
  // and the peak of 3 alone sets dcl_temps.
  EXPECT_EQ(firsts, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_TRUE(dynamic.HasLine("dcl_temps 3")) << dynamic.text;
  EXPECT_TRUE(dynamic.HasLine("dcl_indexable_temp x0[64], 4"));

  // Depth-only: from r0, no indexable temp, only the translator's temps.
  firsts.clear();
  translator.on_start = [&](TestTranslator& t) {
    // Set before the first acquisition, because the mode decides where the temps start. The
    // microcode still uses relative addressing and r5, yet neither x0 nor any Xenos register is
    // declared.
    t.depth_only_mode_ = true;
    firsts.push_back(t.AcquireScratchTemps(0xF));
    t.ReleaseScratchTemps();
  };
  Translated depth_only = Translate(translator, ExecUcode({UcodeText::Line("add r[1+aL], r1, r1"),
                                                            UcodeText::Line("max oC0, r5, r5")}),
                                    ShaderType::kPixel, 8ull << 38);
  EXPECT_EQ(firsts, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(depth_only.HasLine("dcl_temps 1")) << depth_only.text;
  EXPECT_TRUE(depth_only.Lines("dcl_indexable_temp").empty());
}

// Unbalanced temps are emitter faults: fatal, and the count stops at 0.
TEST(DXBCShaderTranslator, UnbalancedScratchTempsAreFatal) {
  XenosSettings settings;
  TestTranslator translator(settings);
  // Nonzero at first, so the check for 0 proves that the hook ran and the count was clamped.
  uint32_t in_use_after = 1;
  translator.on_start = [&](TestTranslator& t) {
    t.AcquireScratchTemps(0);
    t.ReleaseScratchTemps(3);
    in_use_after = t.scratch_temps_in_use_;
  };
  Translated released = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  EXPECT_EQ(in_use_after, 0u);
  EXPECT_FALSE(released.translation->IsValid());
  // Only one error is expected: the excess release leaves the count at 0, so the check for
  // registers still acquired at the end finds nothing.
  EXPECT_EQ(released.Errors(), "fatal: 3 scratch temporary registers released while 1 are acquired\n");

  translator.on_start = [](TestTranslator& t) { t.AcquireScratchTemps(0, 2); };
  Translated kept = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  EXPECT_FALSE(kept.translation->IsValid());
  EXPECT_EQ(kept.Errors(), "fatal: 2 scratch temporary registers are still acquired at the end of the shader\n");
  EXPECT_FALSE(kept.shader->bindings_published());

  // The next translation starts balanced again.
  translator.on_start = nullptr;
  // The translation belongs to the shader inside the temporary result, which lives until the end
  // of this full expression. Keeping only the translation pointer for a later line would leave it
  // dangling.
  EXPECT_TRUE(Translate(translator, PixelUcode(), ShaderType::kPixel, 0).translation->IsValid());
}

// An instruction too long to encode makes the translation fail.
TEST(DXBCShaderTranslator, TooLongInstructionIsFatal) {
  XenosSettings settings;
  TestTranslator translator(settings);
  translator.on_start = [](TestTranslator& t) {
    DXBCSrcOperand wide(dxbc::D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, 0xE4, 2, DXBCOperandIndex::Relative(1, 0, 5),
                        DXBCOperandIndex::Relative(2, 1, 6));
    wide.absolute = true;
    // All 16 sources point to the one operand above, which must outlive the call. Its two relative
    // indices and absolute modifier each add dwords, and repeated 16 times they push the
    // instruction past the limit.
    std::vector<DXBCSourceUse> uses(16, DXBCSourceUse{&wide, false, 0xF, false});
    DXBCDestOperand dest = DXBCDestOperand::Temp(0);
    t.code_writer().EmitInstruction(dxbc::D3D10_SB_OPCODE_MOV, {&dest, 1}, uses);
  };
  Translated out = Translate(translator, PixelUcode(), ShaderType::kPixel, 0);
  EXPECT_FALSE(out.translation->IsValid());
  EXPECT_EQ(out.Errors(), "fatal: 1 instructions were longer than the 127 dwords an instruction can have\n");
  // The oversized instruction is dropped whole, so what remains is still a well-formed container
  // that Translate() can check and disassemble.
  EXPECT_EQ(out.Lines("mov").size(), 0u);
}

// The first valid translation publishes the bindings; later ones leave them;
// an invalid one publishes nothing.
TEST(DXBCShaderTranslator, BindingsArePublishedOnce) {
  XenosSettings settings;
  TranslatorOptions options;
  options.bindless = true;
  TestTranslator translator(settings, options);
  auto shader = AnalysedShader(PixelUcode(), ShaderType::kPixel);
  // Ownership moves into `invalid` below; this pointer stays usable because `invalid` lives to the
  // end of the test.
  DXBCShader* raw = shader.get();

  translator.on_start = [](TestTranslator& t) { t.AcquireScratchTemps(0); };  // never released: invalid
  Translated invalid = TranslateInto(translator, std::move(shader), 1);
  EXPECT_FALSE(invalid.translation->IsValid());
  EXPECT_FALSE(raw->bindings_published());

  translator.on_start = [](TestTranslator& t) {
    t.BindTexture(7, 1, true);
    t.BindSampler(7, 1, 1, 0, 0);
    t.BindTexture(9, 2, false);
  };
  // A different modification gives a new translation of the same shader, so the failed first one
  // does not stand in the way of this one publishing.
  raw->GetOrCreateTranslation(2);
  translator.TranslateAnalyzedShader(*raw->GetTranslation(2));
  ASSERT_TRUE(raw->bindings_published());
  ASSERT_EQ(raw->texture_binding_list().size(), 2u);
  EXPECT_EQ(raw->texture_binding_list()[0].fetch_constant, 7u);
  EXPECT_TRUE(raw->texture_binding_list()[0].is_signed);
  EXPECT_EQ(raw->texture_binding_list()[1].dimension, 2u);
  // Slots are shared by both lists in the order of the binds: texture 7 gets 0, the sampler 1 and
  // texture 9 gets 2.
  EXPECT_EQ(raw->texture_binding_list()[1].descriptor_slot, 2u);
  ASSERT_EQ(raw->sampler_binding_list().size(), 1u);
  EXPECT_EQ(raw->sampler_binding_list()[0].descriptor_slot, 1u);
  EXPECT_EQ(raw->sampler_binding_list()[0].mip_filter, 0u);
  // The mask has one bit per fetch constant with a texture binding, whatever its index in the
  // list.
  EXPECT_EQ(raw->texture_fetch_mask(), (1u << 7) | (1u << 9));

  translator.on_start = [](TestTranslator& t) { t.BindTexture(1, 1, false); };
  translator.TranslateAnalyzedShader(*raw->GetOrCreateTranslation(3));
  EXPECT_TRUE(raw->GetTranslation(3)->IsValid());
  EXPECT_EQ(raw->texture_binding_list().size(), 2u) << "the second translation leaves the lists";
  // Had the third translation published its own list, bit 1 would be set here.
  EXPECT_EQ(raw->texture_fetch_mask(), (1u << 7) | (1u << 9));

  // A shader of another kind is left alone.
  translator.on_start = nullptr;
  auto words = gpu::testing::AssembleUcode(PixelUcode(), ShaderType::kPixel);
  ASSERT_TRUE(words.has_value());
  Shader plain(ShaderType::kPixel, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer scratch;
  plain.AnalyzeUcode(scratch);
  // A plain Shader has no binding lists to publish to, and translating it must still succeed.
  EXPECT_TRUE(translator.TranslateAnalyzedShader(*plain.GetOrCreateTranslation(0)));
}

// Two threads finish translations of one shader at once while a third reads
// the lists as soon as they are published: it sees them whole (and the
// thread sanitizer sees no race).
TEST(DXBCShaderTranslator, PublicationRace) {
  std::string ucode = PixelUcode();
  for (int round = 0; round < 20; ++round) {
    auto shader = AnalysedShader(ucode, ShaderType::kPixel);
    ASSERT_TRUE(shader);
    DXBCShader& target = *shader;
    // Both translations are created before the threads start, so the threads only look them up and
    // the map of translations is not modified concurrently.
    target.GetOrCreateTranslation(1);
    target.GetOrCreateTranslation(2);
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    auto translate = [&](uint64_t modification) {
      // Settings, options and translator are local to each thread; the shader is the only object
      // the two translations share.
      XenosSettings settings;
      TranslatorOptions options;
      options.bindless = true;
      TestTranslator translator(settings, options);
      translator.on_start = [](TestTranslator& t) {
        // 40 distinct bindings over 32 fetch constants: i = 0 to 31 use dimension 1, and 32 to 39
        // reuse constants 0 to 7 with dimension 2. They take slots 0 to 39, the samplers 40 to 59,
        // and together the textures set all 32 mask bits.
        for (uint32_t i = 0; i < 40; ++i) t.BindTexture(i % 32, 1 + i / 32, false);
        for (uint32_t i = 0; i < 20; ++i) t.BindSampler(i, 1, 1, 1, 0);
      };
      // Spins until every thread has been started, so that the translations overlap as closely as
      // possible. The acquire load pairs with the release store that opens the gate.
      while (!go.load(std::memory_order_acquire)) {
      }
      translator.TranslateAnalyzedShader(*target.GetTranslation(modification));
      finished.fetch_add(1);
    };
    // Starts true and is only assigned once the lists were read, so it proves nothing without
    // `seen`, which is checked first. Both are plain bools: the reader alone writes them, and the
    // test reads them after joining it.
    bool seen_whole = true;
    bool seen = false;
    std::thread reader([&] {
      while (!go.load(std::memory_order_acquire)) {
      }
      while (finished.load() < 2 || !seen) {
        // The lists may be touched only after this returns true; reading them earlier would race
        // with the thread that is publishing.
        if (!target.bindings_published()) continue;
        seen = true;
        // The size checks come first so that && stops before indexing elements 39 and 19 of a
        // shorter list.
        seen_whole = target.texture_binding_list().size() == 40 && target.sampler_binding_list().size() == 20 &&
                     target.texture_binding_list()[39].descriptor_slot == 39 &&
                     target.sampler_binding_list()[19].descriptor_slot == 59 &&
                     target.sampler_binding_list()[19].fetch_constant == 19;
        break;
      }
    });
    std::thread first(translate, 1), second(translate, 2);
    go.store(true, std::memory_order_release);
    first.join();
    second.join();
    reader.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(seen_whole) << "round " << round;
    EXPECT_EQ(target.texture_fetch_mask(), 0xFFFFFFFFu);
    if (round == 0) {
      // TranslateInto() is not used here, so the container needs its own check; an empty string
      // means no complaint.
      EXPECT_EQ(d3d12::testing::CheckDXBCContainer(target.GetTranslation(1)->GetTranslatedBinary()), "");
    }
  }
}

}  // namespace
}  // namespace qel::gpu::testing
