// Texture fetch: the bindings and samplers a fetch asks for, the
// coordinates, offsets, level of detail and gradients built from the fetch
// constant and the instruction's attributes, the samples of the unsigned and
// signed views (layers of stacked textures blended, their border colour
// outside the layer range), and the conversion of the result (signs, gamma,
// integer scale, exponent bias).

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

// Fetch dimensions.
constexpr uint32_t kDimension1D = 0;
// The dimension values double as keys in BindTexture and as indices into comparisons below. For
// value 2 the fetch constant still decides at run time whether the texture is a real 3D one or a
// stack of 2D layers, so code for this value has to handle both.
constexpr uint32_t kDimension2D = 1;
constexpr uint32_t kDimension3D = 2;
constexpr uint32_t kDimensionCube = 3;

constexpr uint32_t kOpTextureFetch = 1;
constexpr uint32_t kOpGetBorderColorFrac = 16;
constexpr uint32_t kOpGetComputedLod = 17;
constexpr uint32_t kOpGetGradients = 18;
constexpr uint32_t kOpGetWeights = 19;
constexpr uint32_t kOpSetLod = 24;
constexpr uint32_t kOpSetGradientsH = 25;
constexpr uint32_t kOpSetGradientsV = 26;

constexpr uint32_t kTextureFilterPoint = 0;
constexpr uint32_t kTextureFilterBaseMap = 2;
constexpr uint32_t kTextureFilterUseFetchConstant = 3;
// Two bits per component, lowest first: 0xE4 is 3, 2, 1, 0 from the top, so every component
// selects itself.
constexpr uint32_t kSwizzleXYZW = 0xE4;

S Component(uint32_t temp, uint32_t component) { return S::Temp(temp).Select(component); }
D ComponentDest(uint32_t temp, uint32_t component) { return D::Temp(temp, 1u << component); }
// Looks up which register component feeds component i of a loaded operand. With the identity
// swizzle 0xE4, i = 2 gives 2; with 0x1B, i = 0 gives 3. It is needed before Select or Swizzle,
// which take register components, not positions in the operand.
uint32_t SwizzleComponent(const S& operand, uint32_t i) { return (operand.swizzle >> (2 * i)) & 3; }

constexpr uint32_t kAnisoFilterDisabled = 0;
// Codes 1 to 5 stand for a ratio of 1 << (code - 1), so 5 is 16. Code 7 lies outside that range,
// and BindSampler must exclude it before clamping or it would turn into 16.
constexpr uint32_t kAnisoFilterMax16To1 = 5;
constexpr uint32_t kAnisoFilterUseFetchConstant = 7;
constexpr uint32_t kTextureFilterLinear = 1;

}  // namespace

// Returns the index of the binding for this constant, dimension and signedness, adding one if
// there is none. Equal requests share an index, so calling this repeatedly for the same view is
// harmless. Adding can reallocate the list, so callers keep the index, not a reference across
// calls.
uint32_t DXBCShaderTranslator::BindTexture(uint32_t fetch_constant, uint32_t dimension, bool is_signed) {
  // 1D and 2D textures are both bound as 2D arrays.
  uint32_t requested_dimension = dimension;
  // The search key must use the folded dimension, otherwise a 1D and a 2D fetch of one constant
  // would create two bindings for the same view.
  if (dimension == kDimension1D) dimension = kDimension2D;
  for (uint32_t i = 0; i < texture_binding_list_.size(); ++i) {
    const DXBCTextureBinding& binding = texture_binding_list_[i];
    if (binding.fetch_constant == fetch_constant && binding.dimension == dimension &&
        binding.is_signed == is_signed) {
      return i;
    }
  }
  if (texture_binding_list_.size() >= kMaxTextureBindings) {
    // The fetch uses the last binding; the texture it reads is wrong, so say so.
    EmitTranslationError(fmt::format("More than {} texture bindings: fetch constant {} uses binding {}",
                                     kMaxTextureBindings, fetch_constant, kMaxTextureBindings - 1)
                             .c_str(),
                         false);
    return kMaxTextureBindings - 1;
  }
  uint32_t index = uint32_t(texture_binding_list_.size());
  DXBCTextureBinding& binding = texture_binding_list_.emplace_back();
  if (bindless_mode_) {
    binding.srv_range_id = kNone;
    // Descriptor slots number textures and samplers together in creation order. The new texture is
    // already in the list, hence the - 1: with 2 earlier textures and 1 sampler the slot is 3 - 1
    // + 1 = 3. BindSampler counts the same way, so the two kinds cannot receive the same slot.
    binding.descriptor_slot = uint32_t(texture_binding_list_.size() - 1 + sampler_binding_list_.size());
  } else {
    binding.srv_range_id = srv_total_++;
    srv_texture_bindings_.emplace_back(binding.srv_range_id, index);
    binding.register_name =
        fmt::format("xe_texture{}_{}_{}", fetch_constant,
                    requested_dimension == kDimension3D ? "3d"
                    : requested_dimension == kDimension3D + 1 ? "cube"
                                                              : "2d",
                    is_signed ? 's' : 'u');
  }
  binding.rdef_name_position = 0;
  binding.fetch_constant = fetch_constant;
  binding.dimension = dimension;
  binding.is_signed = is_signed;
  return index;
}

// Returns the index of a sampler binding matching the constant and all four filters, adding one if
// needed. The filters are normalized before the search, so requests that differ only in filters
// overridden by anisotropy share one binding. When the list is full, the last binding is returned
// and an error is emitted, as for textures.
uint32_t DXBCShaderTranslator::BindSampler(uint32_t fetch_constant, uint32_t mag_filter, uint32_t min_filter,
                                           uint32_t mip_filter, uint32_t aniso_filter) {
  // Anisotropic filtering implies linear filtering.
  if (aniso_filter != kAnisoFilterDisabled && aniso_filter != kAnisoFilterUseFetchConstant) {
    mag_filter = min_filter = mip_filter = kTextureFilterLinear;
    aniso_filter = std::min(aniso_filter, kAnisoFilterMax16To1);
  }
  for (uint32_t i = 0; i < sampler_binding_list_.size(); ++i) {
    const DXBCSamplerBinding& binding = sampler_binding_list_[i];
    if (binding.fetch_constant == fetch_constant && binding.mag_filter == mag_filter &&
        binding.min_filter == min_filter && binding.mip_filter == mip_filter && binding.aniso_filter == aniso_filter) {
      return i;
    }
  }
  if (sampler_binding_list_.size() >= kMaxSamplerBindings) {
    EmitTranslationError(fmt::format("More than {} sampler bindings: fetch constant {} uses binding {}",
                                     kMaxSamplerBindings, fetch_constant, kMaxSamplerBindings - 1)
                             .c_str(),
                         false);
    return kMaxSamplerBindings - 1;
  }
  uint32_t index = uint32_t(sampler_binding_list_.size());
  DXBCSamplerBinding& binding = sampler_binding_list_.emplace_back();
  // The texture count plus the index of this sampler equals the number of bindings of both kinds
  // made before it, matching the numbering in BindTexture. Bound samplers have no use for a slot
  // and get 0.
  binding.descriptor_slot = bindless_mode_ ? uint32_t(texture_binding_list_.size() + index) : 0;
  binding.fetch_constant = fetch_constant;
  binding.mag_filter = mag_filter;
  binding.min_filter = min_filter;
  binding.mip_filter = mip_filter;
  binding.aniso_filter = aniso_filter;
  if (!bindless_mode_) {
    binding.register_name = fmt::format("xe_sampler{}", fetch_constant);
    if (aniso_filter != kAnisoFilterDisabled && aniso_filter != kAnisoFilterUseFetchConstant) {
      // With anisotropy forced, the ratio alone identifies the filters, as they are all linear by
      // now. Code 3 yields "_a4", code 5 yields "_a16".
      binding.register_name += fmt::format("_a{}", 1u << (aniso_filter - 1));
    } else {
      // Indexed by the filter code: 0 is point, 1 linear, 2 base map and 3 taken from the fetch
      // constant. Point magnification, linear minification and base map mips with anisotropy off
      // give "_plb_a0".
      static constexpr char kFilterLetters[] = {'p', 'l', 'b', 'f'};
      binding.register_name += '_';
      binding.register_name += kFilterLetters[mag_filter & 3];
      binding.register_name += kFilterLetters[min_filter & 3];
      binding.register_name += kFilterLetters[mip_filter & 3];
      if (aniso_filter == kAnisoFilterDisabled) binding.register_name += "_a0";
    }
  }
  return index;
}


// Addresses one dword of a fetch constant. A constant takes 6 dwords packed across four-component
// registers, so it can straddle two of them: constant 1, word 2 is dword 8, register 2, component
// x. The word must be below 6.
DXBCSrcOperand DXBCShaderTranslator::TextureFetchConstantWord(uint32_t fetch_constant, uint32_t word) {
  // The buffer gets its ID on first use, so a shader that reads no fetch constants does not take
  // one up.
  if (cb_id_fetch_ == kNone) cb_id_fetch_ = cbuffer_total_++;
  uint32_t index = 6 * (fetch_constant & 31) + word;
  // Multiplying a component number by 0x55 repeats it in all four swizzle fields: 2 becomes 0xAA,
  // zzzz. The operand is therefore a scalar that can be used with any write mask.
  return S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, (index & 3) * 0x55, 3, cb_id_fetch_, kCbufferRegisterFetch,
           index >> 2);
}

// Descriptor indices are packed four to a register: slot 6 is register 1, component z. The value
// read is the index placed in a temporary's w for relative addressing of a bindless resource or
// sampler.
DXBCSrcOperand DXBCShaderTranslator::DescriptorIndexSrc(uint32_t slot) {
  if (cb_id_descriptors_ == kNone) cb_id_descriptors_ = cbuffer_total_++;
  return S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, (slot & 3) * 0x55, 3, cb_id_descriptors_,
           kCbufferRegisterDescriptorIndices, slot >> 2);
}

// Emits the code of one fetch instruction. Setters write persistent registers and return;
// gradients and weights need no texture sample and return early too. LOD queries and fetches share
// the size, coordinate and sampler steps, then split. Scratch temporaries form a stack, so each
// exit must release exactly those still held, in reverse order of acquisition; a wrong count would
// hand a live register to later code.
void DXBCShaderTranslator::ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instruction) {
  if (depth_only_mode_) return;
  DXBCCodeWriter& w = code_writer_;
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    instruction.Disassemble(&instruction_disassembly_buffer_);
  }
  SetInstructionPredicate(instruction.is_predicated, instruction.predicate_condition);
  const auto& attributes = instruction.attributes;
  const uint32_t opcode = instruction.opcode;
  const uint32_t r = temp_instruction_result_;
  const S rs = S::Temp(r);

  // The setters.
  if (opcode == kOpSetLod || opcode == kOpSetGradientsH || opcode == kOpSetGradientsV) {
    bool pushed;
    S operand = LoadSourceOperand(instruction.operands[0], opcode == kOpSetLod ? 0b0001 : 0b0111, pushed);
    if (opcode == kOpSetLod) {
      // The LOD goes in w of the same register whose xyz holds the horizontal gradients, so the
      // write masks of the setters must stay disjoint. Later fetches read these registers when
      // their attributes ask for a register LOD or register gradients.
      w.EmitMov(D::Temp(temp_fetch_0_, 0b1000), operand.Select(SwizzleComponent(operand, 0)));
    } else {
      w.EmitMov(D::Temp(opcode == kOpSetGradientsH ? temp_fetch_0_ : temp_fetch_1_, 0b0111), operand);
    }
    if (pushed) ReleaseScratchTemps();
    return;
  }

  uint32_t used = instruction.result.GetUsedResultComponents();
  uint32_t nonzero = instruction.GetNonZeroResultComponents();
  // No weight is computed for w, so it is dropped from the mask here and store_result writes 0 to
  // it if the result reads it.
  if (opcode == kOpGetWeights) nonzero &= 0b0111;
  auto store_zero = [&]() { StoreInstructionResult(instruction.result, S::Float(0.0f), false); };
  // With nothing to compute, leaving here avoids empty write masks in everything emitted below.
  if (!nonzero) {
    store_zero();
    return;
  }
  if (opcode == kOpGetBorderColorFrac) {
    EmitTranslationError("getBCF is unimplemented", false);
    store_zero();
    return;
  }
  // Stores the result with the read components the fetch leaves out as 0.
  auto store_result = [&]() {
    if (uint32_t zeros = used & ~nonzero) w.EmitMov(D::Temp(r, zeros), S::Float(0.0f));
    StoreInstructionResult(instruction.result, rs, false);
  };

  if (opcode == kOpGetGradients) {
    bool pushed;
    // Only the coordinates actually needed are loaded: result x and y are derivatives of s, z and
    // w those of t.
    S operand = LoadSourceOperand(instruction.operands[0],
                                  ((nonzero & 0b0011) ? 0b0001 : 0) | ((nonzero & 0b1100) ? 0b0010 : 0), pushed);
    uint32_t sx = SwizzleComponent(operand, 0), sy = SwizzleComponent(operand, 1);
    if (IsPixelShader()) {
      if (nonzero & 0b0101) {
        // The horizontal derivative goes to x and z, the vertical one below to y and w. The
        // swizzle sstt serves both, so the result is ds/dx, ds/dy, dt/dx, dt/dy.
        w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTX_COARSE, 0, D::Temp(r, nonzero & 0b0101),
                       operand.Swizzle(sx | sx << 2 | sy << 4 | sy << 6));
      }
      if (nonzero & 0b1010) {
        w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTY_COARSE, 0, D::Temp(r, nonzero & 0b1010),
                       operand.Swizzle(sx | sx << 2 | sy << 4 | sy << 6));
      }
    } else {
      // Derivatives exist only between pixels; a vertex has none, so its
      // gradients are 0 (a derivative instruction is not valid there).
      w.EmitMov(D::Temp(r, nonzero), S::Float(0.0f));
    }
    if (pushed) ReleaseScratchTemps();
    StoreInstructionResult(instruction.result, rs, false);
    return;
  }
  if (opcode != kOpTextureFetch && opcode != kOpGetComputedLod && opcode != kOpGetWeights) {
    EmitTranslationError("Unknown texture fetch operation", true);
    store_zero();
    return;
  }

  const bool is_fetch = opcode == kOpTextureFetch;
  const bool is_lod = opcode == kOpGetComputedLod;
  const bool is_weights = opcode == kOpGetWeights;
  const uint32_t dimension = instruction.dimension & 3;
  const uint32_t f = instruction.operands[1].index & 31;
  const bool unnormalized = attributes.unnormalized_coordinates;
  // Outside pixel shaders there are no implicit derivatives, so a computed LOD is possible there
  // only with gradients from the registers. Otherwise the fetch samples at an explicit level.
  const bool use_computed_lod = attributes.use_computed_lod && (IsPixelShader() || attributes.use_register_gradients);
  // The query emits a LOD instruction, which works from implicit derivatives, so both a missing
  // computed LOD and register gradients are rejected with a result of 0.
  if (is_lod && (!use_computed_lod || attributes.use_register_gradients)) {
    EmitTranslationError("getCompTexLOD used with explicit LOD or gradients, which contradicts MSDN", false);
    store_zero();
    return;
  }

  // Signs first (before anything else of the fetch is emitted).
  uint32_t signs = kNone;
  if (is_fetch) {
    // The signs are used after sampling, when every other temporary of the fetch is already
    // released. On a stack that means they have to be acquired first.
    signs = AcquireScratchTemps(0);
    // Each constant has 8 bits of signs, 2 per result component, and each dword covers four
    // constants. Constant 6 reads dword 1, with base 16: x at bits 16-17, y at 18-19, z at 20-21
    // and w at 22-23.
    uint32_t base = 8 * (f & 3);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(signs, nonzero), S::Immediate(2),
                   S::Immediate(base, base + 2, base + 4, base + 6),
                   SystemConstantSrc(kSysConstTextureSwizzledSigns, f >> 2));
  }

  // Texel offsets with the rounding offset.
  constexpr float kRoundingOffset = 1.5f / 1024.0f;
  float offsets[3] = {};
  if (!is_lod) {
    // The small bias, about 0.0015 of a texel, keeps a coordinate that lands just below a texel
    // boundary through rounding from selecting the previous texel.
    offsets[0] = attributes.offset_x + kRoundingOffset;
    if (dimension != kDimension1D) offsets[1] = attributes.offset_y + kRoundingOffset;
    if (dimension == kDimension3D) offsets[2] = attributes.offset_z + kRoundingOffset;
    // The third cube coordinate is a face number, not a position in texels, so it takes the offset
    // without the rounding bias.
    if (dimension == kDimensionCube) offsets[2] = attributes.offset_z;
    if (is_weights) {
      // Filtering weights are measured from texel centres, which lie at half-integers. At 2.75
      // texels the weight is the fraction of 2.25, that is 0.25, before the rounding bias.
      offsets[0] -= 0.5f;
      if (dimension != kDimension1D) offsets[1] -= 0.5f;
      if (dimension == kDimension3D) offsets[2] -= 0.5f;
      if (dimension == kDimensionCube) offsets[2] = 0.0f;
    }
  }
  uint32_t offsets_nonzero = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!(offsets[i] == 0.0f)) offsets_nonzero |= 1u << i;
  }
  const S offsets_src = S::Float(offsets[0], offsets[1], offsets[2], 0.0f);

  // The size register.
  uint32_t size_mask = 0;
  if (is_weights) {
    if (!unnormalized) {
      size_mask = dimension == kDimension1D ? 0b0001 : dimension == kDimension3D ? (nonzero & 0b0111) : (nonzero & 0b0011);
    }
  } else {
    switch (dimension) {
      case kDimension1D:
        size_mask = (unnormalized ? 0b0001 : 0) | (offsets_nonzero & 0b0001);
        break;
      case kDimension3D:
        // With normalized coordinates the depth is needed even without offsets, because stacked
        // textures turn z into a layer number by multiplying with it.
        size_mask = unnormalized ? 0b1111 : ((offsets_nonzero & 0b0011) | 0b1100);
        break;
      default:
        size_mask = unnormalized ? 0b0011 : (offsets_nonzero & 0b0011);
        break;
    }
  }
  // Size w is the run-time flag for a real 3D texture, and it also selects the layout of the size
  // fields, so any size read for this dimension needs it.
  if (dimension == kDimension3D && size_mask) size_mask |= 0b1000;
  uint32_t size = kNone;
  const S word0 = TextureFetchConstantWord(f, 0);
  const S word2 = TextureFetchConstantWord(f, 2);
  const S word3 = TextureFetchConstantWord(f, 3);
  const S word4 = TextureFetchConstantWord(f, 4);
  const S word5 = TextureFetchConstantWord(f, 5);
  if (size_mask) {
    size = AcquireScratchTemps(0);
    uint32_t xyz = size_mask & 0b0111;
    if (dimension == kDimension1D) {
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(size, 0b0001), S::Immediate(24), S::Immediate(0), word2);
    } else if (dimension == kDimension3D) {
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(size, 0b1000), S::Immediate(2), S::Immediate(9), word5);
      // The comparison leaves all ones for a real 3D texture and 0 for a stacked one. Later tests
      // read this component, so nothing may overwrite size w until the sampling is done.
      w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, D::Temp(size, 0b1000), Component(size, 3), S::Immediate(2));
      if (xyz) {
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(size, 3), true);
        // The same dword is packed in two ways: 11, 11 and 10 bits for a real 3D texture, 13, 13
        // and 6 bits for a stack. Reading it with the wrong layout would mix bits of the height
        // and the depth.
        w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(size, xyz), S::Immediate(11, 11, 10, 0),
                       S::Immediate(0, 11, 22, 0), word2);
        w.EmitElse();
        w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(size, xyz), S::Immediate(13, 13, 6, 0),
                       S::Immediate(0, 13, 26, 0), word2);
        w.EmitEndIf();
      }
    } else {
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(size, xyz), S::Immediate(13, 13, 0, 0),
                     S::Immediate(0, 13, 0, 0), word2);
    }
    if (xyz) {
      // The fields hold size minus one, so a stored 1279 means 1280, and the result is at least 1.
      // The divisions by the size below therefore cannot divide by 0.
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(size, xyz), S::Temp(size), S::Immediate(1));
      w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0b1, D::Temp(size, xyz), S::Temp(size));
    }
  }
  // The constant 1 stands in when no size is read, so the expressions below need no separate form.
  const S ss = size != kNone ? S::Temp(size) : S::Float(1.0f);

  uint32_t resolution_scaled_axes = 0;
  if (options_.draw_resolution_scaled_texture_offsets) {
    resolution_scaled_axes = (resolution_scale_x_ >= 2 ? 0b01 : 0) | (resolution_scale_y_ >= 2 ? 0b10 : 0);
  }
  const float scale_x = float(resolution_scale_x_), scale_y = float(resolution_scale_y_);

  // Weights are the fraction of the coordinate in texels. Unnormalized coordinates are already in
  // texels; normalized ones are multiplied by the size. For a resolution-scaled texture, whichever
  // of the two is used is multiplied by the scale first, so that the fraction refers to the host's
  // smaller texels.
  if (is_weights) {
    bool pushed;
    S c = LoadSourceOperand(instruction.operands[0], nonzero, pushed);
    uint32_t n_axes = unnormalized ? (resolution_scaled_axes & nonzero) : 0;
    uint32_t b_axes = resolution_scaled_axes & nonzero & size_mask;
    if (n_axes || b_axes) {
      if (n_axes) {
        // The scaling below runs only under a run-time condition. Copying the coordinate first
        // gives r a valid value on both paths, so c can refer to r from here on.
        w.EmitMov(D::Temp(r, nonzero), c);
        c = rs;
      }
      // The system constant has one bit per fetch constant. Using r.w for the test is possible
      // because w was removed from the components the weights produce.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(r, 0b1000), SystemConstantSrc(kSysConstTexturesResolutionScaled),
                     S::Immediate(1u << f));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(r, 3), true);
      if (n_axes) w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(r, n_axes), c, S::Float(scale_x, scale_y, 1.0f, 1.0f));
      if (b_axes) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(size, b_axes), ss, S::Float(scale_x, scale_y, 1.0f, 1.0f));
      }
      w.EmitEndIf();
    }
    if (unnormalized) {
      if (offsets_nonzero & nonzero) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, D::Temp(r, nonzero), c, offsets_src);
        c = rs;
      }
    } else if (offsets_nonzero) {
      w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, D::Temp(r, nonzero), c, ss, offsets_src);
      c = rs;
    } else {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(r, nonzero), c, ss);
      c = rs;
    }
    w.EmitDestSrc1(D3D10_SB_OPCODE_FRC, 0, D::Temp(r, nonzero), c);
    // The operand was loaded after the size was acquired, so its temporary goes first.
    if (pushed) ReleaseScratchTemps();
    if (size != kNone) ReleaseScratchTemps();
    store_result();
    return;
  }

  // Coordinates.
  const uint32_t coordinates = AcquireScratchTemps(0);
  const S cs = S::Temp(coordinates);
  auto cd = [&](uint32_t mask) { return D::Temp(coordinates, mask); };
  {
    uint32_t count = dimension == kDimension1D ? 1 : dimension == kDimension2D ? 2 : 3;
    bool pushed;
    S a = LoadSourceOperand(instruction.operands[0], (1u << count) - 1, pushed);
    uint32_t offset_mask = dimension == kDimension1D ? 0b0001 : dimension == kDimension3D ? 0b0111 : 0b0011;
    uint32_t o_mask = offsets_nonzero & offset_mask;
    uint32_t r_mask = resolution_scaled_axes & o_mask;
    // The resolution-scale test around the two forms of the offset.
    auto scaled_test = [&](auto&& scaled, auto&& plain) {
      // Component w of the coordinates is free as a test register at this stage. Callers may write
      // xyz in the two branches but must not expect w to survive.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, cd(0b1000), SystemConstantSrc(kSysConstTexturesResolutionScaled),
                     S::Immediate(1u << f));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(coordinates, 3), true);
      scaled();
      w.EmitElse();
      plain();
      w.EmitEndIf();
    };
    if (unnormalized) {
      if (!o_mask) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, cd(offset_mask), a, ss);
        if (dimension == kDimension3D) {
          // 3D textures get z / depth; stacked textures keep the layer index.
          w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0100), Component(size, 3), cs, a);
        }
      } else {
        if (r_mask) {
          scaled_test(
              [&] {
                // Dividing the offset by the scale makes it span host texels: at a scale of 2, an
                // offset of 1 moves by half a guest texel.
                w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(r_mask), a,
                               S::Float(offsets[0] / scale_x, offsets[1] / scale_y, 0.0f, 0.0f));
              },
              [&] { w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(r_mask), a, offsets_src); });
        }
        if (o_mask & ~r_mask) w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(o_mask & ~r_mask), a, offsets_src);
        if (offset_mask & ~o_mask) w.EmitMov(cd(offset_mask & ~o_mask), a);
        w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, cd(offset_mask & 0b0011), cs, ss);
        // Layer numbers of a stack stay unnormalized, so z is divided by the depth only inside the
        // 3D branch. The offset, if any, has already been added to it.
        if (dimension == kDimension3D) {
          w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(size, 3), true);
          w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, cd(0b0100), Component(coordinates, 2), Component(size, 2));
          w.EmitEndIf();
        }
      }
    } else {
      if (o_mask) {
        // Turns the offset in texels into normalized units, so that it can be added to the
        // coordinate: an offset of 1 in a texture 256 wide becomes 1/256.
        w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, cd(o_mask), offsets_src, ss);
        if (r_mask) {
          scaled_test(
              [&] {
                w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, cd(r_mask), cs,
                               S::Float(1.0f / scale_x, 1.0f / scale_y, 1.0f, 1.0f), a);
              },
              [&] { w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(r_mask), a, cs); });
        }
        if (o_mask & ~r_mask) w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(o_mask & ~r_mask), a, cs);
      }
      if ((offset_mask & ~o_mask) & 0b0011) w.EmitMov(cd((offset_mask & ~o_mask) & 0b0011), a);
      if (dimension == kDimension3D) {
        S az = a.Select(SwizzleComponent(a, 2));
        if (!(o_mask & 0b0100)) {
          // 3D textures keep normalized z, stacked textures get z x layers.
          w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, cd(0b0100), az, Component(size, 2));
          w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0100), Component(size, 3), az, Component(coordinates, 2));
        } else {
          // The sum above gave a normalized z, right for a real 3D texture. A stack replaces it
          // with the layer position: z 0.5 with 8 layers gives 4, plus the offset in layers.
          w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(size, 3), false);
          w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, cd(0b0100), az, Component(size, 2), S::Float(offsets[2]));
          w.EmitEndIf();
        }
      }
    }
    if (dimension == kDimensionCube) {
      // Face coordinates from 1..2 to -1..1, then the direction of the face.
      w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, cd(0b0011), cs, S::Float(2.0f), S::Float(-3.0f));
      S face = a.Select(SwizzleComponent(a, 2));
      if (!(offsets[2] == 0.0f)) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(0b0100), face, S::Float(offsets[2]));
        face = Component(coordinates, 2);
      }
      // The conversion clamps negative input to 0, and the minimum below caps the other end, so
      // the face is within 0 to 5 for any input.
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, cd(0b0100), face);
      w.EmitDestSrc2(D3D10_SB_OPCODE_UMIN, 0b11, cd(0b0100), Component(coordinates, 2), S::Immediate(5));
      // Splits the face number into its axis (z = face >> 1) and its sign (w = face & 1). Face 5
      // gives axis 2 and sign 1, the negative Z face.
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, cd(0b1100), S::Immediate(0, 0, 2, 1), S::Immediate(0, 0, 1, 0),
                     Component(coordinates, 2));
      S s_coord = Component(coordinates, 0), t_coord = Component(coordinates, 1), n = Component(coordinates, 3);
      w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, Component(coordinates, 2));
      w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(0));
      // In each case the component that still holds s or t is overwritten last. Here x holds s,
      // which z needs, so x is set to plus or minus 1 only after z is written. Changing the order
      // would feed the constant into the other component.
      w.EmitMov(cd(0b0010), -t_coord);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0100), n, s_coord, -s_coord);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0001), n, S::Float(-1.0f), S::Float(1.0f));
      w.EmitBreak();
      w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(1));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0100), n, -t_coord, t_coord);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0010), n, S::Float(-1.0f), S::Float(1.0f));
      w.EmitBreak();
      w.EmitDefault();
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0001), n, -s_coord, s_coord);
      w.EmitMov(cd(0b0010), -t_coord);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, cd(0b0100), n, S::Float(-1.0f), S::Float(1.0f));
      w.EmitBreak();
      w.EmitEndSwitch();
    }
    // A 1D texture is bound as a 2D array, so it needs a defined second coordinate and layer 0.
    if (dimension == kDimension1D) w.EmitMov(cd(0b0110), S::Float(0.0f));
    if (dimension == kDimension2D) w.EmitMov(cd(0b0100), S::Float(0.0f));
    if (pushed) ReleaseScratchTemps();
  }

  // Level of detail and gradients (tfetch).
  uint32_t lod = kNone, gradients_v = kNone;
  uint32_t sampler_index;
  const bool base_map = attributes.mip_filter == kTextureFilterBaseMap;
  if (is_lod) {
    sampler_index = BindSampler(f, attributes.mag_filter, attributes.min_filter, kTextureFilterLinear,
                                attributes.aniso_filter);
  } else {
    // A base map fetch samples at level 0 explicitly and needs neither a LOD nor gradients. Both
    // stay kNone, and the sampling and release code below relies on that.
    if (!base_map) {
      lod = AcquireScratchTemps(0);
      D lw = D::Temp(lod, 0b1000);
      S ls = Component(lod, 3);
      // The bias in the constant is a signed 10-bit number with 5 fractional bits: raw 48 is 1.5,
      // raw 0x3F0 is -16, or -0.5. The division by 32 is folded into the MAD or MUL that follows.
      w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, lw, S::Immediate(10), S::Immediate(12), word4);
      w.EmitDestSrc1(D3D10_SB_OPCODE_ITOF, 0b1, lw, ls);
      bool bias = !(attributes.lod_bias == 0.0f);
      if (attributes.use_register_lod) {
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, lw, ls, S::Float(1.0f / 32.0f), Component(temp_fetch_0_, 3));
        if (bias) w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, lw, ls, S::Float(attributes.lod_bias));
      } else if (bias) {
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, lw, ls, S::Float(1.0f / 32.0f), S::Float(attributes.lod_bias));
      } else {
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, lw, ls, S::Float(1.0f / 32.0f));
      }
      if (use_computed_lod) {
        gradients_v = AcquireScratchTemps(0);
        uint32_t m = dimension == kDimension1D ? 0b0001 : dimension == kDimension2D ? 0b0011 : 0b0111;
        // Sampling with gradients takes no LOD bias, so the bias scales the gradients by 2 to its
        // power instead: a bias of 1 doubles them, which raises the resulting level by one. It
        // stays in lod.w while lod.xyz receives the horizontal gradients.
        w.EmitDestSrc1(D3D10_SB_OPCODE_EXP, 0, lw, ls);
        S ll = S::Temp(lod), gg = S::Temp(gradients_v);
        if (attributes.use_register_gradients) {
          w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(lod, m), S::Temp(temp_fetch_0_), ls);
          w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(gradients_v, m), S::Temp(temp_fetch_1_), ls);
          // Gradients from registers are in the units of the instruction's coordinates, so
          // unnormalized ones need the same division by the size. For a stack z is left alone, as
          // its coordinate counts layers.
          if (unnormalized && dimension != kDimensionCube) {
            uint32_t m2 = dimension == kDimension3D ? 0b0011 : m;
            w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, D::Temp(lod, m2), ll, ss);
            w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, D::Temp(gradients_v, m2), gg, ss);
            if (dimension == kDimension3D) {
              w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(size, 3), true);
              w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, D::Temp(lod, 0b0100), Component(lod, 2), Component(size, 2));
              w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, D::Temp(gradients_v, 0b0100), Component(gradients_v, 2),
                             Component(size, 2));
              w.EmitEndIf();
            }
          }
        } else {
          // These derivatives are taken from the final coordinates, which are already normalized
          // and, for cube maps, turned into a direction. No division by the size is needed.
          w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTX_COARSE, 0, D::Temp(lod, m), cs);
          w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(lod, m), ll, ls);
          w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTY_COARSE, 0, D::Temp(gradients_v, m), cs);
          w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(gradients_v, m), gg, ls);
        }
        // The 2D view behind a 1D texture reads a y gradient as well, so it must be set to 0
        // instead of being left undefined.
        if (dimension == kDimension1D) {
          w.EmitMov(D::Temp(lod, 0b0010), S::Float(0.0f));
          w.EmitMov(D::Temp(gradients_v, 0b0010), S::Float(0.0f));
        }
      }
    }
    // Anisotropy needs gradients, so it is disabled for fetches that sample at an explicit level.
    sampler_index = BindSampler(f, attributes.mag_filter, attributes.min_filter,
                                base_map ? kTextureFilterBaseMap : attributes.mip_filter,
                                use_computed_lod ? attributes.aniso_filter : kAnisoFilterDisabled);
  }

  // The sampler operand.
  S sampler;
  if (bindless_mode_) {
    // From here on coordinates.w holds the sampler's descriptor index until the last sample. Later
    // code may change only xyz, or the sampler operand would address another descriptor.
    w.EmitMov(cd(0b1000), DescriptorIndexSrc(sampler_binding_list_[sampler_index].descriptor_slot));
    sampler = S(D3D10_SB_OPERAND_TYPE_SAMPLER, kSwizzleXYZW, 2, 0, DXBCOperandIndex::Relative(coordinates, 3));
  } else {
    sampler = S(D3D10_SB_OPERAND_TYPE_SAMPLER, kSwizzleXYZW, 2, sampler_index, sampler_index);
  }
  // The resource operand of a binding; bindless ones index through
  // `index_temp`.w.
  auto texture = [&](uint32_t binding_index, uint32_t index_temp) {
    const DXBCTextureBinding& binding = texture_binding_list_[binding_index];
    if (!bindless_mode_) {
      // Bound textures occupy the registers from 1 up, one after the binding's index.
      return S(D3D10_SB_OPERAND_TYPE_RESOURCE, kSwizzleXYZW, 2, binding.srv_range_id, binding_index + 1);
    }
    // Bindless textures share one resource range per view dimension, created on first use through
    // the reference. The binding contributes only its descriptor index, which the caller must load
    // into index_temp.w before using the operand.
    uint32_t& id = binding.dimension == kDimension3D     ? srv_id_textures_3d_
                   : binding.dimension == kDimensionCube ? srv_id_textures_cube_
                                                         : srv_id_textures_2d_;
    if (id == kNone) id = srv_total_++;
    return S(D3D10_SB_OPERAND_TYPE_RESOURCE, kSwizzleXYZW, 2, id, DXBCOperandIndex::Relative(index_temp, 3));
  };

  if (is_lod) {
    uint32_t t = AcquireScratchTemps(0);
    S tx = Component(t, 0);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(t, 0b0001), S::Immediate(8), S::Immediate(8 * (f & 3)),
                   SystemConstantSrc(kSysConstTextureSwizzledSigns, f >> 2));
    // 0x55 is the value 1 in all four 2-bit fields, meaning every component is signed. The test is
    // true otherwise, so the unsigned view is queried unless all components are signed.
    w.EmitDestSrc2(D3D10_SB_OPCODE_INE, 0b11, D::Temp(t, 0b0001), tx, S::Immediate(0x55));
    auto emit_lod = [&](uint32_t view_dimension, bool is_signed) {
      uint32_t binding = BindTexture(f, view_dimension, is_signed);
      // The LOD instruction returns the clamped level in x and the unclamped one in y; selecting y
      // yields the unclamped level.
      w.EmitLod(D::Temp(r, 0b0001), cs, texture(binding, t).Select(1), sampler);
    };
    auto both_views = [&](uint32_t view_dimension) {
      if (bindless_mode_) {
        uint32_t u = BindTexture(f, view_dimension, false), v = BindTexture(f, view_dimension, true);
        // Bindless views differ only in their descriptor index, so the choice is a MOVC on the
        // index and a single query. The unsigned binding passed below merely selects the shared
        // range. Bound views have different registers and need a branch.
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, D::Temp(t, 0b1000), tx,
                       DescriptorIndexSrc(texture_binding_list_[u].descriptor_slot),
                       DescriptorIndexSrc(texture_binding_list_[v].descriptor_slot));
        emit_lod(view_dimension, false);
      } else {
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, tx, true);
        emit_lod(view_dimension, false);
        w.EmitElse();
        emit_lod(view_dimension, true);
        w.EmitEndIf();
      }
    };
    if (dimension == kDimension3D) {
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(size, 3), true);
      both_views(kDimension3D);
      w.EmitElse();
      both_views(kDimension2D);
      w.EmitEndIf();
    } else {
      both_views(dimension);
    }
    ReleaseScratchTemps();
    ReleaseScratchTemps(1 + (size != kNone));
    store_result();
    return;
  }

  // tfetch sampling.
  w.EmitMov(D::Temp(r, nonzero), S::Float(0.0f));
  const uint32_t is_signed = AcquireScratchTemps(0);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, D::Temp(is_signed, nonzero), S::Temp(signs), S::Immediate(1));
  uint32_t pushed_after_signed = 0;
  S all_signed, any_signed;
  if (std::popcount(nonzero) == 1) {
    // With one component, "all" and "any" are the same test, so its own flag serves for both and
    // no extra temporary is taken.
    all_signed = any_signed = Component(is_signed, uint32_t(std::countr_zero(nonzero)));
  } else {
    // Folds the flags of the components present into q.x with AND and q.y with OR. For the mask
    // 0b1101 the first step combines x and z, the second adds w. They let the shader skip a view
    // that no component needs.
    uint32_t q = AcquireScratchTemps(0);
    ++pushed_after_signed;
    uint32_t first = uint32_t(std::countr_zero(nonzero));
    bool folded = false;
    for (uint32_t i = first + 1; i < 4; ++i) {
      if (!(nonzero & (1u << i))) continue;
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(q, 0b0001),
                     folded ? Component(q, 0) : Component(is_signed, first), Component(is_signed, i));
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, D::Temp(q, 0b0010),
                     folded ? Component(q, 1) : Component(is_signed, first), Component(is_signed, i));
      folded = true;
    }
    all_signed = Component(q, 0);
    any_signed = Component(q, 1);
  }

  // Layer blend of stacked textures.
  const bool has_gradients = gradients_v != kNone;
  bool blend = false;
  if (dimension == kDimension3D) {
    uint32_t vol_mag = attributes.vol_mag_filter, vol_min = attributes.vol_min_filter;
    bool mag_given = vol_mag != kTextureFilterUseFetchConstant, min_given = vol_min != kTextureFilterUseFetchConstant;
    // Without gradients it cannot be told whether the layers are minified or magnified, so the
    // magnification filter applies. It also decides when both filters are given and agree on being
    // linear or not.
    bool mag_decides = !has_gradients ||
                       (mag_given && min_given && (vol_mag == kTextureFilterLinear) == (vol_min == kTextureFilterLinear));
    // False only if it is known at translation time that the layers are not filtered linearly.
    // Otherwise the second layer's code is emitted, and the run-time blend factor decides whether
    // it executes.
    blend = !(mag_decides && mag_given && vol_mag != kTextureFilterLinear);
  }
  uint32_t blend_temp = kNone;
  if (bindless_mode_ || blend) {
    // This temporary has two roles: z is the blend factor of the layers and w the descriptor index
    // of a bindless resource. The w written while computing the factor is scratch, replaced before
    // each sample.
    blend_temp = AcquireScratchTemps(0);
    ++pushed_after_signed;
  }
  if (blend) {
    uint32_t b = blend_temp;
    D bw = D::Temp(b, 0b1000);
    S bws = Component(b, 3);
    uint32_t vol_mag = attributes.vol_mag_filter, vol_min = attributes.vol_min_filter;
    bool mag_given = vol_mag != kTextureFilterUseFetchConstant, min_given = vol_min != kTextureFilterUseFetchConstant;
    bool mag_decides = !has_gradients ||
                       (mag_given && min_given && (vol_mag == kTextureFilterLinear) == (vol_min == kTextureFilterLinear));
    auto blend_factor = [&] {
      // Layer centres lie at half-integers, so shifting by 0.5 makes the floor the lower layer and
      // the fraction the weight of the upper one. Position 2.75 becomes 2.25: layers 2 and 3, with
      // 0.25 of layer 3.
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(0b0100), Component(coordinates, 2), S::Float(-0.5f));
      w.EmitDestSrc1(D3D10_SB_OPCODE_FRC, 0, D::Temp(b, 0b0100), Component(coordinates, 2));
    };
    // A factor of 0 means a single layer, and stays in place for real 3D textures and for point
    // filtering chosen at run time.
    w.EmitMov(D::Temp(b, 0b0100), S::Float(0.0f));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(size, 3), false);
    if (mag_decides) {
      if (!mag_given) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, bw, word4, S::Immediate(1));
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, bws, true);
      }
      blend_factor();
      if (!mag_given) w.EmitEndIf();
    } else {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, bw, Component(lod, 2), Component(gradients_v, 2));
      if (!unnormalized) w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, bw, bws, Component(size, 2));
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, bw, S::Float(1.0f), bws);
      // At least one filter comes from the fetch constant, so the flag in w is replaced with the
      // linear bit of the applicable filter: bit 0 of word 4 for magnification, bit 1 for
      // minification, or the instruction's own choice.
      if (!mag_given || !min_given) {
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, bws, false);
        if (!mag_given) {
          w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, bw, word4, S::Immediate(1));
        } else {
          w.EmitMov(bw, S::Immediate(vol_mag == kTextureFilterLinear ? 1 : 0));
        }
        w.EmitElse();
        if (!min_given) {
          w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, bw, S::Immediate(1), S::Immediate(1), word4);
        } else {
          w.EmitMov(bw, S::Immediate(vol_min == kTextureFilterLinear ? 1 : 0));
        }
        w.EmitEndIf();
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, bws, true);
      } else {
        // Exactly one of the two is linear here.
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, bws, vol_min == kTextureFilterLinear);
      }
      blend_factor();
      w.EmitEndIf();
    }
    w.EmitEndIf();
  }

  // The samples of one pass: the fetch's dimension, or for 3D-or-stacked
  // fetches the 3D views (pass A) or the layers of the 2D views (pass B).
  auto sample = [&](const D& dest, const S& resource) {
    if (has_gradients) {
      w.EmitSampleD(dest, cs, resource, sampler, S::Temp(lod), S::Temp(gradients_v));
    } else {
      // The level is explicit, so this form also works outside pixel shaders and inside the
      // run-time branches of the pass.
      w.EmitSampleL(dest, cs, resource, sampler, base_map ? S::Float(0.0f) : Component(lod, 3));
    }
  };
  // Samples one set of views into r, still as raw values. The unsigned view is read unless all
  // components are signed, the signed view if any is, and the two are merged per component. A
  // stack may repeat this for a second layer and blend it in.
  auto pass = [&](uint32_t view_dimension, bool stacked) {
    uint32_t border_temp = kNone;
    uint32_t layers = 1;
    if (stacked) {
      // Sampling an array rounds the layer to the nearest integer, so the floor is taken
      // explicitly. Without it position 2.75 would read layer 3 instead of 2.
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, cd(0b0100), Component(coordinates, 2));
      if (blend) layers = 2;
      border_temp = AcquireScratchTemps(0, 2);
      uint32_t e = border_temp, h = border_temp + 1;
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(e, 0b0001), S::Immediate(2), S::Immediate(17), word0);
      w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, D::Temp(e, 0b0001), Component(e, 0), S::Immediate(3));
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(h, 0b0001), S::Immediate(2), S::Immediate(0), word5);
      // Loads the border colour into h ahead of the samples. It replaces raw values, so the sign
      // conversion after the pass still applies: 0.5 in a biased component ends up as 0.5 x 2 - 1
      // = 0.
      w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, Component(h, 0));
      static constexpr float kBorders[3][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.5f, 0.0f},
                                               {0.0f, 0.5f, 0.5f, 0.0f}};
      for (uint32_t k = 0; k < 3; ++k) {
        w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(k + 1));
        w.EmitMov(D::Temp(h), S::Float(kBorders[k][0], kBorders[k][1], kBorders[k][2], kBorders[k][3]));
        w.EmitBreak();
      }
      w.EmitDefault();
      w.EmitMov(D::Temp(h), S::Float(0.0f));
      w.EmitBreak();
      w.EmitEndSwitch();
    }
    // Both views are bound in each pass, since signedness is known only at run time. A
    // 3D-or-stacked fetch runs two passes and so uses up to four bindings.
    uint32_t u = BindTexture(f, view_dimension, false), v = BindTexture(f, view_dimension, true);
    for (uint32_t layer = 0; layer < layers; ++layer) {
      uint32_t dest_temp = r;
      if (layer) {
        dest_temp = AcquireScratchTemps(0);
        // The second layer is skipped when its weight is 0, which saves its samples for unfiltered
        // positions. The IF opened here is closed after the blend, so the moved z does not matter
        // outside it.
        w.EmitDestSrc2(D3D10_SB_OPCODE_NE, 0, D::Temp(dest_temp, 0b0001), Component(blend_temp, 2), S::Float(0.0f));
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(dest_temp, 0), true);
        w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, cd(0b0100), Component(coordinates, 2), S::Float(1.0f));
      }
      D dest = D::Temp(dest_temp, nonzero);
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, all_signed, false);
      if (bindless_mode_) {
        w.EmitMov(D::Temp(blend_temp, 0b1000), DescriptorIndexSrc(texture_binding_list_[u].descriptor_slot));
      }
      sample(dest, texture(u, blend_temp));
      w.EmitEndIf();
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, any_signed, true);
      {
        uint32_t t = AcquireScratchTemps(0);
        if (bindless_mode_) {
          w.EmitMov(D::Temp(blend_temp, 0b1000), DescriptorIndexSrc(texture_binding_list_[v].descriptor_slot));
        }
        sample(D::Temp(t, nonzero), texture(v, blend_temp));
        // The comparison flags are all ones or 0 per component, so the MOVC takes the signed
        // sample where the component is signed and keeps the unsigned one elsewhere.
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, dest, S::Temp(is_signed), S::Temp(t), S::Temp(dest_temp));
        ReleaseScratchTemps();
      }
      w.EmitEndIf();
      if (stacked) {
        uint32_t e = border_temp, h = border_temp + 1;
        // The layer index is clamped by the sampling itself, so being outside the range has to be
        // detected here. With 4 layers, -1 and 4 get the border colour if e.x enables it. When
        // blending, each layer is tested on its own, so an edge fades into the border.
        w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, D::Temp(e, 0b0010), Component(coordinates, 2), S::Float(0.0f));
        w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, D::Temp(e, 0b0100), Component(coordinates, 2), Component(size, 2));
        w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, D::Temp(e, 0b0010), Component(e, 1), Component(e, 2));
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(e, 0b0010), Component(e, 1), Component(e, 0));
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(e, 1), true);
        w.EmitMov(dest, S::Temp(h));
        w.EmitEndIf();
      }
      if (layer) {
        // Linear interpolation as r + (second - r) x factor. With 0.2, 0.6 and 0.25 this gives
        // 0.3.
        w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, dest, S::Temp(dest_temp), -rs);
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, D::Temp(r, nonzero), S::Temp(dest_temp), Component(blend_temp, 2), rs);
        w.EmitEndIf();
        ReleaseScratchTemps();
      }
    }
    if (border_temp != kNone) ReleaseScratchTemps(2);
  };
  if (dimension == kDimension3D) {
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(size, 3), true);
    pass(kDimension3D, false);
    w.EmitElse();
    pass(kDimension2D, true);
    w.EmitEndIf();
  } else {
    pass(dimension, false);
  }
  // Releases the sign flags and what was acquired after them; the next line releases the
  // gradients, LOD, coordinates and size. The signs remain held for the conversion below.
  ReleaseScratchTemps(pushed_after_signed + 1);
  ReleaseScratchTemps((gradients_v != kNone) + (lod != kNone) + 1 + (size != kNone));

  // Signs: biased and gamma components.
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(nonzero & (1u << i))) continue;
    // Each component has its own sign mode. Modes 0 and 1 have no case and pass unchanged: the
    // view chosen during sampling has already given the right value. The conversion follows
    // filtering and layer blending, so those work on unconverted values.
    w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, Component(signs, i));
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(2));
    // Maps 0..1 to -1..1, so 0.75 becomes 0.5.
    w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, ComponentDest(r, i), Component(r, i), S::Float(2.0f), S::Float(-1.0f));
    w.EmitBreak();
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(3));
    {
      uint32_t t = AcquireScratchTemps(0);
      EmitGammaToLinear(w, r, i, r, i, false, t, 0, t, 1);
      ReleaseScratchTemps();
    }
    w.EmitBreak();
    w.EmitEndSwitch();
  }
  ReleaseScratchTemps();

  // Integer scale, then the exponent adjustment.
  {
    uint32_t m = AcquireScratchTemps(0, 2), n = m + 1;
    S scale_bits = SystemConstantSrc(kSysConstTextureIntegerScaleBits, f);
    D mn = D::Temp(m, nonzero), nn = D::Temp(n, nonzero);
    S ms = S::Temp(m), ns = S::Temp(n);
    // A scale word of 0 leaves the whole result normalized. Inside the branch, a component whose
    // own 5-bit field is 0 gets a factor of (1 << 1) - 1 = 1 and is unchanged.
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, scale_bits, true);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, mn, S::Immediate(5), S::Immediate(0, 5, 10, 15), scale_bits);
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, nn, ms, S::Immediate(15));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, nn, ns, S::Immediate(1));
    w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, mn, ms, S::Immediate(4));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, nn, ns, ms);
    w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, nn, S::Immediate(1), ns);
    // Adding 0xFFFFFFFF subtracts 1 with wraparound, giving the largest integer of that many bits:
    // a shift by 8 gives 256, then 255, and a sample of 1.0 becomes 255.
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, nn, ns, S::Immediate(0xFFFFFFFFu));
    w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0b1, nn, ns);
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(r, nonzero), rs, ns);
    w.EmitEndIf();
    w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, D::Temp(m, 0b0001), S::Immediate(6), S::Immediate(13), word3);
    // Builds 2 to the power of the exponent directly as float bits, by adding it to the exponent
    // field of 1.0. For -2 that is 0x3F800000 - 0x01000000 = 0x3E800000, or 0.25. The 6-bit field
    // spans -32 to 31, so the result stays a normal float.
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, D::Temp(m, 0b0001), Component(m, 0), S::Immediate(0x00800000),
                   S::Immediate(0x3F800000));
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(r, nonzero), rs, Component(m, 0));
    ReleaseScratchTemps(2);
  }
  store_result();
}

}  // namespace qel::gpu
