// Class281, the op with two indexed names, four embedded members, a mode
// word, fifteen owned members and a handle-record array: its construction,
// destruction, member visit, sized pass, versioned load and description, and
// the two routines its op body uses (the indexed name and the axis frame).
// Its copy lives with the class copies.
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/reference_op_rows.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;
namespace sr = ::corvale::guest::script::routine;
namespace cr = ::corvale::guest::core::routine;

// Layout (324 bytes).
constexpr u32 kFirstName = 12, kFirstNameLength = 48, kSecondName = 52, kSecondNameLength = 88, kList = 92,
              kListHead = 100, kPair = 120, kHolder = 164, kMode = 220, kHandleRecords = 244, kElementRef = 272,
              kWord296 = 296, kByte300 = 300, kByte301 = 301, kByte302 = 302, kFirstIndex = 304, kSecondIndex = 308,
              kTarget = 312, kCount = 316, kByte320 = 320;
constexpr u32 kElementRefOwned = 20;  // the ElementRef's own OwnedPtr word
constexpr u32 kFirstMembers[] = {224, 228, 232, 236, 240};
constexpr u32 kSecondMembers[] = {248, 252, 256, 260, 264, 268};
constexpr u32 kLastMembers[] = {kFirstIndex, kSecondIndex, kTarget, kCount};
constexpr u32 kSlotDescribe = 14;

u32 Word(Guest& g, u32 op, u32 at) { return g.Read<u32>(op + at); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

u32 Class281Construct(Guest& g, u32 op, u32 owner) {
  rows::OpHead(g, op, owner, tt::kClass281Vtable);
  for (const u32 name : {kFirstName, kSecondName}) {
    g.Write<u8>(op + name, 0);
    g.Write<u16>(op + name + 36, 0);
    g.Write<u16>(op + name + 38, 0);
  }
  const u32 list = op + kList;
  const u32 list_words[] = {guest::app::title::kListVtable, op, 0, list, st::kClass470ListTag, 0, 0};
  for (u32 w = 0; w < 7; ++w) g.Write<u32>(list + 4 * w, list_words[w]);
  rows::BuildRefPair(g, op + kPair, op, st::kRefSlotVtable);
  g.CallAt(AddressOf(sr::RefHolderConstruct), op + kHolder, op);
  g.Write<u32>(op + kMode, 1);
  for (const u32 at : kFirstMembers) g.Write<u32>(op + at, op | mem::kUnsetTag);
  g.Write<u32>(op + kHandleRecords, 0);
  for (const u32 at : kSecondMembers) g.Write<u32>(op + at, op | mem::kUnsetTag);
  BuildEmptyElementRef(g, op + kElementRef, op, tt::kClass281ElementRefVtable);
  g.Write<u32>(op + kWord296, 0xFFFFFFFF);
  for (const u32 at : {kByte300, kByte301, kByte302}) g.Write<u8>(op + at, 0);
  for (const u32 at : kLastMembers) g.Write<u32>(op + at, op | mem::kUnsetTag);
  g.Write<u8>(op + kByte320, 0);
  return op;
}
GUEST_FUNCTION(0x8220EFC0, Class281Construct);

// The members from the last, the element reference among them, the array,
// the embedded records, then the root vtable.
void Class281DestroyBody(Guest& g, u32 op) {
  for (const u32 at : {kCount, kTarget, kSecondIndex, kFirstIndex}) g.Call(cr::OwnedPtrReset, op + at);
  g.Call(cr::OwnedPtrReset, op + kElementRef + kElementRefOwned);
  g.Write<u32>(op + kElementRef, guest::core::title::kRootVtable);
  for (u32 i = std::size(kSecondMembers); i-- > 0;) g.Call(cr::OwnedPtrReset, op + kSecondMembers[i]);
  g.Call(cr::FreeCountedArray, op + kHandleRecords);
  for (u32 i = std::size(kFirstMembers); i-- > 0;) g.Call(cr::OwnedPtrReset, op + kFirstMembers[i]);
  g.Call(sr::RefHolderDestroyBody, op + kHolder);
  g.Call(sr::DestroyOwnedPair, op + kPair);
  g.Call(sr::ListHolderDestroy, op + kList);
  g.Write<u32>(op, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82210468, Class281DestroyBody);

GUEST_DELETING_DESTRUCTOR(0x82210708, {.destructor = AddressOf(routine::Class281DestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// ---------------------------------------------------------------------------
// Member visit (op, mask, parent, callback, user, extra): the op itself, the
// embedded records, the owned members with the element reference +272 after
// +236, the handle records, the rest of the owned members.

void Class281VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const mem::VisitCall call{mask, callback, user, extra};
  if (callback != 0) g.CallAt(callback, parent, op, user);
  const auto embedded = [&](u32 at) { mem::VisitTarget(g, op, op + at, call); };
  const auto owned = [&](u32 at) {
    if (const u32 w = Word(g, op, at); Owns(w)) mem::VisitTarget(g, op, w, call);
  };
  for (const u32 at : {kList, kPair, kHolder}) embedded(at);
  for (const u32 at : {224u, 228u, 232u, 236u}) owned(at);
  embedded(kElementRef);
  owned(240);
  if (const u32 records = Word(g, op, kHandleRecords); records != 0) {
    const s32 n = static_cast<s32>(g.Read<u32>(records - 4) & 0x3FFFFFFF);
    for (s32 i = 0; i < n; ++i) {
      g.Call(sr::VisitHandleMember, records + 8 * static_cast<u32>(i), mask, op, callback, user, extra);
    }
  }
  for (const u32 at : kSecondMembers) owned(at);
  for (const u32 at : kLastMembers) owned(at);
}
GUEST_FUNCTION(0x8220F7B8, Class281VisitMembers);

// ---------------------------------------------------------------------------
// Sized pass (op, stream handle): the op base level, then the members in
// archive order (not address order); names and plain members go to the trace
// hook, +236 and +240 load the object they own in place.

void Class281LoadSized(Guest& g, u32 op, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  const auto embedded = [&](u32 at) { g.CallVirtual(op + at, mem::kSlotLoadSized, stream); };
  const auto member = [&](u32 at) { g.Call(sr::LoadSizedPolymorphicMember, op + at, reader); };
  const auto direct = [&](u32 at) {
    const u32 w = Word(g, op, at);
    g.Call(cr::LoadPolymorphicObject, reader, (w & mem::kUnsetTag) == 0 ? w : 0u);
  };
  const auto name = [&](u32 at) { g.Call(sr::EmptyHook, op + at, reader); };
  const auto word = [&](u32 at) { g.Call(sr::EmptyHook, reader, Word(g, op, at)); };
  const auto byte = [&](u32 at) { g.Call(sr::EmptyHook, reader, static_cast<u32>(g.Read<u8>(op + at))); };

  g.Call(cr::ChunkReaderBeginSized, reader, stream, 21u);
  g.Call(sr::ScriptOpLoadSizedBase, op, stream);
  embedded(kPair);
  name(kFirstName);
  embedded(kHolder);
  member(224);
  embedded(kList);
  word(kMode);
  member(228);
  member(232);
  direct(236);
  name(kSecondName);
  direct(240);
  g.Call(sr::HandleFlagsRecordArrayLoadSized, op + kHandleRecords, reader);
  for (const u32 at : kSecondMembers) member(at);
  word(kWord296);
  byte(kByte300);
  for (const u32 at : kLastMembers) member(at);
  for (const u32 at : {kByte320, kByte301, kByte302}) byte(at);
  embedded(kElementRef);
  g.Call(cr::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x82222270, Class281LoadSized);

// ---------------------------------------------------------------------------
// Versioned load (op, stream handle, heap): versions 16 to 22 over the op
// base level. Chunks up to version 20 hold a bool and an element reference
// that are read and dropped; the optional members come with versions 18
// (+312, +316, +320), 19 (+301), 20 (+302) and 21 (+272).

namespace {

constexpr u32 kElementRefSize = 24;
constexpr u32 kSlotLoad = 5, kSlotDelete = 9;

// The dropped element reference: built as the title's element reference
// (owned by nothing: its element word the op with the not-owned bit),
// loaded through its slot 5 and deleted. One that the heap has no room for
// is built on the guest stack and destroyed without being freed, so that its
// stored record is still read.
void DropElementRef(Guest& g, u32 op, u32 stream, u32 heap) {
  const u32 arena = g.Read<u32>(heap + guest::classes::kHeapArenaOffset);
  u32 ref = g.CallVirtual<u32>(arena, guest::classes::kArenaAllocSlot, kElementRefSize, 4u, 0u, 0u);
  std::optional<GuestFrame> frame;
  u32 free_flag = 1;
  if (ref == 0) {
    frame.emplace(g, kElementRefSize);
    ref = frame->Locals();
    free_flag = 0;
  }
  const u32 words[] = {st::kElementRefVtable, op, 0, 0, 0, op | mem::kUnsetTag};
  for (u32 w = 0; w < 6; ++w) g.Write<u32>(ref + 4 * w, words[w]);
  g.CallVirtual(ref, kSlotLoad, stream, heap);
  g.CallVirtual(ref, kSlotDelete, free_flag);
}

}  // namespace

u32 Class281Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream,
                          {.version = 22, .first = 16, .last = 22, .base = AddressOf(sr::ScriptOpLoadBase),
                           .base_takes_heap = true},
                          heap);
  if (load.accepted()) {
    const u32 version = load.version();
    load.SubObject(kPair);
    load.Name(kFirstName);
    load.SubObject(kHolder);
    load.MemberChunk(224);
    load.SubObject(kList);
    load.U32(kMode);
    load.MemberChunk(228);
    load.MemberChunk(232);
    load.OwnedRef(236);
    load.Name(kSecondName);
    load.OwnedRef(240);
    g.Call(guest::render::routine::PairArrayLoad, op + kHandleRecords, load.reader());
    for (const u32 at : kSecondMembers) load.MemberChunk(at);
    load.U32(kWord296);
    if (version <= 20) {
      GuestFrame scratch(g, 8);
      g.Call(cr::ChunkReaderReadBool, load.reader(), scratch.Locals());
    }
    load.Bool(kByte300);
    if (version <= 20) DropElementRef(g, op, stream, heap);
    load.MemberChunk(kFirstIndex);
    load.MemberChunk(kSecondIndex);
    if (version >= 18) {
      load.MemberChunk(kTarget);
      load.MemberChunk(kCount);
      load.Bool(kByte320);
    }
    if (version >= 19) load.Bool(kByte301);
    if (version >= 20) load.Bool(kByte302);
    if (version >= 21) load.SubObject(kElementRef);
  }
  return load.Close();
}
GUEST_FUNCTION(0x82222468, Class281Load);

// ---------------------------------------------------------------------------
// Description (op, text). Texts formatted in the local text are cut to its
// 255 characters.

namespace {

// `format` with one argument into the local text, then the local text
// appended.
void AppendFormatted(Guest& g, u32 out, u32 local, u32 format, u32 argument) {
  text::FillBounded(g, local, [&](u32 staging) { g.CallAt(AddressOf(cr::StrFormat), staging, format, argument); });
  text::AppendText(g, out, local);
}

void AppendMember(Guest& g, u32 out, u32 op, u32 at) { rows::DescribeMemberOrNull(g, out, Word(g, op, at)); }

}  // namespace

void Class281Describe(Guest& g, u32 op, u32 out) {
  const u32 mode = Word(g, op, kMode);
  const bool targeted = Owns(Word(g, op, kTarget));
  if (mode == 1 || mode == 3) {
    g.CallVirtual(op + kPair, kSlotDescribe, out);
    if (g.Read<u16>(op + kFirstNameLength) != 0) {
      g.Call(guest::script::oplike::routine::DescribeNamedMember, op, out, op + kFirstName, op + kFirstIndex);
    }
  } else if (mode == 6) {
    text::AppendText(g, out, st::kNodeFixedSelectionText);
  } else {
    g.Call(sr::DescribeChildOrNull, op + kHolder, out);
  }
  GuestFrame frame(g, text::kDescribeLocalChars + 1);
  const u32 local = frame.Locals();
  AppendFormatted(g, out, local, tt::kClass281TargetFormat, targeted ? tt::kClass281TargetSet : tt::kClass281TargetUnset);
  if (mode != 1 && mode != 2 && mode != 5) text::AppendText(g, out, tt::kClass281ModeText);
  AppendMember(g, out, op, 224);
  text::AppendText(g, out, tt::kClass281FirstSeparator);
  if (targeted) {
    AppendFormatted(g, out, local, tt::kKindThreeText,
                    g.Read<u8>(op + kByte320) == 0 ? tt::kClass281FlagClear : tt::kClass281FlagSet);
    const float k = g.Read<float>(guest::core::title::kFloatZero);
    // An ordered comparison: a NaN count shows no number.
    if (ValueOrUnset(g, Word(g, op, kCount), k) > k) {
      AppendFormatted(g, out, local, tt::kClass281CountFormat, static_cast<u32>(IntegerOf(g, Word(g, op, kCount), 0)));
    }
  }
  if (mode == 5) {
    text::AppendText(g, out, tt::kClass281PairOpen);
    AppendMember(g, out, op, 248);
    text::AppendText(g, out, tt::kClass281PairSeparator);
    AppendMember(g, out, op, 252);
  }
  if (Word(g, op, kListHead) != 0) text::AppendFormat(g, out, tt::kClass281ListMark);
  text::AppendText(g, out, st::kCloseText);
  if (mode == 1 || mode == 2) {
    for (const auto& [at, opening] : {std::pair{228u, tt::kClass281SecondOpen}, std::pair{232u, tt::kClass281ThirdOpen}}) {
      if (!Owns(Word(g, op, at))) continue;
      text::AppendText(g, out, opening);
      AppendMember(g, out, op, at);
      text::AppendText(g, out, guest::core::title::kPathIndexStop);
    }
  }
  if (const u32 fourth = Word(g, op, 236); Owns(fourth)) {
    text::AppendText(g, out, tt::kClass281FourthOpen);
    g.Call(sr::DescribeWithPrefix, fourth, out, u8{1});
    if (g.Read<u16>(op + kSecondNameLength) != 0) {
      g.Call(guest::script::oplike::routine::DescribeNamedMember, op, out, op + kSecondName, op + kSecondIndex);
    }
    text::AppendText(g, out, st::kCloseText);
  }
}
GUEST_FUNCTION(0x8220F320, Class281Describe);

// ---------------------------------------------------------------------------
// The op body's helpers

// (not read, name, base text, member word address): the base text with the
// member's value as an integer (truncated, saturated, NaN the lowest
// integer), or the base text alone, taken literally, when the member owns
// nothing.
void FormatIndexedName(Guest& g, u32, u32 name, u32 base_text, u32 word) {
  const u32 member = g.Read<u32>(word);
  if (Owns(member)) {
    const s32 n = IntegerOf(g, member, 0);
    g.CallAt(AddressOf(cr::ObjectNameFormat), name, tt::kNameNumberFormat, base_text, static_cast<u32>(n));
    return;
  }
  GuestFrame frame(g, 16);
  const u32 plain = frame.Locals();
  g.Write<u8>(plain, '%');
  g.Write<u8>(plain + 1, 's');
  g.Write<u8>(plain + 2, 0);
  g.CallAt(AddressOf(cr::ObjectNameFormat), name, plain, base_text);
}
GUEST_FUNCTION(0x8220F298, FormatIndexedName);

// (not read, direction D, frame F): a reference axis picked by how close the
// direction's y is to 1 or -1 (the single-precision difference within the
// tolerance; a NaN takes the first), then row 0 = the normalised cross of
// the reference and D, row 1 = D as it is, row 2 = the cross of D and row 0.
// The reference's fourth lane is not set: row 2's slot keeps its own.
void BuildAxisFrame(Guest& g, u32, u32 direction, u32 frame) {
  namespace m = ::corvale::guest::math;
  const float k0 = m::Constant(g, guest::core::title::kFloatZero);
  const float k1 = m::Constant(g, guest::core::title::kFloatOne);
  const float tolerance = m::Constant(g, guest::core::title::kDepthOffsetScale2);
  const float k3 = m::Constant(g, guest::core::title::kFloatMinusOne);
  const float y = m::LoadFloat(g, direction + 4);
  const float near_up = std::fabs(y - k1), near_down = std::fabs(y - k3);
  float ry = k0, rz = k1;
  if (!(near_up > tolerance)) {
    rz = k3;
  } else if (near_down > tolerance) {
    ry = k3;
    rz = k0;
  }
  const Vec128 d = m::Load(g, direction);
  m::Store(g, frame + 16, d);
  m::StoreXyz(g, frame + 32, k0, ry, rz);
  const m::CrossProduct cross(g);
  m::Store(g, frame, cross(m::Load(g, frame + 32), d));
  m::Normalize(g, frame);
  m::Store(g, frame + 32, cross(d, m::Load(g, frame)));
  m::Scalar(g);
}
GUEST_FUNCTION(0x8220F148, BuildAxisFrame);

}  // namespace corvale::guest::script::ops
