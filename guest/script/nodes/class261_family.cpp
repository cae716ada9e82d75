// The three Class261 subclasses (constructors, copies, Class263's destructor
// body, the parameter hand-over of ClassB85311E8) and the two loads of the
// handle-and-object base part that two classes' loads start with.
//
// Class261 part (+0..+55): +8 a Class670 object, +12 a Class90 object (both
// plain pointers), bytes +16/+17, words +20..+32 0, +36/+40 -1, +44 0,
// half-word +48 1, bytes +50..+52, half-word +54.
//   ClassB85311E8 (256 bytes): two 80-byte matrix records at +64 and +144,
//     three floats +224..+232, bytes +236..+238, half-word +240.
//   Class270 (76 bytes): words +56, +60, half-words +64, +66 (-1), bytes
//     +68..+70, half-word +72.
//   Class263 (72 bytes): +56 a heap block the object owns, two 6-byte records
//     at +60 and +66.
// Handle-and-object base: +8 ObjectHandle, +12 word (sized form's trace
// only), +16 object reference.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace title = ::corvale::guest::script::title;
using mem::Sized;

inline constexpr u32 kSlotTakeParameters = 49;  // Class90's
inline constexpr u32 kParameterBlockSize = 68;
inline constexpr u32 kMatrixRecords[] = {64, 144};

// The Class261 part as every subclass constructor stores it.
void BuildClass261Part(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 4, owner);
  for (const u32 at : {8u, 12u, 20u, 24u, 28u, 32u, 44u}) g.Write<u32>(object + at, 0);
  for (const u32 at : {36u, 40u}) g.Write<u32>(object + at, 0xFFFFFFFF);
  for (const u32 at : {16u, 17u, 50u, 51u, 52u}) g.Write<u8>(object + at, 0);
  g.Write<u16>(object + 48, 1);
  g.Write<u16>(object + 54, 0);
}

void CopyWords(Guest& g, u32 object, u32 source, std::initializer_list<u32> offsets) {
  for (const u32 at : offsets) g.Write<u32>(object + at, g.Read<u32>(source + at));
}
void CopyHalves(Guest& g, u32 object, u32 source, std::initializer_list<u32> offsets) {
  for (const u32 at : offsets) g.Write<u16>(object + at, g.Read<u16>(source + at));
}

GUEST_MEMBER_TABLE(kHandleObjectBaseTable,
                   {.size = 20, .head = kNodeHead, .members = {{NodeHandle(8), NodeWord(12), NodeHandle(16)}}});

}  // namespace

// ---------------------------------------------------------------------------
// ClassB85311E8

u32 ClassB85311E8Construct(Guest& g, u32 object, u32 owner) {
  BuildClass261Part(g, object, owner, title::kClassB85311E8Vtable);
  for (const u32 at : kMatrixRecords) g.Call(guest::script::ops::routine::MatrixRecordInit, object + at);
  const u32 k1 = g.Read<u32>(guest::core::title::kFloatZero);
  for (const u32 at : {224u, 228u, 232u}) g.Write<u32>(object + at, k1);
  for (const u32 at : {236u, 237u, 238u}) g.Write<u8>(object + at, 0);
  g.Write<u16>(object + 240, 0);
  return object;
}
GUEST_FUNCTION(0x821F6308, ClassB85311E8Construct);

void ClassB85311E8CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::script::model::routine::Class261Assign, object, source);
  for (const u32 k : kMatrixRecords) {
    CopyHalves(g, object, source, {k, k + 2});
    CopyWords(g, object, source, {k + 4, k + 8});
    CopyHalves(g, object, source, {k + 12});
    for (u32 b = 16; b < 80; b += 4) g.Write<u32>(object + k + b, g.Read<u32>(source + k + b));
  }
  CopyWords(g, object, source, {224, 228, 232});
  CopyHalves(g, object, source, {236, 238, 240});
}
GUEST_FUNCTION(0x821F63D8, ClassB85311E8CopyFrom);

// The Class670 object's parameters to the Class90 object's slot 49 as one
// 68-byte block. The block's bytes 50 and 51 carry nothing; they are cleared
// so that the receiver never sees stale stack bytes.
void ClassB85311E8SendParameterBlock(Guest& g, u32 object) {
  const u32 target = g.Call(guest::script::routine::Class90DynamicCast, g.Read<u32>(object + 12));
  const u32 source = g.Call(guest::script::routine::Class670DynamicCast, g.Read<u32>(object + 8));
  if (target == 0 || source == 0) return;
  GuestFrame frame(g, kParameterBlockSize);
  const u32 block = frame.Locals();
  g.Write<u32>(block, g.Read<u32>(source + 128));
  for (u32 i = 0; i < 9; ++i) g.Write<u32>(block + 4 + 4 * i, g.Read<u32>(source + 132 + 4 * i));
  g.Write<u32>(block + 40, g.Read<u32>(source + 176));
  g.Write<u32>(block + 44, g.Read<u32>(source + 180));
  g.Write<u8>(block + 48, g.Read<u8>(source + 168));
  g.Write<u8>(block + 49, g.Read<u8>(source + 169));
  g.Write<u16>(block + 50, 0);
  g.Write<u32>(block + 52, g.Read<u32>(source + 172));
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(block + 56 + 4 * i, g.Read<u32>(source + 184 + 4 * i));
  g.CallVirtual(target, kSlotTakeParameters, block);
}
GUEST_FUNCTION(0x821F6548, ClassB85311E8SendParameterBlock);

// ---------------------------------------------------------------------------
// Class270

u32 Class270Construct(Guest& g, u32 object, u32 owner) {
  BuildClass261Part(g, object, owner, title::kClass270Vtable);
  for (const u32 at : {56u, 60u}) g.Write<u32>(object + at, 0);
  g.Write<u16>(object + 64, 0);
  g.Write<u16>(object + 66, 0xFFFF);
  for (const u32 at : {68u, 69u, 70u}) g.Write<u8>(object + at, 0);
  g.Write<u16>(object + 72, 0);
  return object;
}
GUEST_FUNCTION(0x821F6648, Class270Construct);

void Class270Assign(Guest& g, u32 object, u32 source) {
  g.Call(guest::script::model::routine::Class261Assign, object, source);
  CopyWords(g, object, source, {56, 60});
  CopyHalves(g, object, source, {64, 66, 68, 70, 72});
}
GUEST_FUNCTION(0x821F66D8, Class270Assign);

// ---------------------------------------------------------------------------
// Class263

u32 Class263Construct(Guest& g, u32 object, u32 owner) {
  BuildClass261Part(g, object, owner, title::kClass263Vtable);
  g.Write<u32>(object + 56, 0);
  for (const u32 record : {60u, 66u}) {
    for (const u32 at : {0u, 1u, 2u}) g.Write<u8>(object + record + at, 0);
    g.Write<u16>(object + record + 4, 0);
  }
  return object;
}
GUEST_FUNCTION(0x821F6750, Class263Construct);

// The block at +56 stays the destination's own: each object frees the block
// it holds when it is destroyed, so taking the source's pointer would free
// one block twice (and lose the destination's).
void Class263Assign(Guest& g, u32 object, u32 source) {
  g.Call(guest::script::model::routine::Class261Assign, object, source);
  CopyHalves(g, object, source, {60, 62, 64, 66, 68, 70});
}
GUEST_FUNCTION(0x821F67E0, Class263Assign);

void Class263DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass263Vtable);
  if (const u32 block = g.Read<u32>(object + 56); block != 0) {
    g.Call(guest::objects::routine::ObjectFree, block);
    g.Write<u32>(object + 56, 0);
  }
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821F6858, Class263DestroyBody);

// ---------------------------------------------------------------------------
// The handle-and-object base: chunk version 2, no base level of its own.

GUEST_MEMBER_SIZED_PASS(0x821F68B0, kHandleObjectBaseTable,
                        {.version = 2, .steps = {{{8, Sized::kHandleTarget}, {12, Sized::kTrace}, {16, Sized::kHandleTarget}}}});

u32 HandleObjectBaseLoad(Guest& g, u32 object, u32 stream, u32) {
  mem::VersionedLoad load(g, object, stream, {.version = 2, .first = 2, .last = 2});
  if (load.accepted()) {
    g.Call(guest::world::routine::ObjectHandleLoad, object + 8, load.reader());
    load.ObjectRecord(16);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F6910, HandleObjectBaseLoad);

}  // namespace corvale::guest::script::nodes
