/*
 * Turns a textual shader listing into instruction words of three per slot. Parse eats the text
 * from the front: a control-flow line appends an entry, and a clause line is encoded by the vertex
 * fetch, texture fetch or ALU path and attached to the latest exec. AssembleUcode then fills in
 * each exec's address, count and sequence, which are known only once its clause has been read,
 * packs the entries in pairs and copies the instructions to their numbered slots. Syntax errors
 * travel as a thrown Failure, which AssembleUcode turns into a returned error.
 */
#include "gpu/core/testing/ucode_assembler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace qel::gpu::testing {

namespace {

using xenos::ucode::ControlFlowInstruction;
using xenos::ucode::kAluScalarOpcodeInfos;
using xenos::ucode::kAluVectorOpcodeInfos;

// These leads are matched byte for byte, spaces included, so the column layout of the listing is
// part of the syntax.
constexpr std::string_view kLabelLead = "                label L";
// Spans a line break: the serialized instruction itself continues on the following line.
constexpr std::string_view kSerialize = "         serialize\n             ";
constexpr std::string_view kScalarLead = "              + ";
constexpr std::string_view kPredicateClean = "    // PredicateClean=false";

// Thrown from any depth of the parser and caught in AssembleUcode, which adds the line number to
// the message.
struct Failure {
  std::string message;
};

// Leaves `text` untouched when the prefix does not match, so callers can try one alternative after
// another on the same view.
bool Consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool ConsumeSuffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

// The whole text must be a decimal number: an empty string or trailing characters are errors.
// Negative values are accepted and are cut to the field width later by SetBits.
int64_t Number(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw Failure{"not a number: '" + std::string(text) + "'"};
  return value;
}

double FloatNumber(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw Failure{"not a number: '" + std::string(text) + "'"};
  return value;
}

// Leading digits as a number; the rest stays in `text`.
int64_t LeadingNumber(std::string_view& text) {
  // A minus sign counts only in first place. "12+aL]" gives 12 and leaves "+aL]"; with no digits
  // at all, Number receives an empty string and throws.
  size_t n = 0;
  while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || (n == 0 && text[n] == '-'))) ++n;
  int64_t value = Number(text.substr(0, n));
  text.remove_prefix(n);
  return value;
}

// Splits at comma plus space. Empty text still gives one empty part, so `parts[0]` exists for
// every caller.
std::vector<std::string_view> SplitList(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t comma = text.find(", ");
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 2);
  }
  return parts;
}

// The six-character predicate field: none, " (p0) " or "(!p0) ".
struct Predicate {
  bool predicated = false;
  // The value the predicate must have; meaningful only when `predicated` is set.
  bool condition = false;
};

Predicate ReadPredicate(std::string_view& text) {
  if (Consume(text, "      ")) return {};
  if (Consume(text, " (p0) ")) return {true, true};
  if (Consume(text, "(!p0) ")) return {true, false};
  throw Failure{"expected a predicate field"};
}

uint32_t SwizzleIndex(char c) {
  const char* at = std::strchr(kSwizzleCharacters, c);
  // strchr also finds the terminating zero, so a zero character has to be refused separately.
  if (!at || !c) throw Failure{std::string("not a swizzle character: ") + c};
  return uint32_t(at - kSwizzleCharacters);
}

struct Register {
  uint32_t index = 0;
  AddressingMode addressing = AddressingMode::kAbsolute;
};

// Reads "5", "[5+aL]" or "[5+a0]" and leaves what follows, such as a swizzle. The plain "[5]" form
// is accepted only with `bracketed_absolute`, which ReadOperand sets for operands with an absolute
// value.
Register ReadIndex(std::string_view& text, bool bracketed_absolute) {
  Register reg;
  if (Consume(text, "[")) {
    reg.index = uint32_t(LeadingNumber(text));
    if (Consume(text, "+aL]")) {
      reg.addressing = AddressingMode::kRelativeAL;
    } else if (Consume(text, "+a0]")) {
      reg.addressing = AddressingMode::kRelativeA0;
    } else if (bracketed_absolute && Consume(text, "]")) {
    } else {
      throw Failure{"bad index"};
    }
    return reg;
  }
  reg.index = uint32_t(LeadingNumber(text));
  return reg;
}

// A parsed result: target, index, and per component the character of its
// mask ('_' for unwritten).
struct Result {
  ResultTarget target = ResultTarget::kNoTarget;
  Register reg;
  std::array<char, 4> mask = {'x', 'y', 'z', 'w'};
};

Result ReadResult(std::string_view text) {
  Result result;
  // An empty field means no target rather than an error.
  if (text.empty()) return result;
  struct Name {
    std::string_view text;
    ResultTarget target;
    bool indexed;
  };
  // The first matching prefix wins, so the longer names must precede the bare "o". Were "o" first,
  // "oC0" would match it and then fail on reading "C0" as an index.
  static constexpr Name kNames[] = {
      {"oPos", ResultTarget::kPositionExport, false}, {"oPts", ResultTarget::kPointSizeEdgeKillExport, false},
      {"oDepth", ResultTarget::kDepthExport, false},  {"oC", ResultTarget::kColorExport, true},
      {"o", ResultTarget::kInterpolatorExport, true}, {"eM", ResultTarget::kMemExportData, true},
      {"eA", ResultTarget::kMemExportAddress, false}, {"r", ResultTarget::kTempRegister, true},
  };
  bool found = false;
  for (const Name& name : kNames) {
    if (Consume(text, name.text)) {
      result.target = name.target;
      if (name.indexed) result.reg = ReadIndex(text, false);
      found = true;
      break;
    }
  }
  if (!found) throw Failure{"bad result: '" + std::string(text) + "'"};
  // Without a mask all four components are written, while "._" below writes none.
  if (text.empty()) return result;
  if (text == "._") {
    result.mask = {'_', '_', '_', '_'};
    return result;
  }
  if (text.size() != 5 || text[0] != '.') throw Failure{"bad result mask: '" + std::string(text) + "'"};
  // The characters are copied as they stand; MaskOf or FetchSwizzle gives them their meaning,
  // including the constants '0' and '1'.
  for (uint32_t i = 0; i < 4; ++i) result.mask[i] = text[1 + i];
  return result;
}

struct Operand {
  bool negate = false;
  bool constant = false;
  bool absolute_value = false;
  Register reg;
  std::string components;  // empty: x y z w
};

// The parts come in a fixed order: sign, "c" or "r", "_abs", index, swizzle. "-c_abs[12].xy" gives
// a negated absolute constant 12 with components "xy".
Operand ReadOperand(std::string_view text) {
  Operand operand;
  operand.negate = Consume(text, "-");
  if (Consume(text, "c")) {
    operand.constant = true;
  } else if (!Consume(text, "r")) {
    throw Failure{"bad operand: '" + std::string(text) + "'"};
  }
  operand.absolute_value = Consume(text, "_abs");
  operand.reg = ReadIndex(text, operand.absolute_value);
  if (Consume(text, ".")) operand.components = std::string(text);
  else if (!text.empty()) throw Failure{"bad operand tail: '" + std::string(text) + "'"};
  return operand;
}

// A short swizzle repeats its last character: with "xy", components 2 and 3 both read y, and a
// single ".x" feeds x to all four. Without a swizzle each component reads itself.
uint32_t ComponentOf(const Operand& operand, uint32_t i) {
  if (operand.components.empty()) return i;
  return SwizzleIndex(operand.components[std::min<size_t>(i, operand.components.size() - 1)]);
}

void SetBits(uint32_t& word, uint32_t lo, uint32_t count, uint32_t value) {
  // A shift by 32 would be undefined, hence the separate full-width case. Bits of `value` beyond
  // the field are dropped, which lets a negative number be stored in two's complement: -1 in a
  // 5-bit field becomes 31.
  uint32_t mask = ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1)) << lo;
  word = (word & ~mask) | ((value << lo) & mask);
}

// Maps an export to the number stored in the destination field. Colours and interpolators share
// the low numbers, so the shader type decides which is meant and a mismatch is an error. Memory
// export is accepted for both types, with eM2 giving 33 + 2 = 35.
uint32_t ExportIndex(const Result& result, xenos::ShaderType type) {
  bool pixel = type == xenos::ShaderType::kPixel;
  switch (result.target) {
    case ResultTarget::kMemExportAddress:
      return 32;
    case ResultTarget::kMemExportData:
      return 33 + result.reg.index;
    case ResultTarget::kColorExport:
      if (!pixel) throw Failure{"color exports are written by pixel shaders"};
      return result.reg.index & 3;
    case ResultTarget::kDepthExport:
      if (!pixel) throw Failure{"depth is written by pixel shaders"};
      return 61;
    case ResultTarget::kInterpolatorExport:
      if (pixel) throw Failure{"interpolators are written by vertex shaders"};
      return result.reg.index & 15;
    case ResultTarget::kPositionExport:
      if (pixel) throw Failure{"the position is written by vertex shaders"};
      return 62;
    case ResultTarget::kPointSizeEdgeKillExport:
      if (pixel) throw Failure{"the point size is written by vertex shaders"};
      return 63;
    default:
      throw Failure{"not an export"};
  }
}

// Builds one ALU instruction from its vector and scalar lines.
class AluBuilder {
 public:
  explicit AluBuilder(xenos::ShaderType type) : type_(type) {
    // The idle vector unit: max r0._, r0, r0 (sources 1 and 2 are registers).
    SetBits(w_[2], 24, 5, xenos::ucode::kVectorOpMax);
    // Bits 31 and 30 mark sources 1 and 2 as registers. Source rewrites them for the operands that
    // are present.
    SetBits(w_[2], 30, 2, 3);
    // Keeps the scalar unit idle unless Scalar later stores an opcode over it.
    SetBits(w_[0], 26, 6, xenos::ucode::kScalarOpRetainPrev);
  }

  void SetPredicate(const Predicate& predicate) {
    SetBits(w_[1], 28, 1, predicate.predicated);
    SetBits(w_[1], 27, 1, predicate.condition);
  }

  // Must run before Scalar when an instruction has both halves, because the two share the fields
  // of source 3 and Scalar adds to what it finds there.
  void Vector(std::string_view name, std::string_view rest) {
    bool saturate = false;
    uint32_t opcode = Find(name, saturate, true);
    SetBits(w_[2], 24, 5, opcode);
    SetBits(w_[0], 24, 1, saturate);
    auto parts = SplitList(rest);
    vector_result_ = ReadResult(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) {
      uint32_t source = uint32_t(i);
      Operand operand = ReadOperand(parts[i]);
      Source(source, operand);
      uint32_t swizzle = 0;
      // The ALU swizzle is relative: each 2-bit field holds the chosen component minus its own
      // position, modulo 4. No swizzle encodes as 0, and ".yzwx" gives 1 in every field, 0x55.
      for (uint32_t c = 0; c < 4; ++c) swizzle |= ((ComponentOf(operand, c) - c) & 3) << (2 * c);
      // Source 1 takes bits 16 to 23, source 2 bits 8 to 15 and source 3 bits 0 to 7.
      SetBits(w_[1], (3 - source) * 8, 8, swizzle);
      vector_operands_.push_back({source, operand});
    }
  }

  void Scalar(std::string_view name, std::string_view rest) {
    bool saturate = false;
    uint32_t opcode = Find(name, saturate, false);
    SetBits(w_[0], 25, 1, saturate);
    auto parts = SplitList(rest);
    scalar_result_ = ReadResult(parts[0]);
    // The operand count in the opcode table selects the encoding; an operation with neither one
    // nor two operands stores just its result and opcode.
    const auto& info = kAluScalarOpcodeInfos[opcode];
    if (info.operand_count == 1) {
      if (parts.size() != 2) throw Failure{"the scalar operation takes one operand"};
      Operand operand = ReadOperand(parts[1]);
      Source(3, operand);
      // Starts from the present byte, so that the swizzle bits of a vector operation's third
      // operand survive where the scalar operation does not set them.
      uint32_t swizzle = w_[1] & 0xFF;
      // The first scalar component sits in the w position, and subtracting 3 modulo 4 equals
      // adding 1: x is stored as 1 and w as 0. A second component goes in the x position, where
      // the relative value is the component itself.
      SetBits(swizzle, 6, 2, (ComponentOf(operand, 0) + 1) & 3);
      if (info.single_component_count_minus_1 == 1) SetBits(swizzle, 0, 2, ComponentOf(operand, 1));
      SetBits(w_[1], 0, 8, swizzle);
      vector_operands_.push_back({3, operand});
    } else if (info.operand_count == 2) {
      if (parts.size() != 3) throw Failure{"the scalar operation takes two operands"};
      Operand constant = ReadOperand(parts[1]);
      Operand reg = ReadOperand(parts[2]);
      // This form has one full source field, used by the constant; the register has to fit into
      // leftover bits, so the two operands cannot trade places.
      if (!constant.constant || reg.constant) throw Failure{"expected a constant and a register"};
      uint32_t r = reg.reg.index;
      // The register number is spread over three places: bit 0 in the opcode, bit 1 in the flag
      // that otherwise marks source 3 as a register, and bits 2 to 5 in the middle of the swizzle
      // byte. For r13 (binary 001101) these hold 1, 0 and 3.
      opcode = (opcode & ~1u) | (r & 1);
      SetBits(w_[2], 0, 8, constant.reg.index);
      SetBits(w_[2], 29, 1, (r >> 1) & 1);
      SetBits(w_[1], 24, 1, constant.negate);
      if (constant.absolute_value || reg.absolute_value) SetBits(w_[0], 7, 1, 1);
      SetBits(w_[1], 2, 4, (r & 0x3C) >> 2);
      SetBits(w_[1], 0, 2, ComponentOf(reg, 0));
      SetBits(w_[1], 6, 2, (ComponentOf(constant, 0) + 1) & 3);
      vector_operands_.push_back({3, constant});
    }
    // Written last because the two-operand form changes the low bit of the opcode.
    SetBits(w_[0], 26, 6, opcode);
  }

  // Completes the words once both halves are known: whether a constant is the instruction's first
  // depends on the sources before it, and the destination layout depends on whether either half
  // exports.
  std::array<uint32_t, 3> Finish() {
    // Constant-relative bits, now that every source's kind is known.
    for (const auto& [source, operand] : vector_operands_) {
      if (!operand.constant || operand.reg.addressing == AddressingMode::kAbsolute) continue;
      // There are two relative flags, one for the first constant and one for a later one. A
      // constant in source 2 is the first only if source 1 is a register, and one in source 3 only
      // if both others are. With r1 and c[4+aL] as sources 1 and 2, bit 31 is set; had source 1
      // been a constant, bit 30 would be.
      bool first = source == 1 || (source == 2 && Bit(w_[2], 31)) || (source == 3 && Bit(w_[2], 31) && Bit(w_[2], 30));
      SetBits(w_[1], first ? 31 : 30, 1, 1);
      // One bit selects a0 over aL for the whole instruction, so relative constants in it share
      // the same address register.
      if (operand.reg.addressing == AddressingMode::kRelativeA0) SetBits(w_[1], 29, 1, 1);
    }
    // An export by either half switches the whole instruction to the export layout, in which one
    // destination serves both halves.
    bool is_export = (vector_result_ && vector_result_->target != ResultTarget::kTempRegister) ||
                     (scalar_result_ && scalar_result_->target != ResultTarget::kTempRegister);
    if (!is_export) {
      if (vector_result_) {
        SetBits(w_[0], 0, 6, vector_result_->reg.index);
        SetBits(w_[0], 6, 1, vector_result_->reg.addressing == AddressingMode::kRelativeAL);
        SetBits(w_[0], 16, 4, MaskOf(*vector_result_, "xyzw"));
      }
      if (scalar_result_) {
        SetBits(w_[0], 8, 6, scalar_result_->reg.index);
        SetBits(w_[0], 14, 1, scalar_result_->reg.addressing == AddressingMode::kRelativeAL);
        SetBits(w_[0], 20, 4, MaskOf(*scalar_result_, "xyzw"));
      }
    } else {
      SetBits(w_[0], 15, 1, 1);
      // The vector result names the destination when there is one; a scalar result beside it
      // contributes its mask but not its target.
      const Result& any = vector_result_ ? *vector_result_ : *scalar_result_;
      SetBits(w_[0], 0, 6, ExportIndex(any, type_));
      // A constant 1 is expressed by setting a component in both masks, a constant 0 by setting it
      // in neither and raising bit 14. For a vector mask "x1_0" and no scalar result, the vector
      // mask is binary 0011, the scalar mask 0010, and bit 14 is set.
      uint32_t ones = vector_result_ ? MaskOf(*vector_result_, "1") : 0;
      uint32_t zeros = vector_result_ ? MaskOf(*vector_result_, "0") : 0;
      uint32_t vector = (vector_result_ ? MaskOf(*vector_result_, "xyzw") : 0) | ones;
      uint32_t scalar = (scalar_result_ ? MaskOf(*scalar_result_, "xyzw") : 0) | ones;
      SetBits(w_[0], 16, 4, vector);
      SetBits(w_[0], 20, 4, scalar);
      SetBits(w_[0], 14, 1, zeros != 0);
    }
    return w_;
  }

 private:
  static bool Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1; }

  // Sets bit i when component i of the mask is one of `characters`: "x_z_" tested against "xyzw"
  // gives binary 0101.
  static uint32_t MaskOf(const Result& result, std::string_view characters) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      if (characters.find(result.mask[i]) != std::string_view::npos) mask |= 1u << i;
    }
    return mask;
  }

  // The first pass looks for the full name and the second for the name without "_sat". An
  // operation whose own name ends that way is thus found before the suffix is read as a modifier.
  uint32_t Find(std::string_view name, bool& saturate, bool vector) {
    for (int pass = 0; pass < 2; ++pass) {
      if (vector) {
        for (uint32_t i = 0; i < 32; ++i) {
          if (name == kAluVectorOpcodeInfos[i].name) return i;
        }
      } else {
        for (uint32_t i = 0; i < 64; ++i) {
          if (name == kAluScalarOpcodeInfos[i].name) return i;
        }
      }
      if (!ConsumeSuffix(name, "_sat")) break;
      saturate = true;
    }
    throw Failure{"unknown ALU operation: '" + std::string(name) + "'"};
  }

  // Fills the fields of source 1, 2 or 3, whose positions fall as the source number rises: the
  // register flags are bits 31, 30 and 29, the negate flags bits 26, 25 and 24.
  void Source(uint32_t source, const Operand& operand) {
    SetBits(w_[2], 32 - source, 1, !operand.constant);
    SetBits(w_[1], 27 - source, 1, operand.negate);
    if (operand.constant) {
      SetBits(w_[2], (3 - source) * 8, 8, operand.reg.index);
      // A constant's index takes its full byte, so the absolute-value flag lives in a single bit
      // shared by the instruction's constants.
      if (operand.absolute_value) SetBits(w_[0], 7, 1, 1);
    } else {
      // A register needs only six bits for its index, leaving the top two for flags: r5 relative
      // to aL with an absolute value becomes 0x05 + 0x40 + 0x80 = 0xC5.
      uint32_t byte = (operand.reg.index & 63) |
                      (operand.reg.addressing == AddressingMode::kRelativeAL ? 0x40 : 0) |
                      (operand.absolute_value ? 0x80 : 0);
      SetBits(w_[2], (3 - source) * 8, 8, byte);
    }
  }

  xenos::ShaderType type_;
  std::array<uint32_t, 3> w_ = {};
  std::optional<Result> vector_result_;
  std::optional<Result> scalar_result_;
  // Holds the scalar half's source 3 as well, for the constant-relative pass in Finish.
  std::vector<std::pair<uint32_t, Operand>> vector_operands_;
};

// Decides which half a clause line starts with. The view is taken by value, so removing the suffix
// does not affect the caller's name.
bool IsVectorName(std::string_view name) {
  ConsumeSuffix(name, "_sat");
  for (const auto& info : kAluVectorOpcodeInfos) {
    if (name == info.name) return true;
  }
  return false;
}

uint32_t FetchSwizzle(const Result& result) {
  uint32_t swizzle = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    char c = result.mask[i];
    // Fetch results use three bits per component, since they can select constants or leave a
    // component unwritten. With x to w numbered 0 to 3, "xy01" gives 0, 1, 4 and 5, packed as
    // 0xB08.
    uint32_t selector = c == '_' ? 7 : c == '0' ? 4 : c == '1' ? 5 : SwizzleIndex(c);
    swizzle |= selector << (3 * i);
  }
  return swizzle;
}

// The position in the list is the encoded value, so the order of `names` matters: "linear" is 1
// and "basemap" is 2.
uint32_t FilterIndex(std::string_view name, std::initializer_list<std::string_view> names) {
  uint32_t i = 0;
  for (std::string_view candidate : names) {
    if (candidate == name) return i;
    ++i;
  }
  throw Failure{"unknown filter: '" + std::string(name) + "'"};
}

std::array<uint32_t, 3> VertexFetch(std::string_view text, const Predicate& predicate) {
  std::array<uint32_t, 3> w = {};
  // The mini form prints neither an index register nor a fetch constant, so its attributes begin
  // right after the result.
  bool mini = Consume(text, "vfetch_mini ");
  if (!mini && !Consume(text, "vfetch_full ")) throw Failure{"not a vertex fetch"};
  auto parts = SplitList(text);
  Result result = ReadResult(parts[0]);
  SetBits(w[0], 12, 6, result.reg.index);
  SetBits(w[0], 18, 1, result.reg.addressing == AddressingMode::kRelativeAL);
  SetBits(w[1], 0, 12, FetchSwizzle(result));
  SetBits(w[1], 30, 1, mini);
  SetBits(w[1], 31, 1, predicate.predicated);
  SetBits(w[2], 31, 1, predicate.condition);
  size_t next = 1;
  if (!mini) {
    Operand index = ReadOperand(parts.at(1));
    SetBits(w[0], 5, 6, index.reg.index);
    SetBits(w[0], 11, 1, index.reg.addressing == AddressingMode::kRelativeAL);
    SetBits(w[0], 30, 2, ComponentOf(index, 0));
    std::string_view constant = parts.at(2);
    if (!Consume(constant, "vf")) throw Failure{"expected vfN"};
    // The listing numbers vertex constants from the opposite end to the encoding, which then
    // splits the number into a group of three and a place within it. vf95 becomes 0 and 0; vf93
    // becomes 2, so group 0, place 2; vf0 becomes 95, so group 31, place 2.
    uint32_t fetch_constant = 95 - uint32_t(Number(constant));
    SetBits(w[0], 20, 5, fetch_constant / 3);
    SetBits(w[0], 25, 2, fetch_constant % 3);
    next = 3;
  }
  for (size_t i = next; i < parts.size(); ++i) {
    std::string_view attribute = parts[i];
    if (attribute == "RoundIndex=true") {
      SetBits(w[1], 15, 1, 1);
    } else if (Consume(attribute, "ExpAdjust=")) {
      // A negative adjustment keeps its low six bits: -2 is stored as 62.
      SetBits(w[1], 24, 6, uint32_t(Number(attribute)));
    } else if (Consume(attribute, "Offset=")) {
      SetBits(w[2], 8, 23, uint32_t(Number(attribute)));
    } else if (Consume(attribute, "DataFormat=")) {
      uint32_t format = 0;
      // The search stops at the first name that matches. Starting at 1 leaves 0 free to mean that
      // nothing was found.
      for (uint32_t f = 1; f < 64 && !format; ++f) {
        if (attribute == GetVertexFormatName(f)) format = f;
      }
      if (!format) throw Failure{"unknown data format"};
      SetBits(w[1], 16, 6, format);
    } else if (Consume(attribute, "Stride=")) {
      SetBits(w[2], 0, 8, uint32_t(Number(attribute)));
    } else if (attribute == "Signed=true") {
      SetBits(w[1], 12, 1, 1);
    } else if (attribute == "NumFormat=integer") {
      SetBits(w[1], 13, 1, 1);
    } else if (Consume(attribute, "PrefetchCount=")) {
      // Stored as one less than the count, so that counts 1 to 8 fit in three bits.
      SetBits(w[0], 27, 3, uint32_t(Number(attribute) - 1));
    } else {
      throw Failure{"unknown vertex fetch attribute: '" + std::string(attribute) + "'"};
    }
  }
  return w;
}

std::array<uint32_t, 3> TextureFetch(std::string_view text, const Predicate& predicate) {
  std::array<uint32_t, 3> w = {};
  size_t space = text.find(' ');
  std::string_view name = text.substr(0, space);
  // Without a space, npos + 1 wraps to 0 and the text stays whole; the bare name is then rejected
  // when it is read as a result or operand.
  text.remove_prefix(std::min(space + 1, text.size()));
  uint32_t opcode = 0;
  uint32_t dimension = 1;
  // The order here is the encoding of the dimension field: "tfetchCube" gives opcode 1 and
  // dimension 3.
  static constexpr std::string_view kDimensions[] = {"1D", "2D", "3D", "Cube"};
  struct Family {
    std::string_view prefix;
    uint32_t opcode;
  };
  static constexpr Family kFamilies[] = {{"tfetch", 1}, {"getBCF", 16}, {"getCompTexLOD", 17}, {"getWeights", 19}};
  if (name == "getGradients") {
    opcode = 18;
    dimension = 2;
  } else if (name == "setTexLOD") {
    opcode = 24;
  } else if (name == "setGradientH") {
    opcode = 25;
  } else if (name == "setGradientV") {
    opcode = 26;
  } else {
    for (const Family& family : kFamilies) {
      std::string_view rest = name;
      if (!Consume(rest, family.prefix)) continue;
      for (uint32_t d = 0; d < 4; ++d) {
        if (rest == kDimensions[d]) {
          opcode = family.opcode;
          dimension = d;
        }
      }
    }
  }
  // Also reached when the prefix is known but the dimension is not, since the opcode is assigned
  // only when both match.
  if (!opcode) throw Failure{"unknown fetch: '" + std::string(name) + "'"};
  SetBits(w[0], 0, 5, opcode);
  SetBits(w[2], 14, 2, dimension);
  SetBits(w[1], 31, 1, predicate.predicated);
  SetBits(w[2], 31, 1, predicate.condition);
  // Defaults: fetch valid only, keep filters, aniso from the fetch constant,
  // computed LOD.
  SetBits(w[0], 19, 1, 1);
  // Three 2-bit filters set to 3, which is "keep" in kFilters. These defaults have to be written
  // before the attributes are read, because each attribute overwrites its own field.
  SetBits(w[1], 12, 6, 0b111111);
  SetBits(w[1], 18, 3, 7);
  SetBits(w[1], 24, 4, 0b1111);
  SetBits(w[1], 28, 1, 1);

  auto parts = SplitList(text);
  size_t next = 0;
  // The operations from 24 up set state for later fetches; they have neither a result nor a
  // texture constant, so their only operand is the source register.
  bool has_result = opcode < 24;
  if (has_result) {
    Result result = ReadResult(parts.at(next++));
    SetBits(w[0], 12, 6, result.reg.index);
    SetBits(w[0], 18, 1, result.reg.addressing == AddressingMode::kRelativeAL);
    SetBits(w[1], 0, 12, FetchSwizzle(result));
  }
  Operand coordinates = ReadOperand(parts.at(next++));
  SetBits(w[0], 5, 6, coordinates.reg.index);
  SetBits(w[0], 11, 1, coordinates.reg.addressing == AddressingMode::kRelativeAL);
  uint32_t swizzle = 0;
  // Unlike in ALU operands, the swizzle is absolute and limited to three components: ".xy" gives 0
  // + (1 << 2) = 4, and components left out are stored as 0.
  for (uint32_t i = 0; i < coordinates.components.size() && i < 3; ++i) {
    swizzle |= SwizzleIndex(coordinates.components[i]) << (2 * i);
  }
  SetBits(w[0], 26, 6, swizzle);
  if (has_result) {
    std::string_view constant = parts.at(next++);
    if (!Consume(constant, "tf")) throw Failure{"expected tfN"};
    SetBits(w[0], 20, 5, uint32_t(Number(constant)));
  }
  const std::initializer_list<std::string_view> kFilters = {"point", "linear", "basemap", "keep"};
  for (size_t i = next; i < parts.size(); ++i) {
    std::string_view a = parts[i];
    if (a == "FetchValidOnly=false") {
      SetBits(w[0], 19, 1, 0);
    } else if (a == "UnnormalizedTextureCoords=true") {
      SetBits(w[0], 25, 1, 1);
    } else if (Consume(a, "MagFilter=")) {
      SetBits(w[1], 12, 2, FilterIndex(a, kFilters));
    } else if (Consume(a, "MinFilter=")) {
      SetBits(w[1], 14, 2, FilterIndex(a, kFilters));
    } else if (Consume(a, "MipFilter=")) {
      SetBits(w[1], 16, 2, FilterIndex(a, kFilters));
    } else if (Consume(a, "AnisoFilter=")) {
      SetBits(w[1], 18, 3,
              FilterIndex(a, {"disabled", "max1to1", "max2to1", "max4to1", "max8to1", "max16to1", "keep"}));
    } else if (Consume(a, "VolMagFilter=")) {
      SetBits(w[1], 24, 2, FilterIndex(a, kFilters));
    } else if (Consume(a, "VolMinFilter=")) {
      SetBits(w[1], 26, 2, FilterIndex(a, kFilters));
    } else if (a == "UseComputedLOD=false") {
      SetBits(w[1], 28, 1, 0);
    } else if (a == "UseRegisterLOD=true") {
      SetBits(w[1], 29, 1, 1);
    } else if (a == "UseRegisterGradients=true") {
      SetBits(w[2], 0, 1, 1);
    } else if (Consume(a, "LODBias=")) {
      // The bias is kept in sixteenths in a 7-bit two's complement field: -1.5 becomes -24, stored
      // as 104.
      SetBits(w[2], 2, 7, uint32_t(int32_t(std::lround(FloatNumber(a) * 16.0))));
    } else if (Consume(a, "OffsetX=")) {
      // Offsets are kept in halves in five bits: 0.5 is stored as 1, and -0.5 as -1, which is 31
      // in the field.
      SetBits(w[2], 16, 5, uint32_t(int32_t(std::lround(FloatNumber(a) * 2.0))));
    } else if (Consume(a, "OffsetY=")) {
      SetBits(w[2], 21, 5, uint32_t(int32_t(std::lround(FloatNumber(a) * 2.0))));
    } else if (Consume(a, "OffsetZ=")) {
      SetBits(w[2], 26, 5, uint32_t(int32_t(std::lround(FloatNumber(a) * 2.0))));
    } else {
      throw Failure{"unknown texture fetch attribute: '" + std::string(a) + "'"};
    }
  }
  return w;
}

// Encodes one control-flow line. `is_exec` tells the caller whether clause lines may follow; for
// execs the address, count and sequence remain open until AssembleUcode fills them in.
ControlFlowInstruction ControlFlow(std::string_view text, bool& is_exec) {
  ControlFlowInstruction cf;
  is_exec = false;
  auto set_opcode = [&cf](uint32_t opcode) { SetBits(cf.w1, 12, 4, opcode); };
  // These two, like alloc and loop below, carry no predicate field, so they have to be recognised
  // before ReadPredicate is called.
  if (text == "      cnop") return cf;
  if (text == "      ret") {
    set_opcode(10);
    return cf;
  }
  std::string_view rest = text;
  if (Consume(rest, "      alloc ")) {
    set_opcode(12);
    if (Consume(rest, "export = ")) {
      SetBits(cf.w1, 9, 2, 3);
      SetBits(cf.w0, 0, 3, uint32_t(Number(rest)));
    } else if (rest == "interpolators" || rest == "colors") {
      // Interpolators and colours share one allocation type. A bare alloc leaves the type at 0.
      SetBits(cf.w1, 9, 2, 2);
    } else if (rest == "position") {
      SetBits(cf.w1, 9, 2, 1);
    } else if (!rest.empty()) {
      throw Failure{"bad alloc"};
    }
    return cf;
  }
  if (Consume(rest, "      loop i")) {
    set_opcode(7);
    // The suffix has to go first, because Number accepts nothing after the target label.
    bool repeat = ConsumeSuffix(rest, ", Repeat=true");
    SetBits(cf.w0, 16, 5, uint32_t(LeadingNumber(rest)));
    if (!Consume(rest, ", L")) throw Failure{"bad loop"};
    SetBits(cf.w0, 0, 13, uint32_t(Number(rest)));
    SetBits(cf.w0, 13, 1, repeat);
    return cf;
  }
  Predicate predicate = ReadPredicate(rest);
  if (Consume(rest, "endloop i")) {
    set_opcode(8);
    SetBits(cf.w0, 21, 1, predicate.predicated);
    SetBits(cf.w1, 10, 1, predicate.condition);
    SetBits(cf.w0, 16, 5, uint32_t(LeadingNumber(rest)));
    if (!Consume(rest, ", L")) throw Failure{"bad endloop"};
    SetBits(cf.w0, 0, 13, uint32_t(Number(rest)));
    return cf;
  }
  for (auto [name, opcode] : {std::pair<std::string_view, uint32_t>{"call ", 9}, {"jmp ", 11}}) {
    std::string_view bool_form = rest;
    // The conditional spelling is "ccall" or "cjmp", tried on a copy so that a failed match
    // consumes nothing. For plain "call ", removing the "c" leaves "all ", which does not match,
    // and the next line reads it as unconditional.
    bool conditional = Consume(bool_form, "c") && Consume(bool_form, name);
    if (!conditional && !Consume(rest, name)) continue;
    if (conditional) rest = bool_form;
    set_opcode(opcode);
    // The condition comes from the predicate, from a boolean constant, or from neither, in which
    // case bit 13 marks the transfer as unconditional.
    if (predicate.predicated) {
      SetBits(cf.w0, 14, 1, 1);
      SetBits(cf.w1, 10, 1, predicate.condition);
    } else if (conditional) {
      bool negated = Consume(rest, "!");
      if (!Consume(rest, "b")) throw Failure{"bad conditional call or jump"};
      SetBits(cf.w1, 2, 8, uint32_t(LeadingNumber(rest)));
      // Holds the value the boolean must have, so "!b5" stores 0.
      SetBits(cf.w1, 10, 1, !negated);
      if (!Consume(rest, ", ")) throw Failure{"bad conditional call or jump"};
    } else {
      SetBits(cf.w0, 13, 1, 1);
    }
    if (!Consume(rest, "L")) throw Failure{"expected a label"};
    SetBits(cf.w0, 0, 13, uint32_t(Number(rest)));
    return cf;
  }
  // The exec forms.
  is_exec = true;
  // The suffixes are taken off from the end of the line inwards, so the predicate-clean note must
  // go before the yield attribute can be seen.
  bool not_clean = ConsumeSuffix(rest, kPredicateClean);
  bool yield = ConsumeSuffix(rest, ", Yield=true") || ConsumeSuffix(rest, " Yield=true");
  SetBits(cf.w0, 15, 1, yield);
  bool ends;
  if (Consume(rest, "cexec")) {
    ends = Consume(rest, "e");
    // For cexec the clean state is part of the opcode: the boolean index occupies bits 2 to 9 of
    // the second word, including bit 9, which the other execs use as their clean flag.
    set_opcode(not_clean ? (ends ? 4 : 3) : (ends ? 14 : 13));
    if (!Consume(rest, " ")) throw Failure{"bad cexec"};
    bool negated = Consume(rest, "!");
    if (!Consume(rest, "b")) throw Failure{"bad cexec"};
    SetBits(cf.w1, 2, 8, uint32_t(Number(rest)));
    SetBits(cf.w1, 10, 1, !negated);
    return cf;
  }
  if (!Consume(rest, "exec")) throw Failure{"unknown control-flow instruction: '" + std::string(text) + "'"};
  ends = Consume(rest, "e");
  if (!rest.empty()) throw Failure{"bad exec"};
  if (predicate.predicated) {
    set_opcode(ends ? 6 : 5);
    SetBits(cf.w1, 10, 1, predicate.condition);
  } else {
    set_opcode(ends ? 2 : 1);
  }
  SetBits(cf.w1, 9, 1, !not_clean);
  return cf;
}

// What Parse collects: control-flow entries in listing order, and encoded instructions under the
// numbers printed beside them. The map is sorted, so its last key is the highest slot used.
struct Assembly {
  struct Entry {
    ControlFlowInstruction cf;
    bool is_exec = false;
    std::vector<uint32_t> clause;  // instruction indices
    // Two bits per clause instruction, the lower for a fetch and the upper for serialize.
    uint32_t sequence = 0;
  };
  std::vector<Entry> entries;
  std::map<uint32_t, std::array<uint32_t, 3>> instructions;
};

// "/* dddd.d */ " or "/* dddd   */ ".
bool ReadPrefix(std::string_view& text, bool control_flow, uint32_t& number) {
  // The prefix is 13 characters wide: three to open the comment, a four-column number, two for the
  // half or padding, and four to close it. On a mismatch `text` is left alone, which lets Parse
  // try the control-flow form and then the instruction form.
  if (text.size() < 13 || !text.starts_with("/* ")) return false;
  std::string_view digits = text.substr(3, 4);
  size_t start = digits.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  for (char c : digits.substr(start)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  if (control_flow) {
    if (text[7] != '.' || (text[8] != '0' && text[8] != '1') || text.substr(9, 4) != " */ ") return false;
  } else if (text.substr(7, 6) != "   */ ") {
    return false;
  }
  number = uint32_t(Number(digits.substr(start)));
  text.remove_prefix(13);
  return true;
}

// Returns the line without its newline and moves past it; a last line without one is accepted.
std::string_view TakeLine(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// `text` is a reference because, after a throw, AssembleUcode works out the error's line from what
// is left in it.
void Parse(std::string_view& text, xenos::ShaderType type, Assembly& out) {
  while (!text.empty()) {
    if (Consume(text, kLabelLead)) {
      // Label lines carry nothing to encode: jumps, calls and loops name their target by number
      // themselves.
      TakeLine(text);
      continue;
    }
    uint32_t number = 0;
    if (ReadPrefix(text, true, number)) {
      Assembly::Entry entry;
      if (text.empty() || text.starts_with("/* ") || text.starts_with(kLabelLead)) {
        // Opcode 15 prints nothing after its prefix.
        SetBits(entry.cf.w1, 12, 4, 15);
      } else {
        entry.cf = ControlFlow(TakeLine(text), entry.is_exec);
      }
      out.entries.push_back(entry);
      continue;
    }
    if (ReadPrefix(text, false, number)) {
      // A clause belongs to the most recent control-flow entry, so any non-exec entry in between
      // ends it.
      if (out.entries.empty() || !out.entries.back().is_exec) throw Failure{"a clause line outside an exec"};
      Assembly::Entry& exec = out.entries.back();
      bool serialize = Consume(text, kSerialize);
      std::string_view line = TakeLine(text);
      if (!Consume(line, "   ")) throw Failure{"bad clause line"};
      Predicate predicate = ReadPredicate(line);
      std::string_view name = line.substr(0, line.find(' '));
      bool is_fetch = false;
      std::array<uint32_t, 3> words;
      if (name.starts_with("vfetch_")) {
        words = VertexFetch(line, predicate);
        is_fetch = true;
      } else if (name.starts_with("tfetch") || name.starts_with("get") || name == "setTexLOD" ||
                 name.starts_with("setGradient")) {
        words = TextureFetch(line, predicate);
        is_fetch = true;
      } else {
        AluBuilder alu(type);
        alu.SetPredicate(predicate);
        auto split = [](std::string_view l) {
          size_t space = l.find(' ');
          return std::pair{l.substr(0, space), space == std::string_view::npos ? std::string_view() : l.substr(space + 1)};
        };
        // For "nop" neither half is given, and Finish returns the idle encoding the builder
        // started with, along with the predicate.
        if (line != "nop") {
          auto [op, rest] = split(line);
          if (IsVectorName(op)) {
            alu.Vector(op, rest);
            // A scalar operation issued together with the vector one stands on its own line,
            // without a number, and goes into the same three words.
            if (Consume(text, kScalarLead)) {
              std::string_view scalar = TakeLine(text);
              // Read only to step over the field; the instruction has a single predicate, set from
              // its first line.
              ReadPredicate(scalar);
              auto [sop, srest] = split(scalar);
              alu.Scalar(sop, srest);
            }
          } else {
            alu.Scalar(op, rest);
          }
        }
        words = alu.Finish();
      }
      uint32_t slot = uint32_t(exec.clause.size());
      // The count field holds 7; the sequence describes the first 6 (a 7th is an ALU instruction).
      if (slot >= 7 || (slot == 6 && (is_fetch || serialize))) throw Failure{"too many instructions in the clause"};
      // A fetch followed by a serialized ALU instruction gives 1 + (2 << 2) = 9.
      if (slot < 6) exec.sequence |= (uint32_t(is_fetch) | (uint32_t(serialize) << 1)) << (2 * slot);
      exec.clause.push_back(number);
      out.instructions[number] = words;
      continue;
    }
    throw Failure{"unexpected text: '" + std::string(TakeLine(text)) + "'"};
  }
}

}  // namespace

Expected<std::vector<uint32_t>> AssembleUcode(std::string_view text, xenos::ShaderType type) {
  Assembly assembly;
  std::string_view rest = text;
  try {
    Parse(rest, type, assembly);
  } catch (const Failure& failure) {
    // Newlines in the consumed part give the line number. Some errors are found after TakeLine has
    // already passed the line, which is why the message says "near".
    std::string_view done = text.substr(0, text.size() - rest.size());
    size_t line = size_t(std::count(done.begin(), done.end(), '\n')) + 1;
    return MakeError(kErrorInvalidArgument, "ucode assembler: near line " + std::to_string(line) + ": " +
                                                failure.message);
  }
  // Two control-flow entries share one slot of three words, and an odd count rounds up: three
  // entries take two slots.
  uint32_t pairs = uint32_t((assembly.entries.size() + 1) / 2);
  uint32_t instruction_end = pairs;
  // Slots are counted from the start of the program, control flow included. With two pairs and
  // instructions numbered 2 to 4 the end is 5, giving 15 words; unused slots stay zero.
  if (!assembly.instructions.empty()) instruction_end = std::max(pairs, assembly.instructions.rbegin()->first + 1);
  std::vector<uint32_t> words(size_t(instruction_end) * 3, 0);
  for (auto& entry : assembly.entries) {
    if (!entry.is_exec) continue;
    // An exec stores just its first slot and a count, so the instructions of a clause need
    // consecutive numbers. An empty clause points at the first slot after the control flow.
    uint32_t address = entry.clause.empty() ? pairs : entry.clause.front();
    SetBits(entry.cf.w0, 0, 12, address);
    SetBits(entry.cf.w0, 12, 3, uint32_t(entry.clause.size()));
    SetBits(entry.cf.w0, 16, 12, entry.sequence);
  }
  for (uint32_t p = 0; p < pairs; ++p) {
    ControlFlowInstruction pair[2];
    pair[0] = assembly.entries[2 * p].cf;
    // With an odd number of entries the last pair keeps a default instruction in its second half,
    // the same one "cnop" produces.
    if (2 * p + 1 < assembly.entries.size()) pair[1] = assembly.entries[2 * p + 1].cf;
    xenos::ucode::PackControlFlowPair(pair, &words[3 * p]);
  }
  for (const auto& [index, instruction] : assembly.instructions) {
    std::copy(instruction.begin(), instruction.end(), words.begin() + 3 * index);
  }
  return words;
}

// Gives the words as guest memory holds them: swapped on a little-endian host and left as they are
// on a big-endian one. An assembly error is passed on unchanged.
Expected<std::vector<uint32_t>> AssembleUcodeBigEndian(std::string_view text, xenos::ShaderType type) {
  auto words = AssembleUcode(text, type);
  if (!words) return words;
  if constexpr (std::endian::native == std::endian::little) {
    for (uint32_t& word : *words) word = std::byteswap(word);
  }
  return words;
}

}  // namespace qel::gpu::testing
