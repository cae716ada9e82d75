// Class796, the op that changes one parameter of a camera stack (a RefHolder
// naming the camera, a kind, a packed colour, a value and a time element,
// three object handles), and the camera stack's colour fades.
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;

constexpr u32 kHolder = 12, kKind = 68, kSlotByte = 72, kSecondByte = 73, kValue = 76, kTime = 80, kColour = 84,
              kHandle0 = 88, kHandle7 = 92, kHandle12 = 96;
constexpr mem::AssignRow kAssign{.flags = true};
constexpr u32 kObjectName = 8;  // a live object's inline name
constexpr u32 kFadeRecordSize = 16;

GUEST_MEMBER_TABLE(kClass796Table, {.size = 100, .vtable = title::kClass796Vtable, .members = {{
    {.offset = kHolder, .kind = mem::Kind::kRecord, .width = sizeof(RefHolder), .record = kRefHolderRecord},
    WordRow(kKind), {.offset = kSlotByte, .kind = mem::Kind::kU8}, {.offset = kSecondByte, .kind = mem::Kind::kU8},
    ElementRow(kValue), ElementRow(kTime), WordRow(kColour),
    {.offset = kHandle0, .kind = mem::Kind::kHandle}, {.offset = kHandle7, .kind = mem::Kind::kHandle},
    {.offset = kHandle12, .kind = mem::Kind::kHandle},
}}});

// The camera stack's colour records and its alpha rate record.
constexpr u32 kColourRecordA = 3744, kColourRecordB = 3808, kColourRecordC = 4016, kColourRecordD = 3872,
              kColourRecordAlpha = 3616, kAlphaRecord = 3680;

// Starts the fade of the record at stack + record towards the colour's red,
// green and blue bytes times the colour scale. The record's start reads 16
// bytes: the fourth float is written 0, never left as stack bytes. The
// record's start is declared UpdateSpeedTracker, the name it landed under.
void FadeColour(Guest& g, u32 stack, u32 record, u32 colour, s32 ticks) {
  GuestFrame frame(g, kFadeRecordSize);
  const u32 triple = frame.Locals();
  const float scale = g.Read<float>(guest::core::title::kByteToUnit);
  for (u32 i = 0; i < 3; ++i) {
    const u8 component = static_cast<u8>(colour >> (16 - 8 * i));
    g.Write<float>(triple + 4 * i, static_cast<float>(component) * scale);
  }
  g.Write<float>(triple + 12, 0.0f);
  g.Call(guest::script::routine::UpdateSpeedTracker, stack + record, triple, ticks);
}

// The name of a handle's live object, or the default name.
u32 HandleName(Guest& g, u32 handle, u32 default_name) {
  const u32 object = mem::LiveHandleTarget(g, handle);
  return object != 0 ? object + kObjectName : default_name;
}

}  // namespace

u32 Class796Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass796Vtable);
  g.CallAt(AddressOf(guest::script::routine::RefHolderConstruct), op + kHolder, op);
  g.Write<u32>(op + kKind, 0);
  g.Write<u8>(op + kSlotByte, 0);
  g.Write<u8>(op + kSecondByte, 0);
  g.Write<u32>(op + kValue, op | mem::kUnsetTag);
  g.Write<u32>(op + kTime, op | mem::kUnsetTag);
  g.Write<u32>(op + kColour, 0xFF808080);
  for (const u32 at : {kHandle0, kHandle7, kHandle12}) g.Write<u32>(op + at, 0);
  return op;
}
GUEST_FUNCTION(0x821E90B8, Class796Construct);

GUEST_FUNCTION(0x821E9408, CameraStackFadeColourB);

GUEST_MEMBER_SIZED_PASS(0x821E9680, kClass796Table, {.version = 4, .base = kOpSizedBase,
                                                     .steps = {{{kHolder, mem::Sized::kRecord},
                                                                {kKind, mem::Sized::kTrace},
                                                                {kSlotByte, mem::Sized::kTrace},
                                                                {kValue, mem::Sized::kMember},
                                                                {kTime, mem::Sized::kMember},
                                                                {kColour, mem::Sized::kTrace},
                                                                {kHandle0, mem::Sized::kHandleTarget},
                                                                {kHandle7, mem::Sized::kHandleTarget},
                                                                {kSecondByte, mem::Sized::kTrace},
                                                                {kHandle12, mem::Sized::kHandleTarget}}}});
GUEST_MEMBER_VISIT(0x821E98A8, kClass796Table, {});
GUEST_MEMBER_DESTRUCTOR(0x821E9E18, kClass796Table, {});

// Versions 1 to 4: the handle +92 from 2, the byte +73 from 3, the handle +96
// in 4. Members an older version does not store keep their values.
u32 Class796Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(4, 1, 4), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  load.SubObject(kHolder);
  ReadStored(g, load, op + kKind);
  load.Bool(kSlotByte);
  load.MemberChunk(kValue);
  load.MemberChunk(kTime);
  ReadStored(g, load, op + kColour);
  load.ObjectRecord(kHandle0);
  if (version >= 2) load.ObjectRecord(kHandle7);
  if (version >= 3) load.Bool(kSecondByte);
  if (version == 4) load.ObjectRecord(kHandle12);
  return load.Close();
}

u32 Class796Assign(Guest& g, u32 op, u32 source) {
  return mem::Assign<kClass796Table, kAssign>(g, op, source);
}

u32 Class796Delete(Guest& g, u32 op, u32 flags) { return DeleteThrough<routine::Class796DestroyBody>(g, op, flags); }

void Class796Describe(Guest& g, u32 op, u32 text, const Class796Texts& t) {
  g.Call(guest::script::routine::DescribeChildOrNull, op + kHolder, text);
  describe::AppendFormat(g, text, t.head_format, t.label, t.filler);
  auto element = [&](u32 at) { describe::AppendOperandText(g, text, g.Read<u32>(op + at), t.null_text); };
  switch (const u32 kind = g.Read<u32>(op + kKind); kind) {
    case 0:
      describe::AppendFormat(g, text, t.handle0_format, HandleName(g, g.Read<u32>(op + kHandle0), t.default_name));
      element(kTime);
      break;
    case 1: case 2: case 3: case 8: case 11:
      describe::AppendFormat(g, text, t.colour_format, g.Read<u32>(op + kColour));
      element(kTime);
      break;
    case 4: case 5: case 6: case 9: case 10:
      element(kValue);
      describe::AppendFormat(g, text, t.separator);
      element(kTime);
      break;
    case 7: case 12:
      describe::AppendFormat(g, text, t.handle_format,
                             HandleName(g, g.Read<u32>(op + (kind == 7 ? kHandle7 : kHandle12)), t.default_name));
      break;
    default: break;
  }
  describe::AppendFormat(g, text, t.closing);
}

// ---------------------------------------------------------------------------
// Colour fades (camera stack, packed colour 0xAARRGGBB, tick count).

void CameraStackFadeColourA(Guest& g, u32 stack, u32 colour, s32 ticks) { FadeColour(g, stack, kColourRecordA, colour, ticks); }
void CameraStackFadeColourB(Guest& g, u32 stack, u32 colour, s32 ticks) { FadeColour(g, stack, kColourRecordB, colour, ticks); }
void CameraStackFadeColourC(Guest& g, u32 stack, u32 colour, s32 ticks) { FadeColour(g, stack, kColourRecordC, colour, ticks); }
void CameraStackFadeColourD(Guest& g, u32 stack, u32 colour, s32 ticks) { FadeColour(g, stack, kColourRecordD, colour, ticks); }

// The colour fades over the ticks; the alpha takes its value at once.
void CameraStackFadeColourWithAlpha(Guest& g, u32 stack, u32 colour, s32 ticks) {
  FadeColour(g, stack, kColourRecordAlpha, colour, ticks);
  const float alpha = static_cast<float>(static_cast<u8>(colour >> 24)) * g.Read<float>(guest::core::title::kByteToUnit);
  g.Call(guest::script::routine::FloatRateRecordUpdate, stack + kAlphaRecord, alpha, s32{0});
}

}  // namespace corvale::guest::script::oplike
