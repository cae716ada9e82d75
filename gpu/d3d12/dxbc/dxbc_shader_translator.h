#pragma once

// Translates analysed Xenos shaders with a 64-bit modification into DXBC
// containers of shader model 5.1 (vertex, domain or pixel shaders) for the
// Direct3D 12 back end, and publishes the texture and sampler bindings each
// shader needs. This part holds the object with its options and
// modification layout, the per-translation state, the container with its
// resource definitions, signatures and declarations, the scratch temporaries
// and the bindings; the stage prologues and epilogues and the instruction
// translation build on it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpu/core/shader_translator.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/dxbc/dxbc_code_writer.h"
#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu {

// The four translation flags the back end copies from its settings before
// every translation.
struct DXBCTranslationOptions {
  bool dxbc_source_map = false;
  bool dxbc_switch = true;
  bool use_fuzzy_alpha_epsilon = true;
  bool draw_resolution_scaled_texture_offsets = true;
};

// One distinct texture view a shader samples.
struct DXBCTextureBinding {
  // SRV id in the bindful layout; 0xFFFFFFFF in the bindless one.
  uint32_t srv_range_id = 0xFFFFFFFFu;
  // Scratch of the resource definitions writer.
  uint32_t rdef_name_position = 0;
  // Element of "xe_descriptor_indices" (bindless); 0 bindful.
  uint32_t descriptor_slot = 0;
  uint32_t fetch_constant = 0;
  // 1 2D (also for 1D), 2 3D, 3 cube.
  uint32_t dimension = 1;
  bool is_signed = false;
  // Bindful only.
  std::string register_name;
};

// One distinct sampler state.
struct DXBCSamplerBinding {
  uint32_t descriptor_slot = 0;
  uint32_t fetch_constant = 0;
  // 0 point, 1 linear, 2 base map, 3 from the fetch constant.
  uint32_t mag_filter = 0;
  uint32_t min_filter = 0;
  uint32_t mip_filter = 0;
  // 0 off, 1-5 ratio 1:1 to 16:1, 7 from the fetch constant.
  uint32_t aniso_filter = 0;
  std::string register_name;
};

class DXBCShaderTranslator : public ShaderTranslator {
 public:
  union VertexShaderModification {
    uint64_t value = 0;
    struct {
      uint64_t interpolator_set : 16;
      uint64_t clip_plane_count : 3;
      uint64_t clip_planes_as_cull : 1;
      uint64_t vertex_kill_cull : 1;
      uint64_t point_size_out : 1;
      uint64_t indexable_register_count : 8;
      uint64_t clip_plane_mode : 2;
      uint64_t host_vertex_shader_type : 4;
    };
  };
  union PixelShaderModification {
    uint64_t value = 0;
    struct {
      uint64_t interpolator_set : 16;
      uint64_t centroid_interpolators : 16;
      uint64_t param_gen_on : 1;
      uint64_t param_gen_register : 4;
      uint64_t param_gen_point_list : 1;
      uint64_t indexable_register_count : 8;
      uint64_t depth_mode : 3;
    };
  };
  // How a pixel shader handles depth (the back end chooses).
  enum DepthMode : uint32_t {
    kDepthModeNone = 0,
    kDepthModeEarlyHint = 1,
    kDepthModeFloat24Truncate = 2,
    kDepthModeFloat24Round = 3,
    kDepthModePolygonOffset = 4,
    kDepthModeFloat24TruncatePolygonOffset = 5,
    kDepthModeFloat24RoundPolygonOffset = 6,
  };
  static constexpr bool IsDepthModeFloat24(uint32_t mode) {
    return mode == kDepthModeFloat24Truncate || mode == kDepthModeFloat24Round ||
           mode == kDepthModeFloat24TruncatePolygonOffset || mode == kDepthModeFloat24RoundPolygonOffset;
  }

  // The system constants of "xe_system_cbuffer", by their bit in
  // `system_constant_mask`.
  enum SystemConstant : uint32_t {
    kSysConstFlags,
    kSysConstTessellationFactorRange,
    kSysConstLineLoopClosingIndex,
    kSysConstVertexIndexEndian,
    kSysConstVertexIndexOffset,
    kSysConstVertexIndexMinMax,
    kSysConstUserClipPlanes,
    kSysConstNdcScale,
    kSysConstPointVertexDiameterMin,
    kSysConstNdcOffset,
    kSysConstPointVertexDiameterMax,
    kSysConstPointConstantDiameter,
    kSysConstPointScreenDiameterToNdcRadius,
    kSysConstTextureSwizzledSigns,
    kSysConstTexturesResolutionScaled,
    kSysConstSampleCountLog2,
    kSysConstAlphaTestReference,
    kSysConstAlphaToMask,
    kSysConstEdram32bppTilePitchDwordsScaled,
    kSysConstEdramDepthBaseDwordsScaled,
    kSysConstColorExpBias,
    kSysConstEdramPolyOffsetFront,
    kSysConstEdramPolyOffsetBack,
    kSysConstEdramStencil,
    kSysConstEdramRTBaseDwordsScaled,
    kSysConstEdramRTFormatFlags,
    kSysConstEdramRTClamp,
    kSysConstEdramRTKeepMask,
    kSysConstEdramRTBlendFactorsOps,
    kSysConstEdramBlendConstant,
    kSysConstTextureIntegerScaleBits,
    kSysConstCount,
  };
  struct SystemConstantInfo {
    const char* name;
    // RDEF type index (see the type list of the resource definitions).
    uint32_t type;
    uint32_t offset;
    uint32_t size;
  };
  static const SystemConstantInfo kSystemConstants[kSysConstCount];
  static constexpr uint32_t kSystemConstantsSize = 592;

  // Constant buffer registers (b#) and texture register spaces.
  enum ConstantBufferRegister : uint32_t {
    kCbufferRegisterSystem = 0,
    kCbufferRegisterFloat = 1,
    kCbufferRegisterBoolLoop = 2,
    kCbufferRegisterFetch = 3,
    kCbufferRegisterDescriptorIndices = 4,
  };

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // The longest binding lists; a further distinct request reuses the last
  // index.
  static constexpr uint32_t kMaxTextureBindings = 255;
  static constexpr uint32_t kMaxSamplerBindings = 127;

  // `pwl_gamma_in_shader`: the pixel shader converts the colour of gamma
  // render targets with the piecewise-linear curve itself; the negation of
  // "gamma_render_target_as_unorm16" (PwlGammaInShader).
  DXBCShaderTranslator(XenosSettings& settings, const DXBCTranslationOptions& options, uint16_t vendor_id,
                       bool bindless_mode, bool rov_path, bool pwl_gamma_in_shader, bool msaa_2x_native,
                       uint32_t resolution_scale_x, uint32_t resolution_scale_y, bool source_map_forced);
  ~DXBCShaderTranslator() override;

  // The constructor's `pwl_gamma_in_shader` from the settings.
  static bool PwlGammaInShader(const XenosSettings& settings) {
    return !settings.gamma_render_target_as_unorm16.Get();
  }

  // The pixel shader for draws without one of their own on the
  // rasterizer-ordered path: an empty program translated in depth-only mode
  // (no control flow, no Xenos registers). Until the rasterizer-ordered output
  // is translated, that path's translation fails and this is empty.
  std::vector<uint8_t> BuildDepthOnlyPixelShader();

  // For tests only: "xe_edram" declared without the rasterizer-ordered
  // flag, so that these shaders run on hosts without rasterizer-ordered
  // views (correct only for draws whose primitives do not overlap).
  void SetEdramRasterizerOrdered(bool ordered) { edram_rasterizer_ordered_ = ordered; }

  // Replaces the four flags; the pipeline cache calls it before every
  // translation.
  void UpdateOptions(const DXBCTranslationOptions& options);
  const DXBCTranslationOptions& options() const { return options_; }
  bool source_map_on() const { return source_map_on_; }
  // Control flow through switch statements: asked for, and not on an adapter
  // of vendor 0x8086.
  bool ControlFlowUsesSwitch() const { return options_.dxbc_switch && vendor_id_ != 0x8086; }
  uint16_t vendor_id() const { return vendor_id_; }
  bool bindless_mode() const { return bindless_mode_; }
  bool rov_path() const { return rov_path_; }
  bool pwl_gamma_in_shader() const { return pwl_gamma_in_shader_; }
  bool msaa_2x_native() const { return msaa_2x_native_; }
  uint32_t resolution_scale_x() const { return resolution_scale_x_; }
  uint32_t resolution_scale_y() const { return resolution_scale_y_; }

  uint64_t GetDefaultVertexShaderModification(uint32_t dynamic_addressable_register_count,
                                              Shader::HostVertexShaderType host_vertex_shader_type) const override;
  uint64_t GetDefaultPixelShaderModification(uint32_t dynamic_addressable_register_count) const override;

  // Conversions between 32-bit floats and 24-bit 20e4 depth, and the
  // piecewise-linear gamma curve, through any writer (no translator state).
  // Swaps the bytes of `value` (written back through `value_dest`) as the
  // guest endian mode `mode` says: 1 and 2 swap the bytes of each half, 2 and
  // 3 the halves; `scratch_dest`/`scratch` is a register of the same lanes.
  static void EmitEndianSwap(DXBCCodeWriter& w, const DXBCSrcOperand& mode, const DXBCDestOperand& value_dest,
                             const DXBCSrcOperand& value, const DXBCDestOperand& scratch_dest,
                             const DXBCSrcOperand& scratch);
  static void EmitFloat32ToDepth20e4(DXBCCodeWriter& w, uint32_t dest_temp, uint32_t dest_component,
                                     uint32_t source_temp, uint32_t source_component, uint32_t scratch_temp,
                                     uint32_t scratch_component, bool round_to_nearest_even, bool source_is_half_range);
  static void EmitDepth20e4ToFloat32(DXBCCodeWriter& w, const DXBCDestOperand& dest, uint32_t source_temp,
                                     uint32_t source_component, uint32_t source_bit_offset, uint32_t exponent_temp,
                                     uint32_t exponent_component, uint32_t mantissa_temp, uint32_t mantissa_component,
                                     bool result_is_half_range);
  static void EmitGammaToLinear(DXBCCodeWriter& w, uint32_t target_temp, uint32_t target_component,
                                uint32_t source_temp, uint32_t source_component, bool source_pre_saturated,
                                uint32_t scratch1_temp, uint32_t scratch1_component, uint32_t scratch2_temp,
                                uint32_t scratch2_component);
  static void EmitLinearToGamma(DXBCCodeWriter& w, uint32_t target_temp, uint32_t target_component,
                                uint32_t source_temp, uint32_t source_component, uint32_t scratch1_temp,
                                uint32_t scratch1_component, uint32_t scratch2_temp, uint32_t scratch2_component);
  // The 10-bit 7e3 floats of the 2_10_10_10_FLOAT colour formats: the field
  // at `bit_offset` of the source to a float (the exponent scratch may be
  // the source), a float already in 0..31.875 to the low 10 bits of the
  // target, and any float (clamped, NaN to 0) likewise.
  static void EmitFloat7e3ToFloat32(DXBCCodeWriter& w, const DXBCDestOperand& target, uint32_t source_temp,
                                    uint32_t source_component, uint32_t bit_offset, uint32_t exponent_temp,
                                    uint32_t exponent_component, uint32_t mantissa_temp, uint32_t mantissa_component);
  static void EmitPreClampedFloat32To7e3(DXBCCodeWriter& w, uint32_t target_temp, uint32_t target_component,
                                         uint32_t source_temp, uint32_t source_component, uint32_t scratch_temp,
                                         uint32_t scratch_component);
  static void EmitFloat32To7e3(DXBCCodeWriter& w, uint32_t target_temp, uint32_t target_component,
                               uint32_t source_temp, uint32_t source_component, uint32_t scratch_temp,
                               uint32_t scratch_component);
  // The 32-bit words of a vertex element that must be read for the
  // components `used_components` (bit 0 x).
  static uint32_t VertexFormatNeededWords(uint32_t format, uint32_t used_components);

  // The checksum of a finished container, the string form of chunks and the
  // container writer are in dxbc_container.h; the encoder in
  // dxbc_code_writer.h.

 protected:
  void Reset() override;
  uint32_t GetModificationRegisterCount() const override;
  std::vector<uint8_t> CompleteTranslation() override;
  void PostTranslation() override;

  // The register plan and the stage prologue, then the main loop with the
  // block of label 0.
  void StartTranslation() override;
  // The end of the shader code (vertex epilogue, alpha test, colour
  // outputs...), appended to `code_tokens` before the container is written.
  virtual void EmitShaderCodeEpilogue();

  // Control flow: one loop over a next-label variable, with at most an exec
  // condition block and an instruction predicate block open inside.
  void ProcessLabel(uint32_t cf_index) override;
  void ProcessExecInstructionBegin(const ParsedExecInstruction& exec) override;
  void ProcessExecInstructionEnd(const ParsedExecInstruction& exec) override;
  void ProcessLoopStartInstruction(const ParsedLoopStartInstruction& loop) override;
  void ProcessLoopEndInstruction(const ParsedLoopEndInstruction& loop) override;
  void ProcessJumpInstruction(const ParsedJumpInstruction& jump) override;
  void ProcessAllocInstruction(const ParsedAllocInstruction& alloc, uint8_t em_written_before) override;
  void ProcessALUInstruction(const ParsedALUInstruction& instruction, uint8_t em_written_before) override;
  void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instruction) override;
  void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instruction) override;

  // The deepest loop nesting the loop stacks hold; a loop started deeper is
  // skipped.
  static constexpr uint32_t kMaxLoopNesting = 4;

  // Prologues.
  void StartVertexOrDomainShader();
  void EmitVertexIndexLoad();
  void EmitVertexIndexRemap(uint32_t temp, uint32_t mask, const DXBCSrcOperand& source);
  void EmitPixelShaderPrologue();

  // Control-flow helpers.
  void CloseExecAndPredicateBlocks();
  void OpenExecConditionBlock(ExecKind type, uint32_t bool_constant_index, bool condition);
  void SetInstructionPredicate(bool predicated, bool condition);
  void CloseInstructionPredicateBlock();
  void EmitGotoLabel(uint32_t label);
  void EmitDisassemblyComment();

  // Operands and results.
  DXBCSrcOperand LoadSourceOperand(const InstructionOperand& operand, uint32_t needed_components, bool& temp_pushed);
  void StoreInstructionResult(const InstructionResult& result, const DXBCSrcOperand& value, bool allow_export_address);
  void EmitPixelKill(bool test_nonzero, const DXBCSrcOperand& condition, uint8_t em_written_before);
  // Xenos register k: rk, or x0[k] when the registers are indexable.
  DXBCDestOperand XenosRegisterDest(uint32_t k, uint32_t mask) const;
  DXBCSrcOperand XenosRegisterSrc(uint32_t k) const;
  // A system constant read through the system constant buffer (marked used);
  // `component` selects a further component of a vector constant.
  DXBCSrcOperand SystemConstantSrc(SystemConstant constant, uint32_t component = 0);
  DXBCSrcOperand BoolConstantWord(uint32_t bool_constant_index);
  DXBCSrcOperand LoopConstant(uint32_t loop_constant_index);

  // ALU.
  void TranslateVectorOperation(const ParsedALUInstruction& instruction, uint8_t em_written_before,
                                uint32_t& result_swizzle, bool& predicate_written);
  void TranslateScalarOperation(const ParsedALUInstruction& instruction, uint8_t em_written_before,
                                bool& predicate_written, const DXBCSrcOperand* preloaded, uint32_t preloaded_count);
  void EmitRoundToMantissaBits(const DXBCDestOperand& dest, const DXBCSrcOperand& source, uint32_t bits);

  // Epilogues and outputs.
  void EmitVertexShaderEpilogue();
  void EmitPixelShaderEpilogue();
  void EmitAlphaToMask();
  void EmitAlphaToMaskSample(bool first, uint32_t sample, float threshold, const DXBCSrcOperand& dither,
                             float dither_step, uint32_t mask_temp, uint32_t mask_component, uint32_t scratch_temp,
                             uint32_t scratch_component);
  void EmitColorOutputs();
  void EmitDepthOutput();
  void EmitPolygonOffset(const DXBCDestOperand& dest, uint32_t temp, const DXBCSrcOperand& depth);
  // Completes the depth-only pixel shader's code (no control flow).
  bool AlphaTestAndMaskSkipped() const;

  // Memory export: the flush of the eM registers of `em_mask` (bit i eM i)
  // into guest memory, for an alloc, a pixel kill or the end of the shader.
 public:
  struct ExportComponentWidths {
    uint8_t widths[4];
  };

 protected:
  void EmitMemoryExport(uint8_t em_mask);
  // The fixed-point conversion of the registers of `em_mask` by the signed
  // and integer flags in `work_temp`.y and .z, packed into x when `pack`.
  void EmitExportConvertAndPack(const ExportComponentWidths& widths, uint8_t em_mask, uint32_t work_temp, bool pack);
  // NaNs of the components of `component_mask` become 0.
  void EmitExportZeroNaNs(uint8_t em_mask, uint32_t component_mask);

  // The rasterizer-ordered EDRAM path: the pixel set-up into
  // `temp_rov_state` (sample addresses and guest coverage), the depth/stencil
  // test (early at the shader start, or late at its end), the conversion of a
  // float depth to the 24-bit depth format of the draw, and the end of the
  // shader storing deferred depth/stencil words.
  void EmitEDRAMPixelSetup();
  bool EDRAMDepthStencilTestIsEarly() const;
  void EmitEDRAMDepthStencilTest();
  void EmitDepthToEDRAMFormat(uint32_t dest_temp, uint32_t dest_component, uint32_t source_temp,
                              uint32_t source_component, uint32_t scratch_temp, uint32_t scratch_component);
  void CompletePixelShaderToEDRAM();
  // Colour of render target `rt` on that path: the one or two packed words at
  // `packed_component` (and the next) of `packed_temp` to a float4 in
  // `color_temp` and back (the second word 0 for 32-bpp formats), chosen at
  // run time by the target's format flags; the scratch components are
  // (temp, component) pairs.
  void EmitEDRAMUnpackColor(uint32_t rt, uint32_t packed_temp, uint32_t packed_component, uint32_t color_temp,
                            uint32_t scratch1_temp, uint32_t scratch1_component, uint32_t scratch2_temp,
                            uint32_t scratch2_component);
  void EmitEDRAMPackColor(uint32_t rt, uint32_t color_temp, uint32_t packed_temp, uint32_t packed_component,
                          uint32_t scratch1_temp, uint32_t scratch1_component, uint32_t scratch2_temp,
                          uint32_t scratch2_component);
  // The cases of a switch on a blend factor code: the RGB factor into
  // `factor_temp`.xyz, or the alpha factor into one component.
  void EmitBlendFactorColorCases(uint32_t source_temp, uint32_t dest_temp, uint32_t factor_temp);
  void EmitBlendFactorAlphaCases(uint32_t source_temp, uint32_t dest_temp, uint32_t factor_temp,
                                 uint32_t factor_component);
  // Colour and alpha blending of the source `source_temp` into the
  // destination `dest_temp` for render target `rt`, with `work_temp`.xy
  // free for the work.
  void EmitEDRAMColorBlend(uint32_t rt, uint32_t source_temp, uint32_t dest_temp, uint32_t work_temp);
  void EmitEDRAMAlphaBlend(uint32_t rt, uint32_t source_temp, uint32_t dest_temp, uint32_t work_temp);
  // The "xe_edram" UAV (assigned on first use).
  DXBCSrcOperand EdramSrc();
  DXBCDestOperand EdramDest();

  // Word `word` (0-5) of texture fetch constant `fetch_constant`.
  DXBCSrcOperand TextureFetchConstantWord(uint32_t fetch_constant, uint32_t word);
  // Element `slot` of "xe_descriptor_indices".
  DXBCSrcOperand DescriptorIndexSrc(uint32_t slot);

  // Texture and sampler bindings: equal requests give equal indices.
  uint32_t BindTexture(uint32_t fetch_constant, uint32_t dimension, bool is_signed);
  uint32_t BindSampler(uint32_t fetch_constant, uint32_t mag_filter, uint32_t min_filter, uint32_t mip_filter,
                       uint32_t aniso_filter);

  // `count` consecutive new temps after the Xenos registers (or from r0 when
  // those live in x0 or in depth-only mode); the components of `zero_mask`
  // are set to 0 with one mov each. Returns the first.
  uint32_t AcquireScratchTemps(uint32_t zero_mask, uint32_t count = 1);
  // Releases the `count` most recently acquired temps. Releasing more than
  // are held is a fatal translation error (the count stops at 0).
  void ReleaseScratchTemps(uint32_t count = 1);

  // The container's chunks.
  void WriteResourceDefinitions();
  void WriteInputSignature();
  void WritePatchConstantSignature();
  void WriteOutputSignature();
  void WriteShaderCode();

  VertexShaderModification GetVertexModification() const {
    VertexShaderModification m;
    m.value = GetCurrentTranslation()->GetModification();
    return m;
  }
  PixelShaderModification GetPixelModification() const {
    PixelShaderModification m;
    m.value = GetCurrentTranslation()->GetModification();
    return m;
  }
  Shader::HostVertexShaderType GetHostVertexShaderType() const {
    return Shader::HostVertexShaderType(GetVertexModification().host_vertex_shader_type);
  }
  bool IsDxbcVertexShader() const {
    return IsVertexShader() && !Shader::IsHostVertexShaderTypeDomain(GetHostVertexShaderType());
  }
  bool IsDxbcDomainShader() const {
    return IsVertexShader() && Shader::IsHostVertexShaderTypeDomain(GetHostVertexShaderType());
  }
  // The clip and cull distances of a vertex or domain shader.
  uint32_t ClipDistanceCount() const;
  uint32_t CullDistanceCount() const;
  // Early depth/stencil forced by the declarations (pixel shaders).
  bool IsEarlyDepthStencilForced() const;
  // The pixel shader reads the sample index (system value input).
  bool IsSampleIndexNeeded() const;
  // The Xenos registers live in the indexable temp x0.
  bool XenosRegistersIndexable() const { return GetCurrentShader().HasRegisterDynamicAddressing(); }

  DXBCCodeWriter& code_writer() { return code_writer_; }
  DXBCCodeWriter& object_writer() { return object_writer_; }

  // Options.
  XenosSettings& settings_;
  DXBCTranslationOptions options_;
  uint16_t vendor_id_;
  bool bindless_mode_;
  bool rov_path_;
  bool pwl_gamma_in_shader_;
  bool msaa_2x_native_;
  uint32_t resolution_scale_x_;
  uint32_t resolution_scale_y_;
  bool source_map_forced_;
  bool source_map_on_;

  // Per translation.
  std::vector<uint32_t> code_tokens_;
  std::vector<uint32_t> container_words_;
  DXBCStatistics stat_{};
  DXBCCodeWriter code_writer_{code_tokens_, stat_};
  DXBCCodeWriter object_writer_{container_words_, stat_};
  uint64_t shader_feature_flags_ = 0;

  uint32_t cbuffer_total_ = 1;
  uint32_t cb_id_system_ = 0;
  uint32_t cb_id_float_ = kNone;
  uint32_t cb_id_bool_loop_ = kNone;
  uint32_t cb_id_fetch_ = kNone;
  uint32_t cb_id_descriptors_ = kNone;
  uint64_t system_constant_mask_ = 0;

  uint32_t vs_out_interpolators_ = kNone;
  uint32_t vs_out_position_ = kNone;
  uint32_t vs_out_clip_cull_ = kNone;
  uint32_t vs_out_point_size_ = kNone;
  uint32_t ps_in_interpolators_ = kNone;
  uint32_t ps_in_point_coordinates_ = kNone;
  uint32_t ps_in_position_ = kNone;
  uint32_t ps_in_face_sample_ = kNone;
  uint32_t domain_location_mask_ = 0;
  bool control_point_index_read_ = false;
  uint32_t pixel_position_mask_ = 0;
  uint32_t front_face_mask_ = 0;

  uint32_t scratch_temps_in_use_ = 0;
  uint32_t scratch_temps_peak_ = 0;

  uint32_t srv_total_ = 0;
  uint32_t srv_id_shared_memory_ = kNone;
  uint32_t srv_id_textures_2d_ = kNone;
  uint32_t srv_id_textures_3d_ = kNone;
  uint32_t srv_id_textures_cube_ = kNone;
  std::vector<DXBCTextureBinding> texture_binding_list_;
  // Bindful SRV id -> texture binding index.
  std::vector<std::pair<uint32_t, uint32_t>> srv_texture_bindings_;
  std::vector<DXBCSamplerBinding> sampler_binding_list_;

  uint32_t uav_total_ = 0;
  uint32_t uav_id_shared_memory_ = kNone;
  uint32_t uav_id_edram_ = kNone;
  bool edram_rasterizer_ordered_ = true;

  bool depth_only_mode_ = false;

  // Translator temps of the register plan.
  uint32_t temp_vs_position_ = kNone;
  uint32_t temp_vs_point_size_edge_kill_ = kNone;
  uint32_t temp_rov_state_ = kNone;
  uint32_t temp_depth_ = kNone;
  uint32_t temps_color_[4] = {kNone, kNone, kNone, kNone};
  uint32_t temp_memexport_state_ = kNone;
  uint32_t temp_memexport_address_ = kNone;
  uint32_t temps_memexport_data_[5] = {kNone, kNone, kNone, kNone, kNone};
  uint32_t temp_instruction_result_ = kNone;
  uint32_t temp_cf_state_ = kNone;
  uint32_t temp_loop_address_stack_ = kNone;
  uint32_t temp_loop_counter_stack_ = kNone;
  uint32_t temp_fetch_0_ = kNone;
  uint32_t temp_fetch_1_ = kNone;

  // Control-flow state.
  uint32_t open_exec_bool_index_ = kNone;
  bool open_exec_bool_value_ = false;
  bool open_exec_on_predicate_ = false;
  bool open_exec_predicate_value_ = false;
  bool open_instr_predicate_ = false;
  bool open_instr_predicate_value_ = false;
  bool predicate_changed_in_exec_ = false;
  // One entry per loop start seen in program order and not yet ended: true
  // for a loop skipped because it was nested too deep.
  std::vector<bool> loop_nesting_;
  // The next iteration of the main loop (a continue on a constant
  // condition).
  void EmitContinue();

  // The disassembly of the microcode instruction being translated (source
  // map), and scratch for the depth-only shader's analysis.
  string::StringBuffer instruction_disassembly_buffer_;

 private:
  void AppendClipCullSignature(std::vector<DXBCSignatureElement>& elements) const;
};

}  // namespace qel::gpu
