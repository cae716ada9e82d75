// Element conditions, session hooks, reference helpers and object lookups of
// the service area, and the segment and bounds records.
#include <cmath>
#include <limits>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/services/measures.h"
#include "guest/script/services/services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

// The evaluation arguments that the service area hands to a run.
struct ServiceArgs {
  be<u32> object;
  be<u32> second;
  be<u32> words[4];
  u8 flag;  // 1
  u8 pad[3];
};
GUEST_SIZE(ServiceArgs, 28);
GUEST_OFFSET(ServiceArgs, flag, 24);

constexpr u32 kHolderElement = 8;  // a holder's first element, 0 when it has none

// Link records of the object hook.
constexpr u32 kLinkHandle = 0x1C;
constexpr u32 kLinkPending = 0x20;
constexpr u32 kLinkEntry = 0x24;

// Game-session elements run for objects and for the session.
constexpr u32 kSessionObjectHook = 0x3AC;
constexpr u32 kSessionHookB = 0x4A8;

float Neutral(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

// Element `index` of a counted array, or 0 outside it.
u32 Entry(Guest& g, u32 data, s32 index) {
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, data)) return 0;
  return g.Read<u32>(data + 4 * static_cast<u32>(index));
}

// The object in the handle table slot of a handle, whatever its generation.
u32 SlotObject(Guest& g, u32 handle) { return HandleSlotObject(g, handle); }

// The target of a reference slot when it holds one that is not borrowed.
u32 OwnTarget(Guest& g, u32 object) {
  const u32 target = g.Read<u32>(object + 8);
  return target != 0 && (target & 1) == 0 ? target : 0;
}

// The wide name of entry `index` of an object's list at +0x58.
u32 ListName(Guest& g, u32 holder, s32 index) {
  const u32 entry = holder != 0 ? Entry(g, g.Read<u32>(holder + 0x58), index) : 0;
  const u32 name = entry != 0 ? g.Read<u32>(entry + 0x18) : 0;
  return name != 0 ? name : guest::script::title::kDefaultName;
}

}  // namespace

float EvaluateForObjects(Guest& g, u32 holder, u32 object, u32 second) {
  GuestFrame frame(g, sizeof(ServiceArgs) + sizeof(FloatParamRecord) + 16);
  const Ptr<ServiceArgs> args(frame.Locals());
  const Ptr<FloatParamRecord> record(args.address + sizeof(ServiceArgs));
  const u32 values = record.address + sizeof(FloatParamRecord);
  g[args] = {};
  g[args].object = object;
  g[args].second = second;
  g[args].flag = 1;
  g.Write<u64>(values, 0);
  g.Write<u64>(values + 8, 0);
  const float c = Neutral(g);
  g.Call(guest::script::routine::FloatParamRecordInit, record.address, c, c, c, c, values, values + 8);
  return g.Call(guest::script::routine::EvaluateFloatElement, holder, args.address, record.address);
}

namespace {

u32 EvaluateCondition(Guest& g, u32 holder, u32 object) {
  if (g.Read<u32>(holder + kHolderElement) == 0) return 1;
  const u32 second = g.Call(guest::script::routine::ResolveSelectedSlotObject, object);
  return EvaluateForObjects(g, holder, object, second) == Neutral(g) ? 0 : 1;
}

}  // namespace

u32 EvaluateConditionA(Guest& g, u32 condition, u32 object) { return EvaluateCondition(g, condition + 0x58, object); }
GUEST_FUNCTION(0x82177908, EvaluateConditionA);

u32 EvaluateConditionB(Guest& g, u32 condition, u32 object) { return EvaluateCondition(g, condition + 0x7C, object); }
GUEST_FUNCTION(0x82177850, EvaluateConditionB);

void RunSessionHookB(Guest& g, u32) {
  if (const u32 session = g.Read<u32>(guest::core::title::kCurrentSession)) EvaluateForObjects(g, session + kSessionHookB, 0, 0);
}
GUEST_FUNCTION(0x82175780, RunSessionHookB);

// (link record): once per pending flag, the linked entry is released and the
// session's object hook runs for the linked object.
void RunSessionObjectHook(Guest& g, u32 link) {
  if (g.Read<u8>(link + kLinkPending) == 0) return;
  g.Write<u8>(link + kLinkPending, 0);
  if (const u32 entry = g.Read<u32>(link + kLinkEntry)) {
    g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, 0u, 1u);
    for (const u32 at : {0x11Cu, 0x120u, 0x124u}) g.Write<u32>(entry + at, 0);
    g.Write<u32>(link + kLinkEntry, 0);
  }
  const u32 object = members::LiveHandleTarget(g, g.Read<u32>(link + kLinkHandle));
  // Without a session there is no hook to run.
  if (const u32 session = g.Read<u32>(guest::core::title::kCurrentSession)) {
    EvaluateForObjects(g, session + kSessionObjectHook, object, 0);
  }
}
GUEST_FUNCTION(0x821735C0, RunSessionObjectHook);

// (slot object, type, value) -> the held target's answer, or the stored
// reference resolved and checked against the type.
u32 RunChildElement(Guest& g, u32 object, u32 type, u32 value) {
  if (const u32 target = OwnTarget(g, object)) return g.CallVirtual<u32>(target, kSlotEvaluate, value, type);
  return g.Call(guest::script::routine::ResolveRefAsType, g.Read<u32>(object + 0x0C), g.Read<u32>(object + 0x10), type);
}
GUEST_FUNCTION(0x82173FB0, RunChildElement);

void DescribeElementRef(Guest& g, u32 record, u32 buffer) {
  const u32 kind = g.Read<u8>(record);
  const u32 text = kind == kRefKindHandle ? g.Call(guest::core::routine::GetObjectNameByHandle, record + 4)
                                          : g.Call(guest::script::routine::ObjectRefKindName, kind);
  g.Call(guest::core::routine::StrCat, buffer, text);
  const u32 suffix = g.Read<u8>(record + 1);
  if (suffix == 0) return;
  g.Call(guest::core::routine::StrCat, buffer, guest::core::title::kPathSeparators);
  g.Call(guest::core::routine::StrCat, buffer, suffix == 1 ? 0x82008FA4 : guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821748F0, DescribeElementRef);

void DescribeValueAsName(Guest& g, u32 object, u32 buffer, u32 size) {
  const u32 target = OwnTarget(g, object);
  const float value = target != 0 ? g.CallVirtual<float>(target, kSlotEvaluate) : Neutral(g);
  s32 code = std::numeric_limits<s32>::min();
  if (std::isnan(value) || value <= -2147483648.0f) {
    code = std::numeric_limits<s32>::min();
  } else if (value >= 2147483647.0f) {
    code = std::numeric_limits<s32>::max();
  } else {
    code = static_cast<s32>(value);
  }
  g.Call(guest::core::routine::StrToWStrBounded, buffer, g.Call(guest::core::routine::LanguageAltName, code), size);
}
GUEST_FUNCTION(0x82177D98, DescribeValueAsName);

u32 ResolveTwoLevelHandle(Guest& g, u32 object, s32 i, s32 j) {
  const u32 row = Entry(g, g.Read<u32>(object + 0x78), i);
  return row != 0 ? members::LiveHandleTarget(g, Entry(g, row, j)) : 0;
}
GUEST_FUNCTION(0x82170AA8, ResolveTwoLevelHandle);

u32 GetNestedListEntry(Guest& g, u32 object, s32 i, s32 j) {
  if (object == 0) return 0;
  const u32 entry = Entry(g, g.Read<u32>(object + 0x340), i);
  return entry != 0 ? Entry(g, g.Read<u32>(entry + 0x30), j) : 0;
}
GUEST_FUNCTION(0x82170D00, GetNestedListEntry);

u32 AnyChildMatches(Guest& g, u32 object, u32 key) {
  const u32 data = g.Read<u32>(object + 0x30);
  const u32 count = core::CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    const u32 child = g.Read<u32>(data + 4 * i);
    if (child != 0 && g.Call(guest::script::routine::HasKeyPair, child, key) != 0) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82170C28, AnyChildMatches);

u32 IsHandleTargetAlive(Guest& g, u32 object) {
  return members::LiveHandleTarget(g, g.Read<u32>(object + 8)) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821744C0, IsHandleTargetAlive);

s32 CompareListNames(Guest& g, u32 object, s32 a, s32 b) {
  const u32 holder = SlotObject(g, g.Read<u32>(object + 8));
  return g.CallAt<s32>(AddressOf(guest::core::routine::WStrCompare), ListName(g, holder, a), ListName(g, holder, b));
}
GUEST_FUNCTION(0x82174308, CompareListNames);

void CopyListName(Guest& g, u32 object, s32 index, u32 buffer, s32 size) {
  const u32 holder = members::LiveHandleTarget(g, g.Read<u32>(object + 8));
  const u32 entry = holder != 0 ? Entry(g, g.Read<u32>(holder + 0x58), index) : 0;
  if (entry == 0) {
    if (size > 0) g.Write<u16>(buffer, 0);
    return;
  }
  g.Call(guest::core::routine::WStrCopyBounded, buffer, ListName(g, holder, index), size);
}
GUEST_FUNCTION(0x821741E0, CopyListName);

// (output, ignored, sub-index) -> output: the game object's primary object
// (its handle's slot, whatever the generation) marked into the output.
u32 AttachWorldPrimaryObject(Guest& g, u32 output, u32, u32 sub_index) {
  const u32 game = g.Read<u32>(guest::core::title::kGameObject);
  const u32 handle = game != 0 ? g.Read<u32>(game + 100) : 0;
  const u32 object = handle != 0 ? SlotObject(g, handle) : 0;
  g.Call(guest::core::routine::HandleRefMake, output, object, sub_index);
  return output;
}
GUEST_FUNCTION(0x821712B8, AttachWorldPrimaryObject);

// (output, source): the attach point (+0xA4) of the object the source's
// handle +0xA0 names: its position row into +0x10 and its three angles into
// +0x20 of the output. The object's spatial part at +0xB0 writes an attach
// point's 4x4 matrix through its slot 37 (part, index, matrix), the slot
// every other reader of attach points uses. A dead handle writes nothing.
// The routine is declared at the register level: r3 output, r4 source.
void GetAttachmentFrame(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 output = ctx.r3.u32, source = ctx.r4.u32;
  constexpr u32 kHandle = 0xA0, kAttachPoint = 0xA4, kPart = 0xB0, kSlotAttachPointMatrix = 37;
  constexpr u32 kPosition = 0x10, kAngles = 0x20, kTranslationRow = 48;
  const u32 object = members::LiveHandleTarget(g, g.Read<u32>(source + kHandle));
  if (object == 0) return;
  GuestFrame frame(g, 64);
  const u32 matrix = frame.Locals();
  g.CallVirtual(object + kPart, kSlotAttachPointMatrix, g.Read<u32>(source + kAttachPoint), matrix);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(output + kPosition + i, g.Read<u32>(matrix + kTranslationRow + i));
  g.Call(guest::render::routine::MatrixToAngleVector, matrix, output + kAngles);
}
GUEST_FUNCTION(0x82171A70, GetAttachmentFrame);

void InitSegmentRecord(Guest& g, u32 record, u32 start, u32 end, u32 word_a, u32 word_b, u32 word_c) {
  float s[4], e[4];
  for (u32 i = 0; i < 4; ++i) {
    s[i] = g.Read<float>(start + 4 * i);
    e[i] = g.Read<float>(end + 4 * i);
  }
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(record + 4 * i, s[i]);
    g.Write<float>(record + 0x10 + 4 * i, e[i]);
    g.Write<float>(record + 0x40 + 4 * i, s[i]);
    g.Write<float>(record + 0x50 + 4 * i, e[i] - s[i]);
  }
  g.Write<u32>(record + 0x20, word_a);
  g.Write<u32>(record + 0x24, word_b);
  g.Write<u32>(record + 0x23C, word_c);
  for (const u32 at : {0xB0u, 0xB4u, 0xB8u}) g.Write<u32>(record + at, 0);
  const float length = g.Call(guest::math::routine::Vec3Normalize, record + 0x50);
  g.Write<float>(record + 0x60, length);
  const float h = g.Read<float>(guest::core::title::kFloatHalf);
  for (u32 i = 0; i < 3; ++i) {
    const float a = s[i] * h;
    const float b = e[i] * h;
    g.Write<float>(record + 0x30 + 4 * i, a + b);
  }
  g.Write<float>(record + 0x3C, h * length);
}
GUEST_FUNCTION(0x82174540, InitSegmentRecord);

void InitBoundsRecord(Guest& g, u32 record) {
  g.Write<u32>(record, 0);
  g.Write<float>(record + 4, g.Read<float>(guest::core::title::kFloatOne));
  g.Call(guest::render::routine::GetVmxConstants, record + 0x10);
  const float low = g.Read<float>(guest::core::title::kBoxEmptyMin);
  const float high = g.Read<float>(guest::core::title::kBoxHigh);
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(record + 0x50 + 4 * i, low);
    g.Write<float>(record + 0x60 + 4 * i, high);
  }
}
GUEST_FUNCTION(0x821708D0, InitBoundsRecord);

// (output, record): maximum - minimum, or zero for a box inverted in all of
// x, y and z (an empty box).
void GetBoxExtent(Guest& g, u32 output, u32 record) {
  float extent[4];
  bool empty = true;
  for (u32 i = 0; i < 4; ++i) {
    const float low = g.Read<float>(record + 0x50 + 4 * i);
    const float high = g.Read<float>(record + 0x60 + 4 * i);
    if (i < 3 && !(high < low)) empty = false;
    extent[i] = high - low;
  }
  for (u32 i = 0; i < 4; ++i) g.Write<float>(output + 4 * i, empty ? 0.0f : extent[i]);
}
GUEST_FUNCTION(0x82170960, GetBoxExtent);

}  // namespace corvale::guest::script
