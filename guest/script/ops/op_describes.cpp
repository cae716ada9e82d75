// The one-line descriptions of the op classes (slot 14: op, text), their
// kind predicates, and the executes whose target query never gives one.
// Member names and descriptions are appended as plain text; a local text
// holds at most 255 characters, whatever fills it.
#include <initializer_list>
#include <utility>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;

constexpr u32 kLocalRoom = text::kDescribeLocalChars + 1;

bool In(s32 kind, std::initializer_list<s32> kinds) {
  for (s32 k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

u32 Word(Guest& g, u32 op, u32 at) { return g.Read<u32>(op + at); }
s32 Kind(Guest& g, u32 op) { return static_cast<s32>(Word(g, op, 12)); }

void Header(Guest& g, u32 out, u32 header) { text::AppendFormat(g, out, header, guest::core::title::kLanguageUnknownText); }
void Close(Guest& g, u32 out) { text::AppendFormat(g, out, guest::script::title::kCloseText); }
void Separator(Guest& g, u32 out) { text::AppendFormat(g, out, guest::script::title::kChildSeparator); }
void Operand(Guest& g, u32 out, u32 op, u32 at) {
  text::AppendOperandText(g, out, Word(g, op, at), guest::script::title::kPlaceholderText);
}
// A member's name as plain text, or the no-object text for an unset member.
void Named(Guest& g, u32 out, u32 op, u32 at) {
  if (Owns(Word(g, op, at))) {
    text::AppendNameText(g, out, Word(g, op, at));
  } else {
    text::AppendFormat(g, out, guest::core::title::kNoObjectText);
  }
}

// A member's description cut to a local text (`local`, kLocalRoom bytes).
void OperandInto(Guest& g, u32 local, u32 op, u32 at) {
  GuestFrame frame(g, text::kDescribeStaging);
  const u32 staging = frame.Locals();
  g.Write<u8>(staging, 0);
  Operand(g, staging, op, at);
  text::CopyBounded(g, local, staging);
}

// The header, one operand, the closing text.
void HeaderAndOperand(Guest& g, u32 op, u32 out, u32 header, u32 at) {
  Header(g, out, header);
  Operand(g, out, op, at);
  Close(g, out);
}

}  // namespace

bool Class385HasFirstOperand(Guest& g, u32 op) { return In(Kind(g, op), {5, 11, 12, 20, 23, 24, 33, 35}); }
bool Class291HasOperands(Guest& g, u32 op) { return In(Kind(g, op), {0, 1, 2, 3, 4, 9, 10, 11, 13, 14}); }

// Class394, Class454, Class499 and Class291 act on a target that their query
// never gives in this system: nothing is done, C0.
float TargetlessOpExecute(Guest& g, u32) {
  g.Call(guest::objects::routine::ReturnZero);
  return g.Read<float>(guest::core::title::kFloatZero);
}

void Class394Describe(Guest& g, u32 op, u32 out) { HeaderAndOperand(g, op, out, tt::kClass394Header, 16); }

void Class454Describe(Guest& g, u32 op, u32 out) { HeaderAndOperand(g, op, out, tt::kClass454Header, 16); }

void Class499Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kClass499Header);
  Operand(g, out, op, 20);
  if (Kind(g, op) == 3) text::AppendFormat(g, out, tt::kKindThreeText, guest::core::title::kLanguageUnknownText);
  Close(g, out);
}

void Class385Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kClass385Header);
  if (Class385HasFirstOperand(g, op)) Operand(g, out, op, 16);
  if (Kind(g, op) == 11) {
    Separator(g, out);
    Operand(g, out, op, 20);
  }
  Close(g, out);
}

void Class291Describe(Guest& g, u32 op, u32 out) {
  const s32 kind = Kind(g, op);
  const bool by_name = Word(g, op, 16) != 0;
  Header(g, out, tt::kClass291Header);
  if (In(kind, {4, 5, 6, 7, 8, 13, 14})) Operand(g, out, op, 36);
  if (Class291HasOperands(g, op)) {
    if (In(kind, {4, 5, 6, 7, 8, 13, 14})) Separator(g, out);
    by_name ? Named(g, out, op, 28) : Operand(g, out, op, 20);
    if (In(kind, {2, 3, 4, 10, 11})) {
      Separator(g, out);
      by_name ? Named(g, out, op, 32) : Operand(g, out, op, 24);
    }
  }
  if (In(kind, {4, 8, 13, 14})) {
    Separator(g, out);
    Operand(g, out, op, 40);
  }
  Close(g, out);
}

void Class459Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kClass459Header);
  Operand(g, out, op, 20);
  if (Word(g, op, 12) == 0) text::AppendFormat(g, out, tt::kKindThreeText, guest::core::title::kLanguageUnknownText);
  Close(g, out);
}

// Kind 14 shows the +20 element's name: appended as plain text here (the
// title lets the element write into the description itself).
void Class424Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kClass424Header);
  const s32 kind = Kind(g, op);
  if (kind == 2 || kind == 6) {
    Operand(g, out, op, 16);
    Close(g, out);
  } else if (kind == 14) {
    Named(g, out, op, 20);
    Close(g, out);
  } else {
    text::AppendFormat(g, out, guest::script::title::kCloseEmptyText);
  }
}

void Class612Describe(Guest& g, u32 op, u32 out) { HeaderAndOperand(g, op, out, tt::kClass612Header, 16); }

void Class331Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kClass331Header);
  if (In(Kind(g, op), {3, 5})) {
    text::AppendFormat(g, out, guest::script::title::kInfixText);
    Operand(g, out, op, 16);
    Separator(g, out);
    Operand(g, out, op, 20);
  }
  Close(g, out);
}

void Class168Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, kLocalRoom);
  OperandInto(g, frame.Locals(), op, 12);
  text::AppendFormat(g, out, tt::kClass168Format, frame.Locals());
  Operand(g, out, op, 16);
  text::AppendText(g, out, guest::script::title::kCloseText);
}

void Class119Describe(Guest& g, u32, u32 out) { text::AppendText(g, out, tt::kClass119Text); }

void Class423Describe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, tt::kClass423Header);
  text::AppendFormat(g, out, guest::core::title::kLanguageUnknownText);
  const s32 kind = Kind(g, op);
  const struct {
    std::initializer_list<s32> kinds;
    u32 at;
  } operands[] = {{{2, 3, 12, 14, 15, 16, 21}, 16}, {{4, 5, 6, 18, 19}, 20}, {{3, 7, 11}, 24}, {{0, 1, 4, 5, 6, 18}, 28}};
  for (const auto& o : operands) {
    if (!In(kind, o.kinds)) continue;
    Separator(g, out);
    Operand(g, out, op, o.at);
  }
  Close(g, out);
}

void Class509Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, kLocalRoom);
  OperandInto(g, frame.Locals(), op, 24);
  text::AppendFormat(g, out, tt::kClass509Format, guest::core::title::kLanguageUnknownText, frame.Locals());
}

// Both names go in as arguments of the pair format, never as formats.
// Class246: the value element's description in a local text (the class's
// own text when unset), after the unknown text in the pair format.
void Class246Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, kLocalRoom);
  const u32 local = frame.Locals();
  if (Owns(Word(g, op, 16))) {
    text::FormattedInto(g, local, Word(g, op, 16));
  } else {
    text::FormatWithoutArguments(g, local, tt::kClass246NoneText);
  }
  text::AppendFormat(g, out, tt::kPairFormat, guest::core::title::kLanguageUnknownText, local);
}

// Class180: without the global state object a fixed text; with byte +25
// set both elements' descriptions (the null text for an unset one), else
// the description of the registered id +12.
void Class180Describe(Guest& g, u32 op, u32 out) {
  const u32 registry = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (registry == 0) {
    text::AppendText(g, out, tt::kClass180NoRegistryText);
    return;
  }
  GuestFrame frame(g, 2 * kLocalRoom);
  const u32 first = frame.Locals(), second = first + kLocalRoom;
  if (g.Read<u8>(op + 25) != 0) {
    OperandInto(g, first, op, 16);
    OperandInto(g, second, op, 20);
    text::AppendFormat(g, out, tt::kClass180PairFormat, first, second);
    return;
  }
  g.Write<u8>(first, 0);
  g.Call(guest::script::routine::DescribeChannelByKey, registry, Word(g, op, 12), first);
  text::AppendFormat(g, out, tt::kClass180IdFormat, first);
}
GUEST_FUNCTION(0x821AD910, Class180Describe);

// Class340: the common lead text through its format, then its element
// reference's description (no flag).
void Class340Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kClass138PrefixFormat);
  g.Call(guest::script::model::routine::ElementRefDescribe, op + 12, out, 0u);
}
GUEST_FUNCTION(0x821EF550, Class340Describe);

// Class312: both elements' descriptions (the no-object text when unset) in
// the pair format.
void Class312Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, 2 * kLocalRoom);
  const u32 first = frame.Locals(), second = first + kLocalRoom;
  for (const auto& [local, at] : {std::pair{first, 12u}, std::pair{second, 16u}}) {
    if (Owns(Word(g, op, at))) {
      text::FormattedInto(g, local, Word(g, op, at));
    } else {
      text::CopyBounded(g, local, guest::core::title::kNoObjectText);
    }
  }
  text::AppendFormat(g, out, tt::kPairFormat, first, second);
}

void Class384Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, 2 * kLocalRoom);
  const u32 first = frame.Locals(), second = first + kLocalRoom;
  for (const auto& [local, at] : {std::pair{first, 12u}, std::pair{second, 16u}}) {
    g.Write<u8>(local, 0);
    if (Owns(Word(g, op, at))) {
      text::AppendNameText(g, local, Word(g, op, at));
    } else {
      text::FormatWithoutArguments(g, local, guest::core::title::kNoObjectText);
    }
  }
  text::AppendFormat(g, out, tt::kPairFormat, first, second);
}

void Class231Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kClass231Header);
  if (In(Kind(g, op), {7, 8, 9})) Operand(g, out, op, 16);
  Close(g, out);
}

void Class169Describe(Guest& g, u32 op, u32 out) {
  Header(g, out, tt::kPrefixFormat);
  switch (static_cast<u32>(Kind(g, op))) {
    case 0: case 1: case 2: text::AppendText(g, out, guest::core::title::kLanguageUnknownText); break;
    case 3: case 8:
      if (const u32 name = g.Call(guest::core::routine::GetObjectNameByHandle, Word(g, op, 20)); name != 0) {
        GuestFrame frame(g, kLocalRoom);
        text::CopyBounded(g, frame.Locals(), name);
        text::AppendText(g, out, frame.Locals());
      }
      break;
    case 4: case 5: case 6: case 7: Operand(g, out, op, 24); break;
    default: break;
  }
  text::AppendText(g, out, guest::script::title::kCloseText);
}

}  // namespace corvale::guest::script::ops
