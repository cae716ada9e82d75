// The descriptions of Class413, of the targeted op and of ClassC9895DEF, the
// op body of Class223, and the entry that continues in the Class461
// resolver. Names and object texts are appended as plain text; the local
// texts hold at most 255 characters whatever fills them.
//
//   Class413 (204 bytes): +12 flags, +16 an embedded record, +60 a word that
//     suppresses the description, +64/+68 the target modes, +72/+76 their
//     element slots, +80/+120 their names, +160/+164 their extra slots, +184.
//   Targeted op: +12 inline name, +52 target element, +60 kind, +64/+68
//     object handles, +72 a two-word cine key, +88/+92/+96 elements.
//   ClassC9895DEF (136 bytes): +12 a value list, +48 an ElementRef, +72 a
//     pointer whose first word picks the closing text, +80 an element array,
//     +84 the value count byte.
//   Class223 (36 bytes): +12 reference to a Class221 object, +32/+33 bytes.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;
namespace cr = ::corvale::guest::core::routine;

inline constexpr u32 kSlotDescribe = 14;

bool Owns(u32 element) { return element != 0 && (element & 1) == 0; }

}  // namespace

// Each target text takes the mode word, and the addresses of the element
// slot, the name (the target text reads its length half-word) and the
// extra slot.
void Class413Describe(Guest& g, u32 op, u32 out) {
  if (g.Read<u32>(op + 60) != 0) return;
  g.CallVirtual(op + 16, kSlotDescribe, out);
  text::AppendText(g, out, tt::kClass413OpenText);
  g.Call(nodes::routine::Class413DescribeTarget, op, out, g.Read<u32>(op + 64), op + 72, op + 80, op + 160);
  text::AppendText(g, out, tt::kClass413BetweenText);
  g.Call(nodes::routine::Class413DescribeTarget, op, out, g.Read<u32>(op + 68), op + 76, op + 120, op + 164);
  const u32 flags = g.Read<u32>(op + 12);
  if ((flags & 0x40) != 0) text::AppendText(g, out, tt::kClass413Flag40Text);
  if ((flags & 0x8) != 0) text::AppendText(g, out, tt::kClass413Flag8Text);
  if (g.Read<u32>(op + 184) != 0) text::AppendFormat(g, out, tt::kClass353ListFormat);
  text::AppendText(g, out, st::kCloseText);
}
GUEST_FUNCTION(0x82223228, Class413Describe);

// The name: the target element's own (its slot 7), or the op's inline name
// when the target word owns nothing. The +96 part is there whenever the word
// is non-zero; a tagged word in it describes as the placeholder.
void DescribeTargetedOp(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, tt::kTargetedOpFormat);
  GuestFrame frame(g, 512);
  const u32 name = frame.Locals(), plain = name + 256;
  const u32 target = g.Read<u32>(op + 52);
  if (Owns(target)) {
    text::FillBounded(g, name, [&](u32 staging) { g.CallVirtual(target, text::kSlotName, staging); });
  } else {
    text::CopyBounded(g, plain, op + 12);
    text::CopyBounded(g, name, plain);
  }
  text::AppendText(g, out, name);
  if (const u32 element = g.Read<u32>(op + 96); element != 0) {
    text::AppendText(g, out, tt::kTargetedOpElementText);
    text::AppendOperandText(g, out, element, st::kPlaceholderText);
    text::AppendText(g, out, tt::kClass249ValueClose);
  }
  switch (g.Read<u32>(op + 60)) {
    case 1: text::AppendFormat(g, out, tt::kTargetedOpFirstFormat, g.Call(cr::GetObjectNameByHandle, op + 64)); break;
    case 2: text::AppendFormat(g, out, tt::kTargetedOpSecondFormat, g.Call(cr::GetObjectNameByHandle, op + 68)); break;
    case 3: {
      // The key as the cine manager names a key it does not hold.
      GuestFrame key_frame(g, 256);
      const u32 key_name = key_frame.Locals();
      for (u32 b = 0; b < 40; b += 4) g.Write<u32>(key_name + b, 0);
      g.Call(cr::ObjectNameFormatFromPair, op + 72, Ptr<core::ObjectName>(key_name));
      text::AppendFormat(g, out, tt::kTargetedOpKeyFormat, key_name);
      break;
    }
    case 4:
    case 5:
    case 6:
      text::AppendFormat(g, out, tt::kTargetedOpPairFormat);
      text::AppendOperandText(g, out, g.Read<u32>(op + 88), st::kPlaceholderText);
      text::AppendFormat(g, out, st::kChildSeparator);
      text::AppendOperandText(g, out, g.Read<u32>(op + 92), st::kPlaceholderText);
      break;
    default: break;
  }
  text::AppendFormat(g, out, st::kCloseText);
}
GUEST_FUNCTION(0x822235C0, DescribeTargetedOp);

float Class223Execute(Guest& g, u32 op) {
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  if ((g.Call(guest::script::routine::CheckStateGate) & 0xFF) == 0) return neutral;
  const u32 object = g.Call(routine::ResolveRefToClass221, op + 12, 1u);
  if (object == 0) return neutral;
  g.Call(guest::script::routine::SetTimedElementRunning, object, u32{g.Read<u8>(op + 32)}, u32{g.Read<u8>(op + 33)});
  return g.Read<float>(guest::core::title::kFloatOne);
}
GUEST_FUNCTION(0x82223898, Class223Execute);

// The value list and its count, the reference's text, the element array,
// then the closing text the first word behind +72 picks (no pointer there
// counts as a zero word). It sits among ClassC9895DEF's routines, but its
// fields are not those of ClassC9895DEF's layout (whose own description is
// ClassC9895DEFDescribe): the offsets here are the ones this routine reads.
void ClassC9895DEFDescribeValues(Guest& g, u32 op, u32 out) {
  g.Call(routine::DescribeValueList, op + 12, out, g.Read<u8>(op + 84));
  GuestFrame frame(g, 256);
  const u32 local = frame.Locals();
  text::FillBounded(g, local, [&](u32 staging) { g.Call(model::routine::ElementRefDescribe, op + 48, staging, 0u); });
  text::AppendFormat(g, out, tt::kClassC9895DEFRefFormat, local);
  if (const u32 array = g.Read<u32>(op + 80); Owns(array)) g.Call(model::routine::DescribeElementArrayAt, array, out, u8{1});
  const u32 first = g.Read<u32>(op + 72);
  text::AppendText(g, out, first != 0 && g.Read<u32>(first) != 0 ? st::kChildSeparator : st::kInfixText);
}
GUEST_FUNCTION(0x822239D8, ClassC9895DEFDescribeValues);

// The five-byte entry before the next class's code: the Class461 resolver
// with the same arguments.
GUEST_FORWARDER(0x82224E40, AddressOf(guest::script::routine::ElementRefGetAsClass461));

}  // namespace corvale::guest::script::ops

// Not translated yet: the value list's description appends nothing.
GUEST_NOT_TRANSLATED(0x8221C6F8, "asked for by the third script op classes' describes; the fourth script node and op classes give its address and arguments, but no body; searched by name, by 0x8221C6xx (the dual value element's describe 0x8221C690 and the Class302 copy 0x8221C648 are others), by ClassC9895DEF's describe that calls it (its other form starts with the +72 record's own describe) and by the describes that take a count byte; compared besides EventMessage::Write (a message and a bit stream), the event classes' routine around it with a host body and no address: it writes no description; compared besides DescribeCompositeRecord, the fourth script node and op classes' describe with a host body and no address and the same form (record, text, flag byte): with its record at the caller's +12, the record's +28 value record (a 24-byte element reference) would run over the caller's +48, the reference the caller describes next, and its flag byte selects a short form where this one is a count");  // DescribeValueList
