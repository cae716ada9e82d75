/*
 * Feeds one decoded or parsed instruction to the code writer, and holds the tables that tie token
 * values to the names of the text form. EmitDXBCAsmInstruction does the writing: it picks the
 * emitter from the instruction's kind, hands over the generic operand and value fields in that
 * emitter's order, and learns of a failure from the writer's refusal counter. The other functions
 * are linear searches over constant tables, value to name for printing and name to value for
 * parsing. A miss comes back as null or nullopt, so callers have to test the result before they
 * use it. The tables are static, so returned pointers and spans stay valid for the whole run.
 */
#include "gpu/d3d12/dxbc/dxbc_assembly.h"

#include <cctype>
#include <cstring>

namespace qel::gpu {

using namespace dxbc;
using Kind = DXBCAsmInstruction::Kind;

// Each kind reads its own subset of the fields. The meaning of values[] depends on the kind, so
// whoever fills the struct has to follow the argument order of the emitter called here, with the
// operand left out.
bool EmitDXBCAsmInstruction(DXBCCodeWriter& writer, const DXBCAsmInstruction& in) {
  // The declaration emitters called here report nothing through a return value that is checked, so
  // the counter is sampled first and compared at the end.
  uint32_t refused = writer.refused_count();
  const uint32_t* v = in.values;
  // The declarations take at most one operand. A default operand stands in when the vector is
  // empty, so front elements are never read from an empty vector; an instruction that lacks its
  // operand is still written, with that default.
  const DXBCDestOperand dest = in.dests.empty() ? DXBCDestOperand() : in.dests[0];
  const DXBCSrcOperand src = in.sources.empty() ? DXBCSrcOperand() : in.sources[0];
  switch (in.kind) {
    case Kind::kTable:
      // Without a table row there is no opcode to write. This returns false without raising the
      // writer's refusal counter, so callers should go by the return value and not by the counter.
      if (!in.info) return false;
      // The result already says whether the writer took the instruction, so this case skips the
      // counter comparison. The row's integer_sources bits decide whether abs and negate on an
      // immediate work on an integer or on a float.
      return writer.EmitTableInstruction(*in.info, in.control, in.dests, in.sources, in.info->integer_sources);
    case Kind::kGlobalFlags:
      writer.EmitDclGlobalFlags(v[0]);
      break;
    case Kind::kConstantBuffer:
      // The values are the size in vectors, the dynamic indexing flag, where any nonzero value
      // counts as set, and the register space.
      writer.EmitDclConstantBuffer(src, v[0], v[1] != 0, v[2]);
      break;
    case Kind::kSampler:
      writer.EmitDclSampler(src, v[0], v[1]);
      break;
    case Kind::kResourceRaw:
      writer.EmitDclResourceRaw(src, v[0]);
      break;
    case Kind::kResource:
      // Here the operand sits in the middle of the argument list: v[0] is the dimension and v[1]
      // the return type token before it, v[2] the space and v[3] the sample count after it.
      writer.EmitDclResource(v[0], v[1], src, v[2], v[3]);
      break;
    case Kind::kUAVRaw:
      writer.EmitDclUAVRaw(v[0], src, v[1]);
      break;
    case Kind::kUAVTyped:
      // The values are dimension, flags, return type token and space. The flags come second,
      // unlike kResource, which has the return type token there.
      writer.EmitDclUAVTyped(v[0], v[1], v[2], src, v[3]);
      break;
    case Kind::kInput:
      writer.EmitDclInput(dest);
      break;
    case Kind::kInputSGV:
      writer.EmitDclInputSGV(dest, v[0]);
      break;
    case Kind::kInputSIV:
      writer.EmitDclInputSIV(dest, v[0]);
      break;
    case Kind::kInputPS:
      writer.EmitDclInputPS(v[0], dest);
      break;
    case Kind::kInputPSSGV:
      writer.EmitDclInputPSSGV(dest, v[0]);
      break;
    case Kind::kInputPSSIV:
      // The interpolation mode comes first and the system value second. For kInputPSSGV v[0] is
      // the system value, as that declaration carries no mode.
      writer.EmitDclInputPSSIV(v[0], dest, v[1]);
      break;
    case Kind::kOutput:
      writer.EmitDclOutput(dest);
      break;
    case Kind::kOutputSIV:
      writer.EmitDclOutputSIV(dest, v[0]);
      break;
    case Kind::kTemps:
      writer.EmitDclTemps(v[0]);
      break;
    case Kind::kIndexableTemp:
      writer.EmitDclIndexableTemp(v[0], v[1], v[2]);
      break;
    case Kind::kInputControlPointCount:
      writer.EmitDclInputControlPointCount(v[0]);
      break;
    case Kind::kTessellatorDomain:
      writer.EmitDclTessellatorDomain(v[0]);
      break;
    case Kind::kThreadGroup:
      writer.EmitDclThreadGroup(v[0], v[1], v[2]);
      break;
    case Kind::kGSInputPrimitive:
      writer.EmitDclGSInputPrimitive(v[0]);
      break;
    case Kind::kGSOutputTopology:
      writer.EmitDclGSOutputTopology(v[0]);
      break;
    case Kind::kMaxOutputVertexCount:
      writer.EmitDclMaxOutputVertexCount(v[0]);
      break;
    case Kind::kStream:
      writer.EmitDclStream(v[0]);
      break;
    case Kind::kHSDecls:
      // The four phase markers are single opcode tokens without operands, so they share one
      // emitter and differ in the opcode alone.
      writer.EmitHSPhase(D3D11_SB_OPCODE_HS_DECLS);
      break;
    case Kind::kHSControlPointPhase:
      writer.EmitHSPhase(D3D11_SB_OPCODE_HS_CONTROL_POINT_PHASE);
      break;
    case Kind::kHSForkPhase:
      writer.EmitHSPhase(D3D11_SB_OPCODE_HS_FORK_PHASE);
      break;
    case Kind::kHSJoinPhase:
      writer.EmitHSPhase(D3D11_SB_OPCODE_HS_JOIN_PHASE);
      break;
    case Kind::kOutputControlPointCount:
      writer.EmitDclOutputControlPointCount(v[0]);
      break;
    case Kind::kTessellatorPartitioning:
      writer.EmitDclTessellatorPartitioning(v[0]);
      break;
    case Kind::kTessellatorOutputPrimitive:
      writer.EmitDclTessellatorOutputPrimitive(v[0]);
      break;
    case Kind::kHSMaxTessFactor:
      writer.EmitDclHSMaxTessFactor(v[0]);
      break;
    case Kind::kHSForkPhaseInstanceCount:
      // Fork and join instance counts have the same layout, an opcode token and a count, and again
      // differ only by opcode.
      writer.EmitDclHSPhaseInstanceCount(D3D11_SB_OPCODE_DCL_HS_FORK_PHASE_INSTANCE_COUNT, v[0]);
      break;
    case Kind::kHSJoinPhaseInstanceCount:
      writer.EmitDclHSPhaseInstanceCount(D3D11_SB_OPCODE_DCL_HS_JOIN_PHASE_INSTANCE_COUNT, v[0]);
      break;
    case Kind::kComment:
      writer.EmitComment(in.text);
      break;
    case Kind::kRaw:
      // No opcode token or length is added here, so the list must already hold complete
      // instructions, headers included. A wrong length inside it would make a reader lose its
      // place in everything that follows.
      for (uint32_t word : in.raw) writer.Append(word);
      break;
  }
  // If the counter stood at 2 before and stands at 3 now, the emitter was refused and the result
  // is false.
  return writer.refused_count() == refused;
}

// Names.

namespace {

// The position in the array is the program type value, so ps is 0, vs is 1 and cs is 5. Reordering
// the entries would change the meaning in both directions of the lookup.
constexpr const char* kProgramTypeNames[] = {"ps", "vs", "gs", "hs", "ds", "cs"};

// Longer names first where one name starts another.
constexpr DXBCOperandTypeName kOperandTypeNames[] = {
    {D3D11_SB_OPERAND_TYPE_INPUT_THREAD_ID_IN_GROUP_FLATTENED, "vThreadIDInGroupFlattened", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_THREAD_ID_IN_GROUP, "vThreadIDInGroup", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_THREAD_GROUP_ID, "vThreadGroupID", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_THREAD_ID, "vThreadID", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_GS_INSTANCE_ID, "vGSInstanceID", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, "vCoverage", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_DOMAIN_POINT, "vDomain", false},
    {D3D10_SB_OPERAND_TYPE_INPUT_PRIMITIVEID, "vPrim", false},
    {D3D11_SB_OPERAND_TYPE_OUTPUT_CONTROL_POINT_ID, "vOutputControlPointID", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_FORK_INSTANCE_ID, "vForkInstanceID", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_JOIN_INSTANCE_ID, "vJoinInstanceID", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_CONTROL_POINT, "vicp", false},
    {D3D11_SB_OPERAND_TYPE_OUTPUT_CONTROL_POINT, "vocp", false},
    {D3D11_SB_OPERAND_TYPE_INPUT_PATCH_CONSTANT, "vpc", true},
    {D3D11_SB_OPERAND_TYPE_OUTPUT_DEPTH_GREATER_EQUAL, "oDepthGE", false},
    {D3D11_SB_OPERAND_TYPE_OUTPUT_DEPTH_LESS_EQUAL, "oDepthLE", false},
    {D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, "oDepth", false},
    {D3D10_SB_OPERAND_TYPE_OUTPUT_COVERAGE_MASK, "oMask", false},
    {D3D11_SB_OPERAND_TYPE_OUTPUT_STENCIL_REF, "oStencilRef", false},
    {D3D10_SB_OPERAND_TYPE_NULL, "null", false},
    {D3D10_SB_OPERAND_TYPE_LABEL, "label", true},
    {D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, "CB", true},
    {D3D10_SB_OPERAND_TYPE_TEMP, "r", true},
    {D3D10_SB_OPERAND_TYPE_INPUT, "v", true},
    {D3D10_SB_OPERAND_TYPE_OUTPUT, "o", true},
    {D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, "x", true},
    {D3D10_SB_OPERAND_TYPE_SAMPLER, "S", true},
    {D3D10_SB_OPERAND_TYPE_RESOURCE, "T", true},
    {D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, "U", true},
    {D3D11_SB_OPERAND_TYPE_STREAM, "m", true},
};

// Values carried as the trailing dword of the sgv and siv declarations. Tessellation factors have
// one value per edge, so a quad has four edge names and two inside names, while a triangle has
// three and one.
constexpr DXBCEnumName kSystemValueNames[] = {
    {D3D10_SB_NAME_UNDEFINED, "undefined"},
    {D3D10_SB_NAME_POSITION, "position"},
    {D3D10_SB_NAME_CLIP_DISTANCE, "clip_distance"},
    {D3D10_SB_NAME_CULL_DISTANCE, "cull_distance"},
    {D3D10_SB_NAME_RENDER_TARGET_ARRAY_INDEX, "rendertarget_array_index"},
    {D3D10_SB_NAME_VIEWPORT_ARRAY_INDEX, "viewport_array_index"},
    {D3D10_SB_NAME_VERTEX_ID, "vertex_id"},
    {D3D10_SB_NAME_PRIMITIVE_ID, "primitive_id"},
    {D3D10_SB_NAME_INSTANCE_ID, "instance_id"},
    {D3D10_SB_NAME_IS_FRONT_FACE, "is_front_face"},
    {D3D10_SB_NAME_SAMPLE_INDEX, "sample_index"},
    {D3D11_SB_NAME_FINAL_QUAD_U_EQ_0_EDGE_TESSFACTOR, "finalQuadUeq0EdgeTessFactor"},
    {D3D11_SB_NAME_FINAL_QUAD_V_EQ_0_EDGE_TESSFACTOR, "finalQuadVeq0EdgeTessFactor"},
    {D3D11_SB_NAME_FINAL_QUAD_U_EQ_1_EDGE_TESSFACTOR, "finalQuadUeq1EdgeTessFactor"},
    {D3D11_SB_NAME_FINAL_QUAD_V_EQ_1_EDGE_TESSFACTOR, "finalQuadVeq1EdgeTessFactor"},
    {D3D11_SB_NAME_FINAL_QUAD_U_INSIDE_TESSFACTOR, "finalQuadUInsideTessFactor"},
    {D3D11_SB_NAME_FINAL_QUAD_V_INSIDE_TESSFACTOR, "finalQuadVInsideTessFactor"},
    {D3D11_SB_NAME_FINAL_TRI_U_EQ_0_EDGE_TESSFACTOR, "finalTriUeq0EdgeTessFactor"},
    {D3D11_SB_NAME_FINAL_TRI_V_EQ_0_EDGE_TESSFACTOR, "finalTriVeq0EdgeTessFactor"},
    {D3D11_SB_NAME_FINAL_TRI_W_EQ_0_EDGE_TESSFACTOR, "finalTriWeq0EdgeTessFactor"},
    {D3D11_SB_NAME_FINAL_TRI_INSIDE_TESSFACTOR, "finalTriInsideTessFactor"},
    {D3D11_SB_NAME_FINAL_LINE_DETAIL_TESSFACTOR, "finalLineDetailTessFactor"},
    {D3D11_SB_NAME_FINAL_LINE_DENSITY_TESSFACTOR, "finalLineDensityTessFactor"},
};

// Some names are several words with single spaces between them. FindDXBCEnumValue compares the
// whole string, so the caller must pass the full phrase: "linear" alone gives the plain mode even
// when "centroid" follows in the line.
constexpr DXBCEnumName kInterpolationNames[] = {
    {D3D10_SB_INTERPOLATION_UNDEFINED, "undefined"},
    {D3D10_SB_INTERPOLATION_CONSTANT, "constant"},
    {D3D10_SB_INTERPOLATION_LINEAR, "linear"},
    {D3D10_SB_INTERPOLATION_LINEAR_CENTROID, "linear centroid"},
    {D3D10_SB_INTERPOLATION_LINEAR_NOPERSPECTIVE, "linear noperspective"},
    {D3D10_SB_INTERPOLATION_LINEAR_NOPERSPECTIVE_CENTROID, "linear noperspective centroid"},
    {D3D10_SB_INTERPOLATION_LINEAR_SAMPLE, "linear sample"},
    {D3D10_SB_INTERPOLATION_LINEAR_NOPERSPECTIVE_SAMPLE, "linear noperspective sample"},
};

// The names are compared whole, so "texture2d" standing before "texture2dms" does no harm here,
// unlike in the operand type table, where prefixes are matched.
constexpr DXBCEnumName kResourceDimensionNames[] = {
    {D3D10_SB_RESOURCE_DIMENSION_BUFFER, "buffer"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURE1D, "texture1d"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURE2D, "texture2d"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DMS, "texture2dms"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURE3D, "texture3d"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURECUBE, "texturecube"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURE1DARRAY, "texture1darray"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DARRAY, "texture2darray"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DMSARRAY, "texture2dmsarray"},
    {D3D10_SB_RESOURCE_DIMENSION_TEXTURECUBEARRAY, "texturecubearray"},
};

// Each name stands for a single type. EmitDclResource and EmitDclUAVTyped take the return type
// token as one finished dword, so combining the types of the components is up to the caller.
constexpr DXBCEnumName kReturnTypeNames[] = {
    {D3D10_SB_RETURN_TYPE_UNORM, "unorm"}, {D3D10_SB_RETURN_TYPE_SNORM, "snorm"},
    {D3D10_SB_RETURN_TYPE_SINT, "sint"},   {D3D10_SB_RETURN_TYPE_UINT, "uint"},
    {D3D10_SB_RETURN_TYPE_FLOAT, "float"}, {D3D10_SB_RETURN_TYPE_MIXED, "mixed"},
};

// The prefix is part of the name: "comparison" finds nothing, "mode_comparison" does. The
// tessellator tables below work the same way.
constexpr DXBCEnumName kSamplerModeNames[] = {
    {D3D10_SB_SAMPLER_MODE_DEFAULT, "mode_default"},
    {D3D10_SB_SAMPLER_MODE_COMPARISON, "mode_comparison"},
    {D3D10_SB_SAMPLER_MODE_MONO, "mode_mono"},
};

constexpr DXBCEnumName kTessellatorDomainNames[] = {
    {D3D11_SB_TESSELLATOR_DOMAIN_ISOLINE, "domain_isoline"},
    {D3D11_SB_TESSELLATOR_DOMAIN_TRI, "domain_tri"},
    {D3D11_SB_TESSELLATOR_DOMAIN_QUAD, "domain_quad"},
};

constexpr DXBCEnumName kTessellatorPartitioningNames[] = {
    {D3D11_SB_TESSELLATOR_PARTITIONING_INTEGER, "partitioning_integer"},
    {D3D11_SB_TESSELLATOR_PARTITIONING_POW2, "partitioning_pow2"},
    {D3D11_SB_TESSELLATOR_PARTITIONING_FRACTIONAL_ODD, "partitioning_fractional_odd"},
    {D3D11_SB_TESSELLATOR_PARTITIONING_FRACTIONAL_EVEN, "partitioning_fractional_even"},
};

constexpr DXBCEnumName kTessellatorOutputPrimitiveNames[] = {
    {D3D11_SB_TESSELLATOR_OUTPUT_POINT, "output_point"},
    {D3D11_SB_TESSELLATOR_OUTPUT_LINE, "output_line"},
    {D3D11_SB_TESSELLATOR_OUTPUT_TRIANGLE_CW, "output_triangle_cw"},
    {D3D11_SB_TESSELLATOR_OUTPUT_TRIANGLE_CCW, "output_triangle_ccw"},
};

// Control point patches have no entry, so looking up the value of such a primitive gives null.
constexpr DXBCEnumName kPrimitiveNames[] = {
    {D3D10_SB_PRIMITIVE_POINT, "point"},         {D3D10_SB_PRIMITIVE_LINE, "line"},
    {D3D10_SB_PRIMITIVE_TRIANGLE, "triangle"},   {D3D10_SB_PRIMITIVE_LINE_ADJ, "lineadj"},
    {D3D10_SB_PRIMITIVE_TRIANGLE_ADJ, "triangleadj"},
};

// Not interchangeable with the input primitives above, as the two enumerations number their
// members differently: 3 is a triangle there and a line strip here.
constexpr DXBCEnumName kTopologyNames[] = {
    {D3D10_SB_PRIMITIVE_TOPOLOGY_POINTLIST, "pointlist"},
    {D3D10_SB_PRIMITIVE_TOPOLOGY_LINELIST, "linelist"},
    {D3D10_SB_PRIMITIVE_TOPOLOGY_LINESTRIP, "linestrip"},
    {D3D10_SB_PRIMITIVE_TOPOLOGY_TRIANGLELIST, "trianglelist"},
    {D3D10_SB_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, "trianglestrip"},
};

// These are single bits and a flags dword can hold several. FindDXBCEnumName matches the whole
// value, so a dword with two bits set finds no name; flags have to be looked up one bit at a time.
constexpr DXBCEnumName kGlobalFlagNames[] = {
    {D3D10_SB_GLOBAL_FLAG_REFACTORING_ALLOWED, "refactoringAllowed"},
    {D3D11_SB_GLOBAL_FLAG_ENABLE_DOUBLE_PRECISION_FLOAT_OPS, "enableDoublePrecisionFloatOps"},
    {D3D11_SB_GLOBAL_FLAG_FORCE_EARLY_DEPTH_STENCIL, "forceEarlyDepthStencil"},
    {D3D11_SB_GLOBAL_FLAG_ENABLE_RAW_AND_STRUCTURED_BUFFERS, "enableRawAndStructuredBuffers"},
    {D3D12_SB_GLOBAL_FLAG_ALL_RESOURCES_BOUND, "allResourcesBound"},
};

// Single bits as well, to be looked up one by one like the global flags.
constexpr DXBCEnumName kUAVFlagNames[] = {
    {D3D11_SB_GLOBALLY_COHERENT_ACCESS, "globallyCoherent"},
    {D3D11_SB_RASTERIZER_ORDERED_ACCESS, "rasterizerOrdered"},
};

// Pairs each declaration kind and phase marker with its keyword. A new kind needs a row here
// besides its case in EmitDXBCAsmInstruction, or it will have no name to print.
constexpr struct {
  Kind kind;
  const char* name;
} kDeclarationNames[] = {
    {Kind::kGlobalFlags, "dcl_globalFlags"},
    {Kind::kConstantBuffer, "dcl_constantbuffer"},
    {Kind::kSampler, "dcl_sampler"},
    {Kind::kResourceRaw, "dcl_resource_raw"},
    {Kind::kResource, "dcl_resource"},
    {Kind::kUAVRaw, "dcl_uav_raw"},
    {Kind::kUAVTyped, "dcl_uav_typed"},
    {Kind::kInput, "dcl_input"},
    {Kind::kInputSGV, "dcl_input_sgv"},
    {Kind::kInputSIV, "dcl_input_siv"},
    {Kind::kInputPS, "dcl_input_ps"},
    {Kind::kInputPSSGV, "dcl_input_ps_sgv"},
    {Kind::kInputPSSIV, "dcl_input_ps_siv"},
    {Kind::kOutput, "dcl_output"},
    {Kind::kOutputSIV, "dcl_output_siv"},
    {Kind::kTemps, "dcl_temps"},
    {Kind::kIndexableTemp, "dcl_indexable_temp"},
    {Kind::kInputControlPointCount, "dcl_input_control_point_count"},
    {Kind::kTessellatorDomain, "dcl_tessellator_domain"},
    {Kind::kThreadGroup, "dcl_thread_group"},
    {Kind::kGSInputPrimitive, "dcl_inputprimitive"},
    {Kind::kGSOutputTopology, "dcl_outputtopology"},
    {Kind::kMaxOutputVertexCount, "dcl_maxout"},
    {Kind::kStream, "dcl_stream"},
    {Kind::kHSDecls, "hs_decls"},
    {Kind::kHSControlPointPhase, "hs_control_point_phase"},
    {Kind::kHSForkPhase, "hs_fork_phase"},
    {Kind::kHSJoinPhase, "hs_join_phase"},
    {Kind::kOutputControlPointCount, "dcl_output_control_point_count"},
    {Kind::kTessellatorPartitioning, "dcl_tessellator_partitioning"},
    {Kind::kTessellatorOutputPrimitive, "dcl_tessellator_output_primitive"},
    {Kind::kHSMaxTessFactor, "dcl_hs_max_tessfactor"},
    {Kind::kHSForkPhaseInstanceCount, "dcl_hs_fork_phase_instance_count"},
    {Kind::kHSJoinPhaseInstanceCount, "dcl_hs_join_phase_instance_count"},
};

}  // namespace

// Null for a value past the table, such as 6, which can come straight from a version token.
const char* DXBCProgramTypeName(uint32_t program_type) {
  return program_type < std::size(kProgramTypeNames) ? kProgramTypeNames[program_type] : nullptr;
}

// The index of the matching entry is the program type itself. The comparison is case-sensitive, so
// "PS" is not found.
std::optional<uint32_t> DXBCProgramTypeFromName(std::string_view name) {
  for (uint32_t i = 0; i < std::size(kProgramTypeNames); ++i) {
    if (name == kProgramTypeNames[i]) return i;
  }
  return std::nullopt;
}

// Null for types that have no register name in the table, such as immediates.
const DXBCOperandTypeName* FindDXBCOperandTypeName(uint32_t type) {
  for (const DXBCOperandTypeName& entry : kOperandTypeNames) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

// Returns the first entry that fits, which is the longest because of the table's order. The caller
// moves past the name by its length and reads the indices from there: "vicp[0][0]" gives vicp and
// leaves "[0][0]".
const DXBCOperandTypeName* MatchDXBCOperandTypeName(std::string_view text) {
  for (const DXBCOperandTypeName& entry : kOperandTypeNames) {
    size_t length = std::strlen(entry.name);
    // substr shortens the count when the text is shorter than the name, so short or empty text
    // simply fails to match.
    if (text.substr(0, length) != entry.name) continue;
    // A letter after the name means that a longer word was written, so the search goes on:
    // "oDepthGE" is not oDepth. A digit, a bracket or the end of the text closes the name, as in
    // "r5". The cast is needed because isalpha is undefined for negative char values.
    if (text.size() > length && std::isalpha(static_cast<unsigned char>(text[length]))) continue;
    return &entry;
  }
  return nullptr;
}

// The value must equal an entry exactly; null tells the caller to print it some other way or to
// report it.
const char* FindDXBCEnumName(std::span<const DXBCEnumName> table, uint32_t value) {
  for (const DXBCEnumName& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return nullptr;
}

// The result is optional because 0 can be a valid value, so a miss could not be told from it
// otherwise.
std::optional<uint32_t> FindDXBCEnumValue(std::span<const DXBCEnumName> table, std::string_view name) {
  for (const DXBCEnumName& entry : table) {
    if (name == entry.name) return entry.value;
  }
  return std::nullopt;
}

// The tables have internal linkage, and these accessors are how other code reaches them, to be
// passed to the two lookups above.
std::span<const DXBCEnumName> DXBCSystemValueNames() { return kSystemValueNames; }
std::span<const DXBCEnumName> DXBCInterpolationNames() { return kInterpolationNames; }
std::span<const DXBCEnumName> DXBCResourceDimensionNames() { return kResourceDimensionNames; }
std::span<const DXBCEnumName> DXBCReturnTypeNames() { return kReturnTypeNames; }
std::span<const DXBCEnumName> DXBCSamplerModeNames() { return kSamplerModeNames; }
std::span<const DXBCEnumName> DXBCTessellatorDomainNames() { return kTessellatorDomainNames; }
std::span<const DXBCEnumName> DXBCTessellatorPartitioningNames() { return kTessellatorPartitioningNames; }
std::span<const DXBCEnumName> DXBCTessellatorOutputPrimitiveNames() { return kTessellatorOutputPrimitiveNames; }
std::span<const DXBCEnumName> DXBCPrimitiveNames() { return kPrimitiveNames; }
std::span<const DXBCEnumName> DXBCTopologyNames() { return kTopologyNames; }
std::span<const DXBCEnumName> DXBCGlobalFlagNames() { return kGlobalFlagNames; }
std::span<const DXBCEnumName> DXBCUAVFlagNames() { return kUAVFlagNames; }

// Null for table instructions, comments and raw dwords, which have no row; a table instruction
// takes its name from its DXBCOpcodeInfo.
const char* DXBCDeclarationName(Kind kind) {
  for (const auto& entry : kDeclarationNames) {
    if (entry.kind == kind) return entry.name;
  }
  return nullptr;
}

}  // namespace qel::gpu
