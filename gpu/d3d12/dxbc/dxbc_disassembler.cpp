/*
 * Turns a DXBC container into assembly text that keeps what is needed to write the same bytes
 * again. The container is read first, and layouts the text cannot express are refused with an
 * error. After that, every chunk becomes either a readable form or a ".chunk" line with its bytes
 * in hex. Signatures, resource definitions and the program are parsed into models, written again
 * and compared with the chunk, and the readable form is used only when the bytes agree. Single
 * instructions follow the same pattern: Format returns nullopt where it has no syntax, and the
 * caller prints raw dwords instead.
 */
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using Kind = DXBCAsmInstruction::Kind;

// Infinities, NaNs and denormals print as their bit pattern, so a NaN keeps its payload. Other
// values print as decimal, with ".0" added when neither a point nor an exponent shows that it is a
// float: 0x3F800000 gives "1.0", while 1e+20 stays as it is.
std::string FormatDXBCFloatValue(uint32_t bits) {
  float value = std::bit_cast<float>(bits);
  bool denormal = !(bits & 0x7F800000u) && (bits & 0x007FFFFFu);
  if (!std::isfinite(value) || denormal) return fmt::format("0x{:08X}", bits);
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Small magnitudes of either sign print as decimal, the rest as hex. 0xFFFFFFFF is at least
// 0xFFFF0001, so it prints as "-" and 0 - 0xFFFFFFFF = 1, giving "-1". The lowest such value is
// -65535; 0xFFFF0000 and 65536 (0x00010000) both come out as hex.
std::string FormatDXBCIntegerValue(uint32_t value) {
  if (value <= 0xFFFF) return fmt::format("{}", value);
  if (value >= 0xFFFF0001u) return fmt::format("-{}", 0u - value);
  return fmt::format("0x{:08X}", value);
}

std::string QuoteDXBCString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative; the unsigned copy
    // keeps the range test and the two hex digits right. A NUL inside the text becomes \x00 and
    // does not end it.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          out += fmt::format("\\x{:02X}", byte);
        } else {
          out += c;
        }
        break;
    }
  }
  return out + "\"";
}

namespace {

constexpr char kComponentLetters[] = "xyzw";

std::string FormatNumber(uint32_t value) {
  return value <= 0xFFFF ? fmt::format("{}", value) : fmt::format("0x{:08X}", value);
}

// A relative index packs a temp register and one component as register * 4 + component: 6 is r1.z,
// and with offset 3 the text is "r1.z + 3". kNone has to be tested first, since it is a marker and
// not a packed register. A zero offset is left out.
std::string FormatIndex(const DXBCOperandIndex& index) {
  if (index.relative == DXBCOperandIndex::kNone) return fmt::format("{}", index.offset);
  std::string text = fmt::format("r{}.{}", index.relative >> 2, kComponentLetters[index.relative & 3]);
  if (index.offset) text += fmt::format(" + {}", index.offset);
  return text;
}

bool IsRangeType(uint32_t type) {
  return type == D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER || type == D3D10_SB_OPERAND_TYPE_RESOURCE ||
         type == D3D10_SB_OPERAND_TYPE_SAMPLER || type == D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW;
}

// The register part of an operand ("r5", "x0[r1.x + 3]", "T1[0:*]").
std::optional<std::string> FormatRegister(uint32_t type, uint32_t dimension, const DXBCOperandIndex* index,
                                          bool declaration) {
  const DXBCOperandTypeName* name = FindDXBCOperandTypeName(type);
  // No text exists for an operand type without a name or for more than three indices; nullopt
  // passes up through FormatSource or FormatDest to Format, which gives up on the whole
  // instruction.
  if (!name || dimension > 3) return std::nullopt;
  std::string text = name->name;
  uint32_t first = 0;
  // Only a constant first index can be joined to the name, as in "r5". A relative one leaves
  // `first` at 0, so the loop below prints it in brackets like the others.
  if (name->first_index_inline && dimension && index[0].relative == DXBCOperandIndex::kNone) {
    text += fmt::format("{}", index[0].offset);
    first = 1;
  }
  // In a declaration the three indices of a range type are an id, a lower bound and an upper
  // bound: 1, 0, 0xFFFFFFFF gives "T1[0:*]". A use of the same register in an instruction, or a
  // relative bound, takes the plain bracket form below.
  if (declaration && IsRangeType(type) && dimension == 3 && first == 1 &&
      index[1].relative == DXBCOperandIndex::kNone && index[2].relative == DXBCOperandIndex::kNone) {
    return text + fmt::format("[{}:{}]", index[1].offset,
                              index[2].offset == 0xFFFFFFFFu ? std::string("*") : fmt::format("{}", index[2].offset));
  }
  for (uint32_t i = first; i < dimension; ++i) text += "[" + FormatIndex(index[i]) + "]";
  return text;
}

// Sources of these types print their swizzle only when it is not xyzw: the
// writer writes no components for them, or one, or (the sampler in a
// declaration) the swizzle as given.
bool SwizzleOptional(uint32_t type) {
  return DXBCIsZeroComponentType(type) || DXBCIsOneComponentType(type) || type == D3D10_SB_OPERAND_TYPE_SAMPLER ||
         type == D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK;
}

std::string FormatSwizzle(uint32_t swizzle) {
  // A swizzle holds two bits per component, x lowest. Multiplying by 0x55 copies the lowest pair
  // into all four places, so equality means one repeated component: 0xAA has low bits 2, and 2 *
  // 0x55 = 0xAA, which prints ".z". 0xE4 differs and prints ".xyzw".
  if (swizzle == (swizzle & 3) * 0x55) return std::string(".") + kComponentLetters[swizzle & 3];
  std::string text = ".";
  for (uint32_t i = 0; i < 4; ++i) text += kComponentLetters[(swizzle >> (2 * i)) & 3];
  return text;
}

// Formats one source operand, or returns nullopt when its register has no text. `integer` changes
// only how immediates print, and `declaration` affects the range syntax and whether an xyzw
// swizzle may be dropped.
std::optional<std::string> FormatSource(const DXBCSrcOperand& operand, bool integer, bool declaration) {
  std::string body;
  if (operand.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) {
    auto value = [&](uint32_t bits) { return integer ? FormatDXBCIntegerValue(bits) : FormatDXBCFloatValue(bits); };
    const uint32_t* v = operand.immediate;
    // Bits are compared, not float values, so 0.0 and -0.0 do not collapse into one and four
    // identical NaN patterns do.
    bool uniform = v[0] == v[1] && v[0] == v[2] && v[0] == v[3];
    body = uniform ? "l(" + value(v[0]) + ")"
                   : fmt::format("l({}, {}, {}, {})", value(v[0]), value(v[1]), value(v[2]), value(v[3]));
    if (operand.swizzle != D3D10_SB_4_COMPONENT_NOSWIZZLE) body += FormatSwizzle(operand.swizzle);
  } else {
    auto reg = FormatRegister(operand.type, operand.index_dimension, operand.index, declaration);
    if (!reg) return std::nullopt;
    body = *reg;
    // An xyzw swizzle is dropped only in declarations and for the types of SwizzleOptional. Other
    // register sources in instructions spell it out as ".xyzw"; any different swizzle is printed
    // in all cases.
    if (operand.swizzle != D3D10_SB_4_COMPONENT_NOSWIZZLE || !(declaration || SwizzleOptional(operand.type))) {
      body += FormatSwizzle(operand.swizzle);
    }
  }
  // The bars go on before the minus sign, so an operand with both modifiers reads "-|r0.x|": the
  // negation applies to the absolute value.
  if (operand.absolute) body = "|" + body + "|";
  if (operand.negate) body = "-" + body;
  return body;
}

std::optional<std::string> FormatDest(const DXBCDestOperand& operand, bool declaration) {
  auto reg = FormatRegister(operand.type, operand.index_dimension, operand.index, declaration);
  if (!reg) return std::nullopt;
  std::string text = *reg;
  // Unlike a swizzle, a write mask has one bit per component: 0x5 gives ".xz". An empty mask
  // prints no suffix at all, not a lone dot.
  if (operand.write_mask & 0xF) {
    text += ".";
    for (uint32_t i = 0; i < 4; ++i) {
      if ((operand.write_mask >> i) & 1) text += kComponentLetters[i];
    }
  }
  return text;
}

// A value without a name in the table prints as its decimal number, so it is not lost.
std::string EnumText(std::span<const DXBCEnumName> table, uint32_t value) {
  const char* name = FindDXBCEnumName(table, value);
  return name ? std::string(name) : fmt::format("{}", value);
}

// Each named bit is cleared once printed, and whatever remains follows as one hex number, so
// unnamed bits survive in the text. Zero flags give an empty string, which the global flags case
// relies on to leave out the trailing space.
std::string FlagsText(std::span<const DXBCEnumName> table, uint32_t flags, const char* separator) {
  std::string text;
  for (const DXBCEnumName& entry : table) {
    if (!(flags & entry.value)) continue;
    if (!text.empty()) text += separator;
    text += entry.name;
    flags &= ~entry.value;
  }
  if (flags) {
    if (!text.empty()) text += separator;
    text += fmt::format("0x{:08X}", flags);
  }
  return text;
}

// The four component types, then the bits above them when any is set.
std::string ReturnTypeText(uint32_t token) {
  std::string text = "(";
  for (uint32_t i = 0; i < 4; ++i) {
    if (i) text += ",";
    // Each component takes four bits, the first in the lowest: 0x4321 looks up 1, 2, 3 and 4 in
    // that order.
    text += EnumText(DXBCReturnTypeNames(), (token >> (4 * i)) & 0xF);
  }
  // The upper bits are printed in place, not shifted down: 0x00015555 adds ",0x00010000".
  if (token >> 16) text += fmt::format(",0x{:08X}", token & 0xFFFF0000u);
  return text + ")";
}

std::string RawText(const std::vector<uint32_t>& words) {
  std::string text = ".raw";
  for (size_t i = 0; i < words.size(); ++i) text += fmt::format("{} 0x{:08X}", i ? "," : "", words[i]);
  return text;
}

// The text of one instruction, or nullopt when some part has none. The meaning of `values` depends
// on the kind, so each case reads its own slots.
std::optional<std::string> Format(const DXBCAsmInstruction& in) {
  const uint32_t* v = in.values;
  // The declaration cases that take a register use the first operand only; a missing one gives
  // nullopt, just like one that cannot be printed.
  auto source = [&](bool declaration) {
    return in.sources.empty() ? std::nullopt : FormatSource(in.sources[0], false, declaration);
  };
  auto dest = [&]() { return in.dests.empty() ? std::nullopt : FormatDest(in.dests[0], true); };
  const char* name = DXBCDeclarationName(in.kind);
  switch (in.kind) {
    case Kind::kTable: {
      if (!in.info) return std::nullopt;
      std::string text = in.info->name;
      // Both conditions are needed: the control bits of an instruction are read as saturate or as
      // a zero/nonzero test only if its table entry says that is what they hold.
      if (in.info->control == DXBCControl::kSaturate && (in.control & D3D10_SB_INSTRUCTION_SATURATE_MASK)) {
        text += "_sat";
      }
      if (in.info->control == DXBCControl::kTest) {
        text += (in.control >> D3D10_SB_INSTRUCTION_TEST_BOOLEAN_SHIFT) & 1 ? "_nz" : "_z";
      }
      // Shared by both loops, so the first operand follows a space and later ones a comma, even
      // when an instruction has no destinations.
      bool first = true;
      for (const DXBCDestOperand& operand : in.dests) {
        auto part = FormatDest(operand, false);
        if (!part) return std::nullopt;
        text += (first ? " " : ", ") + *part;
        first = false;
      }
      for (size_t i = 0; i < in.sources.size(); ++i) {
        // `integer_sources` has one bit per source position: with 0b10 an immediate in the second
        // source prints as an integer and one in the first as a float.
        auto part = FormatSource(in.sources[i], (in.info->integer_sources >> i) & 1, false);
        if (!part) return std::nullopt;
        text += (first ? " " : ", ") + *part;
        first = false;
      }
      return text;
    }
    case Kind::kGlobalFlags: {
      std::string flags = FlagsText(DXBCGlobalFlagNames(), v[0], " | ");
      return flags.empty() ? std::string(name) : std::string(name) + " " + flags;
    }
    case Kind::kConstantBuffer: {
      auto operand = source(true);
      if (!operand) return std::nullopt;
      // The size in v[0] gets its own brackets after the operand's: bounds 0:0 and a size of 4
      // read "[0:0][4]".
      return fmt::format("{} {}[{}], {}, space={}", name, *operand, v[0], v[1] ? "dynamicIndexed" : "immediateIndexed",
                         v[2]);
    }
    case Kind::kSampler: {
      auto operand = source(true);
      if (!operand) return std::nullopt;
      return fmt::format("{} {}, {}, space={}", name, *operand, EnumText(DXBCSamplerModeNames(), v[0]), v[1]);
    }
    case Kind::kResourceRaw:
    case Kind::kUAVRaw: {
      auto operand = source(true);
      if (!operand) return std::nullopt;
      // The raw UAV keeps its flags in v[0] and so has its space in v[1]; the raw resource has no
      // flags and starts with the space.
      uint32_t space = in.kind == Kind::kUAVRaw ? v[1] : v[0];
      std::string text = fmt::format("{} {}, space={}", name, *operand, space);
      if (in.kind == Kind::kUAVRaw && v[0]) text += ", " + FlagsText(DXBCUAVFlagNames(), v[0], ", ");
      return text;
    }
    case Kind::kResource:
    case Kind::kUAVTyped: {
      auto operand = source(true);
      // The two kinds share v[0], the dimension, and differ after it. A resource has return type,
      // space and the number shown in parentheses in v[1] to v[3]; a typed UAV has flags, return
      // type and space there.
      bool typed_uav = in.kind == Kind::kUAVTyped;
      const char* dimension = FindDXBCEnumName(DXBCResourceDimensionNames(), v[0]);
      if (!operand || !dimension) return std::nullopt;
      std::string text = fmt::format("{}_{}", name, dimension);
      if (!typed_uav && v[3]) text += fmt::format("({})", v[3]);
      text += fmt::format(" {} {}, space={}", ReturnTypeText(typed_uav ? v[2] : v[1]), *operand,
                          typed_uav ? v[3] : v[2]);
      if (typed_uav && v[1]) text += ", " + FlagsText(DXBCUAVFlagNames(), v[1], ", ");
      return text;
    }
    case Kind::kInput:
    case Kind::kOutput: {
      auto operand = dest();
      if (!operand) return std::nullopt;
      return fmt::format("{} {}", name, *operand);
    }
    case Kind::kInputSGV:
    case Kind::kInputSIV:
    case Kind::kInputPSSGV:
    case Kind::kOutputSIV: {
      auto operand = dest();
      if (!operand) return std::nullopt;
      return fmt::format("{} {}, {}", name, *operand, EnumText(DXBCSystemValueNames(), v[0]));
    }
    case Kind::kInputPS: {
      auto operand = dest();
      if (!operand) return std::nullopt;
      return fmt::format("{} {} {}", name, EnumText(DXBCInterpolationNames(), v[0]), *operand);
    }
    case Kind::kInputPSSIV: {
      auto operand = dest();
      if (!operand) return std::nullopt;
      return fmt::format("{} {} {}, {}", name, EnumText(DXBCInterpolationNames(), v[0]), *operand,
                         EnumText(DXBCSystemValueNames(), v[1]));
    }
    case Kind::kTemps:
    case Kind::kInputControlPointCount:
    case Kind::kOutputControlPointCount:
    case Kind::kMaxOutputVertexCount:
    case Kind::kHSForkPhaseInstanceCount:
    case Kind::kHSJoinPhaseInstanceCount:
      return fmt::format("{} {}", name, v[0]);
    case Kind::kHSDecls:
    case Kind::kHSControlPointPhase:
    case Kind::kHSForkPhase:
    case Kind::kHSJoinPhase:
      return name;
    case Kind::kTessellatorPartitioning:
      return fmt::format("{} {}", name, EnumText(DXBCTessellatorPartitioningNames(), v[0]));
    case Kind::kTessellatorOutputPrimitive:
      return fmt::format("{} {}", name, EnumText(DXBCTessellatorOutputPrimitiveNames(), v[0]));
    case Kind::kHSMaxTessFactor:
      // v[0] holds the bits of a float, not a count: 0x42800000 prints as "l(64.0)".
      return fmt::format("{} l({})", name, FormatDXBCFloatValue(v[0]));
    case Kind::kIndexableTemp:
      return fmt::format("{} x{}[{}], {}", name, v[0], v[1], v[2]);
    case Kind::kTessellatorDomain:
      return fmt::format("{} {}", name, EnumText(DXBCTessellatorDomainNames(), v[0]));
    case Kind::kThreadGroup:
      return fmt::format("{} {}, {}, {}", name, v[0], v[1], v[2]);
    case Kind::kGSInputPrimitive:
      return fmt::format("{} {}", name, EnumText(DXBCPrimitiveNames(), v[0]));
    case Kind::kGSOutputTopology:
      return fmt::format("{} {}", name, EnumText(DXBCTopologyNames(), v[0]));
    case Kind::kStream:
      return fmt::format("{} m{}", name, v[0]);
    case Kind::kComment:
      return "comment " + QuoteDXBCString(in.text);
    case Kind::kRaw:
      return RawText(in.raw);
  }
  return std::nullopt;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) text += fmt::format("{:02X}", byte);
  return text;
}

// Copies the code in memory order, which on a little-endian machine is reading order: 0x4E475349
// gives "ISGN". The length is passed because the four characters have no terminator, and quoting
// escapes unprintable codes.
std::string FourCCString(uint32_t fourcc) {
  char text[4];
  std::memcpy(text, &fourcc, 4);
  return QuoteDXBCString(std::string_view(text, 4));
}

// The fallback that works for any chunk, whatever its code or contents; an empty chunk just has no
// hex digits.
std::string RawChunk(const DXBCChunk& chunk) {
  return fmt::format(".chunk {} {}\n", FourCCString(chunk.fourcc), HexBytes(chunk.data));
}

// The size test comes first so that memcmp stays within both buffers. It also means a chunk whose
// length is not a multiple of four, say 10 bytes, can never match and ends up as hex.
bool SameBytes(const std::vector<uint32_t>& words, std::span<const uint8_t> bytes) {
  return words.size() * 4 == bytes.size() && std::memcmp(words.data(), bytes.data(), bytes.size()) == 0;
}

// Parsing alone is not enough for the readable form: a chunk may parse and still be laid out
// differently, for example with a repeated name stored twice where WriteSignature stores it once.
// Such a chunk gives nullopt and is printed as hex. The last branch of the header choice stands
// for OSG5, so callers must pass only the four signature codes.
std::optional<std::string> FormatSignature(const DXBCChunk& chunk) {
  bool with_stream = chunk.fourcc == DXBC_FOURCC_OSG5;
  auto elements = ReadDXBCSignature(chunk.data, with_stream);
  if (!elements) return std::nullopt;
  std::vector<uint32_t> words;
  WriteSignature(words, *elements, with_stream);
  if (!SameBytes(words, chunk.data)) return std::nullopt;
  std::string text = chunk.fourcc == DXBC_FOURCC_ISGN   ? ".isgn\n"
                     : chunk.fourcc == DXBC_FOURCC_OSGN ? ".osgn\n"
                     : chunk.fourcc == DXBC_FOURCC_PCSG ? ".pcsg\n"
                                                        : ".osg5\n";
  for (const DXBCSignatureElement& e : *elements) {
    text += fmt::format(".element {} index={} sv={} type={} reg={} mask=0x{:X} rw=0x{:X}", QuoteDXBCString(e.name),
                        e.semantic_index, e.system_value, e.component_type, FormatNumber(e.register_index), e.mask,
                        e.rw_mask);
    if (with_stream) text += fmt::format(" stream={}", e.stream);
    text += "\n";
  }
  return text;
}

// Uses the same write-and-compare test as FormatSignature, here against the fixed section order
// and name sharing of WriteResourceDefinitions.
std::optional<std::string> FormatResourceDefinitions(const DXBCChunk& chunk) {
  auto definitions = ReadDXBCResourceDefinitions(chunk.data);
  if (!definitions) return std::nullopt;
  std::vector<uint32_t> words;
  WriteResourceDefinitions(words, *definitions);
  if (!SameBytes(words, chunk.data)) return std::nullopt;
  std::string text = fmt::format(".rdef version=0x{:08X} flags=0x{:08X} creator={}\n", definitions->version,
                                 definitions->compile_flags, QuoteDXBCString(definitions->creator));
  for (const DXBCRdefType& t : definitions->types) {
    text += fmt::format(".rdef_type {} class={} type={} rows={} columns={} elements={}\n", QuoteDXBCString(t.name),
                        t.variable_class, t.variable_type, t.rows, t.columns, t.elements);
  }
  // The order of these lines carries meaning: "type=" is a position in the type lines above, and a
  // buffer's "variables=2:3" below means three variables starting at position 2 of this list.
  // Sorting or skipping lines would break the references.
  for (const DXBCRdefVariable& v : definitions->variables) {
    text += fmt::format(".rdef_variable {} offset={} size={} flags={} type={}\n", QuoteDXBCString(v.name),
                        FormatNumber(v.offset), FormatNumber(v.size), FormatNumber(v.flags), v.type);
  }
  for (const DXBCRdefConstantBuffer& b : definitions->constant_buffers) {
    text += fmt::format(".rdef_cbuffer {} variables={}:{} size={} flags={} type={}\n", QuoteDXBCString(b.name),
                        b.first_variable, b.variable_count, FormatNumber(b.size), FormatNumber(b.flags),
                        FormatNumber(b.type));
  }
  for (const DXBCRdefBinding& b : definitions->bindings) {
    text += fmt::format(".rdef_binding {} input={} return={} dimension={} samples={} bind={} count={} flags={} "
                        "space={} id={}\n",
                        QuoteDXBCString(b.name), b.input_type, b.return_type, b.dimension,
                        FormatNumber(b.sample_count), FormatNumber(b.bind_point), FormatNumber(b.bind_count),
                        FormatNumber(b.flags), FormatNumber(b.space), FormatNumber(b.range_id));
  }
  return text;
}

// The text gives the chunks in order and nothing else of the container's
// layout: the header's version field is the writer's, and each chunk follows
// the one before it (the first the chunk table) with nothing between them and
// nothing after the last.
Expected<void> CheckPrintableLayout(std::span<const uint8_t> bytes, const DXBCContainer& container) {
  auto error = [](std::string message) { return MakeError(kErrorInvalidArgument, "DXBC container: " + message); };
  uint32_t version;
  std::memcpy(&version, bytes.data() + 20, 4);
  if (version != DXBC_CONTAINER_VERSION) return error(fmt::format("version {} has no text form", version));
  // The first chunk must start after the 32-byte header and the table's four bytes per chunk: with
  // three chunks, at 32 + 12 = 44.
  size_t expected = 32 + 4 * container.chunks.size();
  for (size_t i = 0; i < container.chunks.size(); ++i) {
    // Chunk data points into `bytes`, so the pointer difference is its offset; the 8 bytes before
    // it are the chunk's code and size. A chunk at 44 with 100 bytes of data moves `expected` to
    // 44 + 8 + 100 = 152. Overlapping chunks or a table out of file order fail here too, not only
    // gaps.
    size_t offset = size_t(container.chunks[i].data.data() - bytes.data()) - 8;
    if (offset != expected) {
      return error(fmt::format("chunk {} starts at {}, not right after what comes before it ({}), which the text "
                               "cannot say",
                               i, offset, expected));
    }
    expected = offset + 8 + container.chunks[i].data.size();
  }
  if (expected != bytes.size()) {
    return error(fmt::format("{} bytes follow the last chunk, which the text cannot say", bytes.size() - expected));
  }
  return {};
}

}  // namespace

// Gives text for every instruction, unlike Format, so callers need no error path.
std::string FormatDXBCInstruction(const DXBCAsmInstruction& instruction) {
  if (auto text = Format(instruction)) return *text;
  // No text form: the dwords the writer gives.
  std::vector<uint32_t> words;
  // The writer needs somewhere to count; these statistics are dropped with it.
  DXBCStatistics statistics{};
  DXBCCodeWriter writer(words, statistics);
  EmitDXBCAsmInstruction(writer, instruction);
  return RawText(words);
}

// Prints the version line, then one line per instruction. The program kind is in the upper half of
// the token and the version in the low byte, so 0x00000050 ends in "_5_0". "unknown" can appear
// only for direct callers, as DisassembleDXBC checks the kind before it keeps a program.
std::string DisassembleDXBCProgram(const DXBCProgram& program) {
  uint32_t type = program.version_token >> D3D10_SB_TOKENIZED_PROGRAM_TYPE_SHIFT;
  const char* type_name = DXBCProgramTypeName(type);
  std::string text =
      fmt::format("{}_{}_{}\n", type_name ? type_name : "unknown",
                  (program.version_token & D3D10_SB_TOKENIZED_PROGRAM_MAJOR_VERSION_MASK) >>
                      D3D10_SB_TOKENIZED_PROGRAM_MAJOR_VERSION_SHIFT,
                  program.version_token & D3D10_SB_TOKENIZED_PROGRAM_MINOR_VERSION_MASK);
  for (const DXBCAsmInstruction& instruction : program.instructions) text += FormatDXBCInstruction(instruction) + "\n";
  return text;
}

// Fails if the container cannot be read, its layout has no text form, or its SHEX chunk does not
// parse. A chunk that is merely written in an unusual way is not an error and comes out as hex.
Expected<std::string> DisassembleDXBC(std::span<const uint8_t> bytes) {
  auto container = ReadDXBCContainer(bytes);
  if (!container) return std::unexpected(container.error());
  if (auto layout = CheckPrintableLayout(bytes, *container); !layout) return std::unexpected(layout.error());
  // The program first: the statistics chunk is printed as ".stat" only when
  // writing the program again gives the same statistics.
  std::optional<DXBCProgram> program;
  if (const DXBCChunk* shex = container->Find(DXBC_FOURCC_SHEX)) {
    auto read = ReadDXBCProgram(shex->data);
    if (!read) return std::unexpected(read.error());
    uint32_t version = read->version_token;
    // The version line gives the major and the minor version one digit each.
    const uint32_t major = (version & D3D10_SB_TOKENIZED_PROGRAM_MAJOR_VERSION_MASK) >>
                           D3D10_SB_TOKENIZED_PROGRAM_MAJOR_VERSION_SHIFT;
    const uint32_t minor = version & D3D10_SB_TOKENIZED_PROGRAM_MINOR_VERSION_MASK;
    // Accepts only tokens the version line can carry in full. 0x00000150 is turned down because
    // bit 8 would vanish from the text, and 0x000000A0 because major version 10 needs two digits.
    bool printable = DXBCProgramTypeName(version >> D3D10_SB_TOKENIZED_PROGRAM_TYPE_SHIFT) &&
                     !(version & 0x0000FF00u) && (version & 0xFF) != 0 && major <= 9 && minor <= 9;
    if (printable) {
      // The second word is a placeholder for the program length, which is known only after the
      // last instruction is emitted. It counts dwords including these two, so ten dwords of
      // instructions give 12.
      std::vector<uint32_t> words = {version, 0};
      DXBCStatistics statistics{};
      DXBCCodeWriter writer(words, statistics);
      for (const DXBCAsmInstruction& instruction : read->instructions) EmitDXBCAsmInstruction(writer, instruction);
      words[1] = uint32_t(words.size());
      // Only an exact match sets `program`. If it stays empty, both the SHEX and the STAT chunk
      // lose their readable form in the loop below. `read` is moved from here and must not be used
      // afterwards.
      if (SameBytes(words, shex->data)) program = std::move(*read);
    }
  }
  std::string text;
  // Just one program is decoded, so it is printed for a single SHEX chunk; a further one falls
  // through to hex and does not repeat the first one's text.
  bool program_printed = false;
  for (const DXBCChunk& chunk : container->chunks) {
    std::optional<std::string> part;
    switch (chunk.fourcc) {
      case DXBC_FOURCC_RDEF:
        part = FormatResourceDefinitions(chunk);
        break;
      case DXBC_FOURCC_ISGN:
      case DXBC_FOURCC_OSGN:
      case DXBC_FOURCC_OSG5:
      case DXBC_FOURCC_PCSG:
        part = FormatSignature(chunk);
        break;
      case DXBC_FOURCC_SHEX:
        if (program && !program_printed) {
          part = DisassembleDXBCProgram(*program);
          program_printed = true;
        }
        break;
      case DXBC_FOURCC_SFI0:
        // Any other size would not fit the one 64-bit number and goes to hex. The copy avoids
        // reading a uint64_t through a byte pointer that may not be aligned for it.
        if (chunk.data.size() == 8) {
          uint64_t flags;
          std::memcpy(&flags, chunk.data.data(), 8);
          part = fmt::format(".sfi0 0x{:016X}\n", flags);
        }
        break;
      case DXBC_FOURCC_STAT:
        // ".stat" carries no numbers, so it may stand only for bytes equal to the statistics of
        // the program printed as text. Without a decoded program, or with a chunk of another size,
        // the bytes themselves are kept.
        if (program && chunk.data.size() == sizeof(DXBCStatistics) &&
            std::memcmp(chunk.data.data(), &program->statistics, sizeof(DXBCStatistics)) == 0) {
          part = ".stat\n";
        }
        break;
      default:
        break;
    }
    // Unknown codes and every case above that left `part` empty end here, so each chunk yields
    // text and the container's chunk order is kept.
    text += part ? *part : RawChunk(chunk);
  }
  return text;
}

}  // namespace qel::gpu
