/*
 * Assembles a text listing into the bytes of a DXBC container. AssembleDXBC reads the text line by
 * line into a list of sections and a list of parsed instructions, then encodes the instructions,
 * and last writes the sections as chunks in the order of the text. Lines are read through a
 * Cursor, which holds the position and the first error; the parsing helpers return false on
 * failure and leave the message there. ParseDXBCInstruction reads one instruction by itself, and
 * the assembler calls it for the lines of a program.
 */
#include "gpu/d3d12/dxbc/dxbc_assembler.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using Kind = DXBCAsmInstruction::Kind;

namespace {

// The carriage return counts as a space so that text with CRLF line ends works: AssembleDXBC
// splits at the line feed alone and Trim then drops what is left.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// The cast matters because isalnum is undefined for negative values, which a plain char holds for
// bytes above 0x7F on platforms where it is signed.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A cursor over one line; the first error it meets is kept.
class Cursor {
 public:
  // Holds only a view, so the text must outlive the cursor and the string views that Word, Rest
  // and the other readers return.
  explicit Cursor(std::string_view text) : text_(text) {}

  // An empty message means no error, so a message given to Fail must not be empty.
  // ParseDXBCInstruction decides by this and not by the parsers' return values: a parser that
  // fails has to go through Fail.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Returns false so that a parser can fail and report in one statement. Later messages are
  // dropped, which lets a caller such as ParseSpace add a broader message after a failed Expect
  // without hiding the more exact one.
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  void SkipSpaces() {
    while (position_ < text_.size() && IsSpace(text_[position_])) ++position_;
  }
  bool AtEnd() {
    SkipSpaces();
    return position_ >= text_.size();
  }
  char Peek() {
    SkipSpaces();
    return position_ < text_.size() ? text_[position_] : '\0';
  }
  // Peeks without skipping spaces.
  char PeekRaw() const { return position_ < text_.size() ? text_[position_] : '\0'; }
  std::string_view Rest() {
    SkipSpaces();
    return text_.substr(position_);
  }
  // Clamped to the end of the text: position_ must stay within it, because substr in Rest and
  // Snippet throws for a start past the end.
  void Advance(size_t count) { position_ = std::min(text_.size(), position_ + count); }
  // Skips spaces even when the character is not the one asked for, but consumes nothing else then
  // and records no error. This makes it usable for optional parts, while Expect is for required
  // ones.
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++position_;
    return true;
  }
  bool Expect(char c) { return Eat(c) || Fail(fmt::format("expected '{}' at \"{}\"", c, Snippet())); }
  // Matches whole words only: "space" is not taken from "spaces=1". A mismatch leaves no error, so
  // callers can try another word next.
  bool EatWord(std::string_view word) {
    std::string_view rest = Rest();
    if (rest.substr(0, word.size()) != word) return false;
    if (rest.size() > word.size() && IsWordChar(rest[word.size()])) return false;
    position_ += word.size();
    return true;
  }
  std::string_view Word() {
    SkipSpaces();
    size_t start = position_;
    while (position_ < text_.size() && IsWordChar(text_[position_])) ++position_;
    return text_.substr(start, position_ - start);
  }
  // A number token: sign, digits, letters, '.', '+' after an exponent.
  std::string_view NumberToken() {
    SkipSpaces();
    size_t start = position_;
    if (position_ < text_.size() && (text_[position_] == '-' || text_[position_] == '+')) ++position_;
    while (position_ < text_.size()) {
      char c = text_[position_];
      // Keeps the sign of an exponent inside the token, so "1e-5" is one number. In a token that
      // begins with "0x" the letter e is a digit, so "0x1e+2" stops before the plus sign.
      bool exponent_sign = (c == '+' || c == '-') && position_ > start &&
                           (text_[position_ - 1] == 'e' || text_[position_ - 1] == 'E') &&
                           !(position_ - start >= 2 && text_.substr(start, 2) == "0x");
      if (!IsWordChar(c) && c != '.' && !exponent_sign) break;
      ++position_;
    }
    return text_.substr(start, position_ - start);
  }
  // Everything up to the next space.
  std::string_view Token() {
    SkipSpaces();
    size_t start = position_;
    while (position_ < text_.size() && !IsSpace(text_[position_])) ++position_;
    return text_.substr(start, position_ - start);
  }
  std::string Snippet() const {
    std::string_view rest = text_.substr(position_);
    return std::string(rest.substr(0, 24));
  }

  // Takes the whole word before it converts, so "12ab" is refused as one bad token and not read as
  // 12 with text left behind.
  bool Unsigned(uint32_t& out) {
    std::string_view token = Word();
    if (!ParseUnsigned(token, out)) return Fail(fmt::format("expected a number, found \"{}\"", token));
    return true;
  }
  bool Unsigned64(uint64_t& out) {
    std::string_view token = Word();
    bool hex = token.size() > 2 && token.substr(0, 2) == "0x";
    std::string_view digits = hex ? token.substr(2) : token;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, hex ? 16 : 10);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      return Fail(fmt::format("expected a number, found \"{}\"", token));
    }
    return true;
  }
  // A quoted string with C escapes.
  bool String(std::string& out) {
    if (!Eat('"')) return Fail(fmt::format("expected a quoted text at \"{}\"", Snippet()));
    out.clear();
    while (position_ < text_.size() && text_[position_] != '"') {
      char c = text_[position_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character has nothing to escape; leaving the loop here ends in the
      // error about the missing closing quote below.
      if (position_ >= text_.size()) break;
      char e = text_[position_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '\\':
        case '"':
          out += e;
          break;
        case 'x': {
          uint32_t value = 0;
          // The range given to from_chars below ends two characters on, so this test keeps it
          // inside the text. Both characters must be digits: \x41 gives the byte 0x41, \x4g is
          // refused.
          if (position_ + 2 > text_.size()) return Fail("a \\x escape without two hexadecimal digits");
          auto [end, ec] = std::from_chars(text_.data() + position_, text_.data() + position_ + 2, value, 16);
          if (ec != std::errc() || end != text_.data() + position_ + 2) {
            return Fail("a \\x escape without two hexadecimal digits");
          }
          position_ += 2;
          out += char(value);
          break;
        }
        default:
          return Fail(fmt::format("unknown escape \\{} in a quoted text", e));
      }
    }
    if (position_ >= text_.size()) return Fail("a quoted text without its closing quote");
    ++position_;
    return true;
  }

  // Accepts decimal digits, or hexadecimal ones after a lower-case "0x", and only if the whole
  // token converts. A sign, an empty token or a value over 32 bits such as 4294967296 fails. It
  // records no error, so callers add their own message.
  static bool ParseUnsigned(std::string_view token, uint32_t& out) {
    bool hex = token.size() > 2 && token.substr(0, 2) == "0x";
    std::string_view digits = hex ? token.substr(2) : token;
    if (digits.empty()) return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, hex ? 16 : 10);
    return ec == std::errc() && end == digits.data() + digits.size();
  }

 private:
  std::string_view text_;
  size_t position_ = 0;
  std::string error_;
};

// An immediate value in a float or an integer context.
bool ParseValue(Cursor& cursor, bool integer, uint32_t& out) {
  std::string_view token = cursor.NumberToken();
  if (token.empty()) return cursor.Fail(fmt::format("expected a value at \"{}\"", cursor.Snippet()));
  // Hexadecimal gives the bits themselves in both contexts: 0x3F800000 is 1.0 to a float
  // instruction without any conversion.
  if (token.size() > 2 && token.substr(0, 2) == "0x") {
    if (!Cursor::ParseUnsigned(token, out)) return cursor.Fail(fmt::format("bad value \"{}\"", token));
    return true;
  }
  // A dot or an exponent makes the value a float even for an integer source; its bit pattern is
  // then stored. The test comes after the hexadecimal one, where e is an ordinary digit.
  bool is_float = token.find_first_of(".eE") != std::string_view::npos;
  if (is_float) {
    std::string_view digits = token;
    // from_chars accepts a leading minus but not a plus, so the plus is removed by hand.
    if (digits.front() == '+') digits.remove_prefix(1);
    float value;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return cursor.Fail(fmt::format("bad value \"{}\"", token));
    }
    out = std::bit_cast<uint32_t>(value);
    return true;
  }
  bool negative = token.front() == '-';
  std::string_view digits = (negative || token.front() == '+') ? token.substr(1) : token;
  uint32_t magnitude;
  if (!Cursor::ParseUnsigned(digits, magnitude)) return cursor.Fail(fmt::format("bad value \"{}\"", token));
  if (integer) {
    // Two's complement by unsigned wrap-around: "-1" becomes 0xFFFFFFFF. The same "1" that gives 1
    // here gives 0x3F800000 in the float branch below.
    out = negative ? 0u - magnitude : magnitude;
  } else {
    // The sign is applied after the conversion to float, so "-0" keeps its sign and gives
    // 0x80000000. Whole numbers above 2^24 may be rounded; writing the bits in hexadecimal avoids
    // that.
    float value = float(magnitude);
    out = std::bit_cast<uint32_t>(negative ? -value : value);
  }
  return true;
}

// The index serves both as the bit number in a write mask and as the 2-bit field value in a
// swizzle. The -1 for other characters is what ends the run in ComponentLetters.
int ComponentIndex(char c) {
  switch (c) {
    case 'x':
      return 0;
    case 'y':
      return 1;
    case 'z':
      return 2;
    case 'w':
      return 3;
    default:
      return -1;
  }
}

// Takes the longest run of x, y, z and w, which may be empty or longer than four; callers check
// the length they need.
std::string_view ComponentLetters(Cursor& cursor) {
  std::string_view rest = cursor.Rest();
  size_t count = 0;
  while (count < rest.size() && ComponentIndex(rest[count]) >= 0) ++count;
  cursor.Advance(count);
  return rest.substr(0, count);
}

// Reads what stands between square brackets: a plain number, or a temp component with an optional
// offset. "r1.x+4" becomes register 1, component 0, offset 4. The closing bracket is left to the
// caller.
bool ParseIndex(Cursor& cursor, DXBCOperandIndex& index) {
  index = DXBCOperandIndex();
  if (cursor.Peek() == 'r') {
    cursor.Advance(1);
    uint32_t temp;
    if (!cursor.Unsigned(temp) || !cursor.Expect('.')) return false;
    std::string_view letters = ComponentLetters(cursor);
    if (letters.size() != 1) return cursor.Fail("a relative index needs one component (r1.x)");
    if (temp > 0x3FFFFFFF) return cursor.Fail("a relative index's register is too large");
    index = DXBCOperandIndex::Relative(temp, uint32_t(ComponentIndex(letters[0])));
    // The offset is read after Relative has built the index, since that assignment replaces the
    // whole value. Only a plus is taken, and without one the offset stays as Relative set it.
    if (cursor.Eat('+')) return cursor.Unsigned(index.offset);
    return true;
  }
  return cursor.Unsigned(index.offset);
}

// The register part of an operand; `allow_range` takes "[lo:hi]" after the
// inline range id of a declaration.
bool ParseRegister(Cursor& cursor, uint8_t& type, uint32_t& dimension, DXBCOperandIndex* index, bool allow_range) {
  // Matched against the rest of the line and not against a word, because the register number
  // follows the name directly, as in "r0".
  const DXBCOperandTypeName* name = MatchDXBCOperandTypeName(cursor.Rest());
  if (!name) return cursor.Fail(fmt::format("expected an operand at \"{}\"", cursor.Snippet()));
  cursor.Advance(std::strlen(name->name));
  type = uint8_t(name->type);
  dimension = 0;
  // The number written against the name becomes index[0], so a bracket after it fills index[1].
  // PeekRaw is used here and for the brackets so that both must follow without a space.
  if (name->first_index_inline && std::isdigit(static_cast<unsigned char>(cursor.PeekRaw()))) {
    if (!cursor.Unsigned(index[0].offset)) return false;
    dimension = 1;
  }
  while (cursor.PeekRaw() == '[') {
    if (dimension >= 3) return true;  // a following bracket belongs to the caller
    cursor.Advance(1);
    DXBCOperandIndex value;
    if (!ParseIndex(cursor, value)) return false;
    // A range needs exactly one index before it, the inline id. An id of 3 followed by [4:7] gives
    // the indices 3, 4 and 7 and a dimension of 3, after which no further bracket is taken.
    if (allow_range && dimension == 1 && cursor.Eat(':')) {
      index[1] = value;
      index[2] = DXBCOperandIndex();
      if (cursor.Eat('*')) {
        // An asterisk as the upper bound is stored as the largest 32-bit value, the form of a
        // range without an end.
        index[2].offset = 0xFFFFFFFFu;
      } else if (!cursor.Unsigned(index[2].offset)) {
        return false;
      }
      if (!cursor.Expect(']')) return false;
      dimension = 3;
      continue;
    }
    if (!cursor.Expect(']')) return false;
    index[dimension++] = value;
  }
  return true;
}

bool ParseDest(Cursor& cursor, DXBCDestOperand& out, bool declaration) {
  out = DXBCDestOperand();
  if (!ParseRegister(cursor, out.type, out.index_dimension, out.index, declaration)) return false;
  // Without a dot the mask stays 0, which is how an operand written with no components is kept
  // apart from one that lists them.
  out.write_mask = 0;
  if (cursor.PeekRaw() == '.') {
    cursor.Advance(1);
    std::string_view letters = ComponentLetters(cursor);
    // Each component must be greater than the one before, which rules out both wrong order and
    // repeats: "xz" gives 1 | 4 = 5, while "zx" and "xx" fail.
    int previous = -1;
    for (char c : letters) {
      int component = ComponentIndex(c);
      if (component <= previous) return cursor.Fail("a write mask lists xyzw in order, each once");
      previous = component;
      out.write_mask |= 1u << component;
    }
    if (letters.empty()) return cursor.Fail("a write mask without components");
  }
  return true;
}

// Packs four 2-bit selectors with the first in the lowest bits. A shorter list repeats its last
// letter, so "x" means xxxx (0x00) and "xy" means xyyy, 0 | 1 << 2 | 1 << 4 | 1 << 6 = 0x54.
bool ParseSwizzle(Cursor& cursor, uint32_t& swizzle) {
  std::string_view letters = ComponentLetters(cursor);
  if (letters.empty() || letters.size() > 4) return cursor.Fail("a swizzle has one to four components");
  swizzle = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    swizzle |= uint32_t(ComponentIndex(letters[std::min<size_t>(i, letters.size() - 1)])) << (2 * i);
  }
  return true;
}

bool ParseSource(Cursor& cursor, DXBCSrcOperand& out, bool integer, bool declaration) {
  out = DXBCSrcOperand();
  // The order is fixed: minus, bar, operand with its swizzle, closing bar, as in "-|r0.x|". The
  // flags are kept in locals and stored once the operand has been read.
  bool negate = cursor.Eat('-');
  bool absolute = cursor.Eat('|');
  if (cursor.Rest().substr(0, 2) == "l(") {
    cursor.Advance(2);
    out.type = D3D10_SB_OPERAND_TYPE_IMMEDIATE32;
    uint32_t values[4];
    uint32_t count = 0;
    do {
      // Tested before the store, as values has room for four; a fifth value fails here and does
      // not run past the array.
      if (count == 4) return cursor.Fail("an immediate has one or four values");
      if (!ParseValue(cursor, integer, values[count++])) return false;
    } while (cursor.Eat(','));
    if (!cursor.Expect(')')) return false;
    if (count != 1 && count != 4) return cursor.Fail("an immediate has one or four values");
    // One value is spread over the four components, so "l(1)" and "l(1, 1, 1, 1)" give the same
    // operand.
    for (uint32_t i = 0; i < 4; ++i) out.immediate[i] = values[count == 1 ? 0 : i];
  } else if (!ParseRegister(cursor, out.type, out.index_dimension, out.index, declaration)) {
    return false;
  }
  // With no dot the swizzle keeps the default of DXBCSrcOperand.
  if (cursor.PeekRaw() == '.') {
    cursor.Advance(1);
    if (!ParseSwizzle(cursor, out.swizzle)) return false;
  }
  if (absolute && !cursor.Expect('|')) return false;
  out.absolute = absolute;
  out.negate = negate;
  return true;
}

bool ParseEnum(Cursor& cursor, std::span<const DXBCEnumName> table, uint32_t& out, const char* what) {
  // Names may hold spaces ("linear noperspective"): the longest that fits.
  std::string_view rest = cursor.Rest();
  // Looks at the whole table and keeps the longest match, so the order of the entries does not
  // matter. With both "linear" and "linear noperspective" listed, stopping at the first would
  // leave the second word as stray text. A match must also end at a word boundary.
  size_t best = 0;
  for (const DXBCEnumName& entry : table) {
    size_t length = std::strlen(entry.name);
    if (length > best && rest.substr(0, length) == entry.name &&
        (rest.size() == length || !IsWordChar(rest[length]))) {
      best = length;
      out = entry.value;
    }
  }
  if (best) {
    cursor.Advance(best);
    return true;
  }
  // A value that has no name may be written as a number, so any table value can be expressed. It
  // is not checked against the table here; callers with a narrower field, such as ParseReturnType,
  // test the width themselves.
  if (std::isdigit(static_cast<unsigned char>(cursor.Peek()))) return cursor.Unsigned(out);
  return cursor.Fail(fmt::format("expected {} at \"{}\"", what, cursor.Snippet()));
}

// Adds the flags to what the caller's variable already holds and does not clear it first. At least
// one flag is required, so callers test for an empty list beforehand.
bool ParseFlags(Cursor& cursor, std::span<const DXBCEnumName> table, char separator, uint32_t& flags) {
  do {
    uint32_t flag;
    if (!ParseEnum(cursor, table, flag, "a flag")) return false;
    flags |= flag;
  } while (cursor.Eat(separator));
  return true;
}

bool ParseSpace(Cursor& cursor, uint32_t& space) {
  if (!cursor.Expect(',') || !cursor.EatWord("space") || !cursor.Expect('=')) {
    return cursor.Fail("expected \", space=\"");
  }
  return cursor.Unsigned(space);
}

// "(float,float,float,float)", and after the four types the bits above them
// when any is set ("(uint,uint,uint,uint,0x00010000)").
bool ParseReturnType(Cursor& cursor, uint32_t& token) {
  if (!cursor.Expect('(')) return false;
  // Four 4-bit fields, the first component lowest: types 1, 2, 3, 4 give 0x4321, and a fifth value
  // of 0x00010000 makes that 0x00014321.
  token = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (i && !cursor.Expect(',')) return false;
    uint32_t type;
    if (!ParseEnum(cursor, DXBCReturnTypeNames(), type, "a return type")) return false;
    if (type > 0xF) return cursor.Fail(fmt::format("return type {} is wider than 4 bits", type));
    token |= type << (4 * i);
  }
  if (cursor.Eat(',')) {
    uint32_t high;
    if (!cursor.Unsigned(high)) return false;
    // The low half is already taken by the four types; a value with bits there would be merged
    // into them by the OR below and change a type.
    if (high & 0xFFFF) return cursor.Fail("the bits after the return types are bits 16 to 31");
    token |= high;
  }
  return cursor.Expect(')');
}

// The declaration kinds whose name is the whole mnemonic.
struct SimpleDeclaration {
  const char* name;
  Kind kind;
};

// Fills the kind, the operands and the values array, whose slots mean something different for each
// kind. Whoever encodes the instruction must use the same slots, so a change of slot here has to
// be made there too.
bool ParseDeclaration(Cursor& cursor, std::string_view mnemonic, DXBCAsmInstruction& out) {
  uint32_t* v = out.values;
  // ParseDest and ParseSource get true for declaration, which lets the operand carry a register
  // range.
  auto dest = [&] { return ParseDest(cursor, out.dests.emplace_back(), true); };
  auto source = [&] { return ParseSource(cursor, out.sources.emplace_back(), false, true); };
  auto name_after_comma = [&](uint32_t& value) {
    return cursor.Expect(',') && ParseEnum(cursor, DXBCSystemValueNames(), value, "a system value name");
  };
  // Matched by full name before the prefix loop below, where a suffix that is no known dimension
  // fails at once. The space goes to v[0] for a resource but to v[1] for a UAV, whose v[0] holds
  // the flags.
  for (Kind kind : {Kind::kResourceRaw, Kind::kUAVRaw}) {
    if (mnemonic != DXBCDeclarationName(kind)) continue;
    out.kind = kind;
    if (!source()) return false;
    if (kind == Kind::kResourceRaw) return ParseSpace(cursor, v[0]);
    if (!ParseSpace(cursor, v[1])) return false;
    return !cursor.Eat(',') || ParseFlags(cursor, DXBCUAVFlagNames(), ',', v[0]);
  }
  // The dimension is the end of the mnemonic and goes to v[0] in both. A resource then has the
  // return types in v[1], the space in v[2] and an optional bracketed number in v[3]; a typed UAV
  // has flags in v[1], the return types in v[2] and the space in v[3].
  for (Kind kind : {Kind::kResource, Kind::kUAVTyped}) {
    std::string prefix = std::string(DXBCDeclarationName(kind)) + "_";
    if (!mnemonic.starts_with(prefix)) continue;
    auto dimension = FindDXBCEnumValue(DXBCResourceDimensionNames(), mnemonic.substr(prefix.size()));
    if (!dimension) return cursor.Fail(fmt::format("unknown resource dimension in \"{}\"", mnemonic));
    out.kind = kind;
    v[0] = *dimension;
    bool typed_uav = kind == Kind::kUAVTyped;
    if (!typed_uav && cursor.PeekRaw() == '(' && std::isdigit(static_cast<unsigned char>(cursor.Rest()[1]))) {
      cursor.Advance(1);
      if (!cursor.Unsigned(v[3]) || !cursor.Expect(')')) return false;
    }
    if (!ParseReturnType(cursor, typed_uav ? v[2] : v[1]) || !source()) return false;
    if (!ParseSpace(cursor, typed_uav ? v[3] : v[2])) return false;
    return !typed_uav || !cursor.Eat(',') || ParseFlags(cursor, DXBCUAVFlagNames(), ',', v[1]);
  }
  static constexpr SimpleDeclaration kSimple[] = {
      {"dcl_globalFlags", Kind::kGlobalFlags},
      {"dcl_constantbuffer", Kind::kConstantBuffer},
      {"dcl_sampler", Kind::kSampler},
      {"dcl_input", Kind::kInput},
      {"dcl_input_sgv", Kind::kInputSGV},
      {"dcl_input_siv", Kind::kInputSIV},
      {"dcl_input_ps", Kind::kInputPS},
      {"dcl_input_ps_sgv", Kind::kInputPSSGV},
      {"dcl_input_ps_siv", Kind::kInputPSSIV},
      {"dcl_output", Kind::kOutput},
      {"dcl_output_siv", Kind::kOutputSIV},
      {"dcl_temps", Kind::kTemps},
      {"dcl_indexable_temp", Kind::kIndexableTemp},
      {"dcl_input_control_point_count", Kind::kInputControlPointCount},
      {"dcl_tessellator_domain", Kind::kTessellatorDomain},
      {"dcl_thread_group", Kind::kThreadGroup},
      {"dcl_inputprimitive", Kind::kGSInputPrimitive},
      {"dcl_outputtopology", Kind::kGSOutputTopology},
      {"dcl_maxout", Kind::kMaxOutputVertexCount},
      {"dcl_stream", Kind::kStream},
      {"dcl_output_control_point_count", Kind::kOutputControlPointCount},
      {"dcl_tessellator_partitioning", Kind::kTessellatorPartitioning},
      {"dcl_tessellator_output_primitive", Kind::kTessellatorOutputPrimitive},
      {"dcl_hs_max_tessfactor", Kind::kHSMaxTessFactor},
      {"dcl_hs_fork_phase_instance_count", Kind::kHSForkPhaseInstanceCount},
      {"dcl_hs_join_phase_instance_count", Kind::kHSJoinPhaseInstanceCount},
  };
  const SimpleDeclaration* simple = nullptr;
  for (const SimpleDeclaration& entry : kSimple) {
    if (mnemonic == entry.name) simple = &entry;
  }
  if (!simple) return cursor.Fail(fmt::format("unknown declaration \"{}\"", mnemonic));
  out.kind = simple->kind;
  switch (out.kind) {
    case Kind::kGlobalFlags:
      // The flags may be absent altogether, and ParseFlags would fail on an empty list, so the end
      // of the line is accepted first.
      return cursor.AtEnd() || ParseFlags(cursor, DXBCGlobalFlagNames(), '|', v[0]);
    case Kind::kConstantBuffer: {
      // The operand, then the size in the last brackets before the comma.
      std::string_view rest = cursor.Rest();
      size_t comma = rest.find(',');
      // The size bracket looks just like an index, and ParseRegister would take it as one. In
      // "CB0[0:5][16], ..." the last opening bracket before the comma begins "[16]", so only
      // "CB0[0:5]" is given to the operand parser.
      size_t open = rest.substr(0, comma).rfind('[');
      if (comma == std::string_view::npos || open == std::string_view::npos) {
        return cursor.Fail("expected \"CBn[lower:upper][size], immediateIndexed, space=n\"");
      }
      Cursor operand(rest.substr(0, open));
      if (!ParseSource(operand, out.sources.emplace_back(), false, true) || !operand.AtEnd()) {
        // The operand has a cursor of its own, whose error has to be copied to the outer one or it
        // would be lost.
        return cursor.Fail(operand.ok() ? "unexpected text after the constant buffer operand" : operand.error());
      }
      cursor.Advance(open + 1);
      if (!cursor.Unsigned(v[0]) || !cursor.Expect(']') || !cursor.Expect(',')) return false;
      if (cursor.EatWord("dynamicIndexed")) {
        v[1] = 1;
      } else if (!cursor.EatWord("immediateIndexed")) {
        return cursor.Fail("expected immediateIndexed or dynamicIndexed");
      }
      return ParseSpace(cursor, v[2]);
    }
    case Kind::kSampler:
      return source() && cursor.Expect(',') && ParseEnum(cursor, DXBCSamplerModeNames(), v[0], "a sampler mode") &&
             ParseSpace(cursor, v[1]);
    case Kind::kInput:
    case Kind::kOutput:
      return dest();
    case Kind::kInputSGV:
    case Kind::kInputSIV:
    case Kind::kInputPSSGV:
    case Kind::kOutputSIV:
      return dest() && name_after_comma(v[0]);
    // The interpolation mode stands before the operand. For a pixel shader input with a system
    // value, v[0] is that mode and v[1] the name; the other named kinds have the name in v[0].
    case Kind::kInputPS:
      return ParseEnum(cursor, DXBCInterpolationNames(), v[0], "an interpolation mode") && dest();
    case Kind::kInputPSSIV:
      return ParseEnum(cursor, DXBCInterpolationNames(), v[0], "an interpolation mode") && dest() &&
             name_after_comma(v[1]);
    case Kind::kTemps:
    case Kind::kInputControlPointCount:
    case Kind::kOutputControlPointCount:
    case Kind::kMaxOutputVertexCount:
    case Kind::kHSForkPhaseInstanceCount:
    case Kind::kHSJoinPhaseInstanceCount:
      return cursor.Unsigned(v[0]);
    case Kind::kTessellatorPartitioning:
      return ParseEnum(cursor, DXBCTessellatorPartitioningNames(), v[0], "a tessellator partitioning");
    case Kind::kTessellatorOutputPrimitive:
      return ParseEnum(cursor, DXBCTessellatorOutputPrimitiveNames(), v[0], "a tessellator output primitive");
    case Kind::kHSMaxTessFactor:
      // Written like an immediate but read as a single float: "l(64)" stores the bits 0x42800000.
      return cursor.Expect('l') && cursor.Expect('(') && ParseValue(cursor, false, v[0]) && cursor.Expect(')');
    case Kind::kIndexableTemp:
      // "x0[4], 2" gives the register 0 in v[0], the 4 in brackets in v[1] and the 2 after the
      // comma in v[2].
      return cursor.Expect('x') && cursor.Unsigned(v[0]) && cursor.Expect('[') && cursor.Unsigned(v[1]) &&
             cursor.Expect(']') && cursor.Expect(',') && cursor.Unsigned(v[2]);
    case Kind::kTessellatorDomain:
      return ParseEnum(cursor, DXBCTessellatorDomainNames(), v[0], "a tessellator domain");
    case Kind::kThreadGroup:
      return cursor.Unsigned(v[0]) && cursor.Expect(',') && cursor.Unsigned(v[1]) && cursor.Expect(',') &&
             cursor.Unsigned(v[2]);
    case Kind::kGSInputPrimitive:
      return ParseEnum(cursor, DXBCPrimitiveNames(), v[0], "a primitive");
    case Kind::kGSOutputTopology:
      return ParseEnum(cursor, DXBCTopologyNames(), v[0], "a topology");
    case Kind::kStream:
      return cursor.Expect('m') && cursor.Unsigned(v[0]);
    // Not reached, since each kind listed in kSimple has a case above. It records no error, so a
    // new row in that table needs its own case.
    default:
      return false;
  }
}

bool ParseRaw(Cursor& cursor, std::vector<uint32_t>& words) {
  do {
    uint32_t word;
    if (!cursor.Unsigned(word)) return false;
    words.push_back(word);
  } while (cursor.Eat(','));
  return true;
}

bool ParseInstruction(Cursor& cursor, DXBCAsmInstruction& out) {
  // The directive is tested on the rest of the line because Word stops at a dot and would return
  // an empty mnemonic.
  std::string_view mnemonic = cursor.Rest();
  if (mnemonic.starts_with(".raw")) {
    cursor.Advance(4);
    out.kind = Kind::kRaw;
    return ParseRaw(cursor, out.raw);
  }
  mnemonic = cursor.Word();
  if (mnemonic.empty()) return cursor.Fail(fmt::format("expected an instruction at \"{}\"", cursor.Snippet()));
  if (mnemonic == "comment") {
    out.kind = Kind::kComment;
    return cursor.String(out.text);
  }
  if (mnemonic.starts_with("dcl_")) return ParseDeclaration(cursor, mnemonic, out);
  for (Kind kind : {Kind::kHSDecls, Kind::kHSControlPointPhase, Kind::kHSForkPhase, Kind::kHSJoinPhase}) {
    if (mnemonic != DXBCDeclarationName(kind)) continue;
    out.kind = kind;
    return true;
  }

  const DXBCOpcodeInfo* info = FindDXBCOpcodeInfo(mnemonic);
  uint32_t control = 0;
  // The full name is looked up first, so an opcode whose own name ends like a suffix is found as
  // it stands. A suffix counts only if the opcode found without it takes that kind of control;
  // "_sat" on another opcode is an unknown instruction.
  if (!info) {
    for (auto [suffix, bits, kind] :
         {std::tuple{std::string_view("_sat"), D3D10_SB_INSTRUCTION_SATURATE_MASK, DXBCControl::kSaturate},
          std::tuple{std::string_view("_nz"), 1u << D3D10_SB_INSTRUCTION_TEST_BOOLEAN_SHIFT, DXBCControl::kTest},
          std::tuple{std::string_view("_z"), 0u, DXBCControl::kTest}}) {
      if (!mnemonic.ends_with(suffix)) continue;
      const DXBCOpcodeInfo* candidate = FindDXBCOpcodeInfo(mnemonic.substr(0, mnemonic.size() - suffix.size()));
      if (candidate && candidate->control == kind) {
        info = candidate;
        control = bits;
        break;
      }
    }
  }
  if (!info) return cursor.Fail(fmt::format("unknown instruction \"{}\"", mnemonic));
  // The "_z" form sets no bits, so a bare name would assemble silently as if it had "_z". After a
  // suffix match the mnemonic is longer than info->name, so only the bare form is refused.
  if (info->control == DXBCControl::kTest && mnemonic == info->name) {
    return cursor.Fail(fmt::format("\"{}\" needs _z or _nz", mnemonic));
  }
  out.kind = Kind::kTable;
  out.info = info;
  out.control = control;
  uint32_t operands = uint32_t(info->dest_count) + info->source_count;
  for (uint32_t i = 0; i < operands; ++i) {
    if (i && !cursor.Expect(',')) return false;
    // Destinations come first, then sources. Bit n of integer_sources belongs to source n, not
    // operand n: with one destination, operand 2 is source 1 and takes bit 1. That bit decides
    // whether "1" becomes the integer 1 or the float 1.0.
    bool ok = i < info->dest_count
                  ? ParseDest(cursor, out.dests.emplace_back(), false)
                  : ParseSource(cursor, out.sources.emplace_back(), (info->integer_sources >> (i - info->dest_count)) & 1,
                                false);
    if (!ok) return false;
  }
  return true;
}

// Directive arguments: a quoted name first (for most), then key=value pairs.
class Arguments {
 public:
  // Collects the pairs to the end of the line without checking the keys; values are looked up and
  // converted afterwards. Pairs may thus come in any order, and of a repeated key the first is
  // used.
  bool Read(Cursor& cursor) {
    while (!cursor.AtEnd()) {
      std::string key(cursor.Word());
      if (key.empty() || !cursor.Expect('=')) return cursor.Fail(fmt::format("expected key=value at \"{}\"", cursor.Snippet()));
      if (cursor.Peek() == '"') {
        std::string value;
        if (!cursor.String(value)) return false;
        texts_.emplace_back(key, value);
      } else {
        // Token reads up to the next space and not just word characters, so that "0:3" for Run
        // stays in one piece.
        numbers_.emplace_back(key, std::string(cursor.Token()));
      }
    }
    return true;
  }
  // A missing key is not an error and gives 0, so a listing can leave out fields that are zero.
  // Only a value that is present and does not convert fails.
  bool Number(Cursor& cursor, std::string_view key, uint32_t& out) const {
    for (const auto& [k, v] : numbers_) {
      if (k == key) {
        return Cursor::ParseUnsigned(v, out) || cursor.Fail(fmt::format("bad number for {}: \"{}\"", key, v));
      }
    }
    out = 0;
    return true;
  }
  // Splits a value such as "2:3" at the colon into first 2 and count 3. Both halves are required
  // when the key is present; without the key the run is empty.
  bool Run(Cursor& cursor, std::string_view key, uint32_t& first, uint32_t& count) const {
    for (const auto& [k, v] : numbers_) {
      if (k != key) continue;
      size_t colon = v.find(':');
      if (colon == std::string::npos || !Cursor::ParseUnsigned(std::string_view(v).substr(0, colon), first) ||
          !Cursor::ParseUnsigned(std::string_view(v).substr(colon + 1), count)) {
        return cursor.Fail(fmt::format("expected {}=first:count", key));
      }
      return true;
    }
    first = count = 0;
    return true;
  }
  std::string Text(std::string_view key) const {
    for (const auto& [k, v] : texts_) {
      if (k == key) return v;
    }
    return {};
  }

 private:
  std::vector<std::pair<std::string, std::string>> numbers_;
  std::vector<std::pair<std::string, std::string>> texts_;
};

// One chunk of the output. Only the member that suits the type is filled. The program and the
// statistics have none, because their content is computed once for the whole text and looked up
// when the chunk is written.
struct Section {
  enum class Type { kResourceDefinitions, kSignature, kProgram, kFeatureFlags, kStatistics, kRaw };
  explicit Section(Type section_type, uint32_t section_fourcc = 0) : type(section_type), fourcc(section_fourcc) {}
  Type type;
  uint32_t fourcc;
  DXBCResourceDefinitions definitions;
  std::vector<DXBCSignatureElement> elements;
  uint64_t feature_flags = 0;
  std::vector<uint8_t> bytes;
};

// Reads one unbroken word of digit pairs: "0a1b" gives the bytes 0x0A and 0x1B. Bytes after a
// space are left on the line and reported there as unexpected text.
bool ParseHexBytes(Cursor& cursor, std::vector<uint8_t>& out) {
  std::string_view hex = cursor.Word();
  if (hex.size() % 2) return cursor.Fail("chunk bytes are pairs of hexadecimal digits");
  for (size_t i = 0; i < hex.size(); i += 2) {
    uint32_t byte;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return cursor.Fail("chunk bytes are hexadecimal digits");
    out.push_back(uint8_t(byte));
  }
  return true;
}

// The program's version line ("vs_5_1").
std::optional<uint32_t> VersionToken(std::string_view line) {
  // No value means only that this is not a version line, so the caller goes on to try it as a
  // directive or an instruction. The numbers must be one digit, an underscore and one digit: "5_1"
  // passes, "5_10" does not.
  size_t first = line.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  auto type = DXBCProgramTypeFromName(line.substr(0, first));
  std::string_view numbers = line.substr(first + 1);
  if (!type || numbers.size() != 3 || numbers[1] != '_' || !std::isdigit(static_cast<unsigned char>(numbers[0])) ||
      !std::isdigit(static_cast<unsigned char>(numbers[2]))) {
    return std::nullopt;
  }
  return D3D10_SB_TOKENIZED_PROGRAM_VERSION_TOKEN(*type, uint32_t(numbers[0] - '0'), uint32_t(numbers[2] - '0'));
}

// Follows quotes so that two slashes inside a text stay. A backslash within quotes skips the next
// character, as Cursor::String does, so an escaped quote does not end the text; the two must agree
// on this.
std::string_view StripComment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && quoted) {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line.substr(i, 2) == "//") {
      return line.substr(0, i);
    }
  }
  return line;
}

}  // namespace

Expected<DXBCAsmInstruction> ParseDXBCInstruction(std::string_view line) {
  Cursor cursor(Trim(StripComment(line)));
  DXBCAsmInstruction instruction;
  // A parser that succeeds may still have left text on the line, such as one operand too many;
  // this turns it into an error.
  if (ParseInstruction(cursor, instruction) && !cursor.AtEnd()) {
    cursor.Fail(fmt::format("unexpected text \"{}\"", cursor.Snippet()));
  }
  if (!cursor.ok()) return MakeError(kErrorInvalidArgument, cursor.error());
  return instruction;
}

// Sections keep the order of the text, and a statistics section may stand before the program it
// counts. The text is therefore read to its end, the program is encoded next, and only then are
// chunks written.
Expected<std::vector<uint8_t>> AssembleDXBC(std::string_view text) {
  std::vector<Section> sections;
  uint32_t version_token = 0;
  std::vector<DXBCAsmInstruction> instructions;
  bool in_program = false;
  bool have_program = false;
  size_t line_number = 0;
  // Captures line_number by reference, so each call names the line being read. It is meant for the
  // reading loop only; errors found later use MakeError without a line.
  auto error = [&](const std::string& message) {
    return MakeError(kErrorInvalidArgument, fmt::format("line {}: {}", line_number, message));
  };

  while (!text.empty()) {
    ++line_number;
    size_t end = text.find('\n');
    // Blank lines and lines with only a comment are skipped after line_number has been raised, so
    // messages match the caller's text.
    std::string_view line = Trim(StripComment(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    Cursor cursor(line);

    if (auto version = VersionToken(line)) {
      if (have_program) return error("a second program");
      have_program = in_program = true;
      version_token = *version;
      sections.emplace_back(Section::Type::kProgram);
      continue;
    }
    if (line.front() == '.' && !line.starts_with(".raw")) {
      cursor.Advance(1);
      std::string_view directive = cursor.Word();
      // Points into the vector, so it is valid only until a section is added. The branches that
      // add one do not use it afterwards.
      Section* current = sections.empty() ? nullptr : &sections.back();
      Arguments arguments;
      if (directive == "rdef") {
        in_program = false;
        if (!arguments.Read(cursor)) return error(cursor.error());
        Section section(Section::Type::kResourceDefinitions, DXBC_FOURCC_RDEF);
        DXBCResourceDefinitions& d = section.definitions;
        if (!arguments.Number(cursor, "version", d.version) || !arguments.Number(cursor, "flags", d.compile_flags)) {
          return error(cursor.error());
        }
        d.creator = arguments.Text("creator");
        sections.push_back(std::move(section));
      } else if (directive.starts_with("rdef_")) {
        if (!current || current->type != Section::Type::kResourceDefinitions || in_program) {
          return error(fmt::format("\".{}\" outside a \".rdef\" section", directive));
        }
        DXBCResourceDefinitions& d = current->definitions;
        std::string name;
        if (!cursor.String(name) || !arguments.Read(cursor)) return error(cursor.error());
        uint32_t n[10] = {};
        // The conversions stop at the first bad number. The record may still be added with zeros,
        // which does no harm: the test after the branches returns the error and the sections are
        // discarded.
        bool ok = true;
        if (directive == "rdef_type") {
          const char* keys[] = {"class", "type", "rows", "columns", "elements"};
          for (int i = 0; i < 5; ++i) ok = ok && arguments.Number(cursor, keys[i], n[i]);
          // Checked before the casts to uint16_t below, which would silently drop the upper bits:
          // 0x10001 would become 1.
          if (ok && (n[0] > 0xFFFF || n[1] > 0xFFFF || n[2] > 0xFFFF || n[3] > 0xFFFF || n[4] > 0xFFFF)) {
            return error("a type field is wider than 16 bits");
          }
          d.types.push_back({uint16_t(n[0]), uint16_t(n[1]), uint16_t(n[2]), uint16_t(n[3]), uint16_t(n[4]), name});
        } else if (directive == "rdef_variable") {
          const char* keys[] = {"offset", "size", "flags", "type"};
          for (int i = 0; i < 4; ++i) ok = ok && arguments.Number(cursor, keys[i], n[i]);
          // A variable names its type by position in the list read so far, so the type lines must
          // come before the variables that use them.
          if (ok && n[3] >= d.types.size()) return error(fmt::format("type {} is not in the type list", n[3]));
          d.variables.push_back({name, n[0], n[1], n[2], n[3]});
        } else if (directive == "rdef_cbuffer") {
          const char* keys[] = {"size", "flags", "type"};
          for (int i = 0; i < 3; ++i) ok = ok && arguments.Number(cursor, keys[i], n[i]);
          // The run lands in n[3] and n[4], yet the record takes it first, right after the name.
          // Whether the variables exist is checked after the whole text is read, so they may be
          // listed after their buffer.
          ok = ok && arguments.Run(cursor, "variables", n[3], n[4]);
          d.constant_buffers.push_back({name, n[3], n[4], n[0], n[1], n[2]});
        } else if (directive == "rdef_binding") {
          const char* keys[] = {"input", "return", "dimension", "samples", "bind",
                                "count", "flags",  "space",     "id"};
          for (int i = 0; i < 9; ++i) ok = ok && arguments.Number(cursor, keys[i], n[i]);
          d.bindings.push_back({name, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]});
        } else {
          return error(fmt::format("unknown directive \".{}\"", directive));
        }
        if (!ok) return error(cursor.error());
      } else if (directive == "isgn" || directive == "osgn" || directive == "osg5" || directive == "pcsg") {
        in_program = false;
        uint32_t fourcc = directive == "isgn"   ? DXBC_FOURCC_ISGN
                          : directive == "osgn" ? DXBC_FOURCC_OSGN
                          : directive == "osg5" ? DXBC_FOURCC_OSG5
                                                : DXBC_FOURCC_PCSG;
        sections.emplace_back(Section::Type::kSignature, fourcc);
      } else if (directive == "element") {
        if (!current || current->type != Section::Type::kSignature || in_program) {
          return error("\".element\" outside a signature section");
        }
        DXBCSignatureElement element;
        uint32_t n[7] = {};
        if (!cursor.String(element.name) || !arguments.Read(cursor)) return error(cursor.error());
        const char* keys[] = {"index", "sv", "type", "reg", "mask", "rw", "stream"};
        for (int i = 0; i < 7; ++i) {
          if (!arguments.Number(cursor, keys[i], n[i])) return error(cursor.error());
        }
        // The masks are narrowed to uint8_t below; a wider value is refused so that no bits
        // vanish.
        if (n[4] > 0xFF || n[5] > 0xFF) return error("a signature mask is wider than 8 bits");
        element.semantic_index = n[0];
        element.system_value = n[1];
        element.component_type = n[2];
        element.register_index = n[3];
        element.mask = uint8_t(n[4]);
        element.rw_mask = uint8_t(n[5]);
        element.stream = n[6];
        current->elements.push_back(std::move(element));
      } else if (directive == "sfi0") {
        in_program = false;
        Section section(Section::Type::kFeatureFlags, DXBC_FOURCC_SFI0);
        if (!cursor.Unsigned64(section.feature_flags)) return error(cursor.error());
        sections.push_back(std::move(section));
      } else if (directive == "stat") {
        in_program = false;
        sections.emplace_back(Section::Type::kStatistics, DXBC_FOURCC_STAT);
      } else if (directive == "chunk") {
        in_program = false;
        Section section(Section::Type::kRaw);
        std::string fourcc;
        if (!cursor.String(fourcc)) return error(cursor.error());
        if (fourcc.size() != 4) return error("a chunk's name has four characters");
        // Copies the four characters as bytes, so the name keeps the byte order in which it was
        // written.
        std::memcpy(&section.fourcc, fourcc.data(), 4);
        if (!cursor.AtEnd() && !ParseHexBytes(cursor, section.bytes)) return error(cursor.error());
        sections.push_back(std::move(section));
      } else {
        return error(fmt::format("unknown directive \".{}\"", directive));
      }
      if (!cursor.AtEnd()) return error(fmt::format("unexpected text \"{}\"", cursor.Snippet()));
      continue;
    }
    // Any other section ends the program, so instructions that follow one, such as ".stat", are
    // refused here and not added to the program before it.
    if (!in_program) return error("an instruction outside a program (no version line before it)");
    auto instruction = ParseDXBCInstruction(line);
    if (!instruction) return error(instruction.error().message);
    instructions.push_back(std::move(*instruction));
  }

  // The program first: the statistics chunk may come before it.
  std::vector<uint32_t> program = {version_token, 0};
  DXBCStatistics statistics{};
  DXBCCodeWriter writer(program, statistics);
  for (const DXBCAsmInstruction& instruction : instructions) {
    if (!EmitDXBCAsmInstruction(writer, instruction)) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("an instruction of {} dwords is longer than the {} an instruction can have",
                                   writer.last_refused_length(), DXBCCodeWriter::kMaxInstructionLength));
    }
  }
  // The length counts dwords and includes the version and itself: a single instruction of one
  // dword gives 3. It is set before the reader gets the program.
  program[1] = uint32_t(program.size());
  // The statistics are those of the program's dwords as the reader reads
  // them, so that raw dwords of an instruction the reader knows count as that
  // instruction does. A program the reader refuses keeps what the writer
  // counted.
  if (auto read = ReadDXBCProgram({reinterpret_cast<const uint8_t*>(program.data()), program.size() * 4})) {
    statistics = read->statistics;
  }

  std::vector<uint32_t> words;
  // The number of chunks is fixed here, before any is written. Each section must therefore make
  // exactly one chunk: every case begins one, and the shared EndChunk after the switch closes it.
  DXBCContainerWriter container(words, uint32_t(sections.size()));
  for (const Section& section : sections) {
    switch (section.type) {
      case Section::Type::kResourceDefinitions: {
        const DXBCResourceDefinitions& d = section.definitions;
        for (const DXBCRdefConstantBuffer& buffer : d.constant_buffers) {
          // Added in 64 bits because a 32-bit sum could wrap: first 0xFFFFFFFF with count 1 would
          // give 0 and pass.
          if (uint64_t(buffer.first_variable) + buffer.variable_count > d.variables.size()) {
            return MakeError(kErrorInvalidArgument, fmt::format("constant buffer \"{}\" names variables past the "
                                                                "{} listed",
                                                                buffer.name, d.variables.size()));
          }
        }
        container.BeginChunk(DXBC_FOURCC_RDEF);
        WriteResourceDefinitions(words, d);
        break;
      }
      case Section::Type::kSignature:
        container.BeginChunk(section.fourcc);
        // The flag is set for OSG5 alone among the signature chunks, so WriteSignature can lay its
        // elements out differently.
        WriteSignature(words, section.elements, section.fourcc == DXBC_FOURCC_OSG5);
        break;
      case Section::Type::kProgram:
        container.BeginChunk(DXBC_FOURCC_SHEX);
        words.insert(words.end(), program.begin(), program.end());
        break;
      case Section::Type::kFeatureFlags:
        container.BeginChunk(DXBC_FOURCC_SFI0);
        // Low half first: the flags 0x100000002 are written as the dwords 2 and 1.
        words.push_back(uint32_t(section.feature_flags));
        words.push_back(uint32_t(section.feature_flags >> 32));
        break;
      case Section::Type::kStatistics: {
        container.BeginChunk(DXBC_FOURCC_STAT);
        // Copies the struct as a run of dwords, so DXBCStatistics must consist of 32-bit counters
        // in the order of the chunk; another kind of member would shift what follows.
        const auto* counters = reinterpret_cast<const uint32_t*>(&statistics);
        words.insert(words.end(), counters, counters + sizeof(statistics) / 4);
        break;
      }
      case Section::Type::kRaw: {
        // The container is built from dwords, so three bytes cannot be written and are refused,
        // not padded. An empty chunk is allowed.
        if (section.bytes.size() % 4) {
          return MakeError(kErrorInvalidArgument, "a chunk's bytes are a whole number of dwords");
        }
        container.BeginChunk(section.fourcc);
        size_t start = words.size();
        words.resize(start + section.bytes.size() / 4);
        // The data pointer of an empty vector may be null, which memcpy does not allow even for a
        // size of zero.
        if (!section.bytes.empty()) std::memcpy(words.data() + start, section.bytes.data(), section.bytes.size());
        break;
      }
    }
    container.EndChunk();
    // 0x3FFFFFFF dwords are 0xFFFFFFFC bytes, the largest whole number of dwords whose byte size
    // fits in 32 bits. Checked after each chunk, so the loop stops at the first one that goes past
    // it.
    if (words.size() > 0x3FFFFFFF) return MakeError(kErrorInvalidArgument, "the container grows past 4 GiB");
  }
  return container.Finish();
}

}  // namespace qel::gpu
