// Class165, the op with an owned member, three words, an OwnedRef of
// Class366 and three further owned members: its sized and versioned loads,
// member walk, copy, destruction and one-line description, and its
// evaluation, which starts an effect at the innermost frame's subject. Its
// getter and creator live with the element-block classes.
#include "guest/script/ops/class165.h"

#include <cstddef>
#include <cstring>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
using mem::Kind;

constexpr u32 kVtable = guest::script::title::kClass165Vtable;
constexpr u32 kCurrentVersion = 5;
constexpr u32 kSlotRecordDescribe = 14;

// Member offsets.
constexpr u32 kMemberA = 12, kWordB = 16, kWordC = 20, kWordD = 24, kFlagE = 28, kRecord = 32, kMemberF = 52,
              kFlagG = 56, kFlagH = 57, kMemberI = 60, kMemberJ = 64, kFlagK = 68, kFlagL = 69;

GUEST_MEMBER_TABLE(kClass165Table,
                   {.size = 72, .vtable = kVtable,
                    .members = {{{.offset = kMemberA, .kind = Kind::kElementSlot},
                                 {.offset = kWordB, .kind = Kind::kU32},
                                 {.offset = kWordC, .kind = Kind::kU32},
                                 {.offset = kWordD, .kind = Kind::kU32},
                                 {.offset = kFlagE, .kind = Kind::kU8},
                                 {.offset = kRecord, .kind = Kind::kRecord, .width = 20, .record = kOwnedRefRecord},
                                 {.offset = kMemberF, .kind = Kind::kElementSlot},
                                 {.offset = kFlagG, .kind = Kind::kU8},
                                 {.offset = kFlagH, .kind = Kind::kU8},
                                 {.offset = kMemberI, .kind = Kind::kElementSlot},
                                 {.offset = kMemberJ, .kind = Kind::kElementSlot},
                                 {.offset = kFlagK, .kind = Kind::kU8},
                                 {.offset = kFlagL, .kind = Kind::kU8}}}});

}  // namespace

GUEST_MEMBER_DESTRUCTOR(0x821ABAD0, kClass165Table, {});
GUEST_DELETING_DESTRUCTOR(0x821ABEF8, {.destructor = 0x821ABAD0, .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_MEMBER_VISIT(0x821ABF48, kClass165Table, {});
GUEST_MEMBER_ASSIGN(0x821AC2C0, kClass165Table, {.flags = true});

// The sized pass hands the scalars to the trace hook in archive order,
// which puts the flag +28 first.
GUEST_MEMBER_SIZED_PASS(0x821ABB48, kClass165Table,
                        {.version = kCurrentVersion,
                         .base = AddressOf(guest::script::routine::ScriptOpLoadSizedBase),
                         .steps = {{{kFlagE, mem::Sized::kTrace},
                                    {kMemberA, mem::Sized::kMember},
                                    {kWordB, mem::Sized::kTrace},
                                    {kWordC, mem::Sized::kTrace},
                                    {kWordD, mem::Sized::kTrace},
                                    {kRecord, mem::Sized::kRecord},
                                    {kMemberF, mem::Sized::kMember},
                                    {kFlagG, mem::Sized::kTrace},
                                    {kFlagH, mem::Sized::kTrace},
                                    {kMemberI, mem::Sized::kMember},
                                    {kMemberJ, mem::Sized::kMember},
                                    {kFlagK, mem::Sized::kTrace},
                                    {kFlagL, mem::Sized::kTrace}}}});

// Versions 3 to 5. A version-3 chunk holds a single word where later ones
// hold member A and the words B and C; only version 5 holds word D, and the
// members from +56 on come with version 4.
u32 Class165Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream,
                          {.version = kCurrentVersion, .first = 3, .last = kCurrentVersion,
                           .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true},
                          heap);
  if (load.accepted()) {
    const u32 version = load.version();
    load.Bool(kFlagE);
    if (version >= 4) {
      load.MemberChunk(kMemberA);
      load.U32(kWordB);
      load.U32(kWordC);
    } else {
      load.SkipU32();
    }
    if (version == 5) load.U32(kWordD);
    load.SubObject(kRecord);
    load.MemberChunk(kMemberF);
    if (version >= 4) {
      load.Bool(kFlagG);
      load.Bool(kFlagH);
      load.MemberChunk(kMemberI);
      load.MemberChunk(kMemberJ);
      load.Bool(kFlagK);
      load.Bool(kFlagL);
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821ABC48, Class165Load);

// The opening texts, the record's own description, and members I and J
// when flag H is set.
void Class165Describe(Guest& g, u32 op, u32 out) {
  const bool optional = g.Read<u8>(op + kFlagH) != 0;
  text::AppendFormat(g, out, title::kClass165Open);
  if (optional) text::AppendFormat(g, out, title::kClass165OptionalOpen);
  text::AppendText(g, out, guest::script::title::kOpenText);
  g.CallVirtual(op + kRecord, kSlotRecordDescribe, out);
  if (optional) {
    for (const u32 at : {kMemberI, kMemberJ}) {
      text::AppendFormat(g, out, guest::script::title::kChildSeparator);
      text::AppendOperandText(g, out, g.Read<u32>(op + at), guest::script::title::kPlaceholderText);
    }
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821ABDD0, Class165Describe);

// The subject is the placement the innermost frame's argument record names
// at +16. A frame opened without an argument record (argument word 0) has no
// subject: nothing is started, where the title would read the record at 0.
float Class165Evaluate(Guest& g, u32 op, const Class165Constants& constants) {
  const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 args = frame != 0 ? g.Read<u32>(frame + offsetof(EvaluationFrame, args)) : 0;
  const u32 subject = args != 0 ? g.Read<u32>(args + 16) : 0;
  if (subject == 0) return C0(g);
  const float trigger = ValueOrUnset(g, g.Read<u32>(op + kMemberA), C0(g));
  if (!(trigger > g.Read<float>(constants.threshold))) return C0(g);
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  if (services == 0) return C0(g);
  const u32 region = g.Call(guest::script::routine::OwnedRefGetAsClass76, op + kRecord, 1u);
  if (region == 0 || (g.Call(guest::core::routine::IsKindOf, region, g.Call(guest::world::routine::Class61GetType)) & 0xFF) == 0) {
    return C0(g);
  }

  GuestFrame call(g, StackArgumentFrameLocals(10) + 64);
  const u32 placement = call.Locals() + StackArgumentFrameLocals(10);
  std::memcpy(g.Host(placement), g.Host(subject), 64);
  if (g.Read<u8>(op + kFlagH) != 0) {
    const float heading = ValueOrUnset(g, g.Read<u32>(op + kMemberI), C0(g));
    const float pitch = ValueOrUnset(g, g.Read<u32>(op + kMemberJ), C0(g));
    g.Call(guest::math::routine::MatrixFromTwoAnglesA, placement, heading, pitch);
  } else {
    for (u32 b = 0; b < 16; ++b) {
      g.Write<u8>(placement + 16 + b, g.Read<u8>(placement + 16 + b) ^ g.Read<u8>(constants.row_mask + b));
    }
  }
  const u32 flags = (g.Read<u8>(op + kFlagK) != 0 ? 1u : 0u) | (g.Read<u8>(op + kFlagL) != 0 ? 2u : 0u);
  const float second = ValueOrUnset(g, g.Read<u32>(op + kMemberF), C0(g));
  WriteStackArgument(g, call, 8, g.Read<u32>(region + 68));
  WriteStackArgument(g, call, 9, static_cast<u32>(g.Read<u8>(op + kFlagG)));
  WriteStackArgument(g, call, 10, flags);
  // The effect started at a matrix is the projection of the region element
  // onto the world inside a box placed there.
  g.CallAt(AddressOf(guest::effects::routine::ProjectRegionOntoBox), g.Read<u32>(services + 524), g.Read<u32>(op + kWordD),
           placement, trigger, static_cast<u32>(g.Read<u8>(op + kFlagE)), second, g.Read<u32>(op + kWordB),
           g.Read<u32>(op + kWordC));
  return C1(g);
}

}  // namespace corvale::guest::script::ops
