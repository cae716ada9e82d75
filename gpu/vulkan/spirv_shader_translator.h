#pragma once

// Translates analysed Xenos shader microcode into SPIR-V modules for the
// Vulkan back end: one entry point "main" that runs the guest control flow as
// a loop over a switch on the guest program counter.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "gpu/core/shader_translator.h"
#include "gpu/vulkan/spirv_builder.h"

namespace qel::gpu {

namespace vulkan {
class VulkanLogicalDevice;
}

class SPIRVShaderTranslator : public ShaderTranslator {
 public:
  struct Features {
    explicit Features(bool all = false);
    explicit Features(const vulkan::VulkanLogicalDevice& device);
    uint32_t spirv_version;
    uint32_t max_storage_buffer_range;
    bool full_draw_index_uint32;
    bool vertex_pipeline_stores_and_atomics;
    bool fragment_stores_and_atomics;
    bool clip_distance;
    bool cull_distance;
    bool image_view_format_swizzle;
    bool signed_zero_inf_nan_preserve_float32;
    bool denorm_flush_to_zero_float32;
    bool rounding_mode_rte_float32;
    bool fragment_shader_sample_interlock;
    bool demote_to_helper_invocation;
    bool sample_rate_shading;

    // The float control capabilities and 32-bit execution modes of `main`.
    void AddFloatControls(SPIRVBuilder& builder, spv::Function* main) const;
  };

  union VertexShaderModification {
    uint64_t value = 0;
    struct {
      uint64_t interpolator_mask : 16;
      uint64_t point_size_output : 1;
      uint64_t dynamic_addressable_register_count : 8;
      uint64_t clip_plane_count : 3;
      uint64_t clip_planes_as_cull : 1;
      uint64_t vertex_kill_requires_all : 1;
      uint64_t point_clip_plane_mode : 2;
      uint64_t host_vertex_shader_type : 4;
      uint64_t tessellation_mode : 2;
    };
  };
  union PixelShaderModification {
    uint64_t value = 0;
    struct {
      uint64_t interpolator_mask : 16;
      uint64_t interpolators_centroid : 16;
      uint64_t dynamic_addressable_register_count : 8;
      uint64_t parameter_generation_enable : 1;
      uint64_t parameter_generation_interpolator : 4;
      uint64_t parameter_generation_point : 1;
      uint64_t depth_stencil_mode : 3;
    };
  };

  // Main-loop iterations after which a shader leaves (damaged microcode that
  // jumps backwards for ever would otherwise lose the device).
  static constexpr uint32_t kMaxMainLoopIterations = 1u << 24;
  static constexpr uint32_t kSystemConstantsSize = 640;

  SPIRVShaderTranslator(const Features& features, bool msaa_2x_attachments_native = true,
                        bool msaa_2x_no_attachments_native = true, bool edram_fragment_shader_interlock = false,
                        uint32_t draw_resolution_scale_x = 1, uint32_t draw_resolution_scale_y = 1);
  ~SPIRVShaderTranslator() override;

  uint64_t GetDefaultVertexShaderModification(uint32_t dynamic_addressable_register_count,
                                              Shader::HostVertexShaderType host_vertex_shader_type) const override;
  uint64_t GetDefaultPixelShaderModification(uint32_t dynamic_addressable_register_count) const override;

  std::vector<uint8_t> TranslateDepthOnlyPixelShader(uint32_t depth_stencil_mode);

  // Conversions between 32-bit floats and the guest's packed unsigned 7e3
  // (10-bit color) and 20e4 (24-bit depth) floats, with integer operations
  // only; `glsl` is the module's GLSL.std.450 import. A value may be given as
  // a float or as its bits. With `remap` the float side of a depth holds half
  // the 20e4 value.
  static spv::Id EmitClampedFloat32ToFloat7e3(SPIRVBuilder& builder, spv::Id value, spv::Id glsl);
  static spv::Id EmitFloat32ToFloat7e3(SPIRVBuilder& builder, spv::Id value, spv::Id glsl);
  static spv::Id EmitFloat7e3ToFloat32(SPIRVBuilder& builder, spv::Id packed, uint32_t offset, bool as_bits,
                                       spv::Id glsl);
  static spv::Id EmitClampedFloat32ToDepth20e4(SPIRVBuilder& builder, spv::Id value, bool round, bool remap,
                                               spv::Id glsl);
  static spv::Id EmitDepth20e4ToFloat32(SPIRVBuilder& builder, spv::Id packed, uint32_t offset, bool remap,
                                        bool as_bits, spv::Id glsl);

  const Features& features() const { return features_; }

  // The piecewise-linear gamma curve of the guest, to linear or to gamma
  // (scalar or vector floats); without `in_range` the input is clamped to
  // [0, 1] first.
  static spv::Id EmitPiecewiseGamma(SPIRVBuilder& builder, spv::Id value, bool in_range, bool to_linear, spv::Id glsl);

  // Interlocked render back end: color formats and blending. `format` is the
  // run-time format word of a color target (format number, 0x10 64 bits per
  // sample, 0x20 fixed-point color, 0x40 fixed-point alpha).
  static std::array<spv::Id, 4> EmitUnpackEdramColor(SPIRVBuilder& builder, spv::Id low, spv::Id high, spv::Id format,
                                                     spv::Id glsl);
  static std::array<spv::Id, 2> EmitPackEdramColor(SPIRVBuilder& builder, spv::Id color, spv::Id format, spv::Id glsl);
  // With `clamp` set, NaN becomes 0 and the value is clamped to
  // [minimum, maximum]; else the value passes unchanged.
  static spv::Id EmitBlendClamp(SPIRVBuilder& builder, spv::Id value, spv::Id clamp, spv::Id minimum, spv::Id maximum,
                                spv::Id glsl);
  static spv::Id EmitBlendFactorRgb(SPIRVBuilder& builder, spv::Id value, spv::Id clamp, spv::Id minimum,
                                    spv::Id maximum, spv::Id factor, spv::Id source_rgb, spv::Id source_alpha,
                                    spv::Id destination_rgb, spv::Id destination_alpha, spv::Id constant_rgb,
                                    spv::Id constant_alpha, spv::Id glsl);
  static spv::Id EmitBlendFactorAlpha(SPIRVBuilder& builder, spv::Id value, spv::Id clamp, spv::Id minimum,
                                      spv::Id maximum, spv::Id factor, spv::Id source_alpha, spv::Id destination_alpha,
                                      spv::Id constant_alpha, spv::Id glsl);
  // The rgb form with vec3 `source`, `destination` and `constant`; the alpha
  // form with `source` 0, the alpha arguments carrying the values.
  static spv::Id EmitBlendEquation(SPIRVBuilder& builder, spv::Id clamp, spv::Id minimum, spv::Id maximum,
                                   spv::Id source, spv::Id source_alpha, spv::Id destination, spv::Id destination_alpha,
                                   spv::Id constant, spv::Id constant_alpha, spv::Id operation, spv::Id source_factor,
                                   spv::Id destination_factor, spv::Id glsl);

  // Interlocked render back end: coverage and EDRAM addresses from given
  // values (the pixel shader passes its built-ins and system constants).
  // Coverage in guest sample order from the host sample mask.
  static spv::Id EmitFsiCoverageFromHostMask(SPIRVBuilder& builder, spv::Id host_mask, spv::Id msaa_samples_log2,
                                             bool msaa_2x_no_attachments_native);
  struct FsiEdramAddresses {
    spv::Id depth_address = 0;      // uint, word of the depth sample 0
    spv::Id color_offset_32bpp = 0;  // uint, 0 without color
    spv::Id color_offset_64bpp = 0;
  };
  static FsiEdramAddresses EmitFsiEdramAddressesOf(SPIRVBuilder& builder, spv::Id x, spv::Id y,
                                                   spv::Id msaa_samples_log2, spv::Id tile_pitch, spv::Id depth_base,
                                                   uint32_t scale_x, uint32_t scale_y, bool with_color);
  // int address + the word offset of guest sample `sample`; `is_64bpp` a
  // bool id, or 0 for depth.
  static spv::Id EmitEdramSampleAddressOf(SPIRVBuilder& builder, spv::Id address, uint32_t sample, spv::Id is_64bpp,
                                          uint32_t scale_x);
  // The depth and stencil test of up to four samples against the EDRAM.
  struct FsiDepthStencilInputs {
    spv::Id flags = 0, msaa_samples_log2 = 0;
    spv::Id depth = 0, depth_ddx = 0, depth_ddy = 0;  // derivatives unused when the shader writes depth
    spv::Id front_facing = 0;
    spv::Id poly_offset_scale[2] = {}, poly_offset_offset[2] = {};  // front, back
    spv::Id stencil[2] = {};                                         // uvec2 front, back
    spv::Id coverage = 0, depth_address = 0;                         // uint
    spv::Id edram = 0;                                               // block variable with a uint runtime array
    spv::StorageClass edram_storage = spv::StorageClassStorageBuffer;
    bool writes_depth = false, early = false, early_store_possible = false, may_be_zero = false;
    bool msaa_2x_no_attachments_native = true;
    uint32_t scale_x = 1;
  };
  struct FsiDepthStencilResult {
    spv::Id coverage = 0;
    std::array<spv::Id, 4> deferred{};  // early calls only
  };
  static FsiDepthStencilResult EmitFsiDepthStencilTest(SPIRVBuilder& builder, const FsiDepthStencilInputs& in,
                                                       spv::Id glsl);

 protected:
  void Reset() override;
  uint32_t GetModificationRegisterCount() const override;
  void StartTranslation() override;
  std::vector<uint8_t> CompleteTranslation() override;
  void PostTranslation() override;

  void ProcessLabel(uint32_t cf_index) override;
  void ProcessExecInstructionBegin(const ParsedExecInstruction& instr) override;
  void ProcessExecInstructionEnd(const ParsedExecInstruction& instr) override;
  void ProcessLoopStartInstruction(const ParsedLoopStartInstruction& instr) override;
  void ProcessLoopEndInstruction(const ParsedLoopEndInstruction& instr) override;
  void ProcessCallInstruction(const ParsedCallInstruction& instr) override;
  void ProcessReturnInstruction(const ParsedReturnInstruction& instr) override;
  void ProcessJumpInstruction(const ParsedJumpInstruction& instr) override;
  void ProcessAllocInstruction(const ParsedAllocInstruction& instr, uint8_t em_written) override;
  void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instr) override;
  void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instr) override;
  void ProcessALUInstruction(const ParsedALUInstruction& instr, uint8_t em_written) override;

 private:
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
  bool IsSpirv14() const { return features_.spirv_version >= 0x00010400; }
  spv::StorageClass SharedMemoryStorageClass() const {
    return features_.spirv_version >= 0x00010300 ? spv::StorageClassStorageBuffer : spv::StorageClassUniform;
  }
  // The pixel shader applies the alpha test and alpha to coverage itself.
  bool IsAlphaProcessing() const {
    const Shader& shader = GetCurrentShader();
    return !depth_only_pixel_shader_ && IsPixelShader() && shader.IsColorTargetWritten(0) &&
           (edram_fragment_shader_interlock_ || GetPixelModification().depth_stencil_mode != 1 ||
            shader.DoesKillPixels() || shader.IsDepthWritten() || shader.GetMemExportEMWritten());
  }
  bool HasLabels() const { return !GetCurrentShader().GetLabelAddresses().empty(); }
  uint32_t ClipPlaneCount() const;
  uint32_t ClipDistanceCount() const;
  uint32_t CullDistanceCount() const;

  // Declarations and prologues.
  // The import, types and constants that every module starts with.
  void MakeSharedDeclarations();
  void DeclareResources();
  void StartVertexOrTessEvalShaderBeforeMain();
  void StartVertexOrTessEvalShaderInMain();
  void StartFragmentShaderBeforeMain();
  void StartFragmentShaderInMain();
  void CompleteVertexOrTessEvalShaderInMain();
  void CompleteRectangleExpansion();
  spv::Id LoadGuestIndexWhenAsked(spv::Id index, bool compute);
  void StoreComputeVertexLayout(spv::Id raw_index, spv::Id index);
  spv::Id ClampGuestVertexIndex(spv::Id index);
  // OpSelect with a scalar condition spread to the width of a vector type.
  spv::Id SelectWhole(spv::Id type, spv::Id condition, spv::Id if_true, spv::Id if_false);
  spv::Id StridedArray(spv::Id element, spv::Id size, uint32_t stride);
  spv::Id MakeVariable(spv::StorageClass storage, spv::Id type, const char* name, spv::Id initializer = 0);
  // The working variables of main, declared in its entry block at their
  // first use: a shader that never uses one has none.
  enum WorkingVariable : uint32_t {
    kVarPredicate,
    kVarLoopCount,
    kVarLoopAddress,
    kVarAddressRegister,
    kVarPreviousScalar,
    kVarVfetchAddress,
    kVarTfetchLod,
    kVarTfetchGradientsH,
    kVarTfetchGradientsV,
    kWorkingVariableCount
  };
  spv::Id Working(WorkingVariable variable);
  spv::Id WorkingInitialValue(WorkingVariable variable);
  void AddInterface(spv::Id id) { entry_point_interface_.push_back(id); }

  // Arrays of four-component vectors with a stride of 16 bytes, made at their
  // first use.
  enum StridedVectorArrayKind : uint32_t {
    kFloat4Array6,
    kFloat4Array4,
    kUint4Array2,
    kUint4Array4,
    kUint4Array8,
    kStridedVectorArrayCount
  };
  spv::Id StridedVectorArray(StridedVectorArrayKind kind);
  // The system constants variable for an access to `member`.
  spv::Id SystemConstants(uint32_t member);
  void DeclareSystemConstants();
  // A struct decorated Block with named members at the given offsets.
  struct BlockMember {
    spv::Id type;
    const char* name;
    uint32_t offset;
  };
  spv::Id UniformBlockType(const char* name, std::initializer_list<BlockMember> members);
  // A uniform block variable in descriptor set 1.
  spv::Id UniformBlockVariable(spv::Id block, const char* name, uint32_t binding);
  spv::Id BoolLoopConstants();
  spv::Id FetchConstants();
  spv::Id SharedMemory();

  // Shared emitters.
  spv::Id LoadUniformUint(uint32_t member);
  spv::Id LoadSystemConstant(uint32_t member, spv::Id type);
  // Runs `access` with the pointer to the guest memory word at `address` (in
  // words), in the case of its binding when there are several.
  void AccessGuestMemoryDword(spv::Id address, const std::function<void(spv::Id pointer)>& access);
  spv::Id LoadGuestMemoryDword(spv::Id address);
  spv::Id EndianSwap32(spv::Id value, spv::Id endian);
  spv::Id SplatToType(spv::Id scalar, spv::Id type);
  spv::Id LoadGuestVertexIndexFromMemory(spv::Id index);
  // Word `word` of the fetch constant block (a vertex fetch constant is two
  // words, a texture fetch constant six).
  spv::Id LoadFetchConstantWord(uint32_t word);
  // value x a scalar float constant: OpFMul or OpVectorTimesScalar.
  spv::Id ScaleByConstant(spv::Id value, spv::Id scalar_constant);
  // Component `component` of vector `vector` of an array member of the
  // system constants.
  spv::Id LoadSystemConstantWord(uint32_t member, uint32_t vector, uint32_t component);
  // Stores a word of guest memory (address in words); with a mask only the
  // masked bits change, atomically.
  void StoreGuestMemoryDword(spv::Id value, spv::Id address, spv::Id mask);
  spv::Id EndianSwap128(spv::Id value, spv::Id endian);
  spv::Id PiecewiseGamma(spv::Id value, bool in_range, bool to_linear);
  spv::Id PiecewiseGammaToLinear(spv::Id value, bool in_range) { return PiecewiseGamma(value, in_range, true); }
  spv::Id LinearToPiecewiseGamma(spv::Id value, bool in_range) { return PiecewiseGamma(value, in_range, false); }

  // Interlocked render back end.
  bool IsFsiEarlyPath() const {
    const Shader& shader = GetCurrentShader();
    return !depth_only_pixel_shader_ && !shader.IsDepthWritten() && !shader.GetMemExportEMWritten();
  }
  spv::StorageClass EdramStorageClass() const { return SharedMemoryStorageClass(); }
  spv::Id EmitMsaaSamplesLog2();
  void EmitFsiSampleMask(spv::Id msaa_samples);
  void EmitFsiEdramAddresses(spv::Id msaa_samples);
  spv::Id EmitEdramSampleAddress(spv::Id address, uint32_t sample, spv::Id is_64bpp) {
    return EmitEdramSampleAddressOf(*builder_, address, sample, is_64bpp, draw_resolution_scale_x_);
  }
  // Loads the depth and its derivatives once, where control flow is uniform.
  void EmitFsiDepthSource();
  spv::Id EmitInterlockedDepthStencil(spv::Id msaa_samples, bool may_be_zero);
  void EmitFsiEpilogue(spv::Id msaa_samples);
  void EmitFsiColorWrites();
  spv::Id EdramPointer(spv::Id address);

  // Pixel shader epilogue.
  void EmitPixelShaderEpilogue();
  // Whether alpha passes the alpha test function `func` (flags bits 16-18).
  spv::Id EmitAlphaTestPass(spv::Id func, spv::Id alpha);
  // The pixel's 2-bit alpha to coverage offset as a float.
  spv::Id EmitAlphaToCoverageDither(spv::Id alpha_to_mask);
  spv::Id EmitAlphaToCoverageSample(spv::Id dither, spv::Id alpha, spv::Id coverage, uint32_t host_bit,
                                    float threshold, float step);

  // Memory export.
  struct MemExportPackContext {
    uint8_t mask = 0;
    std::array<spv::Id, 5> data{};
    spv::Id is_signed = 0, normalized = 0;
    spv::Id minus_one[4] = {}, minus_half[4] = {}, half[4] = {}, zero[4] = {}, one[4] = {};
  };
  struct MemExportFormatCase {
    std::array<spv::Id, 5> packed;
    uint32_t size_code;
    spv::Id block;
  };
  void MakeFloatConstantVectors(float value, spv::Id out[4]);
  // Float components (NaN as 0) to integer bits: signed or unsigned,
  // normalized (clamped and scaled) or not, rounded half away from zero.
  spv::Id ConvertMemExportComponents(const MemExportPackContext& context, spv::Id value, spv::Id signed_scale,
                                     spv::Id unsigned_scale);
  std::array<spv::Id, 5> EmitPackMemExportComponents(const MemExportPackContext& context, const uint32_t widths[4]);
  // Writes the export data registers in `mask` as elements of the stream
  // that the export address register describes.
  void EmitMemExportStores(uint8_t mask);
  // Zeroes the data registers of `data_mask` and the written mask, and the
  // address register when asked.
  void ResetMemExportVariables(uint8_t data_mask, bool address);

  // Texture fetch.
  struct TextureBinding {
    uint32_t fetch_constant;
    uint32_t dimension;  // 1 2D array, 2 3D, 3 cube
    bool is_signed;
    spv::Id variable;
  };
  struct SamplerBinding {
    uint32_t fetch_constant;
    uint32_t mag_filter, min_filter, mip_filter, aniso_filter;
    spv::Id variable;
  };
  size_t RequestTextureBinding(uint32_t fetch_constant, uint32_t dimension, bool is_signed);
  size_t RequestSamplerBinding(uint32_t fetch_constant, uint32_t mag_filter, uint32_t min_filter, uint32_t mip_filter,
                               uint32_t aniso_filter);
  spv::Id SampleTexture(spv::Id image, spv::Id sampler, spv::Id coordinates, bool gradients, spv::Id lod_or_gradient_x,
                        spv::Id gradient_y);
  void SampleTextureBySign(spv::Id coordinates, bool gradients, spv::Id lod_or_gradient_x, spv::Id gradient_y,
                           spv::Id unsigned_image, spv::Id signed_image, spv::Id sampler, spv::Id unsigned_condition,
                           spv::Id signed_condition, spv::Id& unsigned_result, spv::Id& signed_result);
  spv::Id QueryComputedLod(spv::Id coordinates, spv::Id unsigned_image, spv::Id signed_image, spv::Id sampler,
                           spv::Id all_signed);
  spv::Id ConstUint(uint32_t v) { return builder_->Uint(v); }
  spv::Id ConstInt(int32_t v) { return builder_->Int(v); }
  spv::Id ConstFloat(float v) { return builder_->Float(v); }
  spv::Id FloatType(uint32_t n) const { return n <= 1 ? type_float_ : type_float_vectors_[n - 2]; }

  // Control flow.
  void RequireOpenBlock();
  void SetExecCondition(ExecKind kind, uint32_t bool_index, bool condition);
  void CloseConditionalBlocks();
  void SetPredicateCheck(bool predicated, bool condition);
  void ClosePredicateCheck();
  void CloseMerge(spv::Block*& merge);
  void OpenConditionalBody(spv::Id condition, bool expected, uint32_t control, spv::Block*& merge);
  void JumpToContinue(uint32_t target_pc);
  spv::Id ShiftedStack(spv::Id stack, spv::Id scalar_type, spv::Id top);

  // Operands and results.
  struct StorageIndex {
    spv::Id index;
    spv::Id in_range;  // 0 when the index is a constant inside the array
  };
  StorageIndex ComputeStorageIndex(AddressingMode mode, uint32_t index, bool is_float_constant);
  spv::Id ReadOperandStorage(const InstructionOperand& operand);
  spv::Id SwizzleOperand(spv::Id storage, const InstructionOperand& operand, uint32_t mask);
  spv::Id ApplySourceModifiers(spv::Id value, const InstructionOperand& operand, bool invert_negate = false,
                               bool force_absolute = false);
  spv::Id ReadOperandComponents(spv::Id storage, const InstructionOperand& operand, uint32_t mask,
                                bool invert_negate = false, bool force_absolute = false) {
    return ApplySourceModifiers(SwizzleOperand(storage, operand, mask), operand, invert_negate, force_absolute);
  }
  std::pair<spv::Id, spv::Id> ReadScalarOperandPair(spv::Id storage, const InstructionOperand& operand);
  spv::Id MakeOperandAbsolute(spv::Id value, const InstructionOperand& operand);
  void StoreRegisterComponent(uint32_t reg, uint32_t component, spv::Id value);
  uint32_t GetParameterGenerationInterpolator() const;
  void WriteInstructionResult(const InstructionResult& result, spv::Id value, bool allow_export_address);

  // ALU.
  spv::Id ApplyZeroProductRule(spv::Id product, spv::Id abs_a, spv::Id abs_b);
  void EmitPixelKill(spv::Id condition, uint8_t em_written);
  spv::Id EmitVectorOperation(const ParsedALUInstruction& instr, uint8_t em_written, bool& predicate_written);
  spv::Id EmitScalarOperation(const ParsedALUInstruction& instr, uint8_t em_written, bool& predicate_written);
  spv::Id RoundToMantissaBits(spv::Id value, uint32_t bits);
  spv::Id ExtractComponent(spv::Id vector, uint32_t component);
  spv::Id GlslStd(spv::Id type, uint32_t op, spv::Id a);
  spv::Id GlslStd(spv::Id type, uint32_t op, spv::Id a, spv::Id b);
  spv::Id GlslStd(spv::Id type, uint32_t op, spv::Id a, spv::Id b, spv::Id c);
  spv::Id AddressRegisterFromFloat(spv::Id value);

  Features features_;
  bool msaa_2x_attachments_native_;
  bool msaa_2x_no_attachments_native_;
  bool edram_fragment_shader_interlock_;
  // The serialised module of the last translation (capacity kept).
  std::vector<unsigned int> module_words_;
  uint32_t draw_resolution_scale_x_;
  uint32_t draw_resolution_scale_y_;
  bool depth_only_pixel_shader_ = false;

  // Declared before the builder, which it outlives.
  SPIRVInstructionPool instruction_pool_;
  std::unique_ptr<SPIRVBuilder> builder_;
  // Made by the first translation; the ids of the members below that name
  // them stay valid for every module.
  SPIRVBuilder::Declarations shared_declarations_;
  spv::Id ext_inst_glsl_std_450_ = 0;

  spv::Id type_void_ = 0, type_bool_ = 0, type_int_ = 0, type_uint_ = 0, type_float_ = 0;
  std::array<spv::Id, 3> type_bool_vectors_{}, type_int_vectors_{}, type_uint_vectors_{}, type_float_vectors_{};
  spv::Id const_int_0_ = 0, const_int4_0_ = 0, const_uint_0_ = 0, const_uint4_0_ = 0;
  std::array<spv::Id, 4> const_float_0_{}, const_float_1_{};
  spv::Id const_float2_0_1_ = 0;
  std::array<spv::Id, kStridedVectorArrayCount> strided_vector_arrays_{};
  uint32_t system_constants_member_count_ = 0;

  spv::Id uniform_system_constants_ = 0;
  spv::Id uniform_float_constants_ = 0;
  uint32_t float_constant_array_size_ = 0;
  spv::Id uniform_bool_loop_constants_ = 0;
  spv::Id uniform_fetch_constants_ = 0;
  spv::Id buffers_shared_memory_ = 0;
  uint32_t shared_memory_binding_count_ = 1;

  // Interface.
  spv::Id input_vertex_index_ = 0, input_global_invocation_id_ = 0, input_primitive_id_ = 0;
  spv::Id input_tess_coord_ = 0, input_patch_control_point_indices_ = 0;
  spv::Id input_fragment_coordinates_ = 0, input_front_facing_ = 0, input_point_coordinates_ = 0;
  spv::Id input_sample_id_ = 0;
  std::array<spv::Id, 16> interpolators_{};
  spv::Id output_point_coordinates_ = 0, output_point_size_ = 0;
  spv::Id output_per_vertex_ = 0, type_per_vertex_ = 0;
  int output_clip_distance_member_ = -1, output_cull_distance_member_ = -1;
  std::array<spv::Id, 4> output_fragment_data_{};
  spv::Id output_fragment_depth_ = 0;
  spv::Id output_sample_mask_ = 0;
  // Interlocked path.
  spv::Id buffer_edram_ = 0;
  spv::Id input_sample_mask_ = 0;
  spv::Id var_main_fragment_depth_ = 0;
  std::array<spv::Id, 4> var_main_fragment_data_{};
  spv::Id var_main_fsi_color_written_ = 0;
  spv::Id fsi_coverage_ = 0;
  spv::Id fsi_depth_address_ = 0;
  spv::Id fsi_color_offset_32bpp_ = 0, fsi_color_offset_64bpp_ = 0;
  std::array<spv::Id, 4> fsi_deferred_depth_stencil_{};
  spv::Id fsi_depth_ = 0, fsi_depth_ddx_ = 0, fsi_depth_ddy_ = 0;
  // The selection around the guest code on the early path.
  std::unique_ptr<SelectionBuilder> fsi_quad_body_;
  std::vector<spv::Id> entry_point_interface_;
  std::vector<TextureBinding> texture_bindings_;
  std::vector<SamplerBinding> sampler_bindings_;

  // Main.
  spv::Function* main_function_ = nullptr;
  spv::Id loaded_system_flags_ = 0;
  std::array<spv::Id, kWorkingVariableCount> working_variables_{};
  spv::Id var_main_registers_ = 0, type_register_array_ = 0;
  spv::Id var_main_point_size_edge_flag_kill_vertex_ = 0;
  spv::Id var_main_kill_pixel_ = 0;
  spv::Id var_main_memexport_address_ = 0, var_main_memexport_data_written_ = 0;
  std::array<spv::Id, 5> var_main_memexport_data_{};
  // Whether this invocation may export (none: always).
  spv::Id export_allowed_in_main_ = 0;
  spv::Id var_main_loop_iterations_ = 0;
  spv::Id var_main_rectangle_guest_vertex_index_ = 0, var_main_rectangle_per_vertex_ = 0;
  std::vector<spv::Id> var_main_rectangle_clip_distances_, var_main_rectangle_cull_distances_;
  std::array<spv::Id, 16> var_main_rectangle_interpolators_{};

  spv::Block* main_loop_header_ = nullptr;
  spv::Block* main_loop_continue_ = nullptr;
  spv::Block* main_loop_merge_ = nullptr;  // where guest code ends
  spv::Block* main_loop_real_merge_ = nullptr;  // the loop's merge block
  spv::Id main_loop_pc_next_ = 0;
  spv::Block* main_switch_header_ = nullptr;
  spv::Block* main_switch_merge_ = nullptr;
  std::unique_ptr<spv::Instruction> main_switch_op_;
  std::vector<spv::Id> main_switch_next_pc_phi_operands_;

  spv::Block* exec_condition_merge_ = nullptr;
  uint32_t exec_condition_source_ = 0;
  bool exec_condition_value_ = false;
  spv::Block* predicate_check_merge_ = nullptr;
  bool predicate_check_value_ = false;
  bool exec_predicate_written_ = false;
};

}  // namespace qel::gpu
