/*
 * Builds one SPIR-V module per guest shader, as a vertex, tessellation evaluation, compute or
 * fragment shader. StartTranslation creates the builder, declares the resources, opens main and
 * leaves the build point inside a loop, where the code of the guest instructions goes;
 * CompleteTranslation closes that loop, adds the epilogue, the execution modes and the entry
 * point, and turns the module into bytes. The ids of types, variables and blocks live in members
 * that these steps share, and Reset clears those that belong to one module. Some resources are
 * declared at their first use, and the system constant block comes last because its length depends
 * on what the code has read. PostTranslation then hands the texture and sampler layouts to the
 * shader object.
 */
#include "gpu/vulkan/spirv_shader_translator.h"

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu {

// The two ends of the feature range. With false, the storage buffer range is 0x08000000 bytes (128
// MB), the least that Vulkan guarantees, and DeclareResources then splits guest memory into four
// bindings.
SPIRVShaderTranslator::Features::Features(bool all)
    : spirv_version(all ? 0x00010500 : 0x00010000),
      max_storage_buffer_range(all ? 0xFFFFFFFFu : 0x08000000u),
      full_draw_index_uint32(all),
      vertex_pipeline_stores_and_atomics(all),
      fragment_stores_and_atomics(all),
      clip_distance(all),
      cull_distance(all),
      image_view_format_swizzle(all),
      signed_zero_inf_nan_preserve_float32(all),
      denorm_flush_to_zero_float32(all),
      rounding_mode_rte_float32(all),
      fragment_shader_sample_interlock(all),
      demote_to_helper_invocation(all),
      sample_rate_shading(all) {}

// Delegates to the baseline first, so a feature without a line of its own in this body reads as
// not supported.
SPIRVShaderTranslator::Features::Features(const vulkan::VulkanLogicalDevice& device)
    : Features(false) {
  uint32_t api = device.apiVersion;
  // The major version is tested first because the minor number starts again at 0 with a new major
  // version. An API of 1.2 passes both tests, while 1.0 passes neither.
  bool api_1_1 = VK_API_VERSION_MAJOR(api) > 1 || VK_API_VERSION_MINOR(api) >= 1;
  bool api_1_2 = VK_API_VERSION_MAJOR(api) > 1 || VK_API_VERSION_MINOR(api) >= 2;
  // Tried from the highest version down, so the first match wins. A 1.1 device with the extension
  // gets 1.4, one without it gets 1.3, and a 1.0 device stays at 1.0.
  spirv_version = api_1_2                           ? 0x00010500
                  : device.ext_VK_KHR_spirv_1_4 ? 0x00010400
                  : api_1_1                         ? 0x00010300
                                                    : 0x00010000;
  // Decides through DeclareResources how many bindings guest memory is split into, so it changes
  // the descriptor layout that the module expects.
  max_storage_buffer_range = device.maxStorageBufferRange;
  full_draw_index_uint32 = device.fullDrawIndexUint32;
  vertex_pipeline_stores_and_atomics = device.vertexPipelineStoresAndAtomics;
  fragment_stores_and_atomics = device.fragmentStoresAndAtomics;
  clip_distance = device.shaderClipDistance;
  cull_distance = device.shaderCullDistance;
  image_view_format_swizzle = device.imageViewFormatSwizzle;
  signed_zero_inf_nan_preserve_float32 = device.shaderSignedZeroInfNanPreserveFloat32;
  denorm_flush_to_zero_float32 = device.shaderDenormFlushToZeroFloat32;
  rounding_mode_rte_float32 = device.shaderRoundingModeRTEFloat32;
  fragment_shader_sample_interlock = device.fragmentShaderSampleInterlock;
  demote_to_helper_invocation = device.shaderDemoteToHelperInvocation;
  sample_rate_shading = device.sampleRateShading;
}

// A scale of 0 becomes 1, so the later code can divide by the scale and recognise a scaled draw by
// a plain "greater than 1".
SPIRVShaderTranslator::SPIRVShaderTranslator(const Features& features, bool msaa_2x_attachments_native,
                                             bool msaa_2x_no_attachments_native, bool edram_fragment_shader_interlock,
                                             uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y)
    : features_(features),
      msaa_2x_attachments_native_(msaa_2x_attachments_native),
      msaa_2x_no_attachments_native_(msaa_2x_no_attachments_native),
      edram_fragment_shader_interlock_(edram_fragment_shader_interlock),
      draw_resolution_scale_x_(std::max(draw_resolution_scale_x, 1u)),
      draw_resolution_scale_y_(std::max(draw_resolution_scale_y, 1u)) {}

SPIRVShaderTranslator::~SPIRVShaderTranslator() = default;

// Packs the register count into bits 17 to 24 and the host vertex shader type into bits 32 to 35,
// with the other bits zero. For 64 registers and type 3 the result is 0x300800000. The count has
// to fit in 8 bits, since the mask drops the rest.
uint64_t SPIRVShaderTranslator::GetDefaultVertexShaderModification(
    uint32_t dynamic_addressable_register_count, Shader::HostVertexShaderType host_vertex_shader_type) const {
  return (uint64_t(dynamic_addressable_register_count & 0xFF) << 17) |
         (uint64_t(uint32_t(host_vertex_shader_type) & 0xF) << 32);
}

// Pixel shaders keep the register count in bits 32 to 39, not 17 to 24 as vertex shaders do.
// GetModificationRegisterCount has to pick the same place by shader type.
uint64_t SPIRVShaderTranslator::GetDefaultPixelShaderModification(uint32_t dynamic_addressable_register_count) const {
  return uint64_t(dynamic_addressable_register_count & 0xFF) << 32;
}

// Reads back what the two default modification methods pack, so the shifts here and there have to
// change together. It needs a current translation.
uint32_t SPIRVShaderTranslator::GetModificationRegisterCount() const {
  uint64_t m = GetCurrentTranslation()->GetModification();
  return uint32_t(IsPixelShader() ? (m >> 32) & 0xFF : (m >> 17) & 0xFF);
}

// Run between modules. A zero id means "not declared yet" to the methods that declare on first
// use, so an id left over here would make the next module refer to something it does not contain.
// The ids of the shared types and constants are left alone on purpose of their reuse:
// StartTranslation takes those declarations over with the same ids. The system constant id and its
// member count are set afresh in DeclareResources.
void SPIRVShaderTranslator::Reset() {
  ShaderTranslator::Reset();
  main_switch_op_.reset();
  builder_.reset();
  uniform_float_constants_ = 0;
  float_constant_array_size_ = 0;
  uniform_bool_loop_constants_ = uniform_fetch_constants_ = buffers_shared_memory_ = 0;
  strided_vector_arrays_.fill(0);
  input_vertex_index_ = input_global_invocation_id_ = input_primitive_id_ = 0;
  input_tess_coord_ = input_patch_control_point_indices_ = 0;
  input_fragment_coordinates_ = input_front_facing_ = input_point_coordinates_ = input_sample_id_ = 0;
  interpolators_.fill(0);
  output_point_coordinates_ = output_point_size_ = output_per_vertex_ = type_per_vertex_ = 0;
  // The value for "absent" is -1 because 0 is a real member number, that of the position.
  output_clip_distance_member_ = output_cull_distance_member_ = -1;
  output_fragment_data_.fill(0);
  output_fragment_depth_ = output_sample_mask_ = 0;
  buffer_edram_ = input_sample_mask_ = var_main_fragment_depth_ = var_main_fsi_color_written_ = 0;
  var_main_fragment_data_.fill(0);
  fsi_coverage_ = fsi_depth_address_ = fsi_color_offset_32bpp_ = fsi_color_offset_64bpp_ = 0;
  fsi_deferred_depth_stencil_.fill(0);
  fsi_depth_ = fsi_depth_ddx_ = fsi_depth_ddy_ = 0;
  fsi_quad_body_.reset();
  entry_point_interface_.clear();
  texture_bindings_.clear();
  sampler_bindings_.clear();
  main_function_ = nullptr;
  loaded_system_flags_ = 0;
  working_variables_.fill(0);
  var_main_registers_ = type_register_array_ = 0;
  var_main_point_size_edge_flag_kill_vertex_ = var_main_kill_pixel_ = var_main_loop_iterations_ = 0;
  var_main_memexport_address_ = var_main_memexport_data_written_ = 0;
  var_main_memexport_data_.fill(0);
  // Zero stands for "no condition yet": the fragment prologue combines further conditions with an
  // AND when an id is present and takes the first one as it is.
  export_allowed_in_main_ = 0;
  var_main_rectangle_guest_vertex_index_ = var_main_rectangle_per_vertex_ = 0;
  var_main_rectangle_clip_distances_.clear();
  var_main_rectangle_cull_distances_.clear();
  var_main_rectangle_interpolators_.fill(0);
  main_loop_real_merge_ = nullptr;
  main_loop_header_ = main_loop_continue_ = main_loop_merge_ = nullptr;
  main_loop_pc_next_ = 0;
  main_switch_header_ = main_switch_merge_ = nullptr;
  main_switch_next_pc_phi_operands_.clear();
  exec_condition_merge_ = predicate_check_merge_ = nullptr;
  exec_condition_source_ = 0;
  exec_condition_value_ = predicate_check_value_ = exec_predicate_written_ = false;
}

uint32_t SPIRVShaderTranslator::ClipPlaneCount() const {
  // Three bits can say 7, but there are only 6 user clip planes.
  return std::min(uint32_t(GetVertexModification().clip_plane_count), 6u);
}
// The user clip planes are counted here or in CullDistanceCount, not in both, depending on
// clip_planes_as_cull.
uint32_t SPIRVShaderTranslator::ClipDistanceCount() const {
  return GetVertexModification().clip_planes_as_cull ? 0 : ClipPlaneCount();
}
// The distance for killed vertices comes after the planes. With 3 planes as cull distances and
// vertex_kill_requires_all the count is 4, and CompleteVertexOrTessEvalShaderInMain writes the
// kill to element 3; with the planes as clip distances the count is 1 and the kill goes to element
// 0.
uint32_t SPIRVShaderTranslator::CullDistanceCount() const {
  VertexShaderModification m = GetVertexModification();
  return (m.clip_planes_as_cull ? ClipPlaneCount() : 0) + (m.vertex_kill_requires_all ? 1 : 0);
}

// Selects a scalar or a whole vector by one scalar condition. Before SPIR-V 1.4, OpSelect on
// vectors wants a bool vector with as many components as the result, so the condition is spread
// first.
spv::Id SPIRVShaderTranslator::SelectWhole(spv::Id type, spv::Id condition, spv::Id if_true, spv::Id if_false) {
  SPIRVBuilder& b = *builder_;
  if (b.isVectorType(type)) {
    // The vector type arrays start with two components, hence the -2: a vec4 takes entry 2.
    condition = b.smearScalar(spv::NoPrecision, condition, type_bool_vectors_[b.getNumTypeComponents(type) - 2]);
  }
  return b.createTriOp(spv::OpSelect, type, condition, if_true, if_false);
}

// For arrays that lie in a laid-out block or a built-in array; the stride is in bytes, 16 for vec4
// elements and 4 for scalars. Each call adds a decoration, so array types that several blocks
// share go through StridedVectorArray, which keeps the id.
spv::Id SPIRVShaderTranslator::StridedArray(spv::Id element, spv::Id size, uint32_t stride) {
  // glslang uses the stride only to keep the type apart; the decoration is ours.
  spv::Id type = builder_->makeArrayType(element, size, int(stride));
  builder_->addDecoration(type, spv::DecorationArrayStride, int(stride));
  return type;
}

// The constant returned here also fixes the variable's type, since Working takes the type from it.
// CompleteRectangleExpansion stores the same values again before it reruns the guest code, so both
// uses stay equal.
spv::Id SPIRVShaderTranslator::WorkingInitialValue(WorkingVariable variable) {
  switch (variable) {
    case kVarPredicate: return builder_->makeBoolConstant(false);
    case kVarLoopCount: return const_uint4_0_;
    case kVarLoopAddress: return const_int4_0_;
    case kVarAddressRegister:
    case kVarVfetchAddress: return const_int_0_;
    case kVarPreviousScalar:
    case kVarTfetchLod: return const_float_0_[0];
    // Entry 2 of the constants is the vec3 zero, which the two gradient variables need.
    default: return const_float_0_[2];
  }
}

// Creates the variable at its first use. It has Function storage with an initializer, and that
// takes effect when main is entered, so a first use deep inside a guest condition still finds the
// initial value on other paths.
spv::Id SPIRVShaderTranslator::Working(WorkingVariable variable) {
  spv::Id& id = working_variables_[variable];
  if (!id) {
    // Indexed by the enum value, so the names have to stay in the order of the enum.
    static constexpr const char* kNames[kWorkingVariableCount] = {
        "xe_var_predicate",        "xe_var_loop_count",         "xe_var_loop_address",
        "xe_var_address_register", "xe_var_previous_scalar",    "xe_var_vfetch_address",
        "xe_var_tfetch_lod",       "xe_var_tfetch_gradients_h", "xe_var_tfetch_gradients_v"};
    spv::Id initial = WorkingInitialValue(variable);
    id = MakeVariable(spv::StorageClassFunction, builder_->getTypeId(initial), kNames[variable], initial);
  }
  return id;
}

// Does not put the variable into the entry point's interface; the callers do that. Inputs and
// outputs belong there in every version, while uniform and storage buffers have to be listed from
// SPIR-V 1.4 on, hence the IsSpirv14 tests at those callers.
spv::Id SPIRVShaderTranslator::MakeVariable(spv::StorageClass storage, spv::Id type, const char* name,
                                            spv::Id initializer) {
  spv::Id variable = builder_->createVariable(spv::NoPrecision, storage, type, nullptr, initializer);
  builder_->addName(variable, name);
  return variable;
}

namespace {
// One member of the system constant block. The offset is in bytes from the start of the block, and
// the type number is turned into a SPIR-V type by the switch in DeclareSystemConstants.
struct SystemConstantMember {
  const char* name;
  int type;  // 0 uint, 1 int, 2 float, 3 vec4[6], 4 vec3, 5 vec2, 6 uvec4[2], 7 uvec4[4], 8 vec4, 9 uvec2, 10 uvec4,
             // 11 vec4[4], 12 uvec4[8]
  uint32_t offset;
};
// The row is the member number in the SPIR-V struct, and the offsets have to match the data that
// is bound to it. The offsets need not rise with the row: vertex_index_min sits at 496 but comes
// before ndc_scale at 124. A size shows in the next offset, as with the 6 vec4 planes at 28, which
// end at 28 + 96 = 124.
constexpr SystemConstantMember kSystemConstants[] = {
    {"flags", 0, 0},
    {"vertex_index_load_address", 0, 4},
    {"vertex_index_endian", 0, 8},
    {"line_loop_closing_index", 0, 12},
    {"vertex_base_index", 1, 16},
    {"vertex_index_reset", 0, 20},
    {"compute_memexport_vertex_count", 0, 24},
    {"user_clip_planes", 3, 28},
    {"vertex_index_min", 0, 496},
    {"vertex_index_max", 0, 500},
    {"ndc_scale", 4, 124},
    {"point_vertex_diameter_min", 2, 136},
    {"ndc_offset", 4, 140},
    {"point_vertex_diameter_max", 2, 152},
    {"point_constant_diameter", 5, 156},
    {"point_screen_diameter_to_ndc_radius", 5, 164},
    {"textures_resolution_scaled", 0, 172},
    {"texture_swizzled_signs", 6, 176},
    {"texture_swizzles", 7, 208},
    {"alpha_test_reference", 2, 272},
    {"alpha_to_mask", 0, 276},
    {"edram_32bpp_tile_pitch_dwords_scaled", 0, 280},
    {"edram_depth_base_dwords_scaled", 0, 284},
    {"color_exp_bias", 8, 288},
    {"edram_poly_offset_front_scale", 2, 304},
    {"edram_poly_offset_back_scale", 2, 308},
    {"edram_poly_offset_front_offset", 2, 312},
    {"edram_poly_offset_back_offset", 2, 316},
    {"edram_stencil_front", 9, 320},
    {"edram_stencil_back", 9, 328},
    {"edram_rt_base_dwords_scaled", 10, 336},
    {"edram_rt_format_flags", 10, 352},
    {"edram_rt_blend_factors_ops", 10, 368},
    {"edram_rt_keep_mask", 6, 384},
    {"edram_rt_clamp", 11, 416},
    {"edram_blend_constant", 8, 480},
    {"texture_integer_scale_bits", 12, 512},
};
}  // namespace

// System constant member numbers used by the code.
enum : uint32_t {
  // These numbers are row indices into kSystemConstants, so kSysNdcScale = 10 means the row with
  // offset 124. Inserting or moving a row there shifts the meaning of the numbers here without a
  // compile error.
  kSysFlags = 0,
  kSysVertexIndexLoadAddress = 1,
  kSysVertexIndexEndian = 2,
  kSysLineLoopClosingIndex = 3,
  kSysVertexBaseIndex = 4,
  kSysVertexIndexReset = 5,
  kSysComputeMemexportVertexCount = 6,
  kSysUserClipPlanes = 7,
  kSysVertexIndexMin = 8,
  kSysVertexIndexMax = 9,
  kSysNdcScale = 10,
  kSysPointVertexDiameterMin = 11,
  kSysNdcOffset = 12,
  kSysPointVertexDiameterMax = 13,
  kSysPointConstantDiameter = 14,
  kSysPointScreenDiameterToNdcRadius = 15,
};

// Needs the finished function, since an execution mode names it by id. The 32 limits each mode to
// 32-bit floats. Below SPIR-V 1.4 these modes come from an extension, which StartTranslation
// declares under the same three conditions.
void SPIRVShaderTranslator::Features::AddFloatControls(SPIRVBuilder& b, spv::Function* main) const {
  if (denorm_flush_to_zero_float32) {
    b.addCapability(spv::CapabilityDenormFlushToZero);
    b.addExecutionMode(main, spv::ExecutionModeDenormFlushToZero, 32);
  }
  if (signed_zero_inf_nan_preserve_float32) {
    b.addCapability(spv::CapabilitySignedZeroInfNanPreserve);
    b.addExecutionMode(main, spv::ExecutionModeSignedZeroInfNanPreserve, 32);
  }
  if (rounding_mode_rte_float32) {
    b.addCapability(spv::CapabilityRoundingModeRTE);
    b.addExecutionMode(main, spv::ExecutionModeRoundingModeRTE, 32);
  }
}

// Emits everything that stands before the guest code. On return the build point is the block that
// receives the first guest instruction, except for the depth-only pixel shader, which has no loop
// and stays in the body of main.
void SPIRVShaderTranslator::StartTranslation() {
  builder_ = std::make_unique<SPIRVBuilder>(features_.spirv_version, &instruction_pool_);
  SPIRVBuilder& b = *builder_;
  bool vertex = IsVertexShader();
  Shader::HostVertexShaderType host_type = GetHostVertexShaderType();
  // The Tessellation capability includes Shader, so one of the two is enough.
  b.addCapability(vertex && Shader::IsHostVertexShaderTypeDomain(host_type) ? spv::CapabilityTessellation
                                                                             : spv::CapabilityShader);
  // Float controls became part of the core language with 1.4; older modules have to name the
  // extension.
  if (features_.spirv_version < 0x00010400 &&
      (features_.signed_zero_inf_nan_preserve_float32 || features_.denorm_flush_to_zero_float32 ||
       features_.rounding_mode_rte_float32)) {
    b.addExtension("SPV_KHR_float_controls");
  }
  b.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
  b.setSource(spv::SourceLanguageUnknown, 0);
  // The import, types and constants are the same in every module: made for
  // the first, then taken over (with the same ids) by the next ones.
  if (!shared_declarations_.empty()) {
    // Done before the module asks for other ids, so the saved ids are still free. The type and
    // constant members keep their values from the earlier module and are valid again after this.
    b.TakeOverDeclarations(shared_declarations_);
  } else {
    MakeSharedDeclarations();
    b.SaveDeclarations(shared_declarations_);
  }

  // Comes before main because the prologue already loads from the system constants, whose id is
  // reserved here.
  DeclareResources();
  if (vertex) {
    StartVertexOrTessEvalShaderBeforeMain();
  } else {
    StartFragmentShaderBeforeMain();
  }

  spv::Block* entry = nullptr;
  main_function_ = b.makeFunctionEntry(spv::NoPrecision, type_void_, "main", {}, {}, {}, &entry);
  // Loaded once in the entry block, which comes before all other blocks of main on every path, so
  // the later code can use the value anywhere. It also reads member 0, so the system constant
  // block has at least one member even in the depth-only shader.
  loaded_system_flags_ = LoadSystemConstant(kSysFlags, type_uint_);

  // Registers, expansion state and export state serve the guest code, and the depth-only shader
  // has none.
  if (!depth_only_pixel_shader_) {
    // Without registers the array does not exist, so code that addresses it has to check
    // GetRegisterCount first.
    if (GetRegisterCount()) {
      // A unique type without a stride (Function storage).
      type_register_array_ = b.makeArrayType(type_float_vectors_[2], ConstUint(GetRegisterCount()), 1);
      var_main_registers_ = MakeVariable(spv::StorageClassFunction, type_register_array_, "xe_var_registers");
    }
    if (vertex && host_type == Shader::HostVertexShaderType::kRectangleListAsTriangleStrip) {
      // Counts the guest vertices 0, 1 and 2 of a rectangle. The initializer covers the first pass
      // through the loop, and CompleteRectangleExpansion stores the later values.
      var_main_rectangle_guest_vertex_index_ = MakeVariable(
          spv::StorageClassFunction, type_uint_, "xe_var_rectangle_guest_vertex_index", const_uint_0_);
      // Unique types without a stride (Function storage).
      spv::Id vec4_3 = b.makeArrayType(type_float_vectors_[2], ConstUint(3), 1);
      spv::Id float_3 = b.makeArrayType(type_float_, ConstUint(3), 1);
      // One slot per guest vertex. The outputs themselves are overwritten by the next pass, so the
      // results have to be copied here in between.
      var_main_rectangle_per_vertex_ = MakeVariable(spv::StorageClassFunction, vec4_3, "xe_var_rectangle_per_vertex");
      // The counts are the same ones that sized the gl_PerVertex members, so array i belongs to
      // output element i.
      for (uint32_t i = 0; i < ClipDistanceCount(); ++i) {
        std::string name = "xe_var_rectangle_clip_distance_" + std::to_string(i);
        var_main_rectangle_clip_distances_.push_back(MakeVariable(spv::StorageClassFunction, float_3, name.c_str()));
      }
      for (uint32_t i = 0; i < CullDistanceCount(); ++i) {
        std::string name = "xe_var_rectangle_cull_distance_" + std::to_string(i);
        var_main_rectangle_cull_distances_.push_back(MakeVariable(spv::StorageClassFunction, float_3, name.c_str()));
      }
      VertexShaderModification m = GetVertexModification();
      for (uint32_t i = 0; i < 16; ++i) {
        // The same mask test decides which output interpolators exist, so an array made here has
        // an output with the same index.
        if (!(m.interpolator_mask & (1u << i))) continue;
        std::string name = "xe_var_rectangle_interpolator_" + std::to_string(i);
        var_main_rectangle_interpolators_[i] = MakeVariable(spv::StorageClassFunction, vec4_3, name.c_str());
      }
    }
    // Only jumps can make the main loop run for ever.
    if (HasLabels()) {
      // Counted up in the continue block, where the loop is left once kMaxMainLoopIterations is
      // reached.
      var_main_loop_iterations_ = MakeVariable(spv::StorageClassFunction, type_uint_, "xe_var_main_loop_iterations",
                                               const_uint_0_);
    }
    if (uint8_t em = GetCurrentShader().GetMemExportEMWritten()) {
      var_main_memexport_address_ = MakeVariable(spv::StorageClassFunction, type_float_vectors_[2],
                                                 "xe_var_memexport_address", const_float_0_[3]);
      // Bit i of the mask stands for export data register i. A mask of 0b00101 makes variables 0
      // and 2 and leaves the ids of the others zero.
      for (uint32_t i = 0; i < 5; ++i) {
        if (!(em & (1u << i))) continue;
        std::string name = "xe_var_memexport_data_" + std::to_string(i);
        var_main_memexport_data_[i] =
            MakeVariable(spv::StorageClassFunction, type_float_vectors_[2], name.c_str(), const_float_0_[3]);
      }
      var_main_memexport_data_written_ = MakeVariable(spv::StorageClassFunction, type_uint_,
                                                      "xe_var_memexport_data_written", const_uint_0_);
    }
  }

  // The prologue runs once, ahead of the loop. What it sets up for the guest code has to be set up
  // again in CompleteRectangleExpansion for the second and third guest vertex.
  if (vertex) {
    StartVertexOrTessEvalShaderInMain();
  } else {
    StartFragmentShaderInMain();
  }
  if (depth_only_pixel_shader_) return;

  // The main loop with the switch over the guest program counter.
  main_loop_header_ = b.NewBlock(true);
  spv::Block* body = b.NewBlock(true);
  // Created without a place in the function. CompleteTranslation adds the two blocks after the
  // guest code, because SPIR-V wants a block to come after the one that dominates it.
  main_loop_continue_ = b.NewBlock(false);
  main_loop_merge_ = b.NewBlock(false);
  // Rectangle expansion runs the guest code once per guest vertex: guest code
  // ends in a block of its own inside the loop.
  main_loop_real_merge_ = main_loop_merge_;
  if (vertex && host_type == Shader::HostVertexShaderType::kRectangleListAsTriangleStrip) {
    // Splits the two roles of the merge block. The guest code still ends in main_loop_merge_, but
    // that block now lies inside the loop and decides whether to run again, and this new block is
    // where the loop is left.
    main_loop_real_merge_ = b.NewBlock(false);
  }
  // The block in which the prologue ended, which need not be the entry block, since the prologue
  // may have opened selections. The phi below has to name the real predecessor.
  spv::Block* before_loop = b.getBuildPoint();
  b.Branch(main_loop_header_);
  b.setBuildPoint(main_loop_header_);
  spv::Id pc = 0;
  if (HasLabels()) {
    // The phi refers to a value that is computed at the end of the loop. Its id is reserved here,
    // and CompleteTranslation creates the instruction under that id.
    main_loop_pc_next_ = b.getUniqueId();
    // The program counter is 0 on entry and the value chosen by the last jump on later passes.
    pc = b.createOp(spv::OpPhi, type_int_,
                    {const_int_0_, before_loop->getId(), main_loop_pc_next_, main_loop_continue_->getId()});
  }
  // The merge instruction has to stand directly before the block's branch. A block can hold one
  // merge instruction, so the switch gets its own block, body.
  b.LoopMerge(main_loop_real_merge_, main_loop_continue_, spv::LoopControlDontUnrollMask);
  b.Branch(body);
  b.setBuildPoint(body);
  if (HasLabels()) {
    // Remembered because the block still lacks its terminator: the finished switch is added to it
    // in CompleteTranslation.
    main_switch_header_ = body;
    main_switch_merge_ = b.NewBlock(false);
    b.SelectionMerge(main_switch_merge_, spv::SelectionControlDontFlattenMask);
    // Kept outside the block while the guest code is translated, so that further labels can still
    // append their cases.
    main_switch_op_ = std::make_unique<spv::Instruction>(spv::OpSwitch);
    main_switch_op_->addIdOperand(pc);
    // The default target. A program counter without a case, such as the -1 used at the end, goes
    // to the merge block and so out of the loop.
    main_switch_op_->addIdOperand(main_switch_merge_->getId());
    // Recorded by hand, since the switch is not built through a builder call that would link the
    // blocks.
    main_switch_merge_->addPredecessor(body);
    spv::Block* case0 = b.NewBlock(true);
    main_switch_op_->addImmediateOperand(0);
    main_switch_op_->addIdOperand(case0->getId());
    case0->addPredecessor(body);
    b.setBuildPoint(case0);
  } else if (main_loop_real_merge_ != main_loop_merge_) {
    // Rectangle expansion without labels: guest code sits in a switch of its
    // own that merges where the guest vertex is completed, so that an end
    // inside a condition leaves through that switch.
    spv::Block* guest = b.NewBlock(true);
    b.SelectionMerge(main_loop_merge_, spv::SelectionControlDontFlattenMask);
    auto op = std::make_unique<spv::Instruction>(spv::OpSwitch);
    // A constant selector with nothing but a default target: control goes straight to the guest
    // block. The switch exists for its merge block, which a branch out of nested selections may
    // target.
    op->addIdOperand(const_int_0_);
    op->addIdOperand(guest->getId());
    body->addInstruction(std::move(op));
    guest->addPredecessor(body);
    b.setBuildPoint(guest);
  }
}

// Runs when the translator has no saved declarations yet. Its results are reused in later modules,
// so nothing that depends on the shader, the modification or the stage may be declared here.
void SPIRVShaderTranslator::MakeSharedDeclarations() {
  SPIRVBuilder& b = *builder_;
  ext_inst_glsl_std_450_ = b.import("GLSL.std.450");
  type_void_ = b.makeVoidType();
  type_bool_ = b.makeBoolType();
  type_int_ = b.makeIntType(32);
  type_uint_ = b.makeUintType(32);
  type_float_ = b.makeFloatType(32);
  for (int n = 2; n <= 4; ++n) {
    // Type arrays are indexed by the component count minus 2, so a vec2 is entry 0 and a vec4 is
    // entry 2.
    type_bool_vectors_[n - 2] = b.makeVectorType(type_bool_, n);
    type_int_vectors_[n - 2] = b.makeVectorType(type_int_, n);
    type_uint_vectors_[n - 2] = b.makeVectorType(type_uint_, n);
    type_float_vectors_[n - 2] = b.makeVectorType(type_float_, n);
  }
  const_int_0_ = b.makeIntConstant(0);
  const_int4_0_ = b.makeCompositeConstant(type_int_vectors_[2], std::vector<spv::Id>(4, const_int_0_));
  const_uint_0_ = b.makeUintConstant(0);
  const_uint4_0_ = b.makeCompositeConstant(type_uint_vectors_[2], std::vector<spv::Id>(4, const_uint_0_));
  const_float_0_[0] = b.makeFloatConstant(0.0f);
  const_float_1_[0] = b.makeFloatConstant(1.0f);
  for (int n = 2; n <= 4; ++n) {
    // Constant arrays also hold the scalar and are therefore indexed by the component count minus
    // 1. A vec4 zero is const_float_0_[3], although its type is type_float_vectors_[2].
    const_float_0_[n - 1] = b.makeCompositeConstant(type_float_vectors_[n - 2], std::vector<spv::Id>(n, const_float_0_[0]));
    const_float_1_[n - 1] = b.makeCompositeConstant(type_float_vectors_[n - 2], std::vector<spv::Id>(n, const_float_1_[0]));
  }
  const_float2_0_1_ = b.makeCompositeConstant(type_float_vectors_[0], {const_float_0_[0], const_float_1_[0]});
}

// Reserves the system constants and declares the float constants, and decides how guest memory is
// split. The other buffers wait for their first use.
void SPIRVShaderTranslator::DeclareResources() {
  SPIRVBuilder& b = *builder_;
  // The block is declared at completion, with the members up to the last
  // one the shader reads (SystemConstants, DeclareSystemConstants); its
  // variable's id is known from here.
  uniform_system_constants_ = b.getUniqueId();
  // Starts at zero for each module; SystemConstants raises it with the members that the code
  // reads.
  system_constants_member_count_ = 0;
  // Decorations refer to a bare id, so they can be written before the variable is declared.
  b.addDecoration(uniform_system_constants_, spv::DecorationDescriptorSet, 1);
  b.addDecoration(uniform_system_constants_, spv::DecorationBinding, 0);
  if (IsSpirv14()) AddInterface(uniform_system_constants_);
  // The depth-only shader has no guest code and therefore needs none of the buffers below.
  if (depth_only_pixel_shader_) return;

  const Shader::ConstantRegisterMap& map = GetCurrentShader().GetConstantRegisterMap();
  // With relative addressing the index is known only at run time, so the array covers all 256
  // constants, 4096 bytes. Otherwise it has just the counted ones: 3 constants give an array of 48
  // bytes.
  uint32_t float_count = map.float_constants_relative ? 256 : map.float_constant_count;
  if (float_count) {
    float_constant_array_size_ = float_count;
    spv::Id block = UniformBlockType(
        "XeFloatConstants", {{StridedArray(type_float_vectors_[2], ConstUint(float_count), 16), "float_constants", 0}});
    // Both stages use descriptor set 1, so the pixel shader's constants take binding 2 and those
    // of the other stages take binding 1.
    uniform_float_constants_ = UniformBlockVariable(block, "xe_uniform_float_constants", IsPixelShader() ? 2 : 1);
  }

  shared_memory_binding_count_ = 1;
  // Guest memory is 0x20000000 bytes (512 MB). A range of 256 MB or more needs two bindings and a
  // smaller one needs four of 128 MB. For a range of 0x18000000 the count is 2, and for the
  // baseline 0x08000000 it is 4. AccessGuestMemoryDword relies on just these counts.
  if (features_.max_storage_buffer_range < 0x20000000u) {
    shared_memory_binding_count_ = features_.max_storage_buffer_range < 0x10000000u ? 4 : 2;
  }
}

// Returns one id per kind and module, which lets the system constants and the bool and loop
// constants share their array types instead of decorating a second copy.
spv::Id SPIRVShaderTranslator::StridedVectorArray(StridedVectorArrayKind kind) {
  spv::Id& type = strided_vector_arrays_[kind];
  if (!type) {
    // In the order of the kinds: vec4[6] and vec4[4], then uvec4[2], uvec4[4] and uvec4[8]. The
    // comparison below relies on the float kinds coming first.
    static constexpr uint32_t kSizes[kStridedVectorArrayCount] = {6, 4, 2, 4, 8};
    spv::Id element = kind <= kFloat4Array4 ? type_float_vectors_[2] : type_uint_vectors_[2];
    type = StridedArray(element, ConstUint(kSizes[kind]), 16);
  }
  return type;
}

// Has to be called for each member that the code reads, since it also records how long the block
// must be. Reading member 15 makes the block 16 members long; a read that skips this call could
// index past the end of the struct.
spv::Id SPIRVShaderTranslator::SystemConstants(uint32_t member) {
  system_constants_member_count_ = std::max(system_constants_member_count_, member + 1);
  return uniform_system_constants_;
}

// Gives the reserved id its type and variable. It has to run after the last call of
// SystemConstants, because members requested later would be missing. Declarations are kept apart
// from function bodies in a module, so the late call still puts them ahead of main.
void SPIRVShaderTranslator::DeclareSystemConstants() {
  SPIRVBuilder& b = *builder_;
  std::vector<spv::Id> members;
  for (uint32_t i = 0; i < system_constants_member_count_; ++i) {
    // The cases follow the type numbers in the table of SystemConstantMember; the default stands
    // for 12. A new type number needs a case here.
    switch (kSystemConstants[i].type) {
      case 0: members.push_back(type_uint_); break;
      case 1: members.push_back(type_int_); break;
      case 2: members.push_back(type_float_); break;
      case 3: members.push_back(StridedVectorArray(kFloat4Array6)); break;
      case 4: members.push_back(type_float_vectors_[1]); break;
      case 5: members.push_back(type_float_vectors_[0]); break;
      case 6: members.push_back(StridedVectorArray(kUint4Array2)); break;
      case 7: members.push_back(StridedVectorArray(kUint4Array4)); break;
      case 8: members.push_back(type_float_vectors_[2]); break;
      case 9: members.push_back(type_uint_vectors_[0]); break;
      case 10: members.push_back(type_uint_vectors_[2]); break;
      case 11: members.push_back(StridedVectorArray(kFloat4Array4)); break;
      default: members.push_back(StridedVectorArray(kUint4Array8)); break;
    }
  }
  spv::Id block = b.makeStructType(members, "XeSystemConstants");
  for (uint32_t i = 0; i < members.size(); ++i) {
    b.addMemberName(block, i, kSystemConstants[i].name);
    // Explicit offsets let the block be cut after the last member used while the remaining members
    // keep their places in the bound buffer.
    b.addMemberDecoration(block, i, spv::DecorationOffset, int(kSystemConstants[i].offset));
  }
  b.addDecoration(block, spv::DecorationBlock);
  // The variable takes the id that the access chains in main already use.
  b.DeclareVariable(uniform_system_constants_, spv::StorageClassUniform, block, "xe_uniform_system_constants");
}

// Makes a struct with explicit offsets for a uniform buffer. The struct has to exist before its
// members can be named and decorated, hence the two passes over the list.
spv::Id SPIRVShaderTranslator::UniformBlockType(const char* name, std::initializer_list<BlockMember> members) {
  SPIRVBuilder& b = *builder_;
  std::vector<spv::Id> types;
  for (const BlockMember& member : members) types.push_back(member.type);
  spv::Id block = b.makeStructType(types, name);
  int index = 0;
  for (const BlockMember& member : members) {
    b.addMemberName(block, index, member.name);
    b.addMemberDecoration(block, unsigned(index), spv::DecorationOffset, int(member.offset));
    ++index;
  }
  b.addDecoration(block, spv::DecorationBlock);
  return block;
}

// Puts the block into set 1. The bindings used there are 0 for the system constants, 1 or 2 for
// the float constants, 3 for the bool and loop constants and 4 for the fetch constants.
spv::Id SPIRVShaderTranslator::UniformBlockVariable(spv::Id block, const char* name, uint32_t binding) {
  spv::Id variable = MakeVariable(spv::StorageClassUniform, block, name);
  builder_->addDecoration(variable, spv::DecorationDescriptorSet, 1);
  builder_->addDecoration(variable, spv::DecorationBinding, int(binding));
  if (IsSpirv14()) AddInterface(variable);
  return variable;
}

// The bool and loop constants, the fetch constants and the guest memory are
// declared at their first use: a shader that never reads them has no
// binding for them.
spv::Id SPIRVShaderTranslator::BoolLoopConstants() {
  if (uniform_bool_loop_constants_) return uniform_bool_loop_constants_;
  // The bool constants are 2 uvec4s, 256 bits in 32 bytes, so the loop constants begin at offset
  // 32.
  spv::Id block = UniformBlockType("XeBoolLoopConstants", {{StridedVectorArray(kUint4Array2), "bool_constants", 0},
                                                          {StridedVectorArray(kUint4Array8), "loop_constants", 32}});
  uniform_bool_loop_constants_ = UniformBlockVariable(block, "xe_uniform_bool_loop_constants", 3);
  return uniform_bool_loop_constants_;
}

// The array holds 48 uvec4s, which makes 192 words or 768 bytes.
spv::Id SPIRVShaderTranslator::FetchConstants() {
  if (uniform_fetch_constants_) return uniform_fetch_constants_;
  spv::Id block = UniformBlockType(
      "XeFetchConstants", {{StridedArray(type_uint_vectors_[2], ConstUint(48), 16), "fetch_constants", 0}});
  uniform_fetch_constants_ = UniformBlockVariable(block, "xe_uniform_fetch_constants", 4);
  return uniform_fetch_constants_;
}

// Guest memory as a runtime array of words. With more than one binding the variable is an array of
// blocks, and an access chain needs the block number in front; AccessGuestMemoryDword handles both
// shapes.
spv::Id SPIRVShaderTranslator::SharedMemory() {
  if (buffers_shared_memory_) return buffers_shared_memory_;
  SPIRVBuilder& b = *builder_;
  spv::Id runtime_array = b.makeRuntimeArray(type_uint_);
  b.addDecoration(runtime_array, spv::DecorationArrayStride, 4);
  spv::Id block = b.makeStructType({runtime_array}, "XeSharedMemory");
  b.addMemberName(block, 0, "shared_memory");
  b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  b.addMemberDecoration(block, 0, spv::DecorationRestrict);
  // Only shaders that export write guest memory.
  if (!GetCurrentShader().GetMemExportEMWritten()) {
    b.addMemberDecoration(block, 0, spv::DecorationNonWritable);
  }
  // From SPIR-V 1.3 on a storage buffer is a Block in the StorageBuffer class; before that it is a
  // BufferBlock in the Uniform class. This test has to agree with SharedMemoryStorageClass.
  b.addDecoration(block, features_.spirv_version >= 0x00010300 ? spv::DecorationBlock : spv::DecorationBufferBlock);
  spv::Id type = block;
  // An array of descriptors has no memory layout of its own, hence the stride of 0.
  if (shared_memory_binding_count_ > 1) type = b.makeArrayType(block, ConstUint(shared_memory_binding_count_), 0);
  buffers_shared_memory_ = MakeVariable(SharedMemoryStorageClass(), type, "xe_shared_memory");
  b.addDecoration(buffers_shared_memory_, spv::DecorationDescriptorSet, 0);
  b.addDecoration(buffers_shared_memory_, spv::DecorationBinding, 0);
  if (IsSpirv14()) AddInterface(buffers_shared_memory_);
  return buffers_shared_memory_;
}

// The result type is passed in because it cannot be looked up: the block has no type until
// DeclareSystemConstants runs. It has to match the member's type in kSystemConstants.
spv::Id SPIRVShaderTranslator::LoadSystemConstant(uint32_t member, spv::Id type) {
  return builder_->createLoad(
      builder_->AccessChain(spv::StorageClassUniform, type, SystemConstants(member), {ConstInt(int32_t(member))}),
      spv::NoPrecision);
}

// The address counts 32-bit words, not bytes. The callback gets a pointer and runs once per
// binding, each time in a different block, so a value it produces needs a phi before it can be
// used after the switch. With four bindings, word 0x02000005 goes to binding 1, element 5.
void SPIRVShaderTranslator::AccessGuestMemoryDword(spv::Id address, const std::function<void(spv::Id pointer)>& access) {
  SPIRVBuilder& b = *builder_;
  spv::StorageClass storage = SharedMemoryStorageClass();
  if (shared_memory_binding_count_ == 1) {
    // The guest's physical space is 29 bits of bytes: 27 bits of words.
    spv::Id masked = b.createBinOp(spv::OpBitwiseAnd, type_int_, address, ConstInt(0x07FFFFFF));
    access(b.AccessChain(storage, type_uint_, SharedMemory(), {const_int_0_, masked}));
    return;
  }
  // Four bindings of 128 MB hold 2^25 words each, and two of 256 MB hold 2^26.
  uint32_t shift = shared_memory_binding_count_ == 4 ? 25 : 26;
  spv::Id binding = b.createBinOp(spv::OpShiftRightLogical, type_uint_, b.createUnaryOp(spv::OpBitcast, type_uint_, address),
                                  ConstUint(shift));
  // Drops the bits above the 512 MB space, as the 27-bit mask does in the case of one binding.
  binding = b.createBinOp(spv::OpBitwiseAnd, type_uint_, binding, ConstUint(shared_memory_binding_count_ - 1));
  spv::Id element = b.createBinOp(spv::OpBitwiseAnd, type_int_, address, ConstInt(int32_t((1u << shift) - 1)));
  SwitchConstructBuilder sw(b, binding, spv::SelectionControlDontFlattenMask);
  for (uint32_t i = 0; i < shared_memory_binding_count_; ++i) {
    sw.BeginCase(i);
    // The block number is a constant in each case. Indexing the descriptor array with a computed
    // number would depend on a separate device feature.
    access(b.AccessChain(storage, type_uint_, SharedMemory(), {ConstInt(int32_t(i)), const_int_0_, element}));
  }
  sw.End();
}

// Reads one word by word address. With several bindings the loads sit in different switch cases,
// and a phi joins them.
spv::Id SPIRVShaderTranslator::LoadGuestMemoryDword(spv::Id address) {
  SPIRVBuilder& b = *builder_;
  std::vector<spv::Id> phi;
  // Taken before the switch is built, since this block ends in the switch and is the predecessor
  // for the path that matches no case.
  spv::Id header = b.getBuildPoint()->getId();
  AccessGuestMemoryDword(address, [&](spv::Id pointer) {
    phi.push_back(b.createLoad(pointer, spv::NoPrecision));
    // The phi takes pairs of a value and the block it comes from, so the block in which the load
    // ended is recorded next to it.
    phi.push_back(b.getBuildPoint()->getId());
  });
  // One binding builds no switch, so the loaded value can be used directly and the block id behind
  // it is ignored.
  if (shared_memory_binding_count_ == 1) return phi[0];
  // The switch has no default: an address outside every binding reads 0.
  phi.insert(phi.begin(), {const_uint_0_, header});
  return b.createOp(spv::OpPhi, type_uint_, phi);
}

// Brings a scalar to the given type. Constants become constant vectors, which add no instruction
// to main; other values are spread by an instruction, and a scalar type gets the constant back
// unchanged.
spv::Id SPIRVShaderTranslator::SplatToType(spv::Id scalar, spv::Id type) {
  SPIRVBuilder& b = *builder_;
  if (!b.isConstant(scalar)) return b.smearScalar(spv::NoPrecision, scalar, type);
  if (!b.isVectorType(type)) return scalar;
  return b.makeCompositeConstant(type, std::vector<spv::Id>(b.getNumTypeComponents(type), scalar));
}

// Swaps by guest endian mode for a scalar or a vector of 32-bit words. For 0x11223344, mode 1
// gives 0x22114433 (bytes within halves), mode 2 gives 0x44332211 (both steps) and mode 3 gives
// 0x33441122 (halves). Other values leave the word as it is.
spv::Id SPIRVShaderTranslator::EndianSwap32(spv::Id value, spv::Id endian) {
  SPIRVBuilder& b = *builder_;
  spv::Id type = b.getTypeId(value);
  spv::Id c8 = SplatToType(ConstUint(8), type), cmask = SplatToType(ConstUint(0x00FF00FF), type),
          c16 = SplatToType(ConstUint(16), type);
  spv::Id is1 = b.createBinOp(spv::OpIEqual, type_bool_, endian, ConstUint(1));
  spv::Id is2 = b.createBinOp(spv::OpIEqual, type_bool_, endian, ConstUint(2));
  spv::Id is3 = b.createBinOp(spv::OpIEqual, type_bool_, endian, ConstUint(3));
  // Mode 2 takes part in both steps: a byte swap within the halves followed by a swap of the
  // halves is a full reversal.
  spv::Id swap8 = b.createBinOp(spv::OpLogicalOr, type_bool_, is1, is2);
  spv::Id swap16 = b.createBinOp(spv::OpLogicalOr, type_bool_, is2, is3);
  spv::Id step1;
  {
    SelectionBuilder s(b, swap8, spv::SelectionControlMaskNone);
    spv::Id lo = b.createBinOp(spv::OpShiftLeftLogical, type, b.createBinOp(spv::OpBitwiseAnd, type, value, cmask), c8);
    spv::Id hi = b.createBinOp(spv::OpBitwiseAnd, type, b.createBinOp(spv::OpShiftRightLogical, type, value, c8), cmask);
    spv::Id swapped = b.createBinOp(spv::OpBitwiseOr, type, lo, hi);
    s.End();
    // The phi belongs in the merge block, so it is made after End; the unswapped value stands for
    // the path that skipped the branch.
    step1 = s.MergePhi(swapped, value);
  }
  SelectionBuilder s(b, swap16, spv::SelectionControlMaskNone);
  // Exchanges the halves: the upper half is shifted down, and the lower half is inserted at bit
  // 16. 0x22114433 becomes 0x2211 and then 0x44332211.
  spv::Id rotated = b.createFourOperandOp(spv::OpBitFieldInsert, type,
                                          b.createBinOp(spv::OpShiftRightLogical, type, step1, c16), step1,
                                          ConstInt(16), ConstInt(16));
  s.End();
  return s.MergePhi(rotated, step1);
}

// Fetches a 16-bit or 32-bit index (flags bit 2) from the guest index buffer and swaps its bytes.
// For 16-bit indices, base 0x1000 and index 3 the byte address is 0x1006, the word is 0x401 and
// the half starts at bit 16. A 16-bit index has to come with endian mode 0 or 1, since the other
// two would move it to the upper half.
spv::Id SPIRVShaderTranslator::LoadGuestVertexIndexFromMemory(spv::Id index) {
  SPIRVBuilder& b = *builder_;
  spv::Id is32 = b.createBinOp(spv::OpINotEqual, type_bool_,
                               b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(1u << 2)),
                               const_uint_0_);
  spv::Id address = b.createBinOp(
      spv::OpIAdd, type_uint_, LoadSystemConstant(kSysVertexIndexLoadAddress, type_uint_),
      b.createBinOp(spv::OpShiftLeftLogical, type_uint_, index,
                    b.createTriOp(spv::OpSelect, type_uint_, is32, ConstUint(2), ConstUint(1))));
  spv::Id word = LoadGuestMemoryDword(
      b.createUnaryOp(spv::OpBitcast, type_int_, b.createBinOp(spv::OpShiftRightLogical, type_uint_, address, ConstUint(2))));
  // Bit 1 of the byte address picks the half: (address & 2) << 3 is 0 or 16. It is computed for
  // 32-bit indices too and dropped by the select below, which saves a branch.
  spv::Id half = b.createTriOp(
      spv::OpBitFieldUExtract, type_uint_, word,
      b.createBinOp(spv::OpShiftLeftLogical, type_uint_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, address, ConstUint(2)),
                    ConstUint(3)),
      ConstUint(16));
  spv::Id value = b.createTriOp(spv::OpSelect, type_uint_, is32, word, half);
  return EndianSwap32(value, LoadSystemConstant(kSysVertexIndexEndian, type_uint_));
}

// Declares the inputs by host shader type and then the outputs. The compute variant stops after
// its one input, so the code that uses outputs has to be skipped or check for zero ids.
void SPIRVShaderTranslator::StartVertexOrTessEvalShaderBeforeMain() {
  SPIRVBuilder& b = *builder_;
  Shader::HostVertexShaderType type = GetHostVertexShaderType();
  if (type == Shader::HostVertexShaderType::kMemExportCompute) {
    input_global_invocation_id_ = MakeVariable(spv::StorageClassInput, type_uint_vectors_[1], "gl_GlobalInvocationID");
    b.addDecoration(input_global_invocation_id_, spv::DecorationBuiltIn, spv::BuiltInGlobalInvocationId);
    AddInterface(input_global_invocation_id_);
    return;
  }
  if (Shader::IsHostVertexShaderTypeDomain(type)) {
    input_primitive_id_ = MakeVariable(spv::StorageClassInput, type_int_, "gl_PrimitiveID");
    b.addDecoration(input_primitive_id_, spv::DecorationBuiltIn, spv::BuiltInPrimitiveId);
    AddInterface(input_primitive_id_);
    input_tess_coord_ = MakeVariable(spv::StorageClassInput, type_float_vectors_[1], "gl_TessCoord");
    b.addDecoration(input_tess_coord_, spv::DecorationBuiltIn, spv::BuiltInTessCoord);
    AddInterface(input_tess_coord_);
    // One value per patch rather than per control point. StartVertexOrTessEvalShaderInMain spreads
    // its components over r0 and r1 according to the patch type.
    input_patch_control_point_indices_ = MakeVariable(spv::StorageClassInput, type_float_vectors_[2],
                                                      "xe_in_patch_control_point_indices");
    b.addDecoration(input_patch_control_point_indices_, spv::DecorationLocation, 0);
    b.addDecoration(input_patch_control_point_indices_, spv::DecorationPatch);
    AddInterface(input_patch_control_point_indices_);
  } else {
    input_vertex_index_ = MakeVariable(spv::StorageClassInput, type_int_, "gl_VertexIndex");
    b.addDecoration(input_vertex_index_, spv::DecorationBuiltIn, spv::BuiltInVertexIndex);
    AddInterface(input_vertex_index_);
  }
  VertexShaderModification m = GetVertexModification();
  // Locations are handed out without gaps. A mask of 0b1011 puts interpolators 0, 1 and 3 at
  // locations 0, 1 and 2. The pixel shader numbers its inputs the same way, so both modifications
  // need the same mask.
  int location = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (!(m.interpolator_mask & (1u << i))) continue;
    std::string name = "xe_out_interpolator_" + std::to_string(i);
    interpolators_[i] = MakeVariable(spv::StorageClassOutput, type_float_vectors_[2], name.c_str());
    b.addDecoration(interpolators_[i], spv::DecorationLocation, location++);
    // Invariant makes equal computations give equal results across pipelines, as needed when the
    // same geometry is drawn again with another shader.
    b.addDecoration(interpolators_[i], spv::DecorationInvariant);
    AddInterface(interpolators_[i]);
  }
  // Comes after the interpolators, so the point coordinates get the location right behind the last
  // one. The pixel shader declares its input in that same place.
  if (m.point_size_output) {
    // Expanded points output their corner's coordinates instead of a size.
    bool coordinates = type == Shader::HostVertexShaderType::kPointListAsTriangleStrip;
    spv::Id var = coordinates ? MakeVariable(spv::StorageClassOutput, type_float_vectors_[0], "xe_out_point_coordinates")
                              : MakeVariable(spv::StorageClassOutput, type_float_, "xe_out_point_size");
    (coordinates ? output_point_coordinates_ : output_point_size_) = var;
    b.addDecoration(var, spv::DecorationLocation, location++);
    b.addDecoration(var, spv::DecorationInvariant);
    AddInterface(var);
  }
  // The member numbers depend on what is present: with cull but no clip distances the cull array
  // is member 1, otherwise member 2. That is why the numbers are kept in members instead of being
  // constants.
  std::vector<spv::Id> members{type_float_vectors_[2]};
  if (uint32_t n = ClipDistanceCount()) {
    output_clip_distance_member_ = int(members.size());
    members.push_back(StridedArray(type_float_, ConstUint(n), 4));
    b.addCapability(spv::CapabilityClipDistance);
  }
  if (uint32_t n = CullDistanceCount()) {
    output_cull_distance_member_ = int(members.size());
    members.push_back(StridedArray(type_float_, ConstUint(n), 4));
    b.addCapability(spv::CapabilityCullDistance);
  }
  type_per_vertex_ = b.makeStructType(members, "gl_PerVertex");
  b.addMemberName(type_per_vertex_, 0, "gl_Position");
  b.addMemberDecoration(type_per_vertex_, 0, spv::DecorationBuiltIn, spv::BuiltInPosition);
  if (output_clip_distance_member_ >= 0) {
    b.addMemberName(type_per_vertex_, output_clip_distance_member_, "gl_ClipDistance");
    b.addMemberDecoration(type_per_vertex_, output_clip_distance_member_, spv::DecorationBuiltIn,
                          spv::BuiltInClipDistance);
  }
  if (output_cull_distance_member_ >= 0) {
    b.addMemberName(type_per_vertex_, output_cull_distance_member_, "gl_CullDistance");
    b.addMemberDecoration(type_per_vertex_, output_cull_distance_member_, spv::DecorationBuiltIn,
                          spv::BuiltInCullDistance);
  }
  b.addDecoration(type_per_vertex_, spv::DecorationBlock);
  output_per_vertex_ = MakeVariable(spv::StorageClassOutput, type_per_vertex_, "");
  b.addDecoration(output_per_vertex_, spv::DecorationInvariant);
  AddInterface(output_per_vertex_);
}

// Emits the vertex prologue: it clears the guest state and puts the vertex index or the
// tessellation inputs into the first registers.
void SPIRVShaderTranslator::StartVertexOrTessEvalShaderInMain() {
  SPIRVBuilder& b = *builder_;
  Shader::HostVertexShaderType type = GetHostVertexShaderType();
  uint32_t writes = GetCurrentShader().GetWritesPointSizeEdgeFlagKillVertex();
  // Bit 0 is the point size and bit 2 the kill flag. The edge flag alone, bit 1, creates no
  // variable, so users of the variable check its id. The initial -1 marks a size that was not
  // written.
  if (writes & 0b101) {
    var_main_point_size_edge_flag_kill_vertex_ = MakeVariable(
        spv::StorageClassFunction, type_float_vectors_[1], "xe_var_point_size_edge_flag_kill_vertex",
        b.makeCompositeConstant(type_float_vectors_[1], {ConstFloat(-1.0f), const_float_0_[0], const_float_0_[0]}));
  }
  // A Function variable without an initializer is undefined, and guest code may read a register
  // before writing it.
  for (uint32_t i = 0; i < GetRegisterCount(); ++i) {
    b.createStore(const_float_0_[3], b.AccessChain(spv::StorageClassFunction, type_float_vectors_[2],
                                                   var_main_registers_, {ConstInt(int32_t(i))}));
  }
  for (spv::Id interpolator : interpolators_) {
    if (interpolator) b.createStore(const_float_0_[3], interpolator);
  }
  if (Shader::IsHostVertexShaderTypeDomain(type)) {
    uint32_t t = uint32_t(type);
    // Values up to 2 are the line patches, which get no register setup here. With no registers
    // there is nothing to store to either.
    if (t <= 2 || GetRegisterCount() == 0) return;
    spv::Id tc = b.createLoad(input_tess_coord_, spv::NoPrecision);
    spv::Id cp = b.createLoad(input_patch_control_point_indices_, spv::NoPrecision);
    auto T = [&](uint32_t c) { return b.createCompositeExtract(tc, type_float_, c); };
    auto C = [&](uint32_t c) { return b.createCompositeExtract(cp, type_float_, c); };
    spv::Id r0[3] = {}, r1[3] = {};
    // Types 3 and 4 are triangles, the rest quads. Triangles take the coordinates in reverse
    // order, z, y, x, in r0. Type 3 puts three indices into r1, and type 4 puts one into r1.x.
    // Type 5 has the coordinates in r0.xy and its four indices from r0.z to r1.z, while the
    // default case has one index in r0.x and the coordinates in r0.yz.
    switch (t) {
      case 3: r0[0] = T(2), r0[1] = T(1), r0[2] = T(0), r1[0] = C(0), r1[1] = C(1), r1[2] = C(2); break;
      case 4: r0[0] = T(2), r0[1] = T(1), r0[2] = T(0), r1[0] = C(0), r1[1] = const_float_0_[0]; break;
      case 5: r0[0] = T(0), r0[1] = T(1), r0[2] = C(0), r1[0] = C(1), r1[1] = C(2), r1[2] = C(3); break;
      default: r0[0] = C(0), r0[1] = T(0), r0[2] = T(1), r1[0] = const_float_0_[0]; break;
    }
    for (uint32_t c = 0; c < 3; ++c) {
      if (r0[c]) StoreRegisterComponent(0, c, r0[c]);
      // A shader with a single register has no r1, and addressing it would run past the register
      // array.
      if (r1[c] && GetRegisterCount() >= 2) StoreRegisterComponent(1, c, r1[c]);
    }
    return;
  }
  bool exports = GetCurrentShader().GetMemExportEMWritten() != 0;
  if (exports && (type == Shader::HostVertexShaderType::kPointListAsTriangleStrip ||
                  type == Shader::HostVertexShaderType::kRectangleListAsTriangleStrip)) {
    // Only the first of the four host vertices of a point or rectangle.
    spv::Id host = b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(input_vertex_index_, spv::NoPrecision));
    // The four host vertices run the same guest program, so without this an export would happen
    // four times. Of host vertices 4 to 7 only number 4 passes; for a rectangle it runs all three
    // guest vertices, so each of them exports once.
    export_allowed_in_main_ = b.createBinOp(spv::OpIEqual, type_bool_,
                                            b.createBinOp(spv::OpBitwiseAnd, type_uint_, host, ConstUint(3)),
                                            const_uint_0_);
  }
  // The guest vertex index into r0.x.
  spv::Id index;
  spv::Id raw_index = spv::NoResult;
  if (type == Shader::HostVertexShaderType::kMemExportCompute) {
    spv::Id id = b.createLoad(input_global_invocation_id_, spv::NoPrecision);
    // Joins the invocation id into one number, x + 65535 * y + 65535 * 65535 * z, where 0xFFFE0001
    // is the square of 65535. Id (2, 1, 0) is vertex 65537. The dispatch has to be 65535 groups
    // wide wherever it uses more than one row.
    index = b.createBinOp(
        spv::OpIAdd, type_uint_,
        b.createBinOp(spv::OpIAdd, type_uint_, b.createCompositeExtract(id, type_uint_, 0),
                      b.createBinOp(spv::OpIMul, type_uint_, b.createCompositeExtract(id, type_uint_, 1), ConstUint(65535))),
        b.createBinOp(spv::OpIMul, type_uint_, b.createCompositeExtract(id, type_uint_, 2), ConstUint(0xFFFE0001u)));
    if (exports) {
      // Invocations past the guest vertex count export nothing.
      spv::Id inside = b.createBinOp(spv::OpULessThan, type_bool_, index,
                                     LoadSystemConstant(kSysComputeMemexportVertexCount, type_uint_));
      export_allowed_in_main_ = inside;
      // Surplus invocations still run the guest code, so they take index 0 rather than one past
      // the end of the draw.
      index = b.createTriOp(spv::OpSelect, type_uint_, inside, index, const_uint_0_);
    }
    // Keeps the position within the draw before the index buffer and the base vertex change it;
    // StoreComputeVertexLayout finds the primitive and its corner from this.
    raw_index = index;
  } else {
    index = b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(input_vertex_index_, spv::NoPrecision));
  }
  // Closes a line loop: for 5 vertices and a closing index of 5, host vertices 0 to 5 become 0, 1,
  // 2, 3, 4, 0. It is done on the position in the draw, before an index is loaded.
  index = b.createTriOp(spv::OpSelect, type_uint_,
                        b.createBinOp(spv::OpIEqual, type_bool_, index, LoadSystemConstant(kSysLineLoopClosingIndex, type_uint_)),
                        const_uint_0_, index);
  if (type == Shader::HostVertexShaderType::kVertex) {
    // Where the host cannot take full 32-bit indices, flags bit 0 makes the shader fetch them
    // itself. The base is a byte address and is turned into words, and each index is one word.
    if (!features_.full_draw_index_uint32) {
      spv::Id load = b.createBinOp(spv::OpINotEqual, type_bool_,
                                   b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(1)),
                                   const_uint_0_);
      SelectionBuilder s(b, load, spv::SelectionControlDontFlattenMask);
      spv::Id loaded = LoadGuestMemoryDword(b.createUnaryOp(
          spv::OpBitcast, type_int_,
          b.createBinOp(spv::OpIAdd, type_uint_,
                        b.createBinOp(spv::OpShiftRightLogical, type_uint_,
                                      LoadSystemConstant(kSysVertexIndexLoadAddress, type_uint_), ConstUint(2)),
                        index)));
      s.End();
      // Both paths give an index still in guest byte order, so one swap below serves the two.
      index = s.MergePhi(loaded, index);
    }
    index = EndianSwap32(index, LoadSystemConstant(kSysVertexIndexEndian, type_uint_));
  } else {
    if (type == Shader::HostVertexShaderType::kPointListAsTriangleStrip ||
        type == Shader::HostVertexShaderType::kRectangleListAsTriangleStrip) {
      // Four host vertices make one primitive. Host vertex 9 belongs to primitive 2, which for
      // points is guest vertex 2 and for rectangles guest vertices 6, 7 and 8 in turn.
      index = b.createBinOp(spv::OpShiftRightLogical, type_uint_, index, ConstUint(2));
      if (type == Shader::HostVertexShaderType::kRectangleListAsTriangleStrip) {
        index = b.createBinOp(spv::OpIAdd, type_uint_, b.createBinOp(spv::OpIMul, type_uint_, index, ConstUint(3)),
                              b.createLoad(var_main_rectangle_guest_vertex_index_, spv::NoPrecision));
      }
    }
    index = LoadGuestIndexWhenAsked(index, type == Shader::HostVertexShaderType::kMemExportCompute);
    if (exports && type == Shader::HostVertexShaderType::kMemExportCompute) {
      // With primitive reset (flags bit 3) the reset index exports nothing:
      // 24 bits of it compared for 32-bit indices, all for 16-bit ones.
      spv::Id is32 = b.createBinOp(spv::OpINotEqual, type_bool_,
                                   b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(1u << 2)),
                                   const_uint_0_);
      // For 32-bit indices the upper 8 bits are ignored, so 0x01FFFFFF matches a reset index of
      // 0x00FFFFFF.
      spv::Id compare_mask = b.createTriOp(spv::OpSelect, type_uint_, is32, ConstUint(0x00FFFFFF), ConstUint(0xFFFFFFFF));
      // Compared as loaded, before ClampGuestVertexIndex adds the base vertex, since the reset
      // value refers to the contents of the index buffer.
      spv::Id differs = b.createBinOp(
          spv::OpINotEqual, type_bool_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, index, compare_mask),
          b.createBinOp(spv::OpBitwiseAnd, type_uint_, LoadSystemConstant(kSysVertexIndexReset, type_uint_), compare_mask));
      spv::Id reset = b.createBinOp(spv::OpINotEqual, type_bool_,
                                    b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(1u << 3)),
                                    const_uint_0_);
      // Builds on the condition from the vertex count test above, which has been set on this path.
      export_allowed_in_main_ = b.createBinOp(
          spv::OpLogicalAnd, type_bool_, export_allowed_in_main_,
          b.createBinOp(spv::OpLogicalOr, type_bool_, b.createUnaryOp(spv::OpLogicalNot, type_bool_, reset), differs));
    }
  }
  index = ClampGuestVertexIndex(index);
  if (type == Shader::HostVertexShaderType::kMemExportCompute) {
    // The compute path chooses its registers by flags, so it does not use the plain store to r0.x
    // below.
    StoreComputeVertexLayout(raw_index, index);
    return;
  }
  // Registers hold floats, so the index is converted by value. Whole numbers up to 2^24 are exact
  // in a 32-bit float.
  if (GetRegisterCount()) StoreRegisterComponent(0, 0, b.createUnaryOp(spv::OpConvertUToF, type_float_, index));
}

void SPIRVShaderTranslator::StoreComputeVertexLayout(spv::Id raw_index, spv::Id index) {
  // Memory-export compute draws may run the vertices of whole primitives:
  // flags bit 6 makes groups of 3 (triangles), bit 7 groups of 4 (quads).
  // Each invocation gets its corner as weights in r0 and the indices of the
  // group's vertices; with neither bit, its own index in r0.x (or r1.x with
  // bit 5). Both bits set is not a layout the draw code makes; triangles
  // win then, so that every invocation still writes one layout.
  SPIRVBuilder& b = *builder_;
  if (!GetRegisterCount()) return;
  const bool r1 = GetRegisterCount() >= 2;
  auto flag = [&](uint32_t bit) {
    return b.createBinOp(spv::OpINotEqual, type_bool_,
                         b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(bit)),
                         const_uint_0_);
  };
  auto to_float = [&](spv::Id v) { return b.createUnaryOp(spv::OpConvertUToF, type_float_, v); };
  auto weight = [&](spv::Id condition) {
    return b.createTriOp(spv::OpSelect, type_float_, condition, ConstFloat(1.0f), const_float_0_[0]);
  };
  // One group of `size` vertices; writes the registers of this invocation.
  auto group = [&](uint32_t size) {
    // Raw index 7 in groups of 3 is corner 1 of the group that starts at 6, so the group consists
    // of vertices 6, 7 and 8.
    spv::Id corner = b.createBinOp(spv::OpUMod, type_uint_, raw_index, ConstUint(size));
    spv::Id first = b.createBinOp(spv::OpISub, type_uint_, raw_index, corner);
    // Runs the k-th vertex of the group through the index load and the clamp, just as the
    // invocation's own index was, because neighbours in the draw need not have neighbouring
    // indices.
    auto vertex = [&](uint32_t k) {
      spv::Id guest = b.createBinOp(spv::OpIAdd, type_uint_, first, ConstUint(k));
      return to_float(ClampGuestVertexIndex(LoadGuestIndexWhenAsked(guest, true)));
    };
    auto is = [&](uint32_t c) { return b.createBinOp(spv::OpIEqual, type_bool_, corner, ConstUint(c)); };
    if (size == 3) {
      // The weights stand in reverse order, as the triangle coordinates do in the tessellation
      // prologue: corner 0 gives (0, 0, 1) and corner 2 gives (1, 0, 0).
      StoreRegisterComponent(0, 0, weight(is(2)));
      StoreRegisterComponent(0, 1, weight(is(1)));
      StoreRegisterComponent(0, 2, weight(is(0)));
      for (uint32_t k = 0; k < 3 && r1; ++k) StoreRegisterComponent(1, k, vertex(k));
      return;
    }
    // Corners 0 to 3 go round the quad: (0, 0), (1, 0), (1, 1), (0, 1). The first index shares r0
    // with them, and the other three go to r1.
    StoreRegisterComponent(0, 0, weight(b.createBinOp(spv::OpLogicalOr, type_bool_, is(1), is(2))));
    StoreRegisterComponent(0, 1, weight(b.createBinOp(spv::OpLogicalOr, type_bool_, is(2), is(3))));
    StoreRegisterComponent(0, 2, vertex(0));
    for (uint32_t k = 1; k < 4 && r1; ++k) StoreRegisterComponent(1, k - 1, vertex(k));
  };
  // The branches store into the register variable, so no phis are needed. The inner selections
  // have to be ended before the outer one.
  SelectionBuilder triangles(b, flag(1u << 6), spv::SelectionControlDontFlattenMask);
  group(3);
  triangles.BeginElse();
  {
    SelectionBuilder quads(b, flag(1u << 7), spv::SelectionControlDontFlattenMask);
    group(4);
    quads.BeginElse();
    if (r1) {
      SelectionBuilder second(b, flag(1u << 5), spv::SelectionControlDontFlattenMask);
      StoreRegisterComponent(1, 0, to_float(index));
      second.BeginElse();
      StoreRegisterComponent(0, 0, to_float(index));
      second.End();
    } else {
      StoreRegisterComponent(0, 0, to_float(index));
    }
    quads.End();
  }
  triangles.End();
}

spv::Id SPIRVShaderTranslator::LoadGuestIndexWhenAsked(spv::Id index, bool compute) {
  // Flags bit 1: the shader loads the guest index; bit 4 stops that for
  // memory-export compute draws.
  SPIRVBuilder& b = *builder_;
  // One masked comparison tests both bits. For compute, flags & 0b10010 has to equal 0b00010, so
  // bit 1 is set and bit 4 is clear; for other types bit 4 is ignored.
  spv::Id flags_mask = ConstUint(compute ? (1u << 1) | (1u << 4) : (1u << 1));
  spv::Id load = b.createBinOp(spv::OpIEqual, type_bool_,
                               b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, flags_mask),
                               ConstUint(1u << 1));
  SelectionBuilder s(b, load, spv::SelectionControlDontFlattenMask);
  // Emitted inside the selection, so guest memory is read only when the flags ask for it.
  spv::Id loaded = LoadGuestVertexIndexFromMemory(index);
  s.End();
  return s.MergePhi(loaded, index);
}

// Turns a loaded index into the one that the guest shader sees. The order matters: base vertex
// first, then the 24-bit mask, then the bounds. The sum wraps, so index 5 with base -2 gives 3,
// and index 1 with base -2 becomes 0x00FFFFFF and is cut to the maximum. The minimum must not
// exceed the maximum, or the clamp is undefined.
spv::Id SPIRVShaderTranslator::ClampGuestVertexIndex(spv::Id index) {
  SPIRVBuilder& b = *builder_;
  index = b.createBinOp(spv::OpIAdd, type_uint_, index,
                        b.createUnaryOp(spv::OpBitcast, type_uint_, LoadSystemConstant(kSysVertexBaseIndex, type_int_)));
  index = b.createBinOp(spv::OpBitwiseAnd, type_uint_, index, ConstUint(0x00FFFFFF));
  return GlslStd(type_uint_, GLSLstd450UClamp, index, LoadSystemConstant(kSysVertexIndexMin, type_uint_),
                 LoadSystemConstant(kSysVertexIndexMax, type_uint_));
}

// Declares the inputs and outputs of the pixel shader. With edram_fragment_shader_interlock_ set
// there are no colour or depth outputs; a storage buffer takes their place.
void SPIRVShaderTranslator::StartFragmentShaderBeforeMain() {
  SPIRVBuilder& b = *builder_;
  PixelShaderModification m = GetPixelModification();
  // 0xFFFFFFFF means that no register receives generated parameters.
  bool param_gen = !depth_only_pixel_shader_ && GetParameterGenerationInterpolator() != 0xFFFFFFFFu;
  const bool fsi = edram_fragment_shader_interlock_;
  if (fsi) {
    b.addExtension("SPV_EXT_fragment_shader_interlock");
    spv::Id runtime_array = b.makeRuntimeArray(type_uint_);
    b.addDecoration(runtime_array, spv::DecorationArrayStride, 4);
    spv::Id block = b.makeStructType({runtime_array}, "XeEdram");
    b.addMemberName(block, 0, "edram");
    // Coherent, because invocations on the same pixel have to see what earlier ones wrote; the
    // interlock orders them.
    b.addMemberDecoration(block, 0, spv::DecorationCoherent);
    b.addMemberDecoration(block, 0, spv::DecorationRestrict);
    b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
    b.addDecoration(block, features_.spirv_version >= 0x00010300 ? spv::DecorationBlock : spv::DecorationBufferBlock);
    buffer_edram_ = MakeVariable(EdramStorageClass(), block, "xe_edram");
    b.addDecoration(buffer_edram_, spv::DecorationDescriptorSet, 0);
    // Binding 1 of set 0, next to guest memory at binding 0.
    b.addDecoration(buffer_edram_, spv::DecorationBinding, 1);
    if (IsSpirv14()) AddInterface(buffer_edram_);
  }
  int location = 0;
  if (!depth_only_pixel_shader_) {
    for (uint32_t i = 0; i < 16; ++i) {
      if (!(m.interpolator_mask & (1u << i))) continue;
      std::string name = "xe_in_interpolator_" + std::to_string(i);
      interpolators_[i] = MakeVariable(spv::StorageClassInput, type_float_vectors_[2], name.c_str());
      // Has to number the inputs as the vertex stage numbers its outputs: in mask order without
      // gaps, with the point coordinates after them.
      b.addDecoration(interpolators_[i], spv::DecorationLocation, location++);
      if (m.interpolators_centroid & (1u << i)) b.addDecoration(interpolators_[i], spv::DecorationCentroid);
      AddInterface(interpolators_[i]);
    }
    if (param_gen && m.parameter_generation_point) {
      input_point_coordinates_ = MakeVariable(spv::StorageClassInput, type_float_vectors_[0], "xe_in_point_coordinates");
      b.addDecoration(input_point_coordinates_, spv::DecorationLocation, location++);
      AddInterface(input_point_coordinates_);
    }
  }
  bool float24 = m.depth_stencil_mode == 2 || m.depth_stencil_mode == 3;
  bool writes_depth = GetCurrentShader().IsDepthWritten();
  bool alpha = IsAlphaProcessing();
  bool scaled_export = GetCurrentShader().GetMemExportEMWritten() &&
                       (draw_resolution_scale_x_ > 1 || draw_resolution_scale_y_ > 1);
  // With the interlock path the depth goes into the buffer, so no conversion through the depth
  // output is wanted.
  if (fsi) float24 = false;
  // Lists the users of the position: generated parameters, buffer addresses, alpha processing, the
  // centre test of scaled exports, and a depth taken from the rasterised z. A new user has to be
  // added to the condition, because the id is zero otherwise.
  if (param_gen || fsi || alpha || scaled_export || (float24 && !writes_depth)) {
    input_fragment_coordinates_ = MakeVariable(spv::StorageClassInput, type_float_vectors_[2], "gl_FragCoord");
    b.addDecoration(input_fragment_coordinates_, spv::DecorationBuiltIn, spv::BuiltInFragCoord);
    AddInterface(input_fragment_coordinates_);
  }
  if (fsi || (param_gen && !m.parameter_generation_point)) {
    input_front_facing_ = MakeVariable(spv::StorageClassInput, type_bool_, "gl_FrontFacing");
    b.addDecoration(input_front_facing_, spv::DecorationBuiltIn, spv::BuiltInFrontFacing);
    AddInterface(input_front_facing_);
  }
  // The sample id built-in needs this capability.
  if (fsi || (float24 && !writes_depth) || (alpha && features_.sample_rate_shading)) {
    b.addCapability(spv::CapabilitySampleRateShading);
  }
  if (fsi) {
    // The built-in mask is an array of 32-bit words, and one word covers up to 32 samples.
    input_sample_mask_ = MakeVariable(spv::StorageClassInput, StridedArray(type_int_, ConstUint(1), 4), "gl_SampleMaskIn");
    b.addDecoration(input_sample_mask_, spv::DecorationFlat);
    b.addDecoration(input_sample_mask_, spv::DecorationBuiltIn, spv::BuiltInSampleMask);
    AddInterface(input_sample_mask_);
    // The declarations below are outputs and a sample id that the interlock path does without.
    // Their ids stay zero, and later code tests for that.
    return;
  }
  if (float24 && !writes_depth) {
    // Reading the sample id makes the shader run once per sample, so each sample gets its own
    // depth. The export condition in StartFragmentShaderInMain has to allow for this.
    input_sample_id_ = MakeVariable(spv::StorageClassInput, type_int_, "gl_SampleID");
    b.addDecoration(input_sample_id_, spv::DecorationFlat);
    b.addDecoration(input_sample_id_, spv::DecorationBuiltIn, spv::BuiltInSampleId);
    AddInterface(input_sample_id_);
  }
  if (!depth_only_pixel_shader_) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (!GetCurrentShader().IsColorTargetWritten(i)) continue;
      std::string name = "xe_out_fragment_data_" + std::to_string(i);
      output_fragment_data_[i] = MakeVariable(spv::StorageClassOutput, type_float_vectors_[2], name.c_str());
      // The location is the target number, gaps included, unlike the interpolators.
      b.addDecoration(output_fragment_data_[i], spv::DecorationLocation, int(i));
      b.addDecoration(output_fragment_data_[i], spv::DecorationInvariant);
      AddInterface(output_fragment_data_[i]);
    }
  }
  // Also needed when the shader does not write depth itself but the rasterised depth is converted.
  if (float24 || writes_depth) {
    output_fragment_depth_ = MakeVariable(spv::StorageClassOutput, type_float_, "gl_FragDepth");
    b.addDecoration(output_fragment_depth_, spv::DecorationBuiltIn, spv::BuiltInFragDepth);
    AddInterface(output_fragment_depth_);
  }
  if (alpha && features_.sample_rate_shading) {
    output_sample_mask_ = MakeVariable(spv::StorageClassOutput, StridedArray(type_int_, ConstUint(1), 4), "gl_SampleMask");
    b.addDecoration(output_sample_mask_, spv::DecorationBuiltIn, spv::BuiltInSampleMask);
    AddInterface(output_sample_mask_);
  }
}

// Emits the pixel prologue: the variables of the interlock path, the export condition, the
// register contents and the starting values of the outputs.
void SPIRVShaderTranslator::StartFragmentShaderInMain() {
  SPIRVBuilder& b = *builder_;
  if (!depth_only_pixel_shader_) {
    if (GetCurrentShader().DoesKillPixels()) {
      if (features_.demote_to_helper_invocation) {
        b.addExtension("SPV_EXT_demote_to_helper_invocation");
        b.addCapability(spv::CapabilityDemoteToHelperInvocationEXT);
      } else {
        // Without the extension a kill is noted in a flag, which starts as false.
        var_main_kill_pixel_ = MakeVariable(spv::StorageClassFunction, type_bool_, "xe_var_kill_pixel",
                                            b.makeBoolConstant(false));
      }
    }
    // These variables stand in for the missing outputs, so the guest code has something to write
    // to until the buffer is updated.
    if (edram_fragment_shader_interlock_) {
      if (GetCurrentShader().IsDepthWritten()) {
        var_main_fragment_depth_ = MakeVariable(spv::StorageClassFunction, type_float_, "xe_var_fragment_depth",
                                                const_float_0_[0]);
      }
      for (uint32_t i = 0; i < 4; ++i) {
        if (!GetCurrentShader().IsColorTargetWritten(i)) continue;
        std::string name = "xe_var_fragment_data_" + std::to_string(i);
        var_main_fragment_data_[i] =
            MakeVariable(spv::StorageClassFunction, type_float_vectors_[2], name.c_str(), const_float_0_[3]);
      }
      var_main_fsi_color_written_ = MakeVariable(spv::StorageClassFunction, type_uint_, "xe_var_fsi_color_written",
                                                 const_uint_0_);
      // The early path does depth and stencil before the guest code. The sample mask, addresses
      // and depth are worked out ahead of the interlock, which keeps the ordered section shorter,
      // and the interlock has to begin before the depth and stencil code touches the buffer.
      if (IsFsiEarlyPath()) {
        spv::Id msaa_samples = EmitMsaaSamplesLog2();
        EmitFsiSampleMask(msaa_samples);
        EmitFsiEdramAddresses(msaa_samples);
        EmitFsiDepthSource();
        b.createNoResultOp(spv::OpBeginInvocationInterlockEXT);
        EmitInterlockedDepthStencil(msaa_samples, false);
        // Quads whose neighbours are covered still run the guest code, so
        // that its derivatives stay valid.
        b.addCapability(spv::CapabilityDerivativeControl);
        // Derivatives work on floats, so the flag becomes 1.0 or 0.0. Its derivative is nonzero
        // just where two neighbours in the quad differ.
        auto as_float = [&](spv::Id run) {
          return b.createTriOp(spv::OpSelect, type_float_, run, const_float_1_[0], const_float_0_[0]);
        };
        spv::Id run = b.createBinOp(spv::OpINotEqual, type_bool_, fsi_coverage_, const_uint_0_);
        // Spreads the flag along the rows, then the next step spreads it along the columns. If
        // only the top left pixel is covered, this sets the top right one, and the vertical step
        // then sets both lower ones.
        run = b.createBinOp(spv::OpLogicalOr, type_bool_, run,
                            b.createBinOp(spv::OpFUnordNotEqual, type_bool_,
                                          b.createUnaryOp(spv::OpDPdxFine, type_float_, as_float(run)),
                                          const_float_0_[0]));
        // After the first step both pixels of a row agree, so a coarse derivative, which may be
        // taken from one column for the whole quad, is enough.
        run = b.createBinOp(spv::OpLogicalOr, type_bool_, run,
                            b.createBinOp(spv::OpFUnordNotEqual, type_bool_,
                                          b.createUnaryOp(spv::OpDPdyCoarse, type_float_, as_float(run)),
                                          const_float_0_[0]));
        // Kept in a member because the selection is still open when this method returns; the main
        // loop is built inside it.
        fsi_quad_body_ = std::make_unique<SelectionBuilder>(b, run, spv::SelectionControlDontFlattenMask);
      }
    }
    uint32_t g = GetParameterGenerationInterpolator();
    PixelShaderModification m = GetPixelModification();
    if (GetCurrentShader().GetMemExportEMWritten()) {
      // Each guest pixel exports once: from the centre host pixel of a
      // scaled draw, and from one sample when shading runs per sample.
      uint32_t scales[2] = {draw_resolution_scale_x_, draw_resolution_scale_y_};
      // A scale of 3 lets host columns 1, 4 and 7 export and a scale of 2 columns 1, 3 and 5. An
      // axis with scale 1 adds no condition.
      for (uint32_t c = 0; c < 2; ++c) {
        if (scales[c] < 2) continue;
        spv::Id coordinate = b.createUnaryOp(
            spv::OpConvertFToU, type_uint_,
            b.createCompositeExtract(b.createLoad(input_fragment_coordinates_, spv::NoPrecision), type_float_, c));
        spv::Id centre = b.createBinOp(spv::OpIEqual, type_bool_,
                                       b.createBinOp(spv::OpUMod, type_uint_, coordinate, ConstUint(scales[c])),
                                       ConstUint(scales[c] >> 1));
        export_allowed_in_main_ =
            export_allowed_in_main_ ? b.createBinOp(spv::OpLogicalAnd, type_bool_, export_allowed_in_main_, centre) : centre;
      }
      // The sample id is declared only when shading has to run per sample, so its presence is the
      // test.
      if (input_sample_id_ && !edram_fragment_shader_interlock_) {
        // Flags bits 13 and 14 hold the logarithm of the sample count. Sample 0 exports at 1x and
        // sample 3 at 4x; at 2x it is sample 1 with native 2x attachments and sample 3 without
        // them.
        spv::Id log2 = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, loaded_system_flags_, ConstUint(13), ConstUint(2));
        spv::Id two = b.createBinOp(spv::OpIEqual, type_bool_, log2, ConstUint(1));
        spv::Id sample = b.createTriOp(
            spv::OpSelect, type_int_, b.createBinOp(spv::OpIEqual, type_bool_, log2, const_uint_0_), const_int_0_,
            b.createTriOp(spv::OpSelect, type_int_, two, ConstInt(msaa_2x_attachments_native_ ? 1 : 3), ConstInt(3)));
        spv::Id this_sample = b.createBinOp(spv::OpIEqual, type_bool_, b.createLoad(input_sample_id_, spv::NoPrecision), sample);
        export_allowed_in_main_ = export_allowed_in_main_
                                      ? b.createBinOp(spv::OpLogicalAnd, type_bool_, export_allowed_in_main_, this_sample)
                                      : this_sample;
      }
    }
    for (uint32_t i = 0; i < GetRegisterCount(); ++i) {
      // The generated parameters are written to this register further down. When there are none, g
      // is 0xFFFFFFFF and no register is skipped.
      if (i == g) continue;
      // Interpolators fill the registers of the same number, and the rest start at zero, as a
      // Function variable would otherwise be undefined.
      spv::Id value = i < 16 && interpolators_[i] ? b.createLoad(interpolators_[i], spv::NoPrecision) : const_float_0_[3];
      b.createStore(value, b.AccessChain(spv::StorageClassFunction, type_float_vectors_[2], var_main_registers_,
                                         {ConstInt(int32_t(i))}));
    }
    if (g != 0xFFFFFFFFu) {
      spv::Id coord = b.createLoad(input_fragment_coordinates_, spv::NoPrecision);
      spv::Id xy[2];
      uint32_t scale[2] = {draw_resolution_scale_x_, draw_resolution_scale_y_};
      for (uint32_t c = 0; c < 2; ++c) {
        // Pixel centres lie at .5, so the floor gives the pixel number, which is then scaled to
        // guest pixels. Host x 7.5 at scale 2 becomes 7 and then 3.5.
        spv::Id v = GlslStd(type_float_, GLSLstd450Floor, b.createCompositeExtract(coord, type_float_, c));
        if (scale[c] > 1) v = b.createPreciseBinOp(spv::OpFMul, type_float_, v, ConstFloat(1.0f / float(scale[c])));
        // The signs of x and y carry flags below, so the magnitudes must start out without one.
        xy[c] = GlslStd(type_float_, GLSLstd450FAbs, v);
      }
      spv::Id z, w;
      if (!m.parameter_generation_point) {
        spv::Id faces = b.createBinOp(spv::OpINotEqual, type_bool_,
                                      b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(1u << 11)),
                                      const_uint_0_);
        spv::Id back = b.createBinOp(spv::OpLogicalAnd, type_bool_, faces,
                                     b.createUnaryOp(spv::OpLogicalNot, type_bool_,
                                                     b.createLoad(input_front_facing_, spv::NoPrecision)));
        // A back face is told by the sign of x. This works at x = 0 too, since the negation gives
        // -0.0, whose sign bit is set. Flags bit 11 says whether the primitive has faces at all.
        xy[0] = b.createTriOp(spv::OpSelect, type_float_, back, b.createUnaryOp(spv::OpFNegate, type_float_, xy[0]), xy[0]);
        spv::Id line = b.createBinOp(spv::OpINotEqual, type_bool_,
                                     b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(1u << 12)),
                                     const_uint_0_);
        // Lines are marked by the sign bit alone: -0.0 compares equal to 0.0, so the value must
        // not pass through code that loses the sign of zero.
        z = b.createTriOp(spv::OpSelect, type_float_, line, ConstFloat(-0.0f), const_float_0_[0]);
        w = const_float_0_[0];
      } else {
        // Points are marked by a negative y, and z and w carry the position within the point. The
        // NClamp keeps them between 0 and 1 and turns a NaN into 0.
        xy[1] = b.createUnaryOp(spv::OpFNegate, type_float_, xy[1]);
        spv::Id pc = GlslStd(type_float_vectors_[0], GLSLstd450NClamp, b.createLoad(input_point_coordinates_, spv::NoPrecision),
                             const_float_0_[1], const_float_1_[1]);
        z = b.createCompositeExtract(pc, type_float_, 0);
        w = b.createCompositeExtract(pc, type_float_, 1);
      }
      b.createStore(b.createCompositeConstruct(type_float_vectors_[2], {xy[0], xy[1], z, w}),
                    b.AccessChain(spv::StorageClassFunction, type_float_vectors_[2], var_main_registers_,
                                  {ConstInt(int32_t(g))}));
    }
  }
  // Guest code may leave a target unwritten on some paths, and an output that was not stored to is
  // undefined.
  for (spv::Id output : output_fragment_data_) {
    if (output) b.createStore(const_float_0_[3], output);
  }
  if (output_fragment_depth_) b.createStore(const_float_0_[0], output_fragment_depth_);
}

// Turns the position that the guest code left in the output into a host clip-space position, then
// adds the clip distances, the kill and the point expansion. It reads the output back, so it has
// to run after the guest code and once per guest vertex.
void SPIRVShaderTranslator::CompleteVertexOrTessEvalShaderInMain() {
  SPIRVBuilder& b = *builder_;
  VertexShaderModification m = GetVertexModification();
  auto flag = [&](uint32_t bit) {
    return b.createBinOp(spv::OpINotEqual, type_bool_,
                         b.createBinOp(spv::OpBitwiseAnd, type_uint_, loaded_system_flags_, ConstUint(1u << bit)),
                         const_uint_0_);
  };
  spv::Id position_pointer =
      b.AccessChain(spv::StorageClassOutput, type_float_vectors_[2], output_per_vertex_, {const_int_0_});
  spv::Id p = b.createLoad(position_pointer, spv::NoPrecision);
  spv::Id pw = b.createCompositeExtract(p, type_float_, 3);
  // With flags bit 10 the guest gave w itself, otherwise its reciprocal, so 0.25 becomes 4.
  spv::Id w = b.createTriOp(spv::OpSelect, type_float_, flag(10), pw,
                            b.createPreciseBinOp(spv::OpFDiv, type_float_, const_float_1_[0], pw));
  spv::Id pxy = b.createRvalueSwizzle(spv::NoPrecision, type_float_vectors_[0], p, {0, 1});
  // Flags bits 8 and 9 say that xy and z were already divided by w. The host divides again, so
  // they are multiplied back: x = 0.5 with w = 4 becomes 2, and the host's division returns 0.5.
  spv::Id xy = SelectWhole(type_float_vectors_[0], flag(8),
                             b.createPreciseBinOp(spv::OpVectorTimesScalar, type_float_vectors_[0], pxy, w), pxy);
  spv::Id pz = b.createCompositeExtract(p, type_float_, 2);
  spv::Id z = b.createTriOp(spv::OpSelect, type_float_, flag(9), b.createPreciseBinOp(spv::OpFMul, type_float_, pz, w), pz);
  spv::Id xyz = b.createCompositeConstruct(type_float_vectors_[1], {b.createCompositeExtract(xy, type_float_, 0),
                                                                    b.createCompositeExtract(xy, type_float_, 1), z});
  uint32_t planes = ClipPlaneCount();
  int distance_member = m.clip_planes_as_cull ? output_cull_distance_member_ : output_clip_distance_member_;
  // The user clip plane distances of a position (xyz, w) before the NDC
  // transformation.
  auto write_distances = [&](spv::Id position_xyz, spv::Id position_w) {
    spv::Id position = b.createCompositeConstruct(
        type_float_vectors_[2], {b.createCompositeExtract(position_xyz, type_float_, 0),
                                 b.createCompositeExtract(position_xyz, type_float_, 1),
                                 b.createCompositeExtract(position_xyz, type_float_, 2), position_w});
    // The distance is the dot product of the position and the plane, and a negative result is
    // outside. The member number is -1 when there are no planes, which the callers check.
    for (uint32_t i = 0; i < planes; ++i) {
      spv::Id plane = b.createLoad(b.AccessChain(spv::StorageClassUniform, type_float_vectors_[2],
                                                 SystemConstants(kSysUserClipPlanes),
                                                 {ConstInt(kSysUserClipPlanes), ConstInt(int32_t(i))}),
                                   spv::NoPrecision);
      b.createStore(b.createBinOp(spv::OpDot, type_float_, position, plane),
                    b.AccessChain(spv::StorageClassOutput, type_float_, output_per_vertex_,
                                  {ConstInt(distance_member), ConstInt(int32_t(i))}));
    }
  };
  // The planes refer to guest clip space, so this comes before the scale and offset are applied.
  if (planes && distance_member >= 0) write_distances(xyz, w);
  // The offset is multiplied by w because the host divides by w afterwards. With x = 2, w = 4,
  // scale 0.5 and offset 0.25 the sum is 1 + 1 = 2, and 2 / 4 = 0.5 equals 0.5 * 0.5 + 0.25.
  xyz = b.createPreciseBinOp(
      spv::OpFAdd, type_float_vectors_[1],
      b.createPreciseBinOp(spv::OpFMul, type_float_vectors_[1], xyz, LoadSystemConstant(kSysNdcScale, type_float_vectors_[1])),
      b.createPreciseBinOp(spv::OpVectorTimesScalar, type_float_vectors_[1],
                           LoadSystemConstant(kSysNdcOffset, type_float_vectors_[1]), w));
  uint32_t writes = GetCurrentShader().GetWritesPointSizeEdgeFlagKillVertex();
  if ((writes & 0b100) && var_main_point_size_edge_flag_kill_vertex_) {
    spv::Id kill = b.createCompositeExtract(b.createLoad(var_main_point_size_edge_flag_kill_vertex_, spv::NoPrecision),
                                            type_float_, 2);
    // Tests the bits without the sign, so 0.0 and -0.0 keep the vertex and other values kill it, a
    // NaN included.
    spv::Id killed = b.createBinOp(
        spv::OpINotEqual, type_bool_,
        b.createBinOp(spv::OpBitwiseAnd, type_uint_, b.createUnaryOp(spv::OpBitcast, type_uint_, kill), ConstUint(0x7FFFFFFF)),
        const_uint_0_);
    // A primitive is culled when a cull distance is negative at all of its vertices, which suits
    // the mode where every vertex has to be killed. Otherwise w becomes NaN, so one killed vertex
    // is enough to spoil the primitive.
    if (m.vertex_kill_requires_all && output_cull_distance_member_ >= 0) {
      // The element that CullDistanceCount adds behind the planes, or the first one when the
      // planes are clip distances.
      uint32_t element = m.clip_planes_as_cull ? planes : 0;
      b.createStore(b.createTriOp(spv::OpSelect, type_float_, killed, ConstFloat(-1.0f), const_float_0_[0]),
                    b.AccessChain(spv::StorageClassOutput, type_float_, output_per_vertex_,
                                  {ConstInt(output_cull_distance_member_), ConstInt(int32_t(element))}));
    } else {
      uint32_t nan_bits = 0x7FC00000u;
      float nan;
      std::memcpy(&nan, &nan_bits, 4);
      w = b.createTriOp(spv::OpSelect, type_float_, killed, ConstFloat(nan), w);
    }
  }
  // A negative size means that the guest wrote none; the expansion below then takes the constant
  // diameter.
  spv::Id point_size = ConstFloat(-1.0f);
  if ((writes & 1) && var_main_point_size_edge_flag_kill_vertex_) {
    point_size = b.createCompositeExtract(b.createLoad(var_main_point_size_edge_flag_kill_vertex_, spv::NoPrecision),
                                          type_float_, 0);
  }
  if (output_point_size_) b.createStore(point_size, output_point_size_);
  if (GetHostVertexShaderType() == Shader::HostVertexShaderType::kPointListAsTriangleStrip) {
    // Host vertices 0 to 3 of a point are the corners (0, 0), (0, 1), (1, 0) and (1, 1): bit 1
    // gives x and bit 0 gives y, which is the order of a triangle strip.
    spv::Id vi = b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(input_vertex_index_, spv::NoPrecision));
    spv::Id cx = b.createBinOp(spv::OpINotEqual, type_bool_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, vi, ConstUint(2)),
                               const_uint_0_);
    spv::Id cy = b.createBinOp(spv::OpINotEqual, type_bool_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, vi, ConstUint(1)),
                               const_uint_0_);
    spv::Id corner = b.createCompositeConstruct(type_bool_vectors_[0], {cx, cy});
    // The ordered comparison is false for a NaN, so such a size falls back to the constant one as
    // well.
    spv::Id use_written = b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, point_size, const_float_0_[0]);
    use_written = b.smearScalar(spv::NoPrecision, use_written, type_bool_vectors_[0]);
    spv::Id diameter = b.createTriOp(spv::OpSelect, type_float_vectors_[0], use_written,
                                     b.smearScalar(spv::NoPrecision, point_size, type_float_vectors_[0]),
                                     LoadSystemConstant(kSysPointConstantDiameter, type_float_vectors_[0]));
    // Scaled by w so that the host's division cancels it, which keeps the size on the screen
    // independent of the distance.
    spv::Id radius = b.createPreciseBinOp(
        spv::OpVectorTimesScalar, type_float_vectors_[0],
        b.createPreciseBinOp(spv::OpFMul, type_float_vectors_[0], diameter,
                             LoadSystemConstant(kSysPointScreenDiameterToNdcRadius, type_float_vectors_[0])),
        w);
    spv::Id offset = b.createTriOp(spv::OpSelect, type_float_vectors_[0], corner, radius,
                                   b.createPreciseUnaryOp(spv::OpFNegate, type_float_vectors_[0], radius));
    spv::Id xy2 = b.createPreciseBinOp(spv::OpFAdd, type_float_vectors_[0],
                                       b.createRvalueSwizzle(spv::NoPrecision, type_float_vectors_[0], xyz, {0, 1}), offset);
    xyz = b.createCompositeConstruct(type_float_vectors_[1], {b.createCompositeExtract(xy2, type_float_, 0),
                                                              b.createCompositeExtract(xy2, type_float_, 1),
                                                              b.createCompositeExtract(xyz, type_float_, 2)});
    if (output_point_coordinates_) {
      b.createStore(b.createTriOp(spv::OpSelect, type_float_vectors_[0], corner, const_float_1_[1], const_float_0_[1]),
                    output_point_coordinates_);
    }
    // Distances again at the moved corner when the point clip plane mode asks.
    uint32_t mode = uint32_t(m.point_clip_plane_mode);
    // Without this the four corners keep the distances of the centre, so the point is kept or
    // dropped as a whole. With clip distances modes 2 and 3 recompute them, with cull distances
    // mode 3 alone.
    if (planes && distance_member >= 0 && (m.clip_planes_as_cull ? mode == 3 : mode >= 2)) {
      spv::Id ndc_offset_w = b.createPreciseBinOp(spv::OpVectorTimesScalar, type_float_vectors_[1],
                                                  LoadSystemConstant(kSysNdcOffset, type_float_vectors_[1]), w);
      // Undoes the scale and offset, because the planes want guest clip space while the corner was
      // moved after the transformation. The results replace the distances stored earlier.
      spv::Id unscaled = b.createPreciseBinOp(
          spv::OpFDiv, type_float_vectors_[1], b.createPreciseBinOp(spv::OpFSub, type_float_vectors_[1], xyz, ndc_offset_w),
          LoadSystemConstant(kSysNdcScale, type_float_vectors_[1]));
      write_distances(unscaled, w);
    }
  }
  b.createStore(b.createCompositeConstruct(type_float_vectors_[2],
                                           {b.createCompositeExtract(xyz, type_float_, 0),
                                            b.createCompositeExtract(xyz, type_float_, 1),
                                            b.createCompositeExtract(xyz, type_float_, 2), w}),
                position_pointer);
}

// Built at the end of the guest code inside the loop. It files the results of the current guest
// vertex, then either prepares the next pass or, after the third, works out the host vertex from
// the three.
void SPIRVShaderTranslator::CompleteRectangleExpansion() {
  SPIRVBuilder& b = *builder_;
  // Run before the copy, so the saved positions and distances are the final host ones.
  CompleteVertexOrTessEvalShaderInMain();
  spv::Id g = b.createLoad(var_main_rectangle_guest_vertex_index_, spv::NoPrecision);
  // Every per-vertex value: its output (with the element type and pointer
  // indexes) and its array of three guest vertices.
  struct Value {
    spv::StorageClass storage;
    spv::Id output;
    std::vector<spv::Id> indexes;
    spv::Id type;
    spv::Id array;
  };
  std::vector<Value> values;
  // The position has to stay the first entry, since the edge lengths below are taken from
  // values[0].
  values.push_back({spv::StorageClassOutput, output_per_vertex_, {const_int_0_}, type_float_vectors_[2],
                    var_main_rectangle_per_vertex_});
  for (uint32_t i = 0; i < var_main_rectangle_clip_distances_.size(); ++i) {
    values.push_back({spv::StorageClassOutput, output_per_vertex_,
                      {ConstInt(output_clip_distance_member_), ConstInt(int32_t(i))}, type_float_,
                      var_main_rectangle_clip_distances_[i]});
  }
  for (uint32_t i = 0; i < var_main_rectangle_cull_distances_.size(); ++i) {
    values.push_back({spv::StorageClassOutput, output_per_vertex_,
                      {ConstInt(output_cull_distance_member_), ConstInt(int32_t(i))}, type_float_,
                      var_main_rectangle_cull_distances_[i]});
  }
  for (uint32_t i = 0; i < 16; ++i) {
    if (var_main_rectangle_interpolators_[i]) {
      values.push_back({spv::StorageClassOutput, interpolators_[i], {}, type_float_vectors_[2],
                        var_main_rectangle_interpolators_[i]});
    }
  }
  auto output_pointer = [&](const Value& v) {
    // An interpolator is a variable of its own and needs no access chain, whereas the position and
    // the distances are parts of gl_PerVertex.
    return v.indexes.empty() ? v.output : b.AccessChain(v.storage, v.type, v.output, v.indexes);
  };
  auto element = [&](const Value& v, spv::Id index) {
    return b.AccessChain(spv::StorageClassFunction, v.type, v.array, {index});
  };
  // Saves everything before the outputs are cleared for the next pass.
  for (const Value& v : values) b.createStore(b.createLoad(output_pointer(v), spv::NoPrecision), element(v, g));

  // The index is 0, 1 or 2, so the guest program runs three times per host vertex.
  SelectionBuilder more(b, b.createBinOp(spv::OpINotEqual, type_bool_, g, ConstUint(2)),
                        spv::SelectionControlDontFlattenMask);
  {
    // Run the guest program again for the next guest vertex.
    spv::Id next = b.createBinOp(spv::OpIAdd, type_uint_, g, ConstUint(1));
    b.createStore(next, var_main_rectangle_guest_vertex_index_);
    // Variable initializers take effect on entry to main, not per pass, so the working variables
    // have to be reset by hand. Those that were not created have a zero id and are skipped.
    for (uint32_t i = 0; i < kWorkingVariableCount; ++i) {
      if (working_variables_[i]) b.createStore(WorkingInitialValue(WorkingVariable(i)), working_variables_[i]);
    }
    for (uint32_t i = 0; i < GetRegisterCount(); ++i) {
      b.createStore(const_float_0_[3], b.AccessChain(spv::StorageClassFunction, type_float_vectors_[2],
                                                     var_main_registers_, {ConstInt(int32_t(i))}));
    }
    for (spv::Id interpolator : interpolators_) {
      if (interpolator) b.createStore(const_float_0_[3], interpolator);
    }
    if (var_main_point_size_edge_flag_kill_vertex_) {
      b.createStore(b.makeCompositeConstant(type_float_vectors_[1], {ConstFloat(-1.0f), const_float_0_[0], const_float_0_[0]}),
                    var_main_point_size_edge_flag_kill_vertex_);
    }
    if (var_main_memexport_address_) {
      // The exports of this guest vertex are flushed before their variables are cleared. Those of
      // the third vertex are flushed by CompleteTranslation behind the loop.
      uint8_t pending = GetCurrentShader().GetMemExportEMPotentiallyWrittenBeforeEnd();
      EmitMemExportStores(pending);
      ResetMemExportVariables(0b11111, true);
    }
    if (GetRegisterCount()) {
      spv::Id host = b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(input_vertex_index_, spv::NoPrecision));
      // The same formula as in the prologue, with the new vertex number: host vertex 9 gives 2 * 3
      // + 1 = 7 on the second pass.
      spv::Id index = b.createBinOp(
          spv::OpIAdd, type_uint_,
          b.createBinOp(spv::OpIMul, type_uint_, b.createBinOp(spv::OpShiftRightLogical, type_uint_, host, ConstUint(2)),
                        ConstUint(3)),
          next);
      index = ClampGuestVertexIndex(LoadGuestIndexWhenAsked(index, false));
      StoreRegisterComponent(0, 0, b.createUnaryOp(spv::OpConvertUToF, type_float_, index));
    }
    // The program counter has to go back to 0, and the jump is recorded as an operand of its phi.
    // Without labels there is no program counter, so a plain branch will do.
    if (HasLabels()) {
      JumpToContinue(0);
    } else {
      b.Branch(main_loop_continue_);
    }
  }
  more.BeginElse();
  {
    // All three guest vertices ran: the host vertex is one of them or the
    // fourth corner, opposite the corner c between the two shorter edges.
    spv::Id host = b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(input_vertex_index_, spv::NoPrecision));
    spv::Id q = b.createBinOp(spv::OpBitwiseAnd, type_uint_, host, ConstUint(3));
    spv::Id xy[3];
    for (uint32_t i = 0; i < 3; ++i) {
      spv::Id p = b.createLoad(element(values[0], ConstUint(i)), spv::NoPrecision);
      xy[i] = b.createRvalueSwizzle(spv::NoPrecision, type_float_vectors_[0], p, {0, 1});
    }
    // Squared lengths suffice for comparing and spare the square root.
    auto length2 = [&](spv::Id p0, spv::Id p1) {
      spv::Id d = b.createPreciseBinOp(spv::OpFSub, type_float_vectors_[0], p0, p1);
      return b.createBinOp(spv::OpDot, type_float_, d, d);
    };
    // Edge i lies opposite corner i. For corners (0, 0), (4, 0) and (0, 3) the squares are 25, 9
    // and 16, so the longest edge, the diagonal, faces corner 0.
    spv::Id l0 = length2(xy[1], xy[2]), l1 = length2(xy[0], xy[2]), l2 = length2(xy[0], xy[1]);
    // The strict comparisons settle ties in favour of the later corner, so one corner is chosen in
    // every case, even for a degenerate rectangle with equal lengths.
    spv::Id c0 = b.createBinOp(spv::OpLogicalAnd, type_bool_, b.createBinOp(spv::OpFOrdGreaterThan, type_bool_, l0, l1),
                               b.createBinOp(spv::OpFOrdGreaterThan, type_bool_, l0, l2));
    spv::Id c = b.createTriOp(spv::OpSelect, type_uint_, c0, const_uint_0_,
                              b.createTriOp(spv::OpSelect, type_uint_,
                                            b.createBinOp(spv::OpFOrdGreaterThan, type_bool_, l1, l2), ConstUint(1),
                                            ConstUint(2)));
    // The two other corners in cyclic order: for c = 2 they are 0 and 1.
    spv::Id a = b.createBinOp(spv::OpUMod, type_uint_, b.createBinOp(spv::OpIAdd, type_uint_, c, ConstUint(1)), ConstUint(3));
    spv::Id bi = b.createBinOp(spv::OpUMod, type_uint_, b.createBinOp(spv::OpIAdd, type_uint_, c, ConstUint(2)), ConstUint(3));
    // Host vertices 0 to 3 are c, a, bi and the fourth corner. In this order the strip's two
    // triangles share the diagonal from a to bi.
    spv::Id source = b.createTriOp(spv::OpSelect, type_uint_, b.createBinOp(spv::OpIEqual, type_bool_, q, ConstUint(1)), a,
                                   b.createTriOp(spv::OpSelect, type_uint_,
                                                 b.createBinOp(spv::OpIEqual, type_bool_, q, ConstUint(2)), bi, c));
    spv::Id fourth = b.createBinOp(spv::OpIEqual, type_bool_, q, ConstUint(3));
    // The fourth corner is a - c + bi, in the example (4, 0) - (0, 0) + (0, 3) = (4, 3). The same
    // sum extends the distances and interpolators, as they vary linearly over the rectangle.
    for (const Value& v : values) {
      spv::Id vc = b.createLoad(element(v, c), spv::NoPrecision);
      spv::Id va = b.createLoad(element(v, a), spv::NoPrecision);
      spv::Id vb = b.createLoad(element(v, bi), spv::NoPrecision);
      spv::Id corner = b.createPreciseBinOp(spv::OpFAdd, v.type, b.createPreciseBinOp(spv::OpFSub, v.type, va, vc), vb);
      // For the fourth corner the source falls back to c, so the load stays inside the array, and
      // the select then ignores it.
      spv::Id chosen = b.createLoad(element(v, source), spv::NoPrecision);
      b.createStore(SelectWhole(v.type, fourth, corner, chosen), output_pointer(v));
    }
  }
  more.End();
}

// Closes what StartTranslation opened, in the order that the control flow needs: guest conditions,
// switch, rectangle expansion, continue block, epilogue. Declarations that depend on the whole of
// the code come last.
std::vector<uint8_t> SPIRVShaderTranslator::CompleteTranslation() {
  SPIRVBuilder& b = *builder_;
  bool vertex = IsVertexShader();
  Shader::HostVertexShaderType host_type = GetHostVertexShaderType();
  if (!depth_only_pixel_shader_) {
    // An open guest condition would leave the build point inside a branch, so these are closed
    // before the end of the program is linked.
    CloseConditionalBlocks();
    if (!b.IsCurrentBlockTerminated()) b.Branch(HasLabels() ? main_switch_merge_ : main_loop_merge_);
    if (HasLabels()) {
      // The switch now has its full set of cases and goes behind the merge instruction that is
      // already in the block.
      main_switch_header_->addInstruction(std::move(main_switch_op_));
      b.AddBlock(main_switch_merge_);
      b.setBuildPoint(main_switch_merge_);
      b.Branch(main_loop_merge_);
    }
    b.AddBlock(main_loop_merge_);
    b.setBuildPoint(main_loop_merge_);
    if (main_loop_real_merge_ != main_loop_merge_) {
      CompleteRectangleExpansion();
      b.Branch(main_loop_real_merge_);
    }
    spv::Block* after_loop = main_loop_real_merge_;
    if (after_loop != main_loop_merge_) b.AddBlock(after_loop);
    // Needed even if no code jumps to it, because the loop's merge instruction names it.
    b.AddBlock(main_loop_continue_);
    b.setBuildPoint(main_loop_continue_);
    if (HasLabels()) {
      // Only jumps from blocks that serialisation emits are predecessors.
      std::unordered_set<spv::Id> emitted;
      // A phi has to list exactly the predecessors of its block. Jumps in blocks that are left out
      // of the module must therefore not appear in it.
      for (const spv::Block* block : b.EmittedBlocks(*main_function_)) {
        emitted.insert(const_cast<spv::Block*>(block)->getId());
      }
      std::vector<spv::Id> operands;
      // The list holds pairs of a program counter and the id of the block that jumps.
      for (size_t i = 0; i + 1 < main_switch_next_pc_phi_operands_.size(); i += 2) {
        if (emitted.contains(main_switch_next_pc_phi_operands_[i + 1])) {
          operands.push_back(main_switch_next_pc_phi_operands_[i]);
          operands.push_back(main_switch_next_pc_phi_operands_[i + 1]);
        }
      }
      // Without a single jump the reserved id still needs a definition, since the loop's phi
      // refers to it. A copy of -1 serves, and -1 has no case, so it would lead out of the loop.
      auto* next = new spv::Instruction(main_loop_pc_next_, type_int_, operands.empty() ? spv::OpCopyObject : spv::OpPhi);
      if (operands.empty()) {
        next->addIdOperand(ConstInt(-1));
      } else {
        for (spv::Id id : operands) next->addIdOperand(id);
      }
      // Goes in ahead of the iteration counter, because phis have to stand first in their block.
      // The block takes over the ownership.
      main_loop_continue_->addInstruction(std::unique_ptr<spv::Instruction>(next));
    }
    if (var_main_loop_iterations_) {
      // Count iterations; leave through the merge block after the bound.
      spv::Id iterations = b.createBinOp(spv::OpIAdd, type_uint_,
                                         b.createLoad(var_main_loop_iterations_, spv::NoPrecision), ConstUint(1));
      b.createStore(iterations, var_main_loop_iterations_);
      // The count is 1 after the first pass, so the loop is left when kMaxMainLoopIterations
      // passes have run.
      b.BranchConditional(b.createBinOp(spv::OpULessThan, type_bool_, iterations, ConstUint(kMaxMainLoopIterations)),
                          main_loop_header_, after_loop);
    } else {
      // Without labels only rectangle expansion comes back, twice.
      b.Branch(main_loop_header_);
    }
    b.setBuildPoint(after_loop);
    // What the guest code left unflushed at its end.
    EmitMemExportStores(GetCurrentShader().GetMemExportEMPotentiallyWrittenBeforeEnd());
    if (!vertex) EmitPixelShaderEpilogue();
  }
  // The depth-only shader skips the branch above, but with the interlock its depth still has to be
  // written to the buffer by the epilogue.
  if (depth_only_pixel_shader_ && edram_fragment_shader_interlock_) EmitPixelShaderEpilogue();
  // Rectangles have done this inside the loop for each guest vertex, and the compute variant has
  // no position output.
  if (vertex && host_type != Shader::HostVertexShaderType::kMemExportCompute &&
      host_type != Shader::HostVertexShaderType::kRectangleListAsTriangleStrip) {
    CompleteVertexOrTessEvalShaderInMain();
  }
  if (!b.IsCurrentBlockTerminated()) b.makeReturn(false);

  spv::ExecutionModel model = spv::ExecutionModelFragment;
  if (!vertex) {
    // Vulkan requires this origin for fragment shaders.
    b.addExecutionMode(main_function_, spv::ExecutionModeOriginUpperLeft);
    PixelShaderModification m = GetPixelModification();
    if (output_fragment_depth_) {
      // Required as soon as the shader writes the fragment depth.
      b.addExecutionMode(main_function_, spv::ExecutionModeDepthReplacing);
      if (m.depth_stencil_mode == 2 && !GetCurrentShader().IsDepthWritten()) {
        // Promises that the written depth is not above the rasterised one, which lets the host
        // keep rejecting early. It cannot be promised for a depth that the guest shader computes.
        b.addExecutionMode(main_function_, spv::ExecutionModeDepthLess);
      }
    }
    if (edram_fragment_shader_interlock_) {
      // Interlock per sample lets fragments on different samples of a pixel overlap; without that
      // feature they are ordered per pixel.
      if (features_.fragment_shader_sample_interlock) {
        b.addCapability(spv::CapabilityFragmentShaderSampleInterlockEXT);
        b.addExecutionMode(main_function_, spv::ExecutionModeSampleInterlockOrderedEXT);
      } else {
        b.addCapability(spv::CapabilityFragmentShaderPixelInterlockEXT);
        b.addExecutionMode(main_function_, spv::ExecutionModePixelInterlockOrderedEXT);
      }
    }
    // Early tests write depth and stencil before the shader runs. They are asked for only when the
    // shader cannot kill the pixel, replace its depth or export memory, since the result could
    // differ otherwise.
    if (m.depth_stencil_mode == 1 && !edram_fragment_shader_interlock_ && !GetCurrentShader().DoesKillPixels() &&
        !GetCurrentShader().IsDepthWritten() && !GetCurrentShader().GetMemExportEMWritten()) {
      b.addExecutionMode(main_function_, spv::ExecutionModeEarlyFragmentTests);
    }
  } else if (host_type == Shader::HostVertexShaderType::kMemExportCompute) {
    model = spv::ExecutionModelGLCompute;
    // One invocation per group, so the global id equals the group number that the prologue turns
    // into a vertex index.
    b.addExecutionMode(main_function_, spv::ExecutionModeLocalSize, 1, 1, 1);
  } else if (Shader::IsHostVertexShaderTypeDomain(host_type)) {
    model = spv::ExecutionModelTessellationEvaluation;
    uint32_t t = uint32_t(host_type);
    // The same ranges as in the prologue: up to 2 lines, 3 and 4 triangles, above that quads.
    b.addExecutionMode(main_function_, t <= 2   ? spv::ExecutionModeIsolines
                                       : t <= 4 ? spv::ExecutionModeTriangles
                                                : spv::ExecutionModeQuads);
    b.addExecutionMode(main_function_, GetVertexModification().tessellation_mode == 0
                                           ? spv::ExecutionModeSpacingEqual
                                           : spv::ExecutionModeSpacingFractionalEven);
    b.addExecutionMode(main_function_, spv::ExecutionModeVertexOrderCw);
  } else {
    model = spv::ExecutionModelVertex;
  }
  features_.AddFloatControls(b, main_function_);
  // Within the set, images first, then samplers.
  if (!depth_only_pixel_shader_) {
    for (size_t i = 0; i < sampler_bindings_.size(); ++i) {
      // The number of images is final only now. With 3 images and 2 samplers the samplers get
      // bindings 3 and 4.
      b.addDecoration(sampler_bindings_[i].variable, spv::DecorationBinding, int(texture_bindings_.size() + i));
    }
  }
  // From here on no code may ask for another system constant, as the block's length is fixed by
  // this call.
  DeclareSystemConstants();
  spv::Instruction* entry = b.addEntryPoint(model, main_function_, "main");
  // Filled in at the end, because buffers declared at their first use join the interface while the
  // guest code is translated.
  for (spv::Id id : entry_point_interface_) entry->addIdOperand(id);

  // The words go into storage kept across translations: growing a fresh
  // vector word by word to tens of kilobytes cost more than the rest of the
  // serialisation.
  module_words_.clear();
  // Decorations that name an id from a left-out block would refer to something the module does not
  // define, so they go before the words are written.
  b.DropDecorationsOfUnemittedResults(*main_function_);
  b.Serialize(module_words_);
  // Copied once, without zeroing the bytes first.
  const auto* first = reinterpret_cast<const uint8_t*>(module_words_.data());
  return std::vector<uint8_t>(first, first + module_words_.size() * sizeof(uint32_t));
}

// Fills in the shader's binding layouts once, although several translations of it may finish on
// different threads. An invalid translation returns before it touches the state, which leaves the
// work to a later one.
void SPIRVShaderTranslator::PostTranslation() {
  Shader::Translation& translation = *GetCurrentTranslation();
  if (!translation.IsValid()) return;
  // A plain Shader, like the one made for the depth-only pixel shader, has no layouts to fill.
  auto* shader = dynamic_cast<SPIRVShader*>(&translation.GetShader());
  if (!shader) return;
  uint32_t state = SPIRVShader::kLayoutsNone;
  // The exchange lets a single thread move the state from "none" to "building". The others wait
  // until the layouts are published and then leave, so the vectors below have one writer.
  if (!shader->layouts_state_.compare_exchange_strong(state, SPIRVShader::kLayoutsBuilding,
                                                      std::memory_order_acquire)) {
    // Another translation builds them: its layouts are this one's as well.
    shader->WaitForLayouts();
    return;
  }
  shader->texture_binding_layout_.clear();
  shader->sampler_binding_layout_.clear();
  shader->texture_binding_layout_fetch_mask_ = 0;
  for (const TextureBinding& t : texture_bindings_) {
    // Bits 0 to 4 hold the fetch constant, bits 5 and 6 the dimension and bit 7 the sign. Fetch
    // constant 3 with dimension 1 and signed gives 3 + 32 + 128 = 163.
    shader->texture_binding_layout_.push_back((t.fetch_constant & 31) | ((t.dimension & 3) << 5) |
                                              (uint32_t(t.is_signed) << 7));
    shader->texture_binding_layout_fetch_mask_ |= 1u << (t.fetch_constant & 31);
  }
  for (const SamplerBinding& s : sampler_bindings_) {
    // The fetch constant takes bits 0 to 4, followed by the mag, min and mip filters with two bits
    // each and the anisotropy with three from bit 11 on. Fetch constant 2 with mag 1, min 1, mip 0
    // and anisotropy 3 gives 2 + 32 + 128 + 6144 = 6306.
    shader->sampler_binding_layout_.push_back((s.fetch_constant & 31) | ((s.mag_filter & 3) << 5) |
                                              ((s.min_filter & 3) << 7) | ((s.mip_filter & 3) << 9) |
                                              ((s.aniso_filter & 7) << 11));
  }
  // Comes last, since waiting threads may read the layouts as soon as this is done.
  shader->PublishLayouts();
}

// Translates an empty pixel shader for draws that write depth without guest pixel code. The flag
// keeps the guest resources, the registers and the main loop out of the module; it has to be
// cleared again, or the next ordinary pixel shader would lose them as well.
std::vector<uint8_t> SPIRVShaderTranslator::TranslateDepthOnlyPixelShader(uint32_t depth_stencil_mode) {
  depth_only_pixel_shader_ = true;
  Shader shader(xenos::ShaderType::kPixel, 0, nullptr, 0, std::endian::big);
  string::StringBuffer scratch;
  shader.AnalyzeUcode(scratch);
  // Bits 46 to 48 hold the depth and stencil mode. They are cleared first, so the default value
  // cannot mix with the requested one.
  uint64_t modification = (GetDefaultPixelShaderModification(0) & ~(uint64_t(7) << 46)) |
                          (uint64_t(depth_stencil_mode & 7) << 46);
  Shader::Translation* translation = shader.GetOrCreateTranslation(modification);
  TranslateAnalyzedShader(*translation);
  depth_only_pixel_shader_ = false;
  // The shader object is local and owns the translation, so the bytes are returned as a copy.
  return translation->GetTranslatedBinary();
}

}  // namespace qel::gpu
