#pragma once

// The DXBC instruction encoder: operands, the code writer with one emitter per
// instruction and declaration shape, the statistics block that every emitter
// keeps in step, and the table of the instructions the writer knows (names,
// operand counts, the statistics counter each one adds to). The translator
// and the back end's generated shaders write every token through it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

class DXBCCodeWriter;

// The statistics of a program, written verbatim as the STAT chunk (37 dwords,
// named as in the format).
struct DXBCStatistics {
  uint32_t InstructionCount;
  uint32_t TempRegisterCount;
  uint32_t DefCount;
  uint32_t DclCount;
  uint32_t FloatInstructionCount;
  uint32_t IntInstructionCount;
  uint32_t UintInstructionCount;
  uint32_t StaticFlowControlCount;
  uint32_t DynamicFlowControlCount;
  uint32_t MacroInstructionCount;
  uint32_t TempArrayCount;
  uint32_t ArrayInstructionCount;
  uint32_t CutInstructionCount;
  uint32_t EmitInstructionCount;
  uint32_t TextureNormalInstructions;
  uint32_t TextureLoadInstructions;
  uint32_t TextureCompInstructions;
  uint32_t TextureBiasInstructions;
  uint32_t TextureGradientInstructions;
  uint32_t MovInstructionCount;
  uint32_t MovcInstructionCount;
  uint32_t ConversionInstructionCount;
  uint32_t Unused22;
  uint32_t InputPrimitive;
  uint32_t GSOutputTopology;
  uint32_t GSMaxOutputVertexCount;
  uint32_t Unused26;
  uint32_t LodInstructions;
  uint32_t Unused28;
  uint32_t Unused29;
  uint32_t cControlPoints;
  uint32_t HSOutputPrimitive;
  uint32_t HSPartitioning;
  uint32_t TessellatorDomain;
  uint32_t cBarrierInstructions;
  uint32_t cInterlockedInstructions;
  uint32_t cTextureStoreInstructions;
};
static_assert(sizeof(DXBCStatistics) == 148);

// One operand index: an immediate, a component of a temp register, or both.
struct DXBCOperandIndex {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t offset = 0;
  // (temp register << 2) | component, or kNone.
  uint32_t relative = kNone;

  constexpr DXBCOperandIndex() = default;
  constexpr DXBCOperandIndex(uint32_t immediate) : offset(immediate) {}
  static constexpr DXBCOperandIndex Relative(uint32_t temp, uint32_t component, uint32_t immediate = 0) {
    DXBCOperandIndex index(immediate);
    index.relative = (temp << 2) | (component & 3);
    return index;
  }
  friend bool operator==(const DXBCOperandIndex&, const DXBCOperandIndex&) = default;

  uint32_t Representation() const;
  uint32_t Length() const;
  void Write(DXBCCodeWriter& writer) const;
};

// Types that carry no component, and types that carry exactly one.
bool DXBCIsZeroComponentType(uint32_t type);
bool DXBCIsOneComponentType(uint32_t type);

struct DXBCDestOperand {
  uint8_t type = dxbc::D3D10_SB_OPERAND_TYPE_TEMP;
  uint32_t index_dimension = 0;
  DXBCOperandIndex index[3];
  uint32_t write_mask = 0xF;

  constexpr DXBCDestOperand() = default;
  constexpr DXBCDestOperand(uint32_t type, uint32_t write_mask, uint32_t index_dimension = 0,
                            DXBCOperandIndex index0 = {}, DXBCOperandIndex index1 = {}, DXBCOperandIndex index2 = {})
      : type(uint8_t(type)), index_dimension(index_dimension), index{index0, index1, index2}, write_mask(write_mask) {}
  static constexpr DXBCDestOperand Temp(uint32_t r, uint32_t write_mask = 0xF) {
    return DXBCDestOperand(dxbc::D3D10_SB_OPERAND_TYPE_TEMP, write_mask, 1, r);
  }
  static constexpr DXBCDestOperand Input(uint32_t v, uint32_t write_mask = 0xF) {
    return DXBCDestOperand(dxbc::D3D10_SB_OPERAND_TYPE_INPUT, write_mask, 1, v);
  }
  static constexpr DXBCDestOperand Output(uint32_t o, uint32_t write_mask = 0xF) {
    return DXBCDestOperand(dxbc::D3D10_SB_OPERAND_TYPE_OUTPUT, write_mask, 1, o);
  }
  static constexpr DXBCDestOperand Null() { return DXBCDestOperand(dxbc::D3D10_SB_OPERAND_TYPE_NULL, 0); }
  // A resource range of a declaration (shader model 5.1): range id, lower and
  // upper register (0xFFFFFFFF = unbounded).
  static constexpr DXBCDestOperand Range(uint32_t type, uint32_t id, uint32_t lower, uint32_t upper,
                                         uint32_t write_mask = 0xF) {
    return DXBCDestOperand(type, write_mask, 3, id, lower, upper);
  }
  friend bool operator==(const DXBCDestOperand&, const DXBCDestOperand&) = default;

  // The components written: none for the zero-component types, 1 for the
  // one-component types, else `write_mask`.
  uint32_t Mask() const;
  uint32_t Length() const;
  void Write(DXBCCodeWriter& writer, bool in_declaration = false) const;
};

struct DXBCSrcOperand {
  uint8_t type = dxbc::D3D10_SB_OPERAND_TYPE_TEMP;
  uint32_t index_dimension = 0;
  DXBCOperandIndex index[3];
  // 2 bits per component, component i in bits 2i..2i+1.
  uint32_t swizzle = dxbc::D3D10_SB_4_COMPONENT_NOSWIZZLE;
  bool absolute = false;
  bool negate = false;
  // The values of an IMMEDIATE32 operand, picked through `swizzle`.
  uint32_t immediate[4] = {};

  constexpr DXBCSrcOperand() = default;
  constexpr DXBCSrcOperand(uint32_t type, uint32_t swizzle = dxbc::D3D10_SB_4_COMPONENT_NOSWIZZLE,
                           uint32_t index_dimension = 0, DXBCOperandIndex index0 = {}, DXBCOperandIndex index1 = {},
                           DXBCOperandIndex index2 = {})
      : type(uint8_t(type)), index_dimension(index_dimension), index{index0, index1, index2}, swizzle(swizzle) {}
  static constexpr DXBCSrcOperand Temp(uint32_t r, uint32_t swizzle = dxbc::D3D10_SB_4_COMPONENT_NOSWIZZLE) {
    return DXBCSrcOperand(dxbc::D3D10_SB_OPERAND_TYPE_TEMP, swizzle, 1, r);
  }
  static constexpr DXBCSrcOperand Input(uint32_t v, uint32_t swizzle = dxbc::D3D10_SB_4_COMPONENT_NOSWIZZLE) {
    return DXBCSrcOperand(dxbc::D3D10_SB_OPERAND_TYPE_INPUT, swizzle, 1, v);
  }
  static constexpr DXBCSrcOperand Range(uint32_t type, uint32_t id, uint32_t lower, uint32_t upper) {
    return DXBCSrcOperand(type, dxbc::D3D10_SB_4_COMPONENT_NOSWIZZLE, 3, id, lower, upper);
  }
  // Raw 32-bit values.
  static constexpr DXBCSrcOperand Immediate(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    DXBCSrcOperand operand(dxbc::D3D10_SB_OPERAND_TYPE_IMMEDIATE32);
    operand.immediate[0] = x;
    operand.immediate[1] = y;
    operand.immediate[2] = z;
    operand.immediate[3] = w;
    return operand;
  }
  static constexpr DXBCSrcOperand Immediate(uint32_t all) { return Immediate(all, all, all, all); }
  static DXBCSrcOperand Float(float x, float y, float z, float w);
  static DXBCSrcOperand Float(float all) { return Float(all, all, all, all); }

  // The same operand reading component `component` (x..w) in every position.
  constexpr DXBCSrcOperand Select(uint32_t component) const {
    DXBCSrcOperand operand = *this;
    operand.swizzle = (component & 3) * 0x55;
    return operand;
  }
  constexpr DXBCSrcOperand Swizzle(uint32_t new_swizzle) const {
    DXBCSrcOperand operand = *this;
    operand.swizzle = new_swizzle;
    return operand;
  }
  constexpr DXBCSrcOperand Abs() const {
    DXBCSrcOperand operand = *this;
    operand.absolute = true;
    operand.negate = false;
    return operand;
  }
  constexpr DXBCSrcOperand operator-() const {
    DXBCSrcOperand operand = *this;
    operand.negate = !operand.negate;
    return operand;
  }
  friend bool operator==(const DXBCSrcOperand&, const DXBCSrcOperand&) = default;

  // The source is read for `dest_mask`; with at most one component there
  // (and without `force_vector`) it is written as a single component.
  uint32_t Length(uint32_t dest_mask, bool force_vector = false) const;
  void Write(DXBCCodeWriter& writer, bool integer, uint32_t dest_mask, bool force_vector = false,
             bool in_declaration = false) const;
};

// Which statistics counter an instruction adds 1 to, besides
// InstructionCount.
enum class DXBCCounter : uint8_t {
  kNone,
  kFloat,
  kInt,
  kUint,
  kConversion,
  kMov,
  kMovc,
  kStaticFlowControl,
  kDynamicFlowControl,
  kTextureNormal,
  kTextureLoad,
  kTextureGradient,
  kLod,
  kInterlocked,
  kTextureStore,
  kEmit,
  kCut,
};

// How a source is read: for the destination's components, as a full vector
// (0xF, never a single component), as one component, or for the first two or
// three components (dp2, dp3).
enum class DXBCSourceForm : uint8_t { kDestMask, kVector, kScalar, kXY, kXYZ };

// The opcode-specific control an instruction takes: none, the saturate flag
// ("_sat"), or the test of its condition ("_z" / "_nz").
enum class DXBCControl : uint8_t { kNone, kSaturate, kTest };

struct DXBCOpcodeInfo {
  const char* name;
  uint32_t opcode;
  uint8_t dest_count;
  uint8_t source_count;
  // Bit k: source k is an integer.
  uint8_t integer_sources;
  DXBCCounter counter;
  DXBCControl control;
  DXBCSourceForm forms[4];
};

// The instructions (not declarations) the writer knows, by opcode or by name;
// null for any other.
const DXBCOpcodeInfo* FindDXBCOpcodeInfo(uint32_t opcode);
const DXBCOpcodeInfo* FindDXBCOpcodeInfo(std::string_view name);
std::span<const DXBCOpcodeInfo> DXBCOpcodeInfos();

// A source of an instruction with how it is read.
struct DXBCSourceUse {
  const DXBCSrcOperand* operand;
  bool integer;
  uint32_t mask;
  bool force_vector;
};

class DXBCCodeWriter {
 public:
  // The longest instruction the 7-bit length of the opcode token can carry.
  static constexpr uint32_t kMaxInstructionLength = 127;

  DXBCCodeWriter(std::vector<uint32_t>& tokens, DXBCStatistics& statistics) : tokens_(tokens), stat_(statistics) {}

  std::vector<uint32_t>& tokens() { return tokens_; }
  DXBCStatistics& statistics() { return stat_; }
  void Append(uint32_t token) { tokens_.push_back(token); }

  // Instructions that were too long to encode: none of their tokens were
  // written. The translator turns them into a fatal translation error.
  uint32_t refused_count() const { return refused_count_; }
  uint32_t last_refused_length() const { return last_refused_length_; }
  void ClearRefusals() { refused_count_ = last_refused_length_ = 0; }

  // The general instruction form: the opcode token (opcode and controls, no
  // length), the destinations, then the sources. Adds 1 to InstructionCount
  // and to the opcode's counter. False (and nothing written) when the
  // instruction is longer than kMaxInstructionLength.
  bool EmitInstruction(uint32_t opcode_token, std::span<const DXBCDestOperand> dests,
                       std::span<const DXBCSourceUse> sources);
  // An instruction in its table form: the sources read as the table says.
  bool EmitTableInstruction(const DXBCOpcodeInfo& info, uint32_t control, std::span<const DXBCDestOperand> dests,
                            std::span<const DXBCSrcOperand> sources, uint32_t integer_sources);

  // Instruction emitters. `control` goes to bits 13-20 of the opcode token
  // (bit 13 saturate); bit k of `integer_sources` marks source k integer.
  void EmitDestSrc1(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest, const DXBCSrcOperand& src,
                    uint32_t control = 0);
  void EmitDestSrc2(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest,
                    const DXBCSrcOperand& src0, const DXBCSrcOperand& src1, uint32_t control = 0);
  void EmitDestSrc3(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest,
                    const DXBCSrcOperand& src0, const DXBCSrcOperand& src1, const DXBCSrcOperand& src2,
                    uint32_t control = 0);
  void EmitDestSrc4(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest,
                    const DXBCSrcOperand& src0, const DXBCSrcOperand& src1, const DXBCSrcOperand& src2,
                    const DXBCSrcOperand& src3, uint32_t control = 0);
  // Two destinations (a null one where a result is not wanted); the sources
  // are read for the union of both masks.
  void EmitDest2Src1(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest0,
                     const DXBCDestOperand& dest1, const DXBCSrcOperand& src, uint32_t control = 0);
  void EmitDest2Src2(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest0,
                     const DXBCDestOperand& dest1, const DXBCSrcOperand& src0, const DXBCSrcOperand& src1,
                     uint32_t control = 0);
  // if, retc, discard, breakc, continuec (test nonzero or zero), switch and
  // case: one integer source, one component.
  void EmitSrcTest(uint32_t opcode, const DXBCSrcOperand& src, bool test_nonzero = false);
  void EmitDP4(const DXBCDestOperand& dest, const DXBCSrcOperand& src0, const DXBCSrcOperand& src1,
               bool saturate = false);
  void EmitMov(const DXBCDestOperand& dest, const DXBCSrcOperand& src, bool saturate = false,
               uint32_t integer_sources = 0);
  // Instructions of the opcode token alone.
  void EmitNoOperands(uint32_t opcode);
  void EmitElse() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_ELSE); }
  void EmitEndIf() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_ENDIF); }
  void EmitLoop() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_LOOP); }
  void EmitEndLoop() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_ENDLOOP); }
  void EmitBreak() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_BREAK); }
  void EmitContinue() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_CONTINUE); }
  void EmitDefault() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_DEFAULT); }
  void EmitEndSwitch() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_ENDSWITCH); }
  void EmitRet() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_RET); }
  void EmitEmit() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_EMIT); }
  void EmitCut() { EmitNoOperands(dxbc::D3D10_SB_OPCODE_CUT); }
  void EmitEmitStream(uint32_t stream);
  void EmitCutStream(uint32_t stream);
  // Typed buffer loads and stores: the address is read as a vector.
  void EmitLdUAVTyped(const DXBCDestOperand& dest, const DXBCSrcOperand& address, const DXBCSrcOperand& uav);
  void EmitStoreUAVTyped(const DXBCDestOperand& uav, const DXBCSrcOperand& address, const DXBCSrcOperand& value,
                         bool integer_value = true);
  // Raw buffer loads and stores: the byte address is one component.
  void EmitLdRaw(const DXBCDestOperand& dest, const DXBCSrcOperand& byte_address, const DXBCSrcOperand& resource);
  void EmitStoreRaw(const DXBCDestOperand& uav, const DXBCSrcOperand& byte_address, const DXBCSrcOperand& value);
  // An atomic operation without a result on a raw buffer (the destination
  // UAV without components); atomic_cmp_store takes the comparand as `value0`
  // and the value as `value1`.
  void EmitAtomic(uint32_t opcode, const DXBCDestOperand& uav, const DXBCSrcOperand& byte_address,
                  const DXBCSrcOperand& value0, const DXBCSrcOperand* value1 = nullptr);
  // ld and ld_ms: the components of `address` in `address_mask` are read
  // (x, y and the level in w for a 2D texture; x, y for ld_ms), the
  // resource's swizzle follows the destination's mask. Texel offsets (-8..7)
  // other than 0 add the sample controls extended opcode token.
  bool EmitLd(const DXBCDestOperand& dest, const DXBCSrcOperand& address, uint32_t address_mask,
              const DXBCSrcOperand& resource, int32_t offset_u = 0, int32_t offset_v = 0, int32_t offset_w = 0);
  bool EmitLdMs(const DXBCDestOperand& dest, const DXBCSrcOperand& address, uint32_t address_mask,
                const DXBCSrcOperand& resource, const DXBCSrcOperand& sample_index, int32_t offset_u = 0,
                int32_t offset_v = 0);
  void EmitSampleL(const DXBCDestOperand& dest, const DXBCSrcOperand& address, const DXBCSrcOperand& resource,
                   const DXBCSrcOperand& sampler, const DXBCSrcOperand& lod);
  void EmitSampleD(const DXBCDestOperand& dest, const DXBCSrcOperand& address, const DXBCSrcOperand& resource,
                   const DXBCSrcOperand& sampler, const DXBCSrcOperand& x_derivatives,
                   const DXBCSrcOperand& y_derivatives);
  void EmitLod(const DXBCDestOperand& dest, const DXBCSrcOperand& address, const DXBCSrcOperand& resource,
               const DXBCSrcOperand& sampler);
  // A comment block (customdata): the text, NUL-terminated and padded to
  // whole dwords. Counted in nothing.
  void EmitComment(std::string_view text);

  // Declarations. Input and output declarations add 1 to DclCount.
  void EmitDclGlobalFlags(uint32_t flags);
  void EmitDclConstantBuffer(const DXBCSrcOperand& operand, uint32_t size_vectors, bool dynamic_indexed,
                             uint32_t space);
  void EmitDclSampler(const DXBCSrcOperand& operand, uint32_t mode, uint32_t space);
  void EmitDclResourceRaw(const DXBCSrcOperand& operand, uint32_t space);
  // `sample_count` only for multisampled dimensions.
  void EmitDclResource(uint32_t dimension, uint32_t return_type_token, const DXBCSrcOperand& operand, uint32_t space,
                       uint32_t sample_count = 0);
  void EmitDclUAVRaw(uint32_t flags, const DXBCSrcOperand& operand, uint32_t space);
  void EmitDclUAVTyped(uint32_t dimension, uint32_t flags, uint32_t return_type_token, const DXBCSrcOperand& operand,
                       uint32_t space);
  void EmitDclInput(const DXBCDestOperand& dest);
  void EmitDclInputSGV(const DXBCDestOperand& dest, uint32_t name);
  void EmitDclInputSIV(const DXBCDestOperand& dest, uint32_t name);
  void EmitDclInputPS(uint32_t interpolation, const DXBCDestOperand& dest);
  void EmitDclInputPSSGV(const DXBCDestOperand& dest, uint32_t name);
  void EmitDclInputPSSIV(uint32_t interpolation, const DXBCDestOperand& dest, uint32_t name);
  void EmitDclOutput(const DXBCDestOperand& dest);
  void EmitDclOutputSIV(const DXBCDestOperand& dest, uint32_t name);
  // Sets TempRegisterCount; returns the position of the count dword.
  uint32_t EmitDclTemps(uint32_t count);
  void EmitDclIndexableTemp(uint32_t register_index, uint32_t size, uint32_t components);
  // Domain shader: also set cControlPoints and TessellatorDomain.
  void EmitDclInputControlPointCount(uint32_t count);
  void EmitDclTessellatorDomain(uint32_t domain);
  // Hull shader: the phase markers (hs_decls, hs_control_point_phase,
  // hs_fork_phase, hs_join_phase: the opcode token alone, counted in no
  // statistic), and the declarations of the hs_decls block. The output
  // control point count, partitioning and output primitive also set
  // cControlPoints, HSPartitioning and HSOutputPrimitive.
  void EmitHSPhase(uint32_t opcode);
  void EmitDclOutputControlPointCount(uint32_t count);
  void EmitDclTessellatorPartitioning(uint32_t partitioning);
  void EmitDclTessellatorOutputPrimitive(uint32_t primitive);
  // The float's bits.
  void EmitDclHSMaxTessFactor(uint32_t factor_bits);
  // D3D11_SB_OPCODE_DCL_HS_FORK_PHASE_INSTANCE_COUNT or the join one.
  void EmitDclHSPhaseInstanceCount(uint32_t opcode, uint32_t count);
  void EmitDclThreadGroup(uint32_t x, uint32_t y, uint32_t z);
  // Geometry shader: also set InputPrimitive, GSOutputTopology and
  // GSMaxOutputVertexCount.
  void EmitDclGSInputPrimitive(uint32_t primitive);
  void EmitDclGSOutputTopology(uint32_t topology);
  void EmitDclMaxOutputVertexCount(uint32_t count);
  void EmitDclStream(uint32_t stream);

  // The return type token of four components of one type.
  static constexpr uint32_t ReturnTypeToken(uint32_t type) {
    return type | type << 4 | type << 8 | type << 12;
  }

 private:
  bool Begin(uint32_t opcode_token, uint32_t length);
  bool EmitTextureLoad(uint32_t opcode, const DXBCDestOperand& dest, const DXBCSrcOperand& address,
                       uint32_t address_mask, const DXBCSrcOperand& resource, const DXBCSrcOperand* sample_index,
                       int32_t offset_u, int32_t offset_v, int32_t offset_w);
  void EmitDclOperandName(uint32_t opcode_token, const DXBCDestOperand& dest, const uint32_t* name);
  void Count(uint32_t opcode, bool array_operand);

  std::vector<uint32_t>& tokens_;
  DXBCStatistics& stat_;
  uint32_t refused_count_ = 0;
  uint32_t last_refused_length_ = 0;
};

// The opcode token of an instruction with its control field (bits 13-20).
constexpr uint32_t DXBCOpcodeToken(uint32_t opcode, uint32_t control = 0) {
  return (opcode & 0xFF) | ((control & 0xFF) << dxbc::D3D10_SB_INSTRUCTION_SATURATE_SHIFT);
}

}  // namespace qel::gpu
