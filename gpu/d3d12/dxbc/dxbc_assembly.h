#pragma once

// One instruction or declaration of a program in the code writer's terms:
// what the reader decodes tokens into, what the assembler parses text into,
// and what the disassembler prints. EmitDXBCAsmInstruction writes it through
// DXBCCodeWriter, so text, decoded tokens and written tokens meet in one
// place. The name tables of the text form live here too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_code_writer.h"

namespace qel::gpu {

struct DXBCAsmInstruction {
  enum class Kind : uint8_t {
    kTable,  // an instruction of the opcode table
    kGlobalFlags,
    kConstantBuffer,
    kSampler,
    kResourceRaw,
    kResource,
    kUAVRaw,
    kUAVTyped,
    kInput,
    kInputSGV,
    kInputSIV,
    kInputPS,
    kInputPSSGV,
    kInputPSSIV,
    kOutput,
    kOutputSIV,
    kTemps,
    kIndexableTemp,
    kInputControlPointCount,
    kTessellatorDomain,
    kThreadGroup,
    kGSInputPrimitive,
    kGSOutputTopology,
    kMaxOutputVertexCount,
    kStream,
    kHSDecls,
    kHSControlPointPhase,
    kHSForkPhase,
    kHSJoinPhase,
    kOutputControlPointCount,
    kTessellatorPartitioning,
    kTessellatorOutputPrimitive,
    kHSMaxTessFactor,
    kHSForkPhaseInstanceCount,
    kHSJoinPhaseInstanceCount,
    kComment,
    kRaw,  // dwords written as they are
  };
  Kind kind = Kind::kRaw;
  // kTable: the instruction and its control bits (in place in the opcode
  // token: saturate, test).
  const DXBCOpcodeInfo* info = nullptr;
  uint32_t control = 0;
  std::vector<DXBCDestOperand> dests;
  std::vector<DXBCSrcOperand> sources;
  // The fields of declarations, in the order of the emitter's arguments
  // after the operand (see EmitDXBCAsmInstruction).
  uint32_t values[4] = {};
  std::string text;
  std::vector<uint32_t> raw;
};

// Writes the instruction. False when the writer refused it.
bool EmitDXBCAsmInstruction(DXBCCodeWriter& writer, const DXBCAsmInstruction& instruction);

// Text names.

// The program type of a version token ("vs", "ps", "gs", "hs", "ds", "cs").
const char* DXBCProgramTypeName(uint32_t program_type);
std::optional<uint32_t> DXBCProgramTypeFromName(std::string_view name);

// Register types as operands are written ("r", "v", "CB", "vCoverage"...).
struct DXBCOperandTypeName {
  uint32_t type;
  const char* name;
  // The first index follows the name directly when it is an immediate (r5,
  // CB0[0][3]); otherwise every index is in brackets (vicp[0][0]).
  bool first_index_inline;
};
const DXBCOperandTypeName* FindDXBCOperandTypeName(uint32_t type);
// The longest name that `text` starts with (not followed by a letter).
const DXBCOperandTypeName* MatchDXBCOperandTypeName(std::string_view text);

// A table of names of small enumerations (system values, interpolation modes,
// resource dimensions, return types...).
struct DXBCEnumName {
  uint32_t value;
  const char* name;
};
const char* FindDXBCEnumName(std::span<const DXBCEnumName> table, uint32_t value);
std::optional<uint32_t> FindDXBCEnumValue(std::span<const DXBCEnumName> table, std::string_view name);
std::span<const DXBCEnumName> DXBCSystemValueNames();
std::span<const DXBCEnumName> DXBCInterpolationNames();
std::span<const DXBCEnumName> DXBCResourceDimensionNames();
std::span<const DXBCEnumName> DXBCReturnTypeNames();
std::span<const DXBCEnumName> DXBCSamplerModeNames();
std::span<const DXBCEnumName> DXBCTessellatorDomainNames();
std::span<const DXBCEnumName> DXBCTessellatorPartitioningNames();
std::span<const DXBCEnumName> DXBCTessellatorOutputPrimitiveNames();
std::span<const DXBCEnumName> DXBCPrimitiveNames();
std::span<const DXBCEnumName> DXBCTopologyNames();
std::span<const DXBCEnumName> DXBCGlobalFlagNames();
std::span<const DXBCEnumName> DXBCUAVFlagNames();

// The declaration kinds by their text name ("dcl_temps"...), and the hull
// shader phase markers ("hs_fork_phase"...); kTable, kComment and kRaw
// excluded.
const char* DXBCDeclarationName(DXBCAsmInstruction::Kind kind);

}  // namespace qel::gpu
