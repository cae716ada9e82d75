// Class448 and Class529: construction, both archive forms, Class448's walk,
// the copies and the describe texts. Class529's versioned load rewrites the
// two modes that older chunks stored in another form.
#include "guest/core/title_data.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/ops/operand_ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace ol = ::corvale::guest::script::oplike;
namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;
namespace ct = ::corvale::guest::core::title;

using rows::Nested;
using rows::NameTrace;
using rows::Record;
using rows::Trace;

constexpr u32 kDeletingDestructor = 9;

bool Owns(u32 word) { return word != 0 && (word & mem::kUnsetTag) == 0; }

// The one-line text of an owned element (its slot 25), or the placeholder
// text when the slot owns nothing.
void AppendOwned(Guest& g, u32 buffer, u32 slot) {
  text::AppendOperandText(g, buffer, g.Read<u32>(slot), st::kPlaceholderText);
}

}  // namespace

// ---------------------------------------------------------------------------
// Class448

namespace {

constexpr u32 kMode = 12, kFirstSlot = 16, kFirstOwned = 60, kSecondSlot = 64, kRecord448 = 108, kName = 128,
              kSecondOwned = 168, kThirdOwned = 172;
constexpr u32 kLocalText = 256;

}  // namespace

u32 Class448Construct(Guest& g, u32 op, u32 owner) {
  ol::BuildOpHead(g, op, owner, ol::title::kClass448Vtable);
  g.Write<u32>(op + kMode, 0);
  ol::BuildOpSlot(g, op, kFirstSlot);
  g.Write<u32>(op + kFirstOwned, op | mem::kUnsetTag);
  ol::BuildOpSlot(g, op, kSecondSlot);
  ol::BuildTypedRecord(g, op, kRecord448, st::kOwnedRefKindVtable);
  ol::BuildOpName(g, op, kName);
  for (const u32 at : {kSecondOwned, kThirdOwned}) g.Write<u32>(op + at, op | mem::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821E8498, Class448Construct);

// The mode comes after the name: the name's address to the trace hook, then
// the mode word.
GUEST_MEMBER_SIZED_PASS(0x821E85A8, kClass448Table, {.version = 2, .base = rows::kSizedBase,
                                                     .steps = {{Record(kFirstSlot), Nested(kFirstOwned),
                                                                Record(kRecord448), Record(kSecondSlot),
                                                                NameTrace(kName), Trace(kMode), Nested(kSecondOwned),
                                                                Nested(kThirdOwned)}}});

// Version 2 only; the mode word follows the name here too.
u32 Class448Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, ol::OpLoadFrame(2, 2, 2), heap);
  if (load.accepted()) {
    load.SubObject(kFirstSlot);
    load.MemberChunk(kFirstOwned);
    load.SubObject(kRecord448);
    load.SubObject(kSecondSlot);
    load.Name(kName);
    ol::ReadStored(g, load, op + kMode);
    load.MemberChunk(kSecondOwned);
    load.MemberChunk(kThirdOwned);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821E8680, Class448Load);

// Every part is described into its local text before the mode is read, so
// each owned element describes itself once whatever the mode; each local
// text holds at most 255 characters. Then the first slot's text, the first
// element's line and the mode's line.
void Class448Describe(Guest& g, u32 op, u32 buffer) {
  GuestFrame frame(g, 5 * kLocalText);
  const u32 t0 = frame.Locals(), t1 = t0 + kLocalText, t2 = t1 + kLocalText, t3 = t2 + kLocalText,
            t4 = t3 + kLocalText;
  for (const u32 t : {t0, t1, t2, t3, t4}) g.Write<u8>(t, 0);
  const u32 owned[] = {kFirstOwned, kSecondOwned, kThirdOwned};
  const u32 owned_texts[] = {t0, t1, t2};
  for (u32 i = 0; i < 3; ++i) {
    text::FillBounded(g, owned_texts[i], [&](u32 staging) { AppendOwned(g, staging, op + owned[i]); });
  }
  text::FillBounded(g, t3, [&](u32 staging) { g.CallVirtual(op + kRecord448, ol::kSlotDescribe, staging); });
  text::FillBounded(g, t4, [&](u32 staging) { g.CallVirtual(op + kSecondSlot, ol::kSlotDescribe, staging); });
  g.CallVirtual(op + kFirstSlot, ol::kSlotDescribe, buffer);
  text::AppendFormat(g, buffer, tt::kClass448OwnedFormat, t0, ct::kLanguageUnknownText);
  const u32 mode = g.Read<u32>(op + kMode);
  if (mode == 0) {
    text::AppendFormat(g, buffer, tt::kClass448PairFormat, t1, t2);
  } else if (mode == 1) {
    text::AppendFormat(g, buffer, tt::kClass448OneFormat, t3);
  } else if (mode == 2) {
    text::AppendFormat(g, buffer, tt::kClass448NamedFormat, t4, op + kName);
  } else if (mode <= 7) {
    text::AppendFormat(g, buffer, tt::kClass448OneFormat, t1);
  } else if (mode == 8) {
    text::AppendFormat(g, buffer, tt::kClass448EndFormat);
  }
}
GUEST_FUNCTION(0x821E87C8, Class448Describe);

// The records first, then the owned elements.
GUEST_MEMBER_VISIT(0x821E8A78, kClass448Table,
                   {.order = {kFirstSlot, kSecondSlot, kRecord448, kFirstOwned, kSecondOwned, kThirdOwned}});
GUEST_MEMBER_ASSIGN(0x821E8E98, kClass448Table, {.flags = true});

// ---------------------------------------------------------------------------
// Class529

namespace {

constexpr u32 kSlot529 = 12, kKind = 56, kMode529 = 60, kFirstOperand = 80, kSecondOperand = 84,
              kThirdOperand = 88, kRecord529 = 92;
constexpr u32 kStoredWords[] = {60, 64, 68, 72, 76};
constexpr u32 kFirstOperandKindOwned = 2;
// The modes that chunks before version 5 stored in their older form, and
// what they became.
constexpr u32 kOldPairMode = 11, kPairMode = 9, kOldRecordMode = 13, kRecordMode = 12;
constexpr u32 kPlainMode = 14;  // describes without the first operand
constexpr u32 kLastWord = 76, kLastWordInitial = 14;

// An owned operand let go: the slot keeps its object's owner, tagged, and
// the object is deleted. A slot that owns nothing is left as it is.
void ReleaseOperand(Guest& g, u32 slot) {
  const u32 old = g.Read<u32>(slot);
  if (!Owns(old)) return;
  g.Write<u32>(slot, g.Read<u32>(old + 4) | mem::kUnsetTag);
  g.CallVirtual<u32>(old, kDeletingDestructor, 1u);
}

}  // namespace

u32 Class529Construct(Guest& g, u32 op, u32 owner) {
  ol::BuildOpHead(g, op, owner, ol::title::kClass529Vtable);
  ol::BuildOpSlot(g, op, kSlot529);
  g.Write<u32>(op + kKind, 1);
  for (const u32 at : {60u, 64u, 68u, 72u}) g.Write<u32>(op + at, 0);
  g.Write<u32>(op + kLastWord, kLastWordInitial);
  for (const u32 at : {kFirstOperand, kSecondOperand, kThirdOperand}) g.Write<u32>(op + at, op | mem::kUnsetTag);
  ol::BuildTypedRecord(g, op, kRecord529, st::kClass366Vtable);
  return op;
}
GUEST_FUNCTION(0x821EAC68, Class529Construct);

GUEST_MEMBER_SIZED_PASS(0x821EAD40, kClass529Table, {.version = 5, .base = rows::kSizedBase,
                                                     .steps = {{Record(kSlot529), Trace(56), Trace(60), Trace(64),
                                                                Trace(68), Trace(72), Trace(76), Nested(kFirstOperand),
                                                                Nested(kSecondOperand), Nested(kThirdOperand),
                                                                Record(kRecord529)}}});

// Versions 2 to 5. The kind word and the first operand are stored from 5,
// the second and third operands from 3, the record from 4. Below 5 the
// pair mode 11 becomes 9 and the record mode 13 becomes 12, with the
// operands moved down one place into the owned first operand.
u32 Class529Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, ol::OpLoadFrame(5, 2, 5), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  load.SubObject(kSlot529);
  if (version == 5) ol::ReadStored(g, load, op + kKind);
  for (const u32 at : kStoredWords) ol::ReadStored(g, load, op + at);
  if (version == 5) load.MemberChunk(kFirstOperand);
  if (version >= 3) {
    load.MemberChunk(kSecondOperand);
    load.MemberChunk(kThirdOperand);
  }
  if (version >= 4) load.SubObject(kRecord529);
  if (version < 5) {
    const u32 mode = g.Read<u32>(op + kMode529);
    if (mode == kOldPairMode || mode == kOldRecordMode) {
      g.Write<u32>(op + kMode529, mode == kOldPairMode ? kPairMode : kRecordMode);
      g.Write<u32>(op + kKind, kFirstOperandKindOwned);
      g.Call(guest::objects::routine::OwnedPtrAssign, op + kFirstOperand, op + kSecondOperand);
      if (mode == kOldPairMode) {
        g.Call(guest::objects::routine::OwnedPtrAssign, op + kSecondOperand, op + kThirdOperand);
        ReleaseOperand(g, op + kThirdOperand);
      } else {
        ReleaseOperand(g, op + kSecondOperand);
      }
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821EAE30, Class529Load);

// The first operand (not for the plain mode 14) and its closing text, the
// operator line, the mode's operands and the closing line.
void Class529Describe(Guest& g, u32 op, u32 buffer) {
  const u32 mode = g.Read<u32>(op + kMode529);
  if (mode != kPlainMode) {
    const u32 kind = g.Read<u32>(op + kKind);
    if (kind == 0 || (kind == 1 && g.Read<u8>(op + kSlot529 + 12) == 0)) {
      text::AppendText(g, buffer, st::kRefNodeNoneText);
    } else if (kind == 1) {
      g.CallVirtual(op + kSlot529, ol::kSlotDescribe, buffer);
    } else if (kind == 2 || kind == 3) {
      text::AppendText(g, buffer, kind == 2 ? st::kRefNodeOperandText : st::kRefNodeOtherOperandText);
      AppendOwned(g, buffer, op + kFirstOperand);
      text::AppendText(g, buffer, ct::kPathIndexStop);
    }
    text::AppendText(g, buffer, ct::kPathSeparators);
  }
  text::AppendFormat(g, buffer, tt::kClass529OperatorFormat, ct::kLanguageUnknownText);
  switch (mode) {
    case 1:
      text::AppendFormat(g, buffer, tt::kClass529TripleFormat, ct::kLanguageUnknownText, ct::kLanguageUnknownText,
                         ct::kLanguageUnknownText);
      break;
    case 2:
    case 3: text::AppendFormat(g, buffer, st::kVariantValueFormat, ct::kLanguageUnknownText); break;
    case 5:
    case 6:
      AppendOwned(g, buffer, op + kSecondOperand);
      text::AppendFormat(g, buffer, st::kChildSeparator);
      AppendOwned(g, buffer, op + kThirdOperand);
      break;
    case 9:
    case 10:
    case kPlainMode: AppendOwned(g, buffer, op + kSecondOperand); break;
    case kRecordMode: g.CallVirtual(op + kRecord529, ol::kSlotDescribe, buffer); break;
    default: break;
  }
  text::AppendFormat(g, buffer, st::kCloseText);
}
GUEST_FUNCTION(0x821EB0A0, Class529Describe);

GUEST_MEMBER_ASSIGN(0x821EB690, kClass529Table, {.flags = true});

}  // namespace corvale::guest::script::ops
