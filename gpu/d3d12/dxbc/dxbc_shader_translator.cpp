/*
 * Turns what was gathered while a Xenos shader's body was emitted into a finished DXBC container,
 * and hands the shader's bindings to its shader object. Reset clears the state, code emission
 * fills the token buffer, resource ids, read masks and scratch register peak, and
 * CompleteTranslation writes the chunks from them. Resource definitions, signatures and
 * declarations describe the same registers from separate methods, so a change in one usually needs
 * its match in the others. The body has its own buffer because the declarations placed before it
 * depend on what it used.
 */
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_shader.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;

namespace {

// Indices into the resource definitions' type list.
enum RdefType : uint32_t {
  // The values are positions in the `rdef.types` list that WriteResourceDefinitions builds, so
  // both must keep the same order. An entry inserted in one place alone would shift the type of
  // the variables that use later entries.
  kRdefFloat,
  kRdefFloat2,
  kRdefFloat3,
  kRdefFloat4,
  kRdefUint,
  kRdefUint2,
  kRdefUint4,
  kRdefFloat4Array4,
  kRdefFloat4Array6,
  // The length of this array and of the descriptor index array below depends on the shader being
  // translated. The other array types have fixed lengths.
  kRdefFloat4ConstantArray,
  kRdefUint4Array2,
  kRdefUint4Array8,
  kRdefUint4Array48,
  kRdefUint4DescriptorIndexArray,
  kRdefTypeCount,
};

constexpr const char* kCreator = "QelGlue";

}  // namespace

// Name, type, byte offset and byte size of the system constants. The position in the table is also
// the bit number in `system_constant_mask_` and the variable index in the resource definitions, so
// entries can't be reordered alone. Offsets follow constant buffer packing, where a vector may not
// cross a 16-byte boundary: the 12 bytes of "xe_ndc_scale" at 128 leave room for one float at 140,
// and the next vector starts at 144.
const DXBCShaderTranslator::SystemConstantInfo DXBCShaderTranslator::kSystemConstants[kSysConstCount] = {
    {"xe_flags", kRdefUint, 0, 4},
    {"xe_tessellation_factor_range", kRdefFloat2, 4, 8},
    {"xe_line_loop_closing_index", kRdefUint, 12, 4},
    {"xe_vertex_index_endian", kRdefUint, 16, 4},
    {"xe_vertex_index_offset", kRdefUint, 20, 4},
    {"xe_vertex_index_min_max", kRdefUint2, 24, 8},
    {"xe_user_clip_planes", kRdefFloat4Array6, 32, 96},
    {"xe_ndc_scale", kRdefFloat3, 128, 12},
    {"xe_point_vertex_diameter_min", kRdefFloat, 140, 4},
    {"xe_ndc_offset", kRdefFloat3, 144, 12},
    {"xe_point_vertex_diameter_max", kRdefFloat, 156, 4},
    {"xe_point_constant_diameter", kRdefFloat2, 160, 8},
    {"xe_point_screen_diameter_to_ndc_radius", kRdefFloat2, 168, 8},
    {"xe_texture_swizzled_signs", kRdefUint4Array2, 176, 32},
    {"xe_textures_resolution_scaled", kRdefUint, 208, 4},
    {"xe_sample_count_log2", kRdefUint2, 212, 8},
    {"xe_alpha_test_reference", kRdefFloat, 220, 4},
    {"xe_alpha_to_mask", kRdefUint, 224, 4},
    {"xe_edram_32bpp_tile_pitch_dwords_scaled", kRdefUint, 228, 4},
    // c14.w after it is padding.
    {"xe_edram_depth_base_dwords_scaled", kRdefUint, 232, 4},
    {"xe_color_exp_bias", kRdefFloat4, 240, 16},
    {"xe_edram_poly_offset_front", kRdefFloat2, 256, 8},
    {"xe_edram_poly_offset_back", kRdefFloat2, 264, 8},
    {"xe_edram_stencil", kRdefUint4Array2, 272, 32},
    {"xe_edram_rt_base_dwords_scaled", kRdefUint4, 304, 16},
    {"xe_edram_rt_format_flags", kRdefUint4, 320, 16},
    {"xe_edram_rt_clamp", kRdefFloat4Array4, 336, 64},
    {"xe_edram_rt_keep_mask", kRdefUint4Array2, 400, 32},
    {"xe_edram_rt_blend_factors_ops", kRdefUint4, 432, 16},
    {"xe_edram_blend_constant", kRdefFloat4, 448, 16},
    {"xe_texture_integer_scale_bits", kRdefUint4Array8, 464, 128},
};

// The source map is on when either the caller forces it or the options ask for it; UpdateOptions
// repeats this rule when the options change.
DXBCShaderTranslator::DXBCShaderTranslator(XenosSettings& settings, const DXBCTranslationOptions& options,
                                           uint16_t vendor_id, bool bindless_mode, bool rov_path,
                                           bool pwl_gamma_in_shader, bool msaa_2x_native,
                                           uint32_t resolution_scale_x, uint32_t resolution_scale_y,
                                           bool source_map_forced)
    : settings_(settings),
      options_(options),
      vendor_id_(vendor_id),
      bindless_mode_(bindless_mode),
      rov_path_(rov_path),
      pwl_gamma_in_shader_(pwl_gamma_in_shader),
      msaa_2x_native_(msaa_2x_native),
      resolution_scale_x_(resolution_scale_x),
      resolution_scale_y_(resolution_scale_y),
      source_map_forced_(source_map_forced),
      source_map_on_(source_map_forced || options.dxbc_source_map) {
  // Clearing a vector keeps its capacity, so these reservations go on serving later translations
  // after Reset.
  code_tokens_.reserve(8192);
  container_words_.reserve(16384);
}

DXBCShaderTranslator::~DXBCShaderTranslator() = default;

// Runs the normal translation path on a pixel shader with no microcode, with `depth_only_mode_`
// telling the emitter that there are no guest registers to make room for. Returns an empty vector
// if the translation fails.
std::vector<uint8_t> DXBCShaderTranslator::BuildDepthOnlyPixelShader() {
  // Has to be set before the translation starts, since it changes how scratch registers are
  // numbered and how many are declared. Reset leaves it alone.
  depth_only_mode_ = true;
  // There are no microcode dwords to swap, so native endianness is given. The shader is local to
  // this call and owns the translation, which is why the binary is returned by value.
  DXBCShader shader(xenos::ShaderType::kPixel, 0, nullptr, 0, std::endian::native);
  shader.AnalyzeUcode(instruction_disassembly_buffer_, settings_.dump_shaders.Get());
  Shader::Translation* translation = shader.GetOrCreateTranslation(0);
  bool valid = TranslateAnalyzedShader(*translation);
  // Cleared before the result is looked at, so a failed build does not leave the translator in
  // depth-only mode for the next shader.
  depth_only_mode_ = false;
  if (!valid) return {};
  return translation->GetTranslatedBinary();
}

// A forced source map stays on whatever the new options say.
void DXBCShaderTranslator::UpdateOptions(const DXBCTranslationOptions& options) {
  options_ = options;
  source_map_on_ = source_map_forced_ || options_.dxbc_source_map;
}

uint64_t DXBCShaderTranslator::GetDefaultVertexShaderModification(
    uint32_t dynamic_addressable_register_count, Shader::HostVertexShaderType host_vertex_shader_type) const {
  VertexShaderModification m;
  // One bit for each of the 16 interpolators: the default assumes that they are all in use.
  m.interpolator_set = 0xFFFF;
  // Keeps the low 8 bits, so a count of 64 is stored as 64 but 256 would be stored as 0.
  m.indexable_register_count = dynamic_addressable_register_count & 0xFF;
  m.host_vertex_shader_type = uint32_t(host_vertex_shader_type) & 0xF;
  return m.value;
}

uint64_t DXBCShaderTranslator::GetDefaultPixelShaderModification(uint32_t dynamic_addressable_register_count) const {
  PixelShaderModification m;
  m.interpolator_set = 0xFFFF;
  m.indexable_register_count = dynamic_addressable_register_count & 0xFF;
  return m.value;
}

// The modification value is packed differently for pixel and vertex shaders, so the shader type
// decides which view of it is read.
uint32_t DXBCShaderTranslator::GetModificationRegisterCount() const {
  return uint32_t(IsPixelShader() ? GetPixelModification().indexable_register_count
                                  : GetVertexModification().indexable_register_count);
}

// Puts the per-shader state back to its start so that one translator can serve many shaders. A new
// member that records something about the current shader belongs here too, or its value leaks into
// the next translation.
void DXBCShaderTranslator::Reset() {
  ShaderTranslator::Reset();
  code_tokens_.clear();
  container_words_.clear();
  stat_ = {};
  // CompleteTranslation reports an error for a nonzero refusal count, so a count left from an
  // earlier shader would fail this one.
  code_writer_.ClearRefusals();
  object_writer_.ClearRefusals();
  shader_feature_flags_ = 0;
  // The system constant buffer is present in every shader and takes id 0, so the count starts at
  // 1. The other buffers stay at kNone, which later means "not declared".
  cbuffer_total_ = 1;
  cb_id_system_ = 0;
  cb_id_float_ = cb_id_bool_loop_ = cb_id_fetch_ = cb_id_descriptors_ = kNone;
  system_constant_mask_ = 0;
  vs_out_interpolators_ = vs_out_position_ = vs_out_clip_cull_ = vs_out_point_size_ = kNone;
  ps_in_interpolators_ = ps_in_point_coordinates_ = ps_in_position_ = ps_in_face_sample_ = kNone;
  domain_location_mask_ = 0;
  control_point_index_read_ = false;
  pixel_position_mask_ = 0;
  front_face_mask_ = 0;
  scratch_temps_in_use_ = scratch_temps_peak_ = 0;
  // Unlike constant buffers, no SRV or UAV is present from the start: ids begin at 0 and the
  // totals say how far the loops that write declarations and bindings have to go.
  srv_total_ = 0;
  srv_id_shared_memory_ = srv_id_textures_2d_ = srv_id_textures_3d_ = srv_id_textures_cube_ = kNone;
  texture_binding_list_.clear();
  srv_texture_bindings_.clear();
  sampler_binding_list_.clear();
  uav_total_ = 0;
  uav_id_shared_memory_ = uav_id_edram_ = kNone;
  instruction_disassembly_buffer_.Reset();
  temp_vs_position_ = temp_vs_point_size_edge_kill_ = temp_rov_state_ = temp_depth_ = kNone;
  for (uint32_t& temp : temps_color_) temp = kNone;
  temp_memexport_state_ = temp_memexport_address_ = kNone;
  for (uint32_t& temp : temps_memexport_data_) temp = kNone;
  temp_instruction_result_ = temp_cf_state_ = temp_loop_address_stack_ = temp_loop_counter_stack_ = kNone;
  temp_fetch_0_ = temp_fetch_1_ = kNone;
  open_exec_bool_index_ = kNone;
  open_exec_bool_value_ = open_exec_on_predicate_ = open_exec_predicate_value_ = false;
  open_instr_predicate_ = open_instr_predicate_value_ = predicate_changed_in_exec_ = false;
  loop_nesting_.clear();
}

// Copies the binding lists from the translator into the shader object, where they outlive the next
// Reset.
void DXBCShaderTranslator::PostTranslation() {
  Shader::Translation& translation = *GetCurrentTranslation();
  // Checked before the claim below: a failed translation that took the claim would keep later
  // valid ones from publishing.
  if (!translation.IsValid()) return;
  auto* shader = dynamic_cast<DXBCShader*>(&translation.GetShader());
  // Only the first valid translation fills the lists; it publishes them once
  // they are complete, so a reader that sees the flag sees whole lists.
  if (!shader || shader->bindings_claimed_.exchange(true, std::memory_order_acq_rel)) return;
  shader->texture_binding_list_.clear();
  shader->texture_binding_list_.reserve(texture_binding_list_.size());
  shader->texture_fetch_mask_ = 0;
  for (const DXBCTextureBinding& binding : texture_binding_list_) {
    shader->texture_binding_list_.push_back(
        {binding.descriptor_slot, binding.fetch_constant, binding.dimension, binding.is_signed});
    // Several bindings can share a fetch constant, for example a signed and an unsigned one, and
    // then set the same bit. Bindings of constants 3, 3 and 5 give 0x28. The `& 31` keeps the
    // shift within the 32-bit mask.
    shader->texture_fetch_mask_ |= 1u << (binding.fetch_constant & 31);
  }
  shader->sampler_binding_list_.clear();
  shader->sampler_binding_list_.reserve(sampler_binding_list_.size());
  for (const DXBCSamplerBinding& binding : sampler_binding_list_) {
    shader->sampler_binding_list_.push_back({binding.descriptor_slot, binding.fetch_constant, binding.mag_filter,
                                             binding.min_filter, binding.mip_filter, binding.aniso_filter});
  }
  // Must stay the last write. The release store pairs with the acquire load in
  // bindings_published(), which makes the lists and the mask visible to a thread that sees the
  // flag.
  shader->bindings_published_.store(1, std::memory_order_release);
}

// Scratch temporaries.

uint32_t DXBCShaderTranslator::AcquireScratchTemps(uint32_t zero_mask, uint32_t count) {
  // Scratch registers work as a stack: the count in use is also the next free position. With 10
  // guest registers in ordinary temps and 2 scratch registers in use, acquiring 3 returns r12 and
  // leaves 5 in use.
  uint32_t first = scratch_temps_in_use_;
  // Guest registers take the first temps, so scratch ones come after them. When the guest
  // registers are in the indexable temp x0, or there are none in depth-only mode, scratch
  // numbering starts at r0.
  if (!depth_only_mode_ && !XenosRegistersIndexable()) first += GetRegisterCount();
  scratch_temps_in_use_ += count;
  // WriteShaderCode declares temps from this peak, not from the count in use, which should be back
  // at 0 by then.
  scratch_temps_peak_ = std::max(scratch_temps_peak_, scratch_temps_in_use_);
  // Temps may hold values from earlier use, so a caller that relies on zeros passes the components
  // to clear. A mask of 0 emits no instructions.
  if (zero_mask & 0xF) {
    for (uint32_t i = 0; i < count; ++i) {
      code_writer_.EmitMov(DXBCDestOperand::Temp(first + i, zero_mask & 0xF), DXBCSrcOperand::Immediate(0));
    }
  }
  return first;
}

// Frees the most recently acquired registers, whichever ones the caller had in mind. Releases must
// therefore come in the reverse order of the acquires, or a register still in use is handed out
// again.
void DXBCShaderTranslator::ReleaseScratchTemps(uint32_t count) {
  if (count > scratch_temps_in_use_) {
    // The count stops at 0; an unbalanced release is an emitter fault.
    EmitTranslationError(fmt::format("{} scratch temporary registers released while {} are acquired", count,
                                     scratch_temps_in_use_)
                             .c_str(),
                         true);
    scratch_temps_in_use_ = 0;
    return;
  }
  scratch_temps_in_use_ -= count;
}

// Shader kinds and outputs.

uint32_t DXBCShaderTranslator::ClipDistanceCount() const {
  VertexShaderModification m = GetVertexModification();
  // Three bits can say 7; there are 6 user clip planes.
  uint32_t planes = std::min(uint32_t(m.clip_plane_count), 6u);
  return m.clip_planes_as_cull ? 0 : planes;
}

uint32_t DXBCShaderTranslator::CullDistanceCount() const {
  VertexShaderModification m = GetVertexModification();
  uint32_t planes = std::min(uint32_t(m.clip_plane_count), 6u);
  // Vertex kill takes one cull distance of its own after the planes. Six planes as cull with
  // vertex kill give 7, within the 8 components that Direct3D allows for clip and cull distances
  // together.
  return (m.clip_planes_as_cull ? planes : 0) + (m.vertex_kill_cull ? 1 : 0);
}

// With forced early tests, depth and stencil are tested and written before the shader runs. A
// discard or a depth output would then come too late, and memory exports would be lost for pixels
// that fail the test, so these shaders keep the normal order.
bool DXBCShaderTranslator::IsEarlyDepthStencilForced() const {
  const Shader& shader = GetCurrentShader();
  return IsPixelShader() && GetPixelModification().depth_mode == kDepthModeEarlyHint && !rov_path_ &&
         !shader.DoesKillPixels() && !shader.IsDepthWritten() && !shader.GetMemExportEMWritten();
}

// In the float24 depth modes without a guest depth write, WriteShaderCode declares the position
// with per-sample interpolation, which makes the shader run once per sample. The sample index lets
// a shader with memory exports tell those runs apart.
bool DXBCShaderTranslator::IsSampleIndexNeeded() const {
  const Shader& shader = GetCurrentShader();
  return IsPixelShader() && shader.GetMemExportEMWritten() && !rov_path_ &&
         IsDepthModeFloat24(uint32_t(GetPixelModification().depth_mode)) && !shader.IsDepthWritten();
}

// Container.

std::vector<uint8_t> DXBCShaderTranslator::CompleteTranslation() {
  // Comes before the chunks, because they read the ids, masks and scratch peak that emitting code
  // sets.
  EmitShaderCodeEpilogue();
  if (scratch_temps_in_use_) {
    EmitTranslationError(
        fmt::format("{} scratch temporary registers are still acquired at the end of the shader", scratch_temps_in_use_)
            .c_str(),
        true);
  }

  bool domain = IsDxbcDomainShader();
  // The chunk count is given up front and must equal the number of BeginChunk calls below: RDEF,
  // ISGN, OSGN, SHEX, SFI0 and STAT, plus PCSG for domain shaders.
  DXBCContainerWriter container(container_words_, domain ? 7 : 6);
  container.BeginChunk(DXBC_FOURCC_RDEF);
  WriteResourceDefinitions();
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_ISGN);
  WriteInputSignature();
  container.EndChunk();
  if (domain) {
    container.BeginChunk(DXBC_FOURCC_PCSG);
    WritePatchConstantSignature();
    container.EndChunk();
  }
  container.BeginChunk(DXBC_FOURCC_OSGN);
  WriteOutputSignature();
  container.EndChunk();
  // Must come before SFI0: WriteShaderCode adds feature flags while it declares UAVs, and flags
  // set after that chunk was written would be lost.
  container.BeginChunk(DXBC_FOURCC_SHEX);
  WriteShaderCode();
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_SFI0);
  // The 64-bit feature flags are stored as two dwords, low half first.
  container_words_.push_back(uint32_t(shader_feature_flags_));
  container_words_.push_back(uint32_t(shader_feature_flags_ >> 32));
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_STAT);
  // The statistics are copied as they lie in memory, so the structure must consist of 32-bit
  // fields in the order of the chunk.
  const auto* statistics = reinterpret_cast<const uint32_t*>(&stat_);
  container_words_.insert(container_words_.end(), statistics, statistics + sizeof(stat_) / 4);
  container.EndChunk();

  // An instruction too long for its length field was left out: the code is
  // not the shader's.
  uint32_t refused = code_writer_.refused_count() + object_writer_.refused_count();
  if (refused) {
    EmitTranslationError(fmt::format("{} instructions were longer than the {} dwords an instruction can have",
                                     refused, DXBCCodeWriter::kMaxInstructionLength)
                             .c_str(),
                         true);
  }
  return container.Finish();
}

// Describes constant buffers, their variables and the resource bindings for reflection. Ids,
// registers and sizes here have to agree with the declarations in WriteShaderCode.
void DXBCShaderTranslator::WriteResourceDefinitions() {
  const Shader& shader = GetCurrentShader();
  const Shader::ConstantRegisterMap& constants = shader.GetConstantRegisterMap();
  uint32_t binding_count = uint32_t(texture_binding_list_.size() + sampler_binding_list_.size());
  // Four descriptor indices share one 16-byte vector, rounded up: 5 bindings need 2 vectors, or 32
  // bytes.
  uint32_t descriptor_vectors = (binding_count + 3) / 4;

  DXBCResourceDefinitions rdef;
  uint32_t program = IsPixelShader() ? RDEF_PROGRAM_PIXEL : IsDxbcDomainShader() ? RDEF_PROGRAM_DOMAIN
                                                                                  : RDEF_PROGRAM_VERTEX;
  rdef.version = RDEF_VERSION(program, 5, 1);
  rdef.compile_flags = D3DCOMPILE_NO_PRESHADER | D3DCOMPILE_PREFER_FLOW_CONTROL | D3DCOMPILE_IEEE_STRICTNESS |
                       (bindless_mode_ ? D3DCOMPILE_ENABLE_UNBOUNDED_DESCRIPTOR_TABLES : 0);
  rdef.creator = kCreator;

  // A type counts as a vector if it has more than one column or is an array; a lone float or dword
  // is a scalar.
  auto vector = [](uint32_t type, uint16_t columns, uint16_t elements, const char* name) {
    return DXBCRdefType{uint16_t(columns > 1 || elements ? D3D_SVC_VECTOR : D3D_SVC_SCALAR), uint16_t(type), 1,
                        columns, elements, name};
  };
  // The order is that of RdefType. The two arrays sized by the shader have at least one element,
  // since a length of 0 would describe a plain vector instead of an array.
  rdef.types = {
      vector(D3D_SVT_FLOAT, 1, 0, "float"),
      vector(D3D_SVT_FLOAT, 2, 0, "float2"),
      vector(D3D_SVT_FLOAT, 3, 0, "float3"),
      vector(D3D_SVT_FLOAT, 4, 0, "float4"),
      vector(D3D_SVT_UINT, 1, 0, "dword"),
      vector(D3D_SVT_UINT, 2, 0, "uint2"),
      vector(D3D_SVT_UINT, 4, 0, "uint4"),
      vector(D3D_SVT_FLOAT, 4, 4, "float4"),
      vector(D3D_SVT_FLOAT, 4, 6, "float4"),
      vector(D3D_SVT_FLOAT, 4, uint16_t(std::max(constants.float_constant_count, 1u)), "float4"),
      vector(D3D_SVT_UINT, 4, 2, "uint4"),
      vector(D3D_SVT_UINT, 4, 8, "uint4"),
      vector(D3D_SVT_UINT, 4, 48, "uint4"),
      vector(D3D_SVT_UINT, 4, uint16_t(std::max(descriptor_vectors, 1u)), "uint4"),
  };

  // System constants come first, so variable i is table entry i. They are listed even when unread,
  // with the used flag taken from the mask: bit 16 marks "xe_alpha_test_reference".
  for (uint32_t i = 0; i < kSysConstCount; ++i) {
    const SystemConstantInfo& info = kSystemConstants[i];
    rdef.variables.push_back({info.name, info.offset, info.size,
                              (system_constant_mask_ >> i) & 1 ? uint32_t(D3D_SVF_USED) : 0u, info.type});
  }
  // The index of the first variable of a buffer is taken before its variables are added. For an
  // absent buffer it equals that of the next one, which does no harm because a buffer with the id
  // kNone is not written.
  uint32_t first_float = uint32_t(rdef.variables.size());
  if (cb_id_float_ != kNone) {
    rdef.variables.push_back({"xe_float_constants", 0, 16 * constants.float_constant_count, D3D_SVF_USED,
                              kRdefFloat4ConstantArray});
  }
  uint32_t first_bool_loop = uint32_t(rdef.variables.size());
  if (cb_id_bool_loop_ != kNone) {
    bool bools_used = std::any_of(std::begin(constants.bool_constants_used), std::end(constants.bool_constants_used),
                                  [](uint32_t word) { return word != 0; });
    // Bool constants fill 32 bytes, one bit for each of 256, and loop constants the 128 bytes
    // after them. The total of 160 bytes is the 10 vectors declared in WriteShaderCode. If either
    // kind is used, both are listed.
    rdef.variables.push_back({"xe_bool_constants", 0, 32, bools_used ? uint32_t(D3D_SVF_USED) : 0u, kRdefUint4Array2});
    rdef.variables.push_back({"xe_loop_constants", 32, 128, constants.loop_constants_used ? uint32_t(D3D_SVF_USED) : 0u,
                              kRdefUint4Array8});
  }
  uint32_t first_fetch = uint32_t(rdef.variables.size());
  if (cb_id_fetch_ != kNone) {
    // 768 bytes are the 48 vectors declared for this buffer.
    rdef.variables.push_back({"xe_fetch_constants", 0, 768, D3D_SVF_USED, kRdefUint4Array48});
  }
  uint32_t first_descriptors = uint32_t(rdef.variables.size());
  if (cb_id_descriptors_ != kNone) {
    rdef.variables.push_back(
        {"xe_descriptor_indices", 0, 16 * descriptor_vectors, D3D_SVF_USED, kRdefUint4DescriptorIndexArray});
  }

  struct BufferInfo {
    uint32_t id;
    const char* name;
    uint32_t first_variable;
    uint32_t variable_count;
    uint32_t size;
    uint32_t bind_point;
  };
  // The variable ranges follow the order in which variables were added above, while ids follow the
  // order in which the translation first needed the buffers.
  const BufferInfo buffers[] = {
      {cb_id_system_, "xe_system_cbuffer", 0, kSysConstCount, kSystemConstantsSize, kCbufferRegisterSystem},
      {cb_id_float_, "xe_float_cbuffer", first_float, 1, 16 * constants.float_constant_count, kCbufferRegisterFloat},
      {cb_id_bool_loop_, "xe_bool_loop_cbuffer", first_bool_loop, 2, 160, kCbufferRegisterBoolLoop},
      {cb_id_fetch_, "xe_fetch_cbuffer", first_fetch, 1, 768, kCbufferRegisterFetch},
      {cb_id_descriptors_, "xe_descriptor_indices_cbuffer", first_descriptors, 1, 16 * descriptor_vectors,
       kCbufferRegisterDescriptorIndices},
  };
  std::vector<const BufferInfo*> buffers_by_id;
  // Puts the buffers in id order. Ids other than the system buffer's depend on the shader, so the
  // table above can't be written out as it stands.
  for (uint32_t id = 0; id < cbuffer_total_; ++id) {
    for (const BufferInfo& buffer : buffers) {
      if (buffer.id != id) continue;
      buffers_by_id.push_back(&buffer);
      rdef.constant_buffers.push_back(
          {buffer.name, buffer.first_variable, buffer.variable_count, buffer.size, 0, D3D_CT_CBUFFER});
    }
  }

  // Bindings: samplers, SRVs, UAVs, constant buffers.
  if (bindless_mode_) {
    if (!sampler_binding_list_.empty()) {
      // In bindless mode one binding of count 0, which means unbounded, covers the whole sampler
      // heap, however many samplers the shader uses.
      rdef.bindings.push_back({"xe_samplers", D3D_SIT_SAMPLER, 0, 0, 0, 0, 0, 0, 0, 0});
    }
  } else {
    for (uint32_t j = 0; j < sampler_binding_list_.size(); ++j) {
      // In the bound mode the list position is both the id and the register: sampler j is at s[j].
      rdef.bindings.push_back({sampler_binding_list_[j].register_name, D3D_SIT_SAMPLER, 0, 0, 0, j, 1, 0, 0, j});
    }
  }
  // Everything but 3D and cube textures is a 2D array, including 1D textures, which have dimension
  // 1 here.
  auto srv_dimension = [](uint32_t dimension) {
    return dimension == 2 ? D3D_SRV_DIMENSION_TEXTURE3D
                          : dimension == 3 ? D3D_SRV_DIMENSION_TEXTURECUBE : D3D_SRV_DIMENSION_TEXTURE2DARRAY;
  };
  // Finds out for each id what it belongs to: shared memory, an unbounded bindless array or a
  // single bound texture. The ids that were not requested are kNone and match nothing.
  for (uint32_t id = 0; id < srv_total_; ++id) {
    if (id == srv_id_shared_memory_) {
      rdef.bindings.push_back({"xe_shared_memory_srv", D3D_SIT_BYTEADDRESS, D3D_RETURN_TYPE_MIXED,
                               D3D_SRV_DIMENSION_BUFFER, 0, 0, 1, 0, 0, id});
      continue;
    }
    const char* bindless_names[] = {"xe_textures_2d", "xe_textures_3d", "xe_textures_cube"};
    const uint32_t bindless_ids[] = {srv_id_textures_2d_, srv_id_textures_3d_, srv_id_textures_cube_};
    bool found = false;
    for (uint32_t k = 0; k < 3; ++k) {
      if (id != bindless_ids[k]) continue;
      // k + 1 is both the dimension value and the register space, so the unbounded arrays can all
      // start at t0 without overlapping: 2D in space 1, 3D in space 2, cube in space 3.
      rdef.bindings.push_back({bindless_names[k], D3D_SIT_TEXTURE, D3D_RETURN_TYPE_FLOAT, srv_dimension(k + 1),
                               0xFFFFFFFFu, 0, 0, D3D_SIF_TEXTURE_COMPONENTS, k + 1, id});
      found = true;
    }
    if (found) continue;
    for (auto [srv_id, binding_index] : srv_texture_bindings_) {
      if (srv_id != id) continue;
      const DXBCTextureBinding& binding = texture_binding_list_[binding_index];
      // Registers start at t1 because t0 is shared memory: binding 0 is at t1, binding 4 at t5.
      // The declarations use the same offset.
      rdef.bindings.push_back({binding.register_name, D3D_SIT_TEXTURE, D3D_RETURN_TYPE_FLOAT,
                               srv_dimension(binding.dimension), 0xFFFFFFFFu, binding_index + 1, 1,
                               D3D_SIF_TEXTURE_COMPONENTS, 0, id});
    }
  }
  // Registers are fixed, u0 for shared memory and u1 for EDRAM, while ids depend on which of them
  // the shader asked for first.
  for (uint32_t id = 0; id < uav_total_; ++id) {
    if (id == uav_id_shared_memory_) {
      rdef.bindings.push_back({"xe_shared_memory_uav", D3D_SIT_UAV_RWBYTEADDRESS, D3D_RETURN_TYPE_MIXED,
                               D3D_SRV_DIMENSION_BUFFER, 0, 0, 1, 0, 0, id});
    } else if (id == uav_id_edram_) {
      rdef.bindings.push_back({"xe_edram", D3D_SIT_UAV_RWTYPED, D3D_RETURN_TYPE_UINT, D3D_SRV_DIMENSION_BUFFER,
                               0xFFFFFFFFu, 1, 1, 0, 0, id});
    }
  }
  for (uint32_t id = 0; id < buffers_by_id.size(); ++id) {
    const BufferInfo& buffer = *buffers_by_id[id];
    rdef.bindings.push_back({buffer.name, D3D_SIT_CBUFFER, 0, 0, 0, buffer.bind_point, 1, D3D_SIF_USERPACKED, 0,
                             buffer.id});
  }
  ::qel::gpu::WriteResourceDefinitions(container_words_, rdef);
}

// Signatures.

void DXBCShaderTranslator::AppendClipCullSignature(std::vector<DXBCSignatureElement>& elements) const {
  uint32_t clip = ClipDistanceCount();
  uint32_t cull = CullDistanceCount();
  uint32_t clip_index = 0, cull_index = 0;
  for (uint32_t g = 0; 4 * g < clip + cull; ++g) {
    uint32_t base = 4 * g;
    if (base < clip) {
      uint8_t mask = uint8_t((1u << std::min(clip - base, 4u)) - 1);
      // The last field of an output element lists the components that are not written, the
      // complement of the mask. In input signatures the same field lists the components that are
      // read.
      elements.push_back({"SV_ClipDistance", clip_index++, D3D_NAME_CLIP_DISTANCE, D3D_REGISTER_COMPONENT_FLOAT32,
                          vs_out_clip_cull_ + g, mask, uint8_t(~mask & 0xF)});
    }
    // The cull components of the group, if any: without cull distances a
    // group that ends the clip distances has none (an element with an empty
    // mask would be malformed).
    uint32_t from = clip > base ? clip - base : 0;
    uint32_t to = std::min(clip + cull - base, 4u);
    if (to > from) {
      uint8_t mask = uint8_t(((1u << to) - 1) & ~((1u << from) - 1));
      elements.push_back({"SV_CullDistance", cull_index++, D3D_NAME_CULL_DISTANCE, D3D_REGISTER_COMPONENT_FLOAT32,
                          vs_out_clip_cull_ + g, mask, uint8_t(~mask & 0xF)});
    }
  }
}

void DXBCShaderTranslator::WriteInputSignature() {
  std::vector<DXBCSignatureElement> elements;
  if (IsPixelShader()) {
    uint32_t interpolators = uint32_t(GetPixelModification().interpolator_set);
    // Interpolators are packed: set 0b1011 puts guest interpolators 0, 1 and 3 in TEXCOORD 0, 1
    // and 2. The vertex side counts the same set bits, so both stages agree if their sets are
    // equal.
    uint32_t index = 0;
    for (uint32_t bits = interpolators; bits; bits &= bits - 1) {
      uint32_t interpolator = uint32_t(std::countr_zero(bits));
      // An interpolator with no guest register to go to stays in the signature, so the layout
      // still follows the set, but is marked unread. WriteShaderCode does not declare it.
      elements.push_back({"TEXCOORD", index, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32,
                          ps_in_interpolators_ + index, 0xF, uint8_t(interpolator < GetRegisterCount() ? 0xF : 0)});
      ++index;
    }
    if (ps_in_point_coordinates_ != kNone) {
      elements.push_back({"XESPRITETEXCOORD", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32,
                          ps_in_point_coordinates_, 0x3, 0x3});
    }
    // Position and front face are listed even if the shader does not read them, with a read mask
    // of 0 in that case. The declarations leave them out then.
    elements.push_back({"SV_Position", 0, D3D_NAME_POSITION, D3D_REGISTER_COMPONENT_FLOAT32, ps_in_position_, 0xF,
                        uint8_t(pixel_position_mask_ & 0xF)});
    elements.push_back({"SV_IsFrontFace", 0, D3D_NAME_IS_FRONT_FACE, D3D_REGISTER_COMPONENT_UINT32,
                        ps_in_face_sample_, 0x1, uint8_t(front_face_mask_ & 0x1)});
    if (IsSampleIndexNeeded()) {
      // Shares a register with the front face flag: the face is in x, the sample index in y.
      elements.push_back({"SV_SampleIndex", 0, D3D_NAME_SAMPLE_INDEX, D3D_REGISTER_COMPONENT_UINT32,
                          ps_in_face_sample_, 0x2, 0x2});
    }
  } else if (IsDxbcDomainShader()) {
    elements.push_back({"XEVERTEXID", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, 0, 0x1,
                        uint8_t(control_point_index_read_ ? 0x1 : 0)});
  } else {
    // Without guest registers there is nowhere to load the vertex index, so it is marked unread,
    // and WriteShaderCode leaves out its declaration.
    elements.push_back({"SV_VertexID", 0, D3D_NAME_VERTEX_ID, D3D_REGISTER_COMPONENT_UINT32, 0, 0x1,
                        uint8_t(GetRegisterCount() ? 0x1 : 0)});
  }
  WriteSignature(container_words_, elements, false);
}

// Lists the tessellation factors the domain shader receives, marked unread. The counts are fixed
// by the domain: a triangle has 3 edge factors and 1 inside, a quad has 4 and 2. Each factor takes
// the x of its own register, with the inside ones after the edges.
void DXBCShaderTranslator::WritePatchConstantSignature() {
  std::vector<DXBCSignatureElement> elements;
  switch (GetHostVertexShaderType()) {
    case Shader::HostVertexShaderType::kTriangleDomainCPIndexed:
    case Shader::HostVertexShaderType::kTriangleDomainPatchIndexed:
      for (uint32_t i = 0; i < 3; ++i) {
        elements.push_back({"SV_TessFactor", i, D3D_NAME_FINAL_TRI_EDGE_TESSFACTOR, D3D_REGISTER_COMPONENT_FLOAT32, i,
                            0x1, 0});
      }
      elements.push_back({"SV_InsideTessFactor", 0, D3D_NAME_FINAL_TRI_INSIDE_TESSFACTOR,
                          D3D_REGISTER_COMPONENT_FLOAT32, 3, 0x1, 0});
      break;
    case Shader::HostVertexShaderType::kQuadDomainCPIndexed:
    case Shader::HostVertexShaderType::kQuadDomainPatchIndexed:
      for (uint32_t i = 0; i < 4; ++i) {
        elements.push_back({"SV_TessFactor", i, D3D_NAME_FINAL_QUAD_EDGE_TESSFACTOR, D3D_REGISTER_COMPONENT_FLOAT32,
                            i, 0x1, 0});
      }
      for (uint32_t i = 0; i < 2; ++i) {
        elements.push_back({"SV_InsideTessFactor", i, D3D_NAME_FINAL_QUAD_INSIDE_TESSFACTOR,
                            D3D_REGISTER_COMPONENT_FLOAT32, 4 + i, 0x1, 0});
      }
      break;
    default:
      EmitTranslationError("Unsupported host vertex shader type in WritePatchConstantSignature", true);
      break;
  }
  // With no elements the names are still written, as for the triangle
  // domain.
  if (elements.empty()) {
    // A signature starts with the element count and the offset of the first element, 8 bytes in,
    // directly after these two dwords.
    container_words_.push_back(0);
    container_words_.push_back(8);
    AppendChunkString(container_words_, "SV_TessFactor");
    AppendChunkString(container_words_, "SV_InsideTessFactor");
    return;
  }
  WriteSignature(container_words_, elements, false);
}

// Has to list the same outputs, under the same conditions, as the output declarations in
// WriteShaderCode.
void DXBCShaderTranslator::WriteOutputSignature() {
  std::vector<DXBCSignatureElement> elements;
  const Shader& shader = GetCurrentShader();
  if (!IsPixelShader()) {
    uint32_t interpolator_count = uint32_t(std::popcount(uint32_t(GetVertexModification().interpolator_set)));
    for (uint32_t i = 0; i < interpolator_count; ++i) {
      elements.push_back({"TEXCOORD", i, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32,
                          vs_out_interpolators_ + i, 0xF, 0});
    }
    elements.push_back(
        {"SV_Position", 0, D3D_NAME_POSITION, D3D_REGISTER_COMPONENT_FLOAT32, vs_out_position_, 0xF, 0});
    AppendClipCullSignature(elements);
    if (vs_out_point_size_ != kNone) {
      elements.push_back(
          {"XEPSIZE", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, vs_out_point_size_, 0x1, 0xE});
    }
  } else if (!rov_path_) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (!shader.IsColorTargetWritten(i)) continue;
      elements.push_back({"SV_Target", i, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, i, 0xF, 0});
    }
    if (shader.IsColorTargetWritten(0) && !IsEarlyDepthStencilForced()) {
      // Coverage and depth are not in numbered output registers, hence kNone as the register.
      elements.push_back({"SV_Coverage", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_UINT32, kNone, 0x1, 0xE});
    }
    uint32_t depth_mode = uint32_t(GetPixelModification().depth_mode);
    if (shader.IsDepthWritten() || (depth_mode >= kDepthModeFloat24Truncate && depth_mode <= 6)) {
      // Truncation can't make a depth larger, so the promise of SV_DepthLessEqual holds and the
      // hardware can still reject pixels early. Depth from the guest shader can be anything and
      // needs plain SV_Depth.
      const char* name =
          !shader.IsDepthWritten() && depth_mode == kDepthModeFloat24Truncate ? "SV_DepthLessEqual" : "SV_Depth";
      elements.push_back({name, 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, kNone, 0x1, 0xE});
    }
  }
  WriteSignature(container_words_, elements, false);
}

// Shader code.

void DXBCShaderTranslator::WriteShaderCode() {
  const Shader& shader = GetCurrentShader();
  const Shader::ConstantRegisterMap& constants = shader.GetConstantRegisterMap();
  DXBCCodeWriter& w = object_writer_;
  // Kept as an index, since the vector can reallocate while it grows. Earlier chunks are already
  // in it, so the program does not start at 0.
  size_t start = container_words_.size();
  uint32_t program = IsPixelShader() ? D3D10_SB_PIXEL_SHADER
                     : IsDxbcDomainShader() ? D3D11_SB_DOMAIN_SHADER
                                            : D3D10_SB_VERTEX_SHADER;
  container_words_.push_back(D3D10_SB_TOKENIZED_PROGRAM_VERSION_TOKEN(program, 5, 1));
  // Holds the place of the program length, which is known only at the end.
  container_words_.push_back(0);

  // Used again further down as the array size of the control point input. Patch-indexed domains
  // have one control point, and control-point-indexed ones have one per corner.
  uint32_t control_points = 0;
  if (IsDxbcDomainShader()) {
    uint32_t domain = D3D11_SB_TESSELLATOR_DOMAIN_TRI;
    switch (GetHostVertexShaderType()) {
      case Shader::HostVertexShaderType::kTriangleDomainCPIndexed:
        control_points = 3;
        break;
      case Shader::HostVertexShaderType::kTriangleDomainPatchIndexed:
        control_points = 1;
        break;
      case Shader::HostVertexShaderType::kQuadDomainCPIndexed:
        control_points = 4;
        domain = D3D11_SB_TESSELLATOR_DOMAIN_QUAD;
        break;
      case Shader::HostVertexShaderType::kQuadDomainPatchIndexed:
        control_points = 1;
        domain = D3D11_SB_TESSELLATOR_DOMAIN_QUAD;
        break;
      default:
        EmitTranslationError("Unsupported host vertex shader type in WriteShaderCode", true);
        control_points = 1;
        break;
    }
    w.EmitDclInputControlPointCount(control_points);
    w.EmitDclTessellatorDomain(domain);
  }

  // The same test decides in WriteOutputSignature whether coverage is an output, so signature and
  // declarations stay in step.
  bool early_depth_stencil = IsEarlyDepthStencilForced();
  w.EmitDclGlobalFlags(early_depth_stencil ? D3D11_SB_GLOBAL_FLAG_FORCE_EARLY_DEPTH_STENCIL : 0);

  // Constant buffers: float, system, fetch, descriptor indices, bool/loop.
  using R = DXBCSrcOperand;
  constexpr uint32_t kCB = D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER;
  uint32_t binding_count = uint32_t(texture_binding_list_.size() + sampler_binding_list_.size());
  if (cb_id_float_ != kNone) {
    // Shader model 5.1 operands have an id, which instructions refer to, and a register range,
    // which the root signature binds. The flag says whether the shader indexes the float constants
    // dynamically.
    w.EmitDclConstantBuffer(R::Range(kCB, cb_id_float_, kCbufferRegisterFloat, kCbufferRegisterFloat),
                            constants.float_constant_count, constants.float_constants_relative, 0);
  }
  // Declared without a check, since every shader has it. The size is in 16-byte vectors, rounded
  // up: 592 bytes give 37.
  w.EmitDclConstantBuffer(R::Range(kCB, cb_id_system_, kCbufferRegisterSystem, kCbufferRegisterSystem),
                          (kSystemConstantsSize + 15) / 16, false, 0);
  if (cb_id_fetch_ != kNone) {
    w.EmitDclConstantBuffer(R::Range(kCB, cb_id_fetch_, kCbufferRegisterFetch, kCbufferRegisterFetch), 48, false, 0);
  }
  if (cb_id_descriptors_ != kNone) {
    w.EmitDclConstantBuffer(
        R::Range(kCB, cb_id_descriptors_, kCbufferRegisterDescriptorIndices, kCbufferRegisterDescriptorIndices),
        (3 + binding_count) >> 2, false, 0);
  }
  if (cb_id_bool_loop_ != kNone) {
    w.EmitDclConstantBuffer(R::Range(kCB, cb_id_bool_loop_, kCbufferRegisterBoolLoop, kCbufferRegisterBoolLoop), 10,
                            false, 0);
  }

  // Samplers.
  constexpr uint32_t kSampler = D3D10_SB_OPERAND_TYPE_SAMPLER;
  if (bindless_mode_) {
    if (!sampler_binding_list_.empty()) {
      // The range is open at the top, matching the unbounded sampler binding in the resource
      // definitions.
      w.EmitDclSampler(R::Range(kSampler, 0, 0, kNone), D3D10_SB_SAMPLER_MODE_DEFAULT, 0);
    }
  } else {
    for (uint32_t j = 0; j < sampler_binding_list_.size(); ++j) {
      w.EmitDclSampler(R::Range(kSampler, j, j, j), D3D10_SB_SAMPLER_MODE_DEFAULT, 0);
    }
  }

  // SRVs in id order.
  constexpr uint32_t kResource = D3D10_SB_OPERAND_TYPE_RESOURCE;
  constexpr uint32_t kFloat4 = DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_FLOAT);
  auto resource_dimension = [](uint32_t dimension) {
    return dimension == 2   ? D3D10_SB_RESOURCE_DIMENSION_TEXTURE3D
           : dimension == 3 ? D3D10_SB_RESOURCE_DIMENSION_TEXTURECUBE
                            : D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DARRAY;
  };
  // Repeats the id lookup of WriteResourceDefinitions: the dimension, register range and space
  // chosen for an id must be the same in both.
  for (uint32_t id = 0; id < srv_total_; ++id) {
    if (id == srv_id_shared_memory_) {
      w.EmitDclResourceRaw(R::Range(kResource, id, 0, 0), 0);
      continue;
    }
    const uint32_t bindless_ids[] = {srv_id_textures_2d_, srv_id_textures_3d_, srv_id_textures_cube_};
    bool found = false;
    for (uint32_t k = 0; k < 3; ++k) {
      if (id != bindless_ids[k]) continue;
      w.EmitDclResource(resource_dimension(k + 1), kFloat4, R::Range(kResource, id, 0, kNone), k + 1);
      found = true;
    }
    if (found) continue;
    for (auto [srv_id, binding_index] : srv_texture_bindings_) {
      if (srv_id != id) continue;
      w.EmitDclResource(resource_dimension(texture_binding_list_[binding_index].dimension), kFloat4,
                        R::Range(kResource, id, binding_index + 1, binding_index + 1), 0);
    }
  }

  // UAVs in id order.
  constexpr uint32_t kUAV = D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW;
  for (uint32_t id = 0; id < uav_total_; ++id) {
    if (id == uav_id_shared_memory_) {
      w.EmitDclUAVRaw(0, R::Range(kUAV, id, 0, 0), 0);
      // Writable views outside the pixel shader are an optional capability of the device, so the
      // shader has to state that it needs them.
      if (!IsPixelShader()) shader_feature_flags_ |= D3D_SHADER_REQUIRES_UAVS_AT_EVERY_STAGE;
    } else if (id == uav_id_edram_) {
      w.EmitDclUAVTyped(D3D10_SB_RESOURCE_DIMENSION_BUFFER,
                        edram_rasterizer_ordered_ ? D3D11_SB_RASTERIZER_ORDERED_ACCESS : 0,
                        DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_UINT), R::Range(kUAV, id, 1, 1), 0);
      // Set only if the view really is declared as rasterizer ordered, so that a shader without
      // ordering does not demand support for it.
      if (edram_rasterizer_ordered_) shader_feature_flags_ |= D3D_SHADER_REQUIRES_ROVS;
    }
  }

  using D = DXBCDestOperand;
  constexpr uint32_t kInput = D3D10_SB_OPERAND_TYPE_INPUT;
  constexpr uint32_t kOutput = D3D10_SB_OPERAND_TYPE_OUTPUT;
  if (!IsPixelShader()) {
    VertexShaderModification m = GetVertexModification();
    if (IsDxbcDomainShader()) {
      // Domain inputs are declared only for what the code read, as the masks recorded during
      // emission say.
      if (domain_location_mask_) w.EmitDclInput(D(D3D11_SB_OPERAND_TYPE_INPUT_DOMAIN_POINT, domain_location_mask_));
      if (control_point_index_read_) {
        // The operand has two indices, the number of control points and the register. A triangle
        // with indexed control points is declared as 3 elements of register 0, component x.
        w.EmitDclInput(D(D3D11_SB_OPERAND_TYPE_INPUT_CONTROL_POINT, 0x1, 2, control_points, 0));
      }
    } else if (GetRegisterCount()) {
      w.EmitDclInputSGV(D(kInput, 0x1, 1, 0), D3D10_SB_NAME_VERTEX_ID);
    }
    uint32_t interpolator_count = uint32_t(std::popcount(uint32_t(m.interpolator_set)));
    for (uint32_t k = 0; k < interpolator_count; ++k) w.EmitDclOutput(D(kOutput, 0xF, 1, vs_out_interpolators_ + k));
    w.EmitDclOutputSIV(D(kOutput, 0xF, 1, vs_out_position_), D3D10_SB_NAME_POSITION);
    std::vector<DXBCSignatureElement> clip_cull;
    // Built from the same elements as the output signature, so masks and registers can't differ
    // between the two.
    AppendClipCullSignature(clip_cull);
    for (const DXBCSignatureElement& element : clip_cull) {
      w.EmitDclOutputSIV(D(kOutput, element.mask, 1, element.register_index),
                         element.system_value == D3D_NAME_CLIP_DISTANCE ? D3D10_SB_NAME_CLIP_DISTANCE
                                                                        : D3D10_SB_NAME_CULL_DISTANCE);
    }
    if (vs_out_point_size_ != kNone) w.EmitDclOutput(D(kOutput, 0x1, 1, vs_out_point_size_));
  } else {
    PixelShaderModification m = GetPixelModification();
    uint32_t declared = 0;
    for (uint32_t bits = uint32_t(m.interpolator_set); bits; bits &= bits - 1) {
      uint32_t interpolator = uint32_t(std::countr_zero(bits));
      // Bits are visited from the lowest up, so once one interpolator has no guest register, the
      // rest have none either. Stopping here also leaves the packed numbering of the declared ones
      // intact.
      if (interpolator >= GetRegisterCount()) break;
      // The centroid mask is indexed by guest interpolator number, not by packed position.
      bool centroid = (m.centroid_interpolators >> interpolator) & 1;
      w.EmitDclInputPS(centroid ? D3D10_SB_INTERPOLATION_LINEAR_CENTROID : D3D10_SB_INTERPOLATION_LINEAR,
                       D(kInput, 0xF, 1, ps_in_interpolators_ + declared));
      ++declared;
    }
    if (ps_in_point_coordinates_ != kNone) {
      w.EmitDclInputPS(D3D10_SB_INTERPOLATION_LINEAR, D(kInput, 0x3, 1, ps_in_point_coordinates_));
    }
    uint32_t depth_mode = uint32_t(m.depth_mode);
    if (pixel_position_mask_) {
      // The float24 modes compute depth in the shader, and with multisampling that needs the
      // position of the sample instead of the pixel center. A guest depth write replaces that
      // depth, so per-sample execution is not needed then.
      bool per_sample = !rov_path_ && IsDepthModeFloat24(depth_mode) && !shader.IsDepthWritten();
      w.EmitDclInputPSSIV(per_sample ? D3D10_SB_INTERPOLATION_LINEAR_NOPERSPECTIVE_SAMPLE
                                     : D3D10_SB_INTERPOLATION_LINEAR_NOPERSPECTIVE,
                          D(kInput, pixel_position_mask_, 1, ps_in_position_), D3D10_SB_NAME_POSITION);
    }
    bool sample_index = IsSampleIndexNeeded();
    if (front_face_mask_) {
      w.EmitDclInputPSSGV(D(kInput, front_face_mask_, 1, ps_in_face_sample_), D3D10_SB_NAME_IS_FRONT_FACE);
    }
    if (sample_index) w.EmitDclInputPSSGV(D(kInput, 0x2, 1, ps_in_face_sample_), D3D10_SB_NAME_SAMPLE_INDEX);
    D coverage_in(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, 0x1);
    if (rov_path_) {
      // On the ROV path the shader does depth, stencil and color for the covered samples itself,
      // so it needs the coverage as input. On the other path it is declared only together with the
      // sample index.
      w.EmitDclInput(coverage_in);
    } else {
      if (sample_index) w.EmitDclInput(coverage_in);
      for (uint32_t i = 0; i < 4; ++i) {
        if (shader.IsColorTargetWritten(i)) w.EmitDclOutput(D(kOutput, 0xF, 1, i));
      }
      if (shader.IsColorTargetWritten(0) && !early_depth_stencil) {
        w.EmitDclOutput(D(D3D10_SB_OPERAND_TYPE_OUTPUT_COVERAGE_MASK, 0x1));
      }
      // Must pick the same kind of depth output as the name chosen in WriteOutputSignature:
      // less-equal for truncation without a guest depth write, plain depth otherwise.
      if (shader.IsDepthWritten() || (depth_mode >= kDepthModeFloat24Round && depth_mode <= 6)) {
        w.EmitDclOutput(D(D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, 0x1));
      } else if (depth_mode == kDepthModeFloat24Truncate) {
        w.EmitDclOutput(D(D3D11_SB_OPERAND_TYPE_OUTPUT_DEPTH_LESS_EQUAL, 0x1));
      }
    }
  }

  // Temps: the translator's, after the Xenos registers unless those are in
  // the indexable temp x0.
  bool indexable = XenosRegistersIndexable();
  // Counts the same registers as AcquireScratchTemps: with 10 guest registers in ordinary temps
  // and a scratch peak of 5, 15 are declared, r0 to r14. The two conditions have to change
  // together.
  uint32_t temps = scratch_temps_peak_ + ((depth_only_mode_ || indexable) ? 0 : GetRegisterCount());
  if (temps) w.EmitDclTemps(temps);
  // x0 has all 64 guest registers: relative register indices wrap at 64.
  if (!depth_only_mode_ && indexable) w.EmitDclIndexableTemp(0, 64, 4);

  // The body goes in last, since the format wants declarations first and they could not be written
  // until the body was complete.
  container_words_.insert(container_words_.end(), code_tokens_.begin(), code_tokens_.end());
  // The length is in dwords and includes the version and length tokens: a program that starts at
  // word 100 and ends at 350 has length 250.
  container_words_[start + 1] = uint32_t(container_words_.size() - start);
}

}  // namespace qel::gpu
