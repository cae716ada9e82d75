/*
 * Decodes shader microcode into parsed structures for control flow, vertex and texture fetches and
 * ALU instructions, and answers queries about the parsed results. Control flow instructions are
 * unpacked in pairs before they go to the decoder for their opcode, while fetches and ALU
 * instructions are read straight from three words. Both fetch decoders share DecodeFetchResult,
 * and ParseAluInstruction learns from two opcode tables how many operands to read. The queries
 * work on the swizzles and write masks that the decoders filled in, so they mean something only
 * after decoding.
 */
#include "gpu/core/ucode.h"

#include <algorithm>

#include "gpu/core/gpu_log.h"

namespace qel::xenos::ucode {

// Three words carry two 48-bit instructions. The second one starts in the upper half of the middle
// word, so its w0 is joined from two words.
void UnpackControlFlowPair(const uint32_t* pair_words, ControlFlowInstruction out[2]) {
  out[0].w0 = pair_words[0];
  out[0].w1 = pair_words[1] & 0xFFFF;
  out[1].w0 = (pair_words[1] >> 16) | (pair_words[2] << 16);
  out[1].w1 = pair_words[2] >> 16;
}

// The inverse of UnpackControlFlowPair. The mask on in[0].w1 keeps its upper bits out of the half
// that belongs to the second instruction.
void PackControlFlowPair(const ControlFlowInstruction in[2], uint32_t out_words[3]) {
  out_words[0] = in[0].w0;
  out_words[1] = (in[0].w1 & 0xFFFF) | (in[1].w0 << 16);
  out_words[2] = (in[1].w0 >> 16) | ((in[1].w1 & 0xFFFF) << 16);
}

// Indexed directly by the vector opcode, so the order and the placeholder entries at the end
// matter. The three masks are the components read from the sources, and ParseAluInstruction takes
// the operand count from the last nonzero one: mad has three operands, frc one. The last number
// holds the flags that keep IsNop from calling an opcode idle when its write mask is empty.
const AluVectorOpcodeInfo kAluVectorOpcodeInfos[32] = {
    {"add", {15, 15, 0}, 0},           {"mul", {15, 15, 0}, 0},          {"max", {15, 15, 0}, 0},
    {"min", {15, 15, 0}, 0},           {"seq", {15, 15, 0}, 0},          {"sgt", {15, 15, 0}, 0},
    {"sge", {15, 15, 0}, 0},           {"sne", {15, 15, 0}, 0},          {"frc", {15, 0, 0}, 0},
    {"trunc", {15, 0, 0}, 0},          {"floor", {15, 0, 0}, 0},         {"mad", {15, 15, 15}, 0},
    {"cndeq", {15, 15, 15}, 0},        {"cndge", {15, 15, 15}, 0},       {"cndgt", {15, 15, 15}, 0},
    {"dp4", {15, 15, 0}, 0},           {"dp3", {7, 7, 0}, 0},            {"dp2add", {3, 3, 1}, 0},
    {"cube", {15, 15, 0}, 0},          {"max4", {15, 0, 0}, 0},          {"setp_eq_push", {9, 9, 0}, 2},
    {"setp_ne_push", {9, 9, 0}, 2},    {"setp_gt_push", {9, 9, 0}, 2},   {"setp_ge_push", {9, 9, 0}, 2},
    {"kill_eq", {15, 15, 0}, 4},       {"kill_gt", {15, 15, 0}, 4},      {"kill_ge", {15, 15, 0}, 4},
    {"kill_ne", {15, 15, 0}, 4},       {"dst", {6, 10, 0}, 0},           {"maxa", {15, 15, 0}, 1},
    {"opcode_30", {0, 0, 0}, 0},       {"opcode_31", {0, 0, 0}, 0},
};

// Indexed by the scalar opcode. After the name come the operand count, the component count of a
// single operand minus one, and the flags: adds takes one operand of two components. mulsc, addsc
// and subsc fill two entries each because bit 0 of those opcodes is also bit 0 of a register
// number (see ParseAluInstruction).
const AluScalarOpcodeInfo kAluScalarOpcodeInfos[64] = {
    {"adds", 1, 1, 0},        {"adds_prev", 1, 0, 0},   {"muls", 1, 1, 0},       {"muls_prev", 1, 0, 0},
    {"muls_prev2", 1, 1, 0},  {"maxs", 1, 1, 0},        {"mins", 1, 1, 0},       {"seqs", 1, 0, 0},
    {"sgts", 1, 0, 0},        {"sges", 1, 0, 0},        {"snes", 1, 0, 0},       {"frcs", 1, 0, 0},
    {"truncs", 1, 0, 0},      {"floors", 1, 0, 0},      {"exp", 1, 0, 0},        {"logc", 1, 0, 0},
    {"log", 1, 0, 0},         {"rcpc", 1, 0, 0},        {"rcpf", 1, 0, 0},       {"rcp", 1, 0, 0},
    {"rsqc", 1, 0, 0},        {"rsqf", 1, 0, 0},        {"rsq", 1, 0, 0},        {"maxas", 1, 1, 1},
    {"maxasf", 1, 1, 1},      {"subs", 1, 1, 0},        {"subs_prev", 1, 0, 0},  {"setp_eq", 1, 0, 2},
    {"setp_ne", 1, 0, 2},     {"setp_gt", 1, 0, 2},     {"setp_ge", 1, 0, 2},    {"setp_inv", 1, 0, 2},
    {"setp_pop", 1, 0, 2},    {"setp_clr", 0, 0, 2},    {"setp_rstr", 1, 0, 2},  {"kills_eq", 1, 0, 4},
    {"kills_gt", 1, 0, 4},    {"kills_ge", 1, 0, 4},    {"kills_ne", 1, 0, 4},   {"kills_one", 1, 0, 4},
    {"sqrt", 1, 0, 0},        {"opcode_41", 0, 0, 0},   {"mulsc", 2, 0, 0},      {"mulsc", 2, 0, 0},
    {"addsc", 2, 0, 0},       {"addsc", 2, 0, 0},       {"subsc", 2, 0, 0},      {"subsc", 2, 0, 0},
    {"sin", 1, 0, 0},         {"cos", 1, 0, 0},         {"retain_prev", 0, 0, 0}, {"opcode_51", 0, 0, 0},
    {"opcode_52", 0, 0, 0},   {"opcode_53", 0, 0, 0},   {"opcode_54", 0, 0, 0},  {"opcode_55", 0, 0, 0},
    {"opcode_56", 0, 0, 0},   {"opcode_57", 0, 0, 0},   {"opcode_58", 0, 0, 0},  {"opcode_59", 0, 0, 0},
    {"opcode_60", 0, 0, 0},   {"opcode_61", 0, 0, 0},   {"opcode_62", 0, 0, 0},  {"opcode_63", 0, 0, 0},
};

}  // namespace qel::xenos::ucode

namespace qel::gpu {

using namespace xenos::ucode;

// Results and operands.

uint32_t InstructionResult::GetUsedWriteMask() const {
  // Cuts the mask to what the target can take: three components for kPointSizeEdgeKillExport, one
  // for depth, none without a target. The other result queries build on this, so a bit for a
  // component the target lacks does not count as used.
  switch (target) {
    case ResultTarget::kNoTarget:
      return 0;
    case ResultTarget::kPointSizeEdgeKillExport:
      return write_mask & 0b0111;
    case ResultTarget::kDepthExport:
      return write_mask & 0b0001;
    default:
      return write_mask & 0b1111;
  }
}

bool InstructionResult::IsStandardSwizzle() const {
  return GetUsedWriteMask() == 0b1111 && components[0] == SwizzleSource::kX && components[1] == SwizzleSource::kY &&
         components[2] == SwizzleSource::kZ && components[3] == SwizzleSource::kW;
}

// Translates written outputs back to the source components they read; constants and unwritten
// outputs add nothing. With mask 0b0011 and Y selected for both outputs, the answer is 0b0010.
uint32_t InstructionResult::GetUsedResultComponents() const {
  uint32_t used_write_mask = GetUsedWriteMask();
  uint32_t used = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // Relies on kX to kW being 0 to 3 and ordered before the constant selectors.
    if ((used_write_mask & (1u << i)) && components[i] <= SwizzleSource::kW) {
      used |= 1u << uint32_t(components[i]);
    }
  }
  return used;
}

// Unlike in GetUsedResultComponents, the bits here are output positions. ones_out is cleared first
// and ends up a subset of the returned mask; a bit returned but absent from ones_out is a constant
// zero.
uint32_t InstructionResult::GetUsedConstantComponents(uint32_t& ones_out) const {
  uint32_t used_write_mask = GetUsedWriteMask();
  uint32_t constants = 0;
  ones_out = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(used_write_mask & (1u << i))) continue;
    if (components[i] == SwizzleSource::k0) {
      constants |= 1u << i;
    } else if (components[i] == SwizzleSource::k1) {
      constants |= 1u << i;
      ones_out |= 1u << i;
    }
  }
  return constants;
}

// Positions past the count repeat the last component, so a two-component X, Y operand reads as X,
// Y, Y, Y. The clamp lets a count of 0 read components[0] and keeps a larger count inside the
// array.
SwizzleSource InstructionOperand::GetComponent(uint32_t i) const {
  uint32_t count = std::clamp(component_count, 1u, 4u);
  return components[std::min(i, count - 1)];
}

bool InstructionOperand::IsStandardSwizzle() const {
  return component_count == 4 && components[0] == SwizzleSource::kX && components[1] == SwizzleSource::kY &&
         components[2] == SwizzleSource::kZ && components[3] == SwizzleSource::kW;
}

// Bit i is set when both operands read the same value at position i. A difference in register,
// addressing, negation or absolute value rules out all four. Comparing through GetComponent lets
// short operands take part: a lone X against X, Y, Z, W gives 0b0001.
uint32_t InstructionOperand::GetIdenticalComponents(const InstructionOperand& other) const {
  if (source != other.source || index != other.index || addressing != other.addressing ||
      is_negated != other.is_negated || is_absolute_value != other.is_absolute_value) {
    return 0;
  }
  uint32_t identical = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    identical |= uint32_t(GetComponent(i) == other.GetComponent(i)) << i;
  }
  return identical;
}

// Control flow.

void DecodeExec(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out) {
  out.cf_index = cf_index;
  out.opcode = cf.opcode();
  out.opcode_name = IsExecEndOpcode(out.opcode) ? "exece" : "exec";
  out.instruction_address = cf.exec_address();
  out.instruction_count = cf.exec_count();
  // These are the values of the unconditional form. The conditional decoders run this function
  // first and then overwrite what differs, so nothing stale remains in these fields when out is
  // reused.
  out.type = ExecKind::kUnconditional;
  out.bool_constant_index = 0;
  out.condition = false;
  out.is_end = IsExecEndOpcode(out.opcode);
  out.is_predicate_clean = cf.exec_predicate_clean();
  out.is_yield = cf.exec_yield();
  out.sequence = cf.exec_sequence();
}

void DecodeCondExec(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out) {
  DecodeExec(cf, cf_index, out);
  // Reads is_end and, further down, opcode, both just set by DecodeExec, so that call has to come
  // first.
  out.opcode_name = out.is_end ? "cexece" : "cexec";
  out.type = ExecKind::kBoolConstant;
  out.bool_constant_index = cf.bool_address();
  out.condition = cf.condition();
  // The boolean forms 3 and 4 do not keep the predicate; 13 and 14 do.
  out.is_predicate_clean = !(out.opcode == 3 || out.opcode == 4);
}

void DecodePredExec(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out) {
  DecodeExec(cf, cf_index, out);
  // The opcode name and the predicate clean flag stay as DecodeExec left them.
  out.type = ExecKind::kPredicate;
  out.condition = cf.condition();
}

void DecodeAnyExec(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out) {
  switch (cf.opcode()) {
    case 3:
    case 4:
    case 13:
    case 14:
      DecodeCondExec(cf, cf_index, out);
      break;
    case 5:
    case 6:
      DecodePredExec(cf, cf_index, out);
      break;
    // Whatever is not one of the conditional forms is decoded as unconditional, so callers have to
    // pass exec opcodes only.
    default:
      DecodeExec(cf, cf_index, out);
      break;
  }
}

void DecodeLoopStart(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedLoopStartInstruction& out) {
  out.cf_index = cf_index;
  out.loop_constant_index = cf.loop_id();
  out.is_repeat = cf.loop_repeat();
  out.loop_skip_address = cf.loop_address();
}

void DecodeLoopEnd(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedLoopEndInstruction& out) {
  out.cf_index = cf_index;
  out.is_predicated_break = cf.loop_predicated_break();
  out.predicate_condition = cf.condition();
  out.loop_constant_index = cf.loop_id();
  // The same address field that DecodeLoopStart stores as the skip target; in a loop end it leads
  // back to the body.
  out.loop_body_address = cf.loop_address();
}

namespace {

void DecodeCallOrJump(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedTargetInstruction& out) {
  out.cf_index = cf_index;
  out.target_address = cf.target_address();
  out.bool_constant_index = 0;
  out.condition = false;
  // The unconditional bit outranks the predicated one. Forms that use no boolean constant or
  // condition keep the defaults set above.
  if (cf.target_unconditional()) {
    out.type = ExecKind::kUnconditional;
    return;
  }
  if (cf.target_predicated()) {
    out.type = ExecKind::kPredicate;
  } else {
    out.type = ExecKind::kBoolConstant;
    out.bool_constant_index = cf.bool_address();
  }
  out.condition = cf.condition();
}

}  // namespace

void DecodeCall(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedCallInstruction& out) {
  DecodeCallOrJump(cf, cf_index, out);
}

void DecodeReturn(const ControlFlowInstruction&, uint32_t cf_index, ParsedReturnInstruction& out) {
  out.cf_index = cf_index;
}

void DecodeJump(const ControlFlowInstruction& cf, uint32_t cf_index, ParsedJumpInstruction& out) {
  DecodeCallOrJump(cf, cf_index, out);
}

void DecodeAlloc(const ControlFlowInstruction& cf, uint32_t cf_index, bool is_vertex_shader,
                 ParsedAllocInstruction& out) {
  out.cf_index = cf_index;
  out.type = cf.alloc_kind();
  out.count = cf.alloc_size();
  out.is_vertex_shader = is_vertex_shader;
}

// Fetches.

void DecodeFetchResult(uint32_t dest, uint32_t dest_swizzle, bool is_relative, InstructionResult& out) {
  // An output has a three-bit selector: 0-3 pick a fetched component, 5 gives one, 7 leaves the
  // register component as it was, and 4 and 6 give zero. A dest_swizzle of 0xF48 decodes, from the
  // lowest output up, as X, Y, 1 and unwritten, with a write mask of 0b0111.
  out.target = ResultTarget::kTempRegister;
  out.index = dest;
  out.addressing = is_relative ? AddressingMode::kRelativeAL : AddressingMode::kAbsolute;
  out.saturate = false;
  out.write_mask = 0b1111;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (dest_swizzle >> (3 * i)) & 7;
    switch (selector) {
      case 0:
      case 1:
      case 2:
      case 3:
        out.components[i] = SwizzleSource(selector);
        break;
      case 5:
        out.components[i] = SwizzleSource::k1;
        break;
      case 7:
        out.components[i] = SwizzleSource::k0;
        // k0 is only a filler here; the cleared mask bit is what preserves the register component.
        out.write_mask &= ~(1u << i);
        break;
      default:
        out.components[i] = SwizzleSource::k0;
        break;
    }
  }
}

// A mini fetch carries its own format, offset and destination, but takes the index register, the
// fetch constant and the stride from the full fetch before it. The return value tells the caller
// whether these words are the full fetch to pass along with later mini fetches.
bool DecodeVertexFetch(const uint32_t* words, const uint32_t* previous_full_fetch,
                       ParsedVertexFetchInstruction& out) {
  VertexFetchInstruction op;
  std::copy_n(words, 3, op.w);
  bool is_full = !op.is_mini_fetch();
  VertexFetchInstruction full;
  // previous_full_fetch is read only for a mini fetch, and must then point to three words.
  std::copy_n(is_full ? words : previous_full_fetch, 3, full.w);

  out = ParsedVertexFetchInstruction();
  out.opcode = 0;
  out.opcode_name = is_full ? "vfetch_full" : "vfetch_mini";
  out.is_mini_fetch = !is_full;
  out.is_predicated = op.is_predicated();
  out.predicate_condition = op.predicate_condition();

  out.operand_count = 2;
  InstructionOperand& index_operand = out.operands[0];
  index_operand.source = OperandSource::kTempRegister;
  index_operand.index = full.src();
  index_operand.addressing = full.src_relative() ? AddressingMode::kRelativeAL : AddressingMode::kAbsolute;
  index_operand.component_count = 1;
  index_operand.components[0] = SwizzleSource(full.src_component());
  InstructionOperand& constant_operand = out.operands[1];
  constant_operand.source = OperandSource::kVertexFetchConstant;
  constant_operand.index = full.fetch_constant();

  DecodeFetchResult(op.dest(), op.dest_swizzle(), op.dest_relative(), out.result);

  auto& attributes = out.attributes;
  attributes.data_format = op.data_format();
  attributes.offset = op.offset();
  // Stride, index rounding and constant validity belong to the fetch that mini fetches share,
  // hence full and not op.
  attributes.stride = full.stride();
  attributes.exp_adjust = op.exp_adjust();
  attributes.prefetch_count = op.prefetch_count();
  attributes.signed_rf_mode = op.signed_rf_mode();
  attributes.is_index_rounded = full.round_index();
  attributes.is_signed = op.is_signed();
  attributes.is_integer = op.is_integer();
  attributes.fetch_constant_valid = full.fetch_constant_valid();
  return is_full;
}

namespace {

// A null return marks an opcode without a name here, and DecodeTextureFetch uses it as its test
// for a supported opcode. The mask on the dimension keeps the lookup inside the four-entry tables.
const char* TextureFetchName(uint32_t opcode, uint32_t dimension) {
  static constexpr const char* kFetch[] = {"tfetch1D", "tfetch2D", "tfetch3D", "tfetchCube"};
  static constexpr const char* kBorderColorFrac[] = {"getBCF1D", "getBCF2D", "getBCF3D", "getBCFCube"};
  static constexpr const char* kComputedLod[] = {"getCompTexLOD1D", "getCompTexLOD2D", "getCompTexLOD3D",
                                                 "getCompTexLODCube"};
  static constexpr const char* kWeights[] = {"getWeights1D", "getWeights2D", "getWeights3D", "getWeightsCube"};
  switch (FetchOpcode(opcode)) {
    case FetchOpcode::kTextureFetch:
      return kFetch[dimension & 3];
    case FetchOpcode::kGetTextureBorderColorFrac:
      return kBorderColorFrac[dimension & 3];
    case FetchOpcode::kGetTextureComputedLod:
      return kComputedLod[dimension & 3];
    case FetchOpcode::kGetTextureWeights:
      return kWeights[dimension & 3];
    case FetchOpcode::kGetTextureGradients:
      return "getGradients";
    case FetchOpcode::kSetTextureLod:
      return "setTexLOD";
    case FetchOpcode::kSetTextureGradientsHorz:
      return "setGradientH";
    case FetchOpcode::kSetTextureGradientsVert:
      return "setGradientV";
    default:
      return nullptr;
  }
}

}  // namespace

void DecodeTextureFetch(const uint32_t* words, ParsedTextureFetchInstruction& out) {
  TextureFetchInstruction op;
  std::copy_n(words, 3, op.w);
  const char* name = TextureFetchName(op.opcode(), op.dimension());
  // Returns before out is reset, so for an unsupported opcode out still holds whatever the caller
  // put there.
  if (!name) return;

  uint32_t coordinate_count;
  bool has_fetch_constant = true;
  switch (FetchOpcode(op.opcode())) {
    case FetchOpcode::kGetTextureGradients:
      coordinate_count = 2;
      break;
    case FetchOpcode::kSetTextureLod:
      coordinate_count = 1;
      // Without a fetch constant the decoder stops after the coordinates, so the result and the
      // attributes keep their defaults for the set opcodes.
      has_fetch_constant = false;
      break;
    case FetchOpcode::kSetTextureGradientsHorz:
    case FetchOpcode::kSetTextureGradientsVert:
      coordinate_count = 3;
      has_fetch_constant = false;
      break;
    default: {
      static constexpr uint32_t kCounts[] = {1, 2, 3, 3};
      coordinate_count = kCounts[op.dimension()];
      break;
    }
  }

  out = ParsedTextureFetchInstruction();
  out.opcode = op.opcode();
  out.opcode_name = name;
  out.dimension = op.dimension();
  out.is_predicated = op.is_predicated();
  out.predicate_condition = op.predicate_condition();

  InstructionOperand& coordinates = out.operands[0];
  coordinates.source = OperandSource::kTempRegister;
  coordinates.index = op.src();
  coordinates.addressing = op.src_relative() ? AddressingMode::kRelativeAL : AddressingMode::kAbsolute;
  coordinates.component_count = coordinate_count;
  for (uint32_t i = 0; i < 4; ++i) {
    // These selectors are plain component numbers, unlike ALU swizzles, which SetSwizzle reads
    // relative to the position. All four are stored even when coordinate_count is lower.
    coordinates.components[i] = SwizzleSource((op.src_swizzle() >> (2 * i)) & 3);
  }
  out.operand_count = 1;
  if (!has_fetch_constant) return;

  DecodeFetchResult(op.dest(), op.dest_swizzle(), op.dest_relative(), out.result);
  InstructionOperand& constant = out.operands[1];
  constant.source = OperandSource::kTextureFetchConstant;
  constant.index = op.fetch_constant();
  out.operand_count = 2;

  auto& attributes = out.attributes;
  attributes.fetch_valid_only = op.fetch_valid_only();
  attributes.unnormalized_coordinates = op.unnormalized_coordinates();
  attributes.mag_filter = op.mag_filter();
  attributes.min_filter = op.min_filter();
  attributes.mip_filter = op.mip_filter();
  attributes.aniso_filter = op.aniso_filter();
  attributes.vol_mag_filter = op.vol_mag_filter();
  attributes.vol_min_filter = op.vol_min_filter();
  attributes.use_computed_lod = op.use_computed_lod();
  attributes.use_register_lod = op.use_register_lod();
  attributes.use_register_gradients = op.use_register_gradients();
  // Fixed-point fields: the bias counts sixteenths and the offsets count halves, so a raw bias of
  // 8 becomes 0.5 and a raw offset of 3 becomes 1.5.
  attributes.lod_bias = float(op.lod_bias()) / 16.0f;
  attributes.offset_x = float(op.offset_x()) / 2.0f;
  attributes.offset_y = float(op.offset_y()) / 2.0f;
  attributes.offset_z = float(op.offset_z()) / 2.0f;
}

uint32_t ParsedTextureFetchInstruction::GetNonZeroResultComponents() const {
  // Starts from the components the opcode can deliver and keeps those the result reads.
  // getWeights2D delivers X, Y and W (0b1011); with mip filter 0, W drops out, and a result that
  // reads only X and W ends with 0b0001. The set opcodes give 0.
  uint32_t components = 0;
  switch (FetchOpcode(opcode)) {
    case FetchOpcode::kTextureFetch:
    case FetchOpcode::kGetTextureGradients:
      components = 0b1111;
      break;
    case FetchOpcode::kGetTextureBorderColorFrac:
    case FetchOpcode::kGetTextureComputedLod:
      components = 0b0001;
      break;
    case FetchOpcode::kGetTextureWeights: {
      static constexpr uint32_t kByDimension[] = {0b1001, 0b1011, 0b1111, 0b1011};
      components = kByDimension[dimension & 3];
      // Point and basemap mip filters blend no mip levels: no weight between them.
      if (attributes.mip_filter == 0 || attributes.mip_filter == 2) components &= ~0b1000u;
      break;
    }
    default:
      break;
  }
  return components & result.GetUsedResultComponents();
}

// ALU.

namespace {

// Which of the two constant-relative bits a float-constant source uses: the
// first constant of the instruction takes w1 bit 31, the second w1 bit 30.
bool ConstantSourceIsFirst(const AluInstruction& op, uint32_t source) {
  // A constant source is the first one when the lower-numbered sources are all temporaries. If
  // source 1 is a temporary and 2 and 3 are constants, source 2 takes the first bit and source 3
  // the second; if all three are constants, 2 and 3 share the second bit.
  switch (source) {
    case 1:
      return true;
    case 2:
      return op.src_is_temp(1);
    default:
      return op.src_is_temp(1) && op.src_is_temp(2);
  }
}

AddressingMode ConstantAddressing(const AluInstruction& op, uint32_t source) {
  bool relative = ConstantSourceIsFirst(op, source) ? op.const_1_relative() : op.const_0_relative();
  if (!relative) return AddressingMode::kAbsolute;
  // One bit for the whole instruction chooses the address register, so its relative constants all
  // go through the same one.
  return op.relative_uses_a0() ? AddressingMode::kRelativeA0 : AddressingMode::kRelativeAL;
}

// A two-bit field is an offset from its own position, so a four-component swizzle of 0 means X, Y,
// Z, W. A one-component operand uses the last field, and a two-component one the last and then the
// first: there a swizzle of 0 yields W, then X.
void SetSwizzle(uint32_t swizzle, uint32_t component_count, InstructionOperand& out) {
  out.component_count = component_count;
  auto field = [swizzle](uint32_t i) { return (swizzle >> (2 * i)) & 3; };
  switch (component_count) {
    case 1:
      out.components[0] = SwizzleSource((field(3) + 3) & 3);
      break;
    case 2:
      out.components[0] = SwizzleSource((field(3) + 3) & 3);
      out.components[1] = SwizzleSource(field(0));
      break;
    default:
      for (uint32_t i = 0; i < 4; ++i) out.components[i] = SwizzleSource((field(i) + i) & 3);
      break;
  }
}

}  // namespace

// For a temporary the index also carries modifiers: bits 0-5 are the register, bit 6 relative
// addressing and bit 7 the absolute value, so 0xC5 is register 5 with both set. A constant uses
// the whole index as its number, so its absolute flag comes from a bit that the instruction's
// constants share.
void DecodeAluOperand(const uint32_t* words, uint32_t source, uint32_t component_count, InstructionOperand& out) {
  AluInstruction op;
  std::copy_n(words, 3, op.w);
  out = InstructionOperand();
  uint32_t index = op.src_index(source);
  if (op.src_is_temp(source)) {
    out.source = OperandSource::kTempRegister;
    out.index = index & 63;
    out.addressing = (index & 0x40) ? AddressingMode::kRelativeAL : AddressingMode::kAbsolute;
    out.is_absolute_value = (index & 0x80) != 0;
  } else {
    out.source = OperandSource::kFloatConstant;
    out.index = index;
    out.addressing = ConstantAddressing(op, source);
    out.is_absolute_value = op.abs_constants();
  }
  out.is_negated = op.src_negate(source);
  SetSwizzle(op.src_swizzle(source), component_count, out);
}

// Outside exports the vector and scalar units write to registers of their own. In an export both
// write to one target, named by the vector destination, and their masks divide its components
// between them.
void ParseAluInstruction(const uint32_t* words, xenos::ShaderType type, ParsedALUInstruction& out) {
  AluInstruction op;
  std::copy_n(words, 3, op.w);
  out = ParsedALUInstruction();
  out.is_predicated = op.is_predicated();
  out.predicate_condition = op.predicate_condition();

  out.vector_opcode = op.vector_opcode();
  out.scalar_opcode = op.scalar_opcode();
  const AluVectorOpcodeInfo& vector_info = kAluVectorOpcodeInfos[out.vector_opcode];
  const AluScalarOpcodeInfo& scalar_info = kAluScalarOpcodeInfos[out.scalar_opcode];
  out.vector_opcode_name = vector_info.name;
  out.scalar_opcode_name = scalar_info.name;

  InstructionResult& vector_result = out.vector_and_constant_result;
  InstructionResult& scalar_result = out.scalar_result;
  vector_result.saturate = op.vector_saturate();
  scalar_result.saturate = op.scalar_saturate();
  uint32_t vector_mask = op.vector_write_mask();
  uint32_t scalar_mask = op.scalar_write_mask();

  if (!op.is_export()) {
    vector_result.target = ResultTarget::kTempRegister;
    vector_result.index = op.vector_dest();
    vector_result.addressing =
        op.vector_dest_relative() ? AddressingMode::kRelativeAL : AddressingMode::kAbsolute;
    vector_result.write_mask = vector_mask;
    scalar_result.target = ResultTarget::kTempRegister;
    scalar_result.index = op.scalar_dest();
    scalar_result.addressing =
        op.scalar_dest_relative() ? AddressingMode::kRelativeAL : AddressingMode::kAbsolute;
    scalar_result.write_mask = scalar_mask;
  } else {
    uint32_t dest = op.vector_dest();
    ResultTarget target = ResultTarget::kNoTarget;
    uint32_t index = 0;
    // The memory export numbers are tested before the shader type because they are accepted for
    // either type; 33 to 37 become data indices 0 to 4.
    if (dest == 32) {
      target = ResultTarget::kMemExportAddress;
    } else if (dest >= 33 && dest <= 37) {
      target = ResultTarget::kMemExportData;
      index = dest - 33;
    } else if (type == xenos::ShaderType::kPixel) {
      if (dest <= 3) {
        target = ResultTarget::kColorExport;
        index = dest & 3;
      } else if (dest == 61) {
        target = ResultTarget::kDepthExport;
      }
    } else if (type == xenos::ShaderType::kVertex) {
      if (dest <= 15) {
        target = ResultTarget::kInterpolatorExport;
        index = dest & 0xF;
      } else if (dest == 62) {
        target = ResultTarget::kPositionExport;
      } else if (dest == 63) {
        target = ResultTarget::kPointSizeEdgeKillExport;
      }
    }
    if (target == ResultTarget::kNoTarget) {
      // Parsing goes on after the error. The target stays kNoTarget, for which GetUsedWriteMask
      // returns 0, so the queries see no write.
      QEL_LOG(g_log, log::kError, "ShaderTranslator::ParseAluInstruction: Unsupported write to export {}", dest);
    }
    vector_result.target = target;
    vector_result.index = index;
    scalar_result.target = target;
    scalar_result.index = index;

    // A component in both masks is written as 1. One in neither is written as 0 if the scalar
    // destination's relative bit is set, since an export has no scalar register to address. Vector
    // mask 0b0011 and scalar mask 0b0110 leave component 0 to the vector unit and 2 to the scalar
    // unit, make 1 a one, and make 3 a zero if that bit is set.
    uint32_t constant_1_mask = vector_mask & scalar_mask;
    uint32_t constant_0_mask = op.scalar_dest_relative() ? (~(vector_mask | scalar_mask) & 0xF) : 0;
    vector_result.write_mask = (vector_mask & ~scalar_mask) | constant_1_mask | constant_0_mask;
    for (uint32_t i = 0; i < 4; ++i) {
      if (constant_0_mask & (1u << i)) {
        vector_result.components[i] = SwizzleSource::k0;
      } else if (constant_1_mask & (1u << i)) {
        vector_result.components[i] = SwizzleSource::k1;
      }
    }
    // Removing the vector bits keeps the two write masks disjoint, so the units do not write the
    // same component of the shared target.
    scalar_result.write_mask = scalar_mask & ~vector_mask;
  }

  // Vector operands: as many as the highest source the opcode reads.
  if (vector_info.src_masks[2]) {
    out.vector_operand_count = 3;
  } else if (vector_info.src_masks[1]) {
    out.vector_operand_count = 2;
  } else if (vector_info.src_masks[0]) {
    out.vector_operand_count = 1;
  }
  for (uint32_t i = 0; i < out.vector_operand_count; ++i) {
    // Sources are numbered from 1. A vector operand gets all four components even if the opcode's
    // mask reads fewer.
    DecodeAluOperand(words, i + 1, 4, out.vector_operands[i]);
  }

  // Scalar operands.
  out.scalar_operand_count = scalar_info.operand_count;
  // A single scalar operand comes from source 3, the same field that a third vector operand uses.
  if (scalar_info.operand_count == 1) {
    DecodeAluOperand(words, 3, uint32_t(scalar_info.single_component_count_minus_1) + 1, out.scalar_operands[0]);
  } else if (scalar_info.operand_count == 2) {
    // The pair is a float constant and a temporary register. DecodeAluOperand does not fit, since
    // the bit it would take as the choice between the two is part of the register number here.
    InstructionOperand& constant = out.scalar_operands[0];
    constant.source = OperandSource::kFloatConstant;
    constant.index = op.src_index(3);
    constant.addressing = ConstantAddressing(op, 3);
    constant.is_negated = op.src_negate(3);
    constant.is_absolute_value = op.abs_constants();
    SetSwizzle(op.src_swizzle(3), 1, constant);

    InstructionOperand& reg = out.scalar_operands[1];
    reg.source = OperandSource::kTempRegister;
    // The register number is pieced together: bit 0 from the opcode, bit 1 from source 3's
    // temporary flag and bits 2-5 from w[1]. An odd opcode, a clear flag and 8 in w[1] & 0x3C give
    // register 9.
    reg.index = (op.scalar_opcode() & 1) | (uint32_t(op.src_is_temp(3)) << 1) | (op.w[1] & 0x3C);
    reg.addressing = AddressingMode::kAbsolute;
    reg.is_negated = op.src_negate(3);
    reg.is_absolute_value = op.abs_constants();
    reg.component_count = 1;
    // This is a plain component number, so it bypasses the relative decoding of SetSwizzle.
    reg.components[0] = SwizzleSource(op.w[1] & 3);
  }
}

// Accepts only the exact idle encoding and is stricter than IsNop: a leftover register index or
// saturate bit is enough to fail. For exports the index is not checked, because it describes the
// target shared with the vector unit.
bool ParsedALUInstruction::IsScalarOpDefaultNop() const {
  if (scalar_opcode != kScalarOpRetainPrev || scalar_result.write_mask || scalar_result.saturate) return false;
  if (scalar_result.target == ResultTarget::kTempRegister &&
      (scalar_result.index || scalar_result.addressing != AddressingMode::kAbsolute)) {
    return false;
  }
  return true;
}

bool ParsedALUInstruction::IsVectorOpDefaultNop() const {
  if (vector_opcode != kVectorOpMax || vector_and_constant_result.write_mask ||
      vector_and_constant_result.saturate) {
    return false;
  }
  // The idle vector encoding reads register 0 twice, with no modifier and no reordering; anything
  // else counts as a deliberate instruction.
  for (uint32_t i = 0; i < 2; ++i) {
    const InstructionOperand& operand = vector_operands[i];
    if (operand.source != OperandSource::kTempRegister || operand.index ||
        operand.addressing != AddressingMode::kAbsolute || operand.is_negated || operand.is_absolute_value ||
        !operand.IsStandardSwizzle()) {
      return false;
    }
  }
  if (vector_and_constant_result.target == ResultTarget::kTempRegister) {
    return !vector_and_constant_result.index &&
           vector_and_constant_result.addressing == AddressingMode::kAbsolute;
  }
  // An export (or no target) with an idle vector unit: the instruction is
  // there for its scalar part.
  return !IsScalarOpDefaultNop();
}

// The flags matter because an opcode that has them acts without writing a component. A scalar
// opcode other than kScalarOpRetainPrev also counts as work, even with an empty mask.
bool ParsedALUInstruction::IsNop() const {
  return scalar_opcode == kScalarOpRetainPrev && !scalar_result.GetUsedWriteMask() &&
         !vector_and_constant_result.GetUsedWriteMask() && !kAluVectorOpcodeInfos[vector_opcode].flags;
}

// The stream constant is recognized in one shape only: a mad into the export address that fills
// all four components, with an unmodified, absolutely addressed float constant as the term added.
// Other shapes give 0xFFFFFFFF, which callers must test for before using the value as a constant
// index.
uint32_t ParsedALUInstruction::GetMemExportStreamConstant() const {
  const InstructionResult& result = vector_and_constant_result;
  if (result.target != ResultTarget::kMemExportAddress || vector_opcode != kVectorOpMad ||
      result.GetUsedResultComponents() != 0b1111 || result.saturate) {
    return 0xFFFFFFFFu;
  }
  const InstructionOperand& operand = vector_operands[2];
  if (operand.source != OperandSource::kFloatConstant || operand.addressing != AddressingMode::kAbsolute ||
      operand.is_negated || operand.is_absolute_value || !operand.IsStandardSwizzle()) {
    return 0xFFFFFFFFu;
  }
  return operand.index;
}

const char* GetVertexFormatName(uint32_t data_format) {
  // The format numbers are sparse, running from 6 to 57 with gaps; a number without a case still
  // gives a non-null pointer.
  switch (data_format) {
    case 6:
      return "FMT_8_8_8_8";
    case 7:
      return "FMT_2_10_10_10";
    case 16:
      return "FMT_10_11_11";
    case 17:
      return "FMT_11_11_10";
    case 25:
      return "FMT_16_16";
    case 26:
      return "FMT_16_16_16_16";
    case 31:
      return "FMT_16_16_FLOAT";
    case 32:
      return "FMT_16_16_16_16_FLOAT";
    case 33:
      return "FMT_32";
    case 34:
      return "FMT_32_32";
    case 35:
      return "FMT_32_32_32_32";
    case 36:
      return "FMT_32_FLOAT";
    case 37:
      return "FMT_32_32_FLOAT";
    case 38:
      return "FMT_32_32_32_32_FLOAT";
    case 57:
      return "FMT_32_32_32_FLOAT";
    default:
      return "";
  }
}

}  // namespace qel::gpu
