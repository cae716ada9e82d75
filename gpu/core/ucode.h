#pragma once

// Xenos shader microcode: the bit layouts of control-flow, ALU, vertex fetch
// and texture fetch instructions, the opcode tables, and the parsed records
// that the analysis, the translators and the disassembler work on. All words
// are in host order (a Shader swaps them from guest order when it is made).

#include <cstdint>

#include "runtime/base/string_buffer.h"

namespace qel::xenos {

enum class ShaderType : uint32_t {
  kVertex = 0,
  kPixel = 1,
};

}  // namespace qel::xenos

namespace qel::xenos::ucode {

// Bits [lo, lo + count) of a word.
constexpr uint32_t Bits(uint32_t word, uint32_t lo, uint32_t count) {
  return (word >> lo) & ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1));
}
constexpr bool Bit(uint32_t word, uint32_t bit) { return ((word >> bit) & 1) != 0; }

enum class ControlFlowOpcode : uint32_t {
  kNop = 0,
  kExec = 1,
  kExecEnd = 2,
  kCondExec = 3,
  kCondExecEnd = 4,
  kCondExecPred = 5,
  kCondExecPredEnd = 6,
  kLoopStart = 7,
  kLoopEnd = 8,
  kCondCall = 9,
  kReturn = 10,
  kCondJmp = 11,
  kAlloc = 12,
  kCondExecPredClean = 13,
  kCondExecPredCleanEnd = 14,
  kMarkVsFetchDone = 15,
};

// True for the opcodes that run a clause (1-6, 13, 14).
constexpr bool IsExecOpcode(uint32_t opcode) {
  return (opcode >= 1 && opcode <= 6) || opcode == 13 || opcode == 14;
}
// True for the exec forms that end the program (2, 4, 6, 14).
constexpr bool IsExecEndOpcode(uint32_t opcode) {
  return opcode == 2 || opcode == 4 || opcode == 6 || opcode == 14;
}

// One 48-bit control-flow instruction: w0 is its low 32 bits, w1 the upper 16.
// The per-opcode fields are read through the accessors of its views.
struct ControlFlowInstruction {
  uint32_t w0 = 0;
  uint32_t w1 = 0;

  uint32_t opcode() const { return Bits(w1, 12, 4); }
  ControlFlowOpcode opcode_enum() const { return ControlFlowOpcode(opcode()); }

  // Exec (1-6, 13, 14).
  uint32_t exec_address() const { return Bits(w0, 0, 12); }
  uint32_t exec_count() const { return Bits(w0, 12, 3); }
  bool exec_yield() const { return Bit(w0, 15); }
  uint32_t exec_sequence() const { return Bits(w0, 16, 12); }
  uint32_t bool_address() const { return Bits(w1, 2, 8); }
  bool exec_predicate_clean() const { return Bit(w1, 9); }
  bool condition() const { return Bit(w1, 10); }

  // Loop start (7) and loop end (8).
  uint32_t loop_address() const { return Bits(w0, 0, 13); }
  bool loop_repeat() const { return Bit(w0, 13); }
  uint32_t loop_id() const { return Bits(w0, 16, 5); }
  bool loop_predicated_break() const { return Bit(w0, 21); }

  // Call (9) and jump (11).
  uint32_t target_address() const { return Bits(w0, 0, 13); }
  bool target_unconditional() const { return Bit(w0, 13); }
  bool target_predicated() const { return Bit(w0, 14); }

  // Alloc (12).
  uint32_t alloc_size() const { return Bits(w0, 0, 3); }
  uint32_t alloc_kind() const { return Bits(w1, 9, 2); }

  // The 13-bit target of a loop start, loop end, call or jump.
  uint32_t address13() const { return Bits(w0, 0, 13); }
};

// The two instructions of control-flow pair `pair` (words 3 pair to 3 pair + 2).
void UnpackControlFlowPair(const uint32_t* pair_words, ControlFlowInstruction out[2]);
// The inverse: the three words of a pair.
void PackControlFlowPair(const ControlFlowInstruction in[2], uint32_t out_words[3]);

// A 96-bit ALU instruction.
struct AluInstruction {
  uint32_t w[3] = {};

  uint32_t vector_dest() const { return Bits(w[0], 0, 6); }
  bool vector_dest_relative() const { return Bit(w[0], 6); }
  bool abs_constants() const { return Bit(w[0], 7); }
  uint32_t scalar_dest() const { return Bits(w[0], 8, 6); }
  bool scalar_dest_relative() const { return Bit(w[0], 14); }
  bool is_export() const { return Bit(w[0], 15); }
  uint32_t vector_write_mask() const { return Bits(w[0], 16, 4); }
  uint32_t scalar_write_mask() const { return Bits(w[0], 20, 4); }
  bool vector_saturate() const { return Bit(w[0], 24); }
  bool scalar_saturate() const { return Bit(w[0], 25); }
  uint32_t scalar_opcode() const { return Bits(w[0], 26, 6); }
  // Source 1-3.
  uint32_t src_swizzle(uint32_t source) const { return Bits(w[1], (3 - source) * 8, 8); }
  bool src_negate(uint32_t source) const { return Bit(w[1], 27 - source); }
  bool predicate_condition() const { return Bit(w[1], 27); }
  bool is_predicated() const { return Bit(w[1], 28); }
  bool relative_uses_a0() const { return Bit(w[1], 29); }
  bool const_1_relative() const { return Bit(w[1], 31); }
  bool const_0_relative() const { return Bit(w[1], 30); }
  uint32_t src_index(uint32_t source) const { return Bits(w[2], (3 - source) * 8, 8); }
  uint32_t vector_opcode() const { return Bits(w[2], 24, 5); }
  bool src_is_temp(uint32_t source) const { return Bit(w[2], 32 - source); }
};

// A 96-bit vertex fetch instruction (fetch opcode 0).
struct VertexFetchInstruction {
  uint32_t w[3] = {};

  uint32_t opcode() const { return Bits(w[0], 0, 5); }
  uint32_t src() const { return Bits(w[0], 5, 6); }
  bool src_relative() const { return Bit(w[0], 11); }
  uint32_t dest() const { return Bits(w[0], 12, 6); }
  bool dest_relative() const { return Bit(w[0], 18); }
  uint32_t const_index() const { return Bits(w[0], 20, 5); }
  uint32_t const_index_select() const { return Bits(w[0], 25, 2); }
  // (bits 20-24) x 3 + (bits 25-26): 0-95 for a valid encoding, up to 96 otherwise.
  uint32_t fetch_constant() const { return const_index() * 3 + const_index_select(); }
  // Bits 25-26 = 3 names no fetch constant (it would alias the next triple or pass 95).
  bool fetch_constant_valid() const { return const_index_select() != 3; }
  uint32_t prefetch_count() const { return Bits(w[0], 27, 3); }
  uint32_t src_component() const { return Bits(w[0], 30, 2); }
  uint32_t dest_swizzle() const { return Bits(w[1], 0, 12); }
  bool is_signed() const { return Bit(w[1], 12); }
  bool is_integer() const { return Bit(w[1], 13); }
  uint32_t signed_rf_mode() const { return Bits(w[1], 14, 1); }
  bool round_index() const { return Bit(w[1], 15); }
  uint32_t data_format() const { return Bits(w[1], 16, 6); }
  int32_t exp_adjust() const { return int32_t(w[1] << 2) >> 26; }
  bool is_mini_fetch() const { return Bit(w[1], 30); }
  bool is_predicated() const { return Bit(w[1], 31); }
  uint32_t stride() const { return Bits(w[2], 0, 8); }
  int32_t offset() const { return int32_t(w[2] << 1) >> 9; }
  bool predicate_condition() const { return Bit(w[2], 31); }
};

enum class FetchOpcode : uint32_t {
  kVertexFetch = 0,
  kTextureFetch = 1,
  kGetTextureBorderColorFrac = 16,
  kGetTextureComputedLod = 17,
  kGetTextureGradients = 18,
  kGetTextureWeights = 19,
  kSetTextureLod = 24,
  kSetTextureGradientsHorz = 25,
  kSetTextureGradientsVert = 26,
};

// A 96-bit texture fetch instruction.
struct TextureFetchInstruction {
  uint32_t w[3] = {};

  uint32_t opcode() const { return Bits(w[0], 0, 5); }
  uint32_t src() const { return Bits(w[0], 5, 6); }
  bool src_relative() const { return Bit(w[0], 11); }
  uint32_t dest() const { return Bits(w[0], 12, 6); }
  bool dest_relative() const { return Bit(w[0], 18); }
  bool fetch_valid_only() const { return Bit(w[0], 19); }
  uint32_t fetch_constant() const { return Bits(w[0], 20, 5); }
  bool unnormalized_coordinates() const { return Bit(w[0], 25); }
  uint32_t src_swizzle() const { return Bits(w[0], 26, 6); }
  uint32_t dest_swizzle() const { return Bits(w[1], 0, 12); }
  uint32_t mag_filter() const { return Bits(w[1], 12, 2); }
  uint32_t min_filter() const { return Bits(w[1], 14, 2); }
  uint32_t mip_filter() const { return Bits(w[1], 16, 2); }
  uint32_t aniso_filter() const { return Bits(w[1], 18, 3); }
  uint32_t vol_mag_filter() const { return Bits(w[1], 24, 2); }
  uint32_t vol_min_filter() const { return Bits(w[1], 26, 2); }
  bool use_computed_lod() const { return Bit(w[1], 28); }
  bool use_register_lod() const { return Bit(w[1], 29); }
  bool is_predicated() const { return Bit(w[1], 31); }
  bool use_register_gradients() const { return Bit(w[2], 0); }
  int32_t lod_bias() const { return int32_t(w[2] << 23) >> 25; }
  uint32_t dimension() const { return Bits(w[2], 14, 2); }
  int32_t offset_x() const { return int32_t(w[2] << 11) >> 27; }
  int32_t offset_y() const { return int32_t(w[2] << 6) >> 27; }
  int32_t offset_z() const { return int32_t(w[2] << 1) >> 27; }
  bool predicate_condition() const { return Bit(w[2], 31); }
};

// A fetch instruction is a texture fetch when its opcode (w0 bits 0-4) is non-zero.
constexpr bool IsTextureFetch(const uint32_t* words) { return Bits(words[0], 0, 5) != 0; }

// Opcode tables.
struct AluVectorOpcodeInfo {
  const char* name;
  uint8_t src_masks[3];
  uint8_t flags;
};
struct AluScalarOpcodeInfo {
  const char* name;
  // 0, 1, or 2 for the constant-and-register forms (42-47).
  uint8_t operand_count;
  // For one-operand forms: the number of components read from source 3, minus one.
  uint8_t single_component_count_minus_1;
  uint8_t flags;
};
inline constexpr uint8_t kAluOpChangesA0 = 1;
inline constexpr uint8_t kAluOpChangesPredicate = 2;
inline constexpr uint8_t kAluOpKillsPixels = 4;

extern const AluVectorOpcodeInfo kAluVectorOpcodeInfos[32];
extern const AluScalarOpcodeInfo kAluScalarOpcodeInfos[64];

inline constexpr uint32_t kVectorOpMad = 11;
inline constexpr uint32_t kVectorOpMax = 2;
inline constexpr uint32_t kScalarOpRetainPrev = 50;

}  // namespace qel::xenos::ucode

namespace qel::gpu {

using xenos::ShaderType;

enum class SwizzleSource : uint8_t {
  kX = 0,
  kY = 1,
  kZ = 2,
  kW = 3,
  k0 = 4,
  k1 = 5,
};
inline constexpr char kSwizzleCharacters[] = "xyzw01";

enum class ResultTarget : uint8_t {
  kNoTarget = 0,
  kTempRegister = 1,
  kInterpolatorExport = 2,
  kPositionExport = 3,
  kPointSizeEdgeKillExport = 4,
  kMemExportAddress = 5,
  kMemExportData = 6,
  kColorExport = 7,
  kDepthExport = 8,
};

enum class OperandSource : uint8_t {
  kTempRegister = 0,
  kFloatConstant = 1,
  kVertexFetchConstant = 2,
  kTextureFetchConstant = 3,
};

enum class AddressingMode : uint8_t {
  kAbsolute = 0,
  kRelativeA0 = 1,
  kRelativeAL = 2,
};

enum class ExecKind : uint8_t {
  kUnconditional = 0,
  kBoolConstant = 1,
  kPredicate = 2,
};

struct InstructionResult {
  ResultTarget target = ResultTarget::kNoTarget;
  uint32_t index = 0;
  AddressingMode addressing = AddressingMode::kAbsolute;
  bool saturate = false;
  // As encoded, bits 0-3.
  uint32_t write_mask = 0;
  SwizzleSource components[4] = {SwizzleSource::kX, SwizzleSource::kY, SwizzleSource::kZ, SwizzleSource::kW};

  // The write mask limited to the components the target has.
  uint32_t GetUsedWriteMask() const;
  bool IsStandardSwizzle() const;
  // Bit s for every source component s (0-3) that a written component receives.
  uint32_t GetUsedResultComponents() const;
  // Bit c for every written component c that receives a constant; `ones_out`
  // gets bit c where that constant is 1.
  uint32_t GetUsedConstantComponents(uint32_t& ones_out) const;

  void Disassemble(string::StringBuffer* out) const;
};

struct InstructionOperand {
  OperandSource source = OperandSource::kTempRegister;
  uint32_t index = 0;
  AddressingMode addressing = AddressingMode::kAbsolute;
  bool is_negated = false;
  bool is_absolute_value = false;
  uint32_t component_count = 4;
  SwizzleSource components[4] = {SwizzleSource::kX, SwizzleSource::kY, SwizzleSource::kZ, SwizzleSource::kW};

  SwizzleSource GetComponent(uint32_t i) const;
  bool IsStandardSwizzle() const;
  // Bit i set where both operands read the same component i (0 when they read
  // different data).
  uint32_t GetIdenticalComponents(const InstructionOperand& other) const;

  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedExecInstruction {
  uint32_t cf_index = 0;
  uint32_t opcode = 0;
  const char* opcode_name = "";
  uint32_t instruction_address = 0;
  uint32_t instruction_count = 0;
  ExecKind type = ExecKind::kUnconditional;
  uint32_t bool_constant_index = 0;
  bool condition = false;
  bool is_end = false;
  bool is_predicate_clean = true;
  bool is_yield = false;
  uint32_t sequence = 0;

  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedLoopStartInstruction {
  uint32_t cf_index = 0;
  uint32_t loop_constant_index = 0;
  bool is_repeat = false;
  uint32_t loop_skip_address = 0;

  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedLoopEndInstruction {
  uint32_t cf_index = 0;
  bool is_predicated_break = false;
  bool predicate_condition = false;
  uint32_t loop_constant_index = 0;
  uint32_t loop_body_address = 0;

  void Disassemble(string::StringBuffer* out) const;
};

// The fields that calls and jumps share.
struct ParsedTargetInstruction {
  uint32_t cf_index = 0;
  uint32_t target_address = 0;
  ExecKind type = ExecKind::kUnconditional;
  uint32_t bool_constant_index = 0;
  bool condition = false;
};

struct ParsedCallInstruction : ParsedTargetInstruction {
  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedReturnInstruction {
  uint32_t cf_index = 0;

  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedJumpInstruction : ParsedTargetInstruction {
  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedAllocInstruction {
  uint32_t cf_index = 0;
  uint32_t type = 0;
  uint32_t count = 0;
  bool is_vertex_shader = false;

  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedVertexFetchInstruction {
  uint32_t opcode = 0;
  const char* opcode_name = "";
  bool is_mini_fetch = false;
  bool is_predicated = false;
  bool predicate_condition = false;
  InstructionResult result;
  uint64_t operand_count = 0;
  InstructionOperand operands[2];

  struct Attributes {
    uint32_t data_format = 0;
    int32_t offset = 0;
    uint32_t stride = 0;
    int32_t exp_adjust = 0;
    uint32_t prefetch_count = 0;
    uint32_t signed_rf_mode = 0;
    bool is_index_rounded = false;
    bool is_signed = false;
    bool is_integer = false;
    // False when the encoding names no fetch constant (bits 25-26 = 3 of the
    // full fetch): such a fetch reads nothing and is refused by its users.
    bool fetch_constant_valid = true;
  } attributes;

  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedTextureFetchInstruction {
  uint32_t opcode = 0;
  const char* opcode_name = "";
  uint32_t dimension = 0;
  bool is_predicated = false;
  bool predicate_condition = false;
  InstructionResult result;
  uint64_t operand_count = 0;
  InstructionOperand operands[2];

  struct Attributes {
    bool fetch_valid_only = true;
    bool unnormalized_coordinates = false;
    uint32_t mag_filter = 3;
    uint32_t min_filter = 3;
    uint32_t mip_filter = 3;
    uint32_t aniso_filter = 7;
    uint32_t vol_mag_filter = 3;
    uint32_t vol_min_filter = 3;
    bool use_computed_lod = true;
    bool use_register_lod = false;
    bool use_register_gradients = false;
    float lod_bias = 0.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float offset_z = 0.0f;
  } attributes;

  bool HasResult() const { return result.target != ResultTarget::kNoTarget; }
  uint32_t GetNonZeroResultComponents() const;

  void Disassemble(string::StringBuffer* out) const;
};

struct ParsedALUInstruction {
  uint32_t vector_opcode = 0;
  uint32_t scalar_opcode = 0;
  const char* vector_opcode_name = "";
  const char* scalar_opcode_name = "";
  bool is_predicated = false;
  bool predicate_condition = false;
  InstructionResult vector_and_constant_result;
  InstructionResult scalar_result;
  uint32_t vector_operand_count = 0;
  InstructionOperand vector_operands[3];
  uint32_t scalar_operand_count = 0;
  InstructionOperand scalar_operands[2];

  bool IsVectorOpDefaultNop() const;
  bool IsScalarOpDefaultNop() const;
  bool IsNop() const;
  // The float constant that holds the memory export stream description, or
  // 0xFFFFFFFF when this is not the recognised export address computation.
  uint32_t GetMemExportStreamConstant() const;

  void Disassemble(string::StringBuffer* out) const;
};

// Control-flow decoders.
void DecodeExec(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out);
void DecodeCondExec(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out);
void DecodePredExec(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out);
// Any exec form (1-6, 13, 14), through the decoder of its opcode.
void DecodeAnyExec(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out);
void DecodeLoopStart(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index,
                     ParsedLoopStartInstruction& out);
void DecodeLoopEnd(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedLoopEndInstruction& out);
void DecodeCall(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedCallInstruction& out);
void DecodeReturn(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedReturnInstruction& out);
void DecodeJump(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedJumpInstruction& out);
void DecodeAlloc(const xenos::ucode::ControlFlowInstruction& cf, uint32_t cf_index, bool is_vertex_shader,
                 ParsedAllocInstruction& out);

// Fetch and ALU decoders.
void DecodeFetchResult(uint32_t dest, uint32_t dest_swizzle, bool is_relative, InstructionResult& out);
// Returns true when the instruction is a full fetch (the caller then keeps
// its words as the previous full fetch).
bool DecodeVertexFetch(const uint32_t* words, const uint32_t* previous_full_fetch,
                       ParsedVertexFetchInstruction& out);
void DecodeTextureFetch(const uint32_t* words, ParsedTextureFetchInstruction& out);
void DecodeAluOperand(const uint32_t* words, uint32_t source, uint32_t component_count, InstructionOperand& out);
void ParseAluInstruction(const uint32_t* words, xenos::ShaderType type, ParsedALUInstruction& out);

// The printed name of a vertex data format ("" for formats without one).
const char* GetVertexFormatName(uint32_t data_format);

}  // namespace qel::gpu
