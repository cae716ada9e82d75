// Constructors, copies and one-line methods of small title classes that
// other areas use: Class42, the float-pair object, the record with two size
// limits, three copies, a rename that notifies the object, two forwards to a
// member's slot 17, a test for any set word, and Class90's type getter.
#include <cmath>
#include <cstring>

#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

void StoreTitleWord(Guest& g, u32 at, u32 constant) { g.Write<u32>(at, g.Read<u32>(constant)); }

u32 CopyManaged(Guest& g, u32 destination, u32 source, std::initializer_list<std::pair<u32, u32>> blocks) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  for (const auto& [at, size] : blocks) std::memmove(g.Host(destination + at), g.Host(source + at), size);
  return destination;
}

// Slot 17 of a member with (member, five arguments, 64, 0xFFFF) and the unit
// value in f1.
void ForwardSlot17(Guest& g, u32 member, u32 a, u32 b, u32 c, u32 d, u32 e) {
  EnterScalarFloatMode(g.ctx);
  g.ctx.f[1] = g.Read<float>(guest::core::title::kFloatOne);
  g.CallVirtual(member, kSlotForward17, a, b, c, d, e, kForwardLevel, kForwardMask);
}

}  // namespace

u32 AnyWordSet(Guest& g, u32 record) {
  for (const u32 at : {0u, 20u, 24u, 12u, 16u}) {
    if (g.Read<u32>(record + at) != 0) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x820A2D80, AnyWordSet);

// The record's +0 is the parameter object's table, as the record's own
// description gives it; a caller's summary of the routine names another table
// (0x82001CF0, which nothing else uses), and the record's own description
// holds.
u32 LimitPairRecordConstruct(Guest& g, u32 record, u32 value) {
  LimitPairRecord& r = g.At<LimitPairRecord>(record);
  r.kind = guest::objects::title::kParamObjectVtable;
  r.value = value;
  StoreTitleWord(g, record + offsetof(LimitPairRecord, scale), guest::core::title::kFloatTwo);
  r.low_limit = kLowLimit;
  r.high_limit = kHighLimit;
  return record;
}
GUEST_FUNCTION(0x820A2E20, LimitPairRecordConstruct);

// (object, format, arguments...): the arguments go on to the name's format
// as they stand; the flag is set only once slot 13 has returned.
void RenameAndNotify(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 object = ctx.r3.u32;
  ctx.r3.u64 = object + offsetof(core::ManagedObject, name);
  CallAddress(ctx, base, AddressOf(guest::core::routine::ObjectNameFormat));
  g.CallVirtual(object, kSlotNotify);
  g.At<core::ManagedObject>(object).flags = g.At<core::ManagedObject>(object).flags | kRenamedFlag;
}
GUEST_FUNCTION(0x820A39B0, RenameAndNotify);

u32 FourVectorRecordCopyFrom(Guest& g, u32 destination, u32 source) {
  return CopyManaged(g, destination, source, {{96, 16}, {112, 16}, {128, 16}, {144, 16}, {160, 4}});
}
GUEST_FUNCTION(0x820A3A00, FourVectorRecordCopyFrom);

// Abstract: no creator.
GUEST_TYPE_GETTER(0x820A3A78, {.cache = guest::objects::title::kClass90Type, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 90,
                               .name = guest::objects::title::kClass90Name, .sort = guest::objects::title::kClass90Sort});

// A new mode is stored and, when the object forwards mode changes, handed to
// its member. The title calls the member unchecked; an object without one
// only stores the mode here rather than calling through address 0.
void SetModeAndForward(Guest& g, u32 object, u32 a, u32 b, u32 mode, u32 c, u32 d) {
  if (g.Read<u32>(object + kModeObjectMode) == mode) return;
  g.Write<u32>(object + kModeObjectMode, mode);
  if ((g.Read<u32>(object + kModeObjectFlags) & 0x1) == 0) return;
  const u32 member = g.Read<u32>(object + kModeObjectMember);
  if (member == 0) return;
  ForwardSlot17(g, member, a, b, mode, c, d);
}
GUEST_FUNCTION(0x820A3AE8, SetModeAndForward);

u32 MixedTripleRecordCopyFrom(Guest& g, u32 destination, u32 source) {
  return CopyManaged(g, destination, source, {{88, 4}, {92, 4}, {96, 4}});
}
GUEST_FUNCTION(0x820A3DD0, MixedTripleRecordCopyFrom);

void ForwardToMemberSlot17(Guest& g, u32 object, u32 a, u32 b, u32 c, u32 d, u32 e) {
  if (const u32 member = g.Read<u32>(object + kForwardMember)) ForwardSlot17(g, member, a, b, c, d, e);
}
GUEST_FUNCTION(0x820A3E28, ForwardToMemberSlot17);

u32 Class42Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::core::title::kClass42Vtable);
  for (const u32 at : {88u, 92u, 96u}) g.Write<u32>(object + at, 0);
  StoreTitleWord(g, object + 100, guest::core::title::kFloatOne);
  for (u32 at = 104; at <= 108; ++at) g.Write<u8>(object + at, 0);
  g.Write<u32>(object + 112, 0);
  g.Write<u32>(object + 116, 0);
  return object;
}
GUEST_FUNCTION(0x820A4518, Class42Construct);

u32 FiveWordObjectCopyFrom(Guest& g, u32 destination, u32 source) {
  return CopyManaged(g, destination, source, {{88, 20}});
}
GUEST_FUNCTION(0x820A4590, FiveWordObjectCopyFrom);

u32 FloatPairObjectConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::objects::title::kFloatPairObjectVtable);
  StoreTitleWord(g, object + 88, guest::objects::title::kFloat2190);
  StoreTitleWord(g, object + 92, guest::objects::title::kFloat2190);
  StoreTitleWord(g, object + 96, guest::core::title::kFloatZero);
  StoreTitleWord(g, object + 100, guest::core::title::kFloatZero);
  return object;
}
GUEST_FUNCTION(0x820A4BF8, FloatPairObjectConstruct);

// x*x + (y*y rounded to single), one fused multiply-add rounded to single;
// the C runtime's square root of that, times the scale rounded to single.
float FloatPairObjectScaledLength(Guest& g, u32 object) {
  EnterScalarFloatMode(g.ctx);
  const double x = g.Read<float>(object + 88);
  const double y = g.Read<float>(object + 92);
  const double sum = MultiplyAddSingle(x, x, MultiplySingle(y, y));
  return static_cast<float>(MultiplySingle(std::sqrt(sum), g.Read<float>(guest::core::title::kFloatHalf)));
}
GUEST_FUNCTION(0x820A4C58, FloatPairObjectScaledLength);

}  // namespace corvale::guest::objects
