// Class550 (sets a byte of a referenced object from its stored bool), the
// copy-from virtuals and type thunks of its neighbours (Class648, Class169,
// Class465, Class767, Class187), Class767's sized pass, and Class771, the
// scene-entry binding element under Class762: its registration, creator,
// constructor, loads, walk, copy, destruction, description, colour and op
// body.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/reference_op_rows.h"
#include "guest/script/ops/scene_entry_ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script::ops {

namespace {

using namespace rows;  // NOLINT: the row vocabulary
namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;

constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);
constexpr u32 kClass542Byte = 256;

}  // namespace

// ---------------------------------------------------------------------------
// Class550: 36 bytes (its creator builds it).

GUEST_MEMBER_TABLE(kClass550Table, {.size = 36, .vtable = 0x82013898, .members = {{OwnedRefAt(12), Byte(32, 1)}}});
GUEST_MEMBER_ASSIGN(0x821F3AB0, kClass550Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821F38E0, kClass550Table, {});
GUEST_DELETING_DESTRUCTOR(0x821F3A60, {.destructor = 0x821F38E0, .free = kObjectFree});
GUEST_MEMBER_SIZED_PASS(0x821F3930, kClass550Table, {.version = 1, .base = kSizedBase, .steps = {{Trace(32), Record(12)}}});

// Version 1 only: the stored bool, then the record.
u32 Class550Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(1, 1), heap);
  if (load.accepted()) {
    load.Bool(32);
    load.SubObject(12);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F39A8, Class550Load);

void Class550Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, 512);
  const u32 scratch = frame.Locals(), local = scratch + 256;
  g.CallAt(AddressOf(guest::core::routine::StrFormat), scratch, tt::kClass550Format,
           g.Read<u8>(op + 32) != 0 ? tt::kClass550SetText : tt::kClass550ClearText);
  text::AppendText(g, out, scratch);
  g.Write<u8>(local, 0);
  g.CallVirtual(op + 12, kSlotDescribe, local);
  text::AppendText(g, out, local);
  text::AppendFormat(g, out, st::kCloseText);
}
GUEST_FUNCTION(0x821F3830, Class550Describe);

// The record's element as a Class542 object gets the stored byte; the acted
// float either way.
float Class550Execute(Guest& g, u32 op) {
  const u32 target = g.Call(guest::script::routine::OwnedRefGetAsClass542, op + 12, 1u);
  if (target != 0) g.Call(guest::objects::routine::DualMatrixObjectSetFlagByte, target, u32{g.Read<u8>(op + 32)});
  static_assert(kClass542Byte == 256, "the byte the setter stores");
  return g.Read<float>(guest::core::title::kFloatOne);
}
GUEST_FUNCTION(0x821F3B18, Class550Execute);

// ---------------------------------------------------------------------------
// The copy-from virtuals and type thunks of the neighbouring classes.

GUEST_CHECKED_CAST(0x821C49C8, 0x821B6E60);  // Class648
GUEST_CHECKED_CAST(0x821C4A18, 0x821B6F58);  // Class169
GUEST_CHECKED_CAST(0x821C4A68, 0x821B7670);  // Class465
GUEST_CHECKED_CAST(0x821C4AB8, AddressOf(guest::script::classes::routine::Class767GetType));  // Class767
GUEST_COPY_FROM(0x821F3758, {.cast = 0x821C49C8, .steps = {guest::classes::CopyCall(0x82186628)}});  // Class648
GUEST_COPY_FROM(0x821F37A0, {.cast = 0x821C4A18, .steps = {guest::classes::CopyCall(0x82189BD8)}});  // Class169
GUEST_COPY_FROM(0x821F37E8, {.cast = 0x821C4A68, .steps = {guest::classes::CopyCall(0x82189CD8)}});  // Class465
GUEST_TYPE_VIRTUAL(0x821F3798, 0x821B6E60);  // Class648
GUEST_TYPE_VIRTUAL(0x821F37E0, 0x821B6F58);  // Class169
GUEST_TYPE_VIRTUAL(0x821F3828, 0x821B7670);  // Class465
GUEST_TYPE_VIRTUAL(0x821F3BA8, AddressOf(guest::script::classes::routine::Class767GetType));  // Class767
GUEST_TYPE_VIRTUAL(0x821F3E30, 0x821DC1C8);  // Class187

// Class767's copy: the whole words +8 and +12 of the cast source; answers
// the cast source (0 for a source of another class, nothing copied).
u32 Class767CopyFrom(Guest& g, u32 object, u32 source) {
  const u32 from = g.Call(guest::script::ops::routine::Class767DynamicCast, source);
  if (from == 0) return 0;
  g.Write<u32>(object + 8, g.Read<u32>(from + 8));
  g.Write<u32>(object + 12, g.Read<u32>(from + 12));
  return from;
}
GUEST_FUNCTION(0x821F3B68, Class767CopyFrom);

void Class767LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  // The root's sized level: its word +8 to the trace hook in a block of its
  // own.
  g.Call(guest::script::routine::LoadSizedFlagTrace, object, stream);
  g.Call(guest::core::routine::SerializeHandleTarget, object + 12, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// ---------------------------------------------------------------------------
// Class771: 40 bytes.


namespace {
// Root word +8, the Class508 member, the element and the flag. The flag
// word +8 is the root's and moves whole with copies.
GUEST_MEMBER_TABLE(kClass771Table, {.size = 40, .vtable = tt::kClass771Vtable,
                                    .members = {{OwnedRefAt(12), Slot(32), Byte(36)}}});
constexpr mem::AssignRow kClass771AssignRow{};
constexpr mem::VisitRow kClass771VisitRow{};
constexpr mem::DestructorRow kClass771DestroyRow{.order = {32, 12}};
}  // namespace

u32 Class771Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, tt::kClass771Vtable);
  BuildEmptyOwnedRef(g, object + 12, object, st::kClass508Vtable, kRefKindHandle);
  g.Write<u32>(object + 32, object | mem::kUnsetTag);
  g.Write<u8>(object + 36, 0);
  return object;
}
GUEST_FUNCTION(0x821B7A48, Class771Construct);

void Class771LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 2u);
  // The root's sized level: its word +8 to the trace hook in a block of its
  // own.
  g.Call(guest::script::routine::LoadSizedFlagTrace, object, stream);
  g.CallVirtual(object + 12, mem::kSlotLoadSized, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 32, reader);
  g.Call(guest::script::routine::EmptyHook, reader, u32{g.Read<u8>(object + 36)});
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// Versions 1 and 2 after the root's load: the member and the element
// (their results not tested); the flag from version 2, else 0.
u32 Class771Load(Guest& g, u32 object, u32 stream, u32) {
  mem::VersionedLoad load(g, object, stream,
                          {.version = 2, .first = 1, .last = 2, .base = AddressOf(guest::objects::routine::RootObjectLoad)});
  if (load.accepted()) {
    load.SubObject(12);
    load.MemberChunk(32);
    if (load.version() >= 2) {
      load.Bool(36);
    } else {
      g.Write<u8>(object + 36, 0);
    }
  }
  return load.Close();
}

void Class771VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kClass771Table, kClass771VisitRow>(g, object, mask, parent, callback, user, extra);
}

// The root word +8, the member, the element and the flag.
u32 Class771Assign(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination + 8, g.Read<u32>(source + 8));
  return mem::Assign<kClass771Table, kClass771AssignRow>(g, destination, source);
}

void Class771DestroyBody(Guest& g, u32 object) { mem::DestroyMembers<kClass771Table, kClass771DestroyRow>(g, object); }

u32 Class771Delete(Guest& g, u32 object, u32 flags) {
  Class771DestroyBody(g, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

void Class771Describe(Guest& g, u32 object, u32 out, u32 label_format) {
  g.CallVirtual(object + 12, kSlotDescribe, out);
  text::AppendFormat(g, out, label_format);
}

void Class771GetColour(Guest& g, u32 out, u32) {
  const u8 colour[] = {255, 0, 128, 192};
  for (u32 i = 0; i < 4; ++i) g.Write<u8>(out + i, colour[i]);
}

// Binds the referenced Class776 object's handle to the scene entry at the
// index, or with the release flag resets that entry, inside a frame of its
// own (popped on every path).
float Class771Execute(Guest& g, u32 op, u32 context) {
  const u32 scene = g.Read<u32>(context + 4);
  constexpr u32 kArgs = 0, kRecord = 32, kZeros = kRecord + sizeof(FloatParamRecord), kFrame = kZeros + 16;
  GuestFrame stack(g, kFrame + sizeof(EvaluationFrame));
  const u32 base = stack.Locals();
  for (u32 b = 0; b < 32; b += 4) g.Write<u32>(base + kArgs + b, 0);
  g.Write<u32>(base + kArgs, scene);
  g.Write<u8>(base + kArgs + 24, 1);
  for (u32 b = 0; b < 16; b += 4) g.Write<u32>(base + kZeros + b, 0);
  const float unset = g.Read<float>(guest::core::title::kFloatZero);
  const Ptr<FloatParamRecord> record(base + kRecord);
  g.Call(guest::script::routine::FloatParamRecordInit, record, unset, unset, unset, unset, base + kZeros, base + kZeros + 8);

  const u32 previous = g.Read<u32>(st::kScriptFrameStackHead);
  const Ptr<EvaluationFrame> frame(base + kFrame);
  g[frame].previous = previous;
  g[frame].current = 0;
  g[frame].holder = previous != 0 ? g.Read<u32>(previous + offsetof(EvaluationFrame, holder)) : 0;
  g[frame].args = base + kArgs;
  g[frame].record = record.address;
  g[record].status = g[record].status & ~7u;
  g.Write<u32>(st::kScriptFrameStackHead, frame.address);

  auto index = [&] {
    const u32 element = g.Read<u32>(op + 32);
    const float value = Owns(element) ? g.CallVirtual<float>(element, kSlotEvaluate) : g.Read<float>(guest::core::title::kFloatZero);
    EnterScalarFloatMode(g.ctx);
    return static_cast<u32>(ToInt(value));
  };
  bool acted = true;
  if (g.Read<u8>(op + 36) != 0) {
    g.Call(guest::script::ops::routine::ResetSceneEntry, scene, index());
  } else if (const u32 target = g.Call(guest::script::routine::OwnedRefGetAsClass776, op + 12, 1u); target != 0) {
    const u32 handle = g.Read<u32>(target + 68);
    const u32 i = index();
    // Nine arguments: a typed guest call passes at most eight, so the
    // ninth, the start value, goes into f1 here.
    g.ctx.f[1] = static_cast<double>(unset);
    g.CallAt(AddressOf(guest::script::routine::ForwardToScene), scene, i, handle, 0u, 0u, 0u, 0u, 0u);
  } else {
    acted = false;
  }
  g.Write<u32>(st::kScriptFrameStackHead, previous);
  // The result is the op bodies' own: the acted float after acting, the
  // default float when no target was found.
  return acted ? g.Read<float>(guest::core::title::kFloatOne) : unset;
}
GUEST_FUNCTION(0x821F3C88, Class771Execute);

}  // namespace corvale::guest::script::ops
