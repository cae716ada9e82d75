// The title's configuration record (Class651) and its one subclass
// (Class798): the constructor with its defaults and the current-instance
// word, the deleting destructor, the chunk format (versions 1 to 26, as a
// load table), the copy and the subclass's constructor and Load.
#include <array>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/definition_classes.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/title_data.h"

namespace corvale::guest::effects {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;
using definitions::Default;
using members::Kind;

namespace title = guest::effects::title;

// Both the constructor and the copy table below use this table address, so the two agree on what
// stands at +0.
inline constexpr u32 kVtable = guest::render::title::kArraySingletonVtable;
inline constexpr u32 kWidth = 1280, kHeight = 720;
// The resolution tables hold 11 presets.
inline constexpr u32 kPresets = 11;
inline constexpr u32 kPresetIndex = 36, kWidthAt = 68, kHeightAt = 72;
// 32 floats of 4 bytes fill +136 to +263, which is why the next member sits at +264.
inline constexpr u32 kFloatTable = 136, kFloatTableSize = 32;
// Each slot is one word that refers to a counted array held elsewhere. The words between them,
// +312 and +316, are plain floats.
inline constexpr u32 kFirstFloats = 308, kSecondFloats = 320;
// The base record is 324 bytes long, so the subclass's float starts right where it ends.
inline constexpr u32 kClass798Value = 324;

// The constructor's values in member order (+36, +40/+44, +68/+72 and the
// float table follow them).
constexpr Default kDefaults[] = {
    {8, 4, 0x10000}, {12, 4, 0x100000}, {16, 4, 0}, {20, 4, 0x6000}, {24, 4, 0x4800}, {28, 4, 0x1400000},
    {32, 1, 0}, {48, 1, 0}, {49, 1, 1},
    {52, 4, guest::core::title::kDepthOffsetScale1, true}, {56, 4, guest::core::title::kDepthOffsetScale2, true},
    {60, 4, 1}, {64, 1, 0}, {65, 1, 1}, {66, 1, 1},
    {76, 4, title::kConfigFloat76, true}, {80, 4, guest::render::title::kDefaultFieldOfView, true},
    {84, 4, guest::core::title::kJointShort, true}, {88, 4, guest::render::title::kDefaultFar, true},
    {92, 4, guest::script::title::kRampTicksPerUnit, true},
    {96, 4, 5000}, {100, 4, 2}, {104, 1, 25}, {105, 1, 10},
    {108, 4, title::kConfigFloat108, true}, {112, 4, title::kConfigFloat112, true},
    {116, 4, 4}, {120, 4, 124}, {128, 4, 0x10000}, {132, 4, 0},
    {264, 4, 0x20000000}, {268, 4, 0x40000}, {272, 4, 0x8000}, {276, 4, 10000}, {280, 4, 512}, {284, 4, 100},
    {288, 4, 4000}, {292, 4, 350},
    {296, 4, title::kConfigFloat296, true}, {300, 4, title::kConfigFloat300, true}, {304, 4, title::kConfigFloat296, true},
    {kFirstFloats, 4, 0}, {312, 4, guest::core::title::kFloatOne, true}, {316, 4, guest::core::title::kFloatOne, true},
    {kSecondFloats, 4, 0},
};

}  // namespace

// Class651::Class651 (memory, owner) -> the object: the defaults, the object
// published as the current instance (whatever instance was there), the
// index of 1280 x 720 among the display modes (0 when absent), and the float
// table from +140 set to 1. +124 and +136 keep what the allocator gave them.
u32 Class651Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, kVtable);
  g.Write<u32>(object + 4, owner);
  definitions::WriteDefaults(g, object, kDefaults);
  // Class633CreateInstance reads its settings from this word and takes its two heap sizes from +8
  // and +12, so a record has to be constructed before the first hub. With the defaults those sizes
  // are 0x10000 and 0x100000.
  g.Write<u32>(guest::core::title::kCameraSettings, object);
  // The lookup decides the index alone. Width and height are written from the constants below, so
  // they stay 1280 and 720 even when the pair is not found and the index is 0.
  g.Write<u32>(object + kPresetIndex, g.Call(guest::objects::routine::FindKeyPairIndex, kWidth, kHeight));
  g.Write<u32>(object + kWidthAt, kWidth);
  g.Write<u32>(object + kHeightAt, kHeight);
  const u32 pair = g.Read<u32>(title::kConfigPairDefault);
  g.Write<u32>(object + 40, pair);
  g.Write<u32>(object + 44, pair);
  // Starting at 1 makes +140 the first word written, and i = 31 makes +260 the last.
  for (u32 i = 1; i < kFloatTableSize; ++i) g.Write<float>(object + kFloatTable + 4 * i, 1.0f);
  return object;
}
GUEST_FUNCTION(0x821272D0, Class651Construct);

// The destructor body clears the current-instance word and frees both float
// arrays.
GUEST_DELETING_DESTRUCTOR(0x821274F0, {.destructor = AddressOf(guest::render::routine::ArraySingletonDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

namespace {

// Versions 6 to 23 carry a preset number in place of width and height. A
// number outside the 11-entry tables keeps the width and height the record
// had (the tables end there).
void ReadResolutionPreset(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 8);
  // The word is read before its range is tested, so a rejected preset still moves the reader on
  // and the steps after this one stay aligned with the chunk.
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
  const u32 preset = g.Read<u32>(frame.Locals());
  // The comparison is unsigned, so a value such as 0xFFFFFFFF is turned away as well as 11.
  if (preset >= kPresets) return;
  // The two tables run in parallel with 4-byte entries: preset 3 takes the word at byte 12 of
  // each. The index at +36 is not touched here; it has its own step in the table.
  g.Write<u32>(object + kWidthAt, g.Read<u32>(guest::objects::title::kFirstKeys + 4 * preset));
  g.Write<u32>(object + kHeightAt, g.Read<u32>(guest::objects::title::kSecondKeys + 4 * preset));
}

// Versions up to 16 hold neither float array: each is rebuilt as exactly
// three title constants.
void RebuildFloatArrays(Guest& g, u32 object, u32, u32, u32, u32) {
  constexpr u32 kFirst[] = {guest::render::title::kDefaultFieldOfView, guest::objects::title::kFloat2408, title::kConfigFloat6704};
  constexpr u32 kSecond[] = {guest::core::title::kFloatTwo, guest::core::title::kFloatFour, title::kConfigFloat6700};
  // The pair holds a pointer to the constants, not their count, so the bound of 3 in the inner
  // loop must match the length of both lists.
  for (const auto& [slot, values] : {std::pair{kFirstFloats, kFirst}, std::pair{kSecondFloats, kSecond}}) {
    // The old array goes first, so elements from the constructor or an earlier load do not mix
    // with the three constants.
    g.Call(guest::core::routine::FreeCountedArray, object + slot);
    // The array grows one element at a time, to sizes 1, 2 and 3, and each call is handed the
    // constant for the element it adds.
    for (s32 i = 0; i < 3; ++i) g.Call(guest::input::routine::FloatArrayResize, object + slot, i + 1, values[i]);
  }
}

constexpr u32 kFloatArrayReader = AddressOf(guest::render::routine::LoadFloatArray);

// Both version bounds are inclusive. Without them the field is read in all versions the level
// accepts.
constexpr LoadField Raw(u32 offset, u32 first = 0, u32 last = 0xFFFFFFFF) {
  return {.offset = offset, .kind = FieldKind::kRaw4, .first = first, .last = last};
}
constexpr LoadField Bool(u32 offset, u32 first = 0) { return {.offset = offset, .kind = FieldKind::kBool, .first = first}; }
constexpr LoadField Byte(u32 offset) { return {.offset = offset, .kind = FieldKind::kRaw1}; }
// Takes a word out of the chunk and stores it nowhere, so that the fields behind it are still read
// from the right place.
constexpr LoadField Drop(u32 first, u32 last) { return {.kind = FieldKind::kDiscardWord, .first = first, .last = last}; }
// For this kind the routine member carries the address of a title word, not of code.
constexpr LoadField Constant(u32 offset, u32 at, u32 first, u32 last) {
  return {.offset = offset, .kind = FieldKind::kTitleWord, .first = first, .last = last, .routine = at};
}
// Starts at version 17, the exact complement of RebuildFloatArrays, which ends at 16; a given
// version uses one or the other.
constexpr LoadField FloatArray(u32 offset) {
  return {.offset = offset, .kind = FieldKind::kMemberReader, .first = 17, .routine = kFloatArrayReader};
}

// The chunk table of the record, step by step.
constexpr auto kClass651Fields = [] {
  std::array<LoadField, 78> f{};
  size_t n = 0;
  // The order of these calls is the order of the data in the chunk, not of the members in the
  // object. Moving a step shifts the reads of every version that contains it.
  auto add = [&](LoadField field) { f[n++] = field; };
  add(Raw(8, 21)), add(Raw(12, 21));                                  // 1
  add(Raw(16)), add(Raw(20)), add(Raw(24));                           // 2
  add(Raw(28, 12));                                                   // 3
  add(Drop(12, 13));                                                  // 4
  add(Bool(32));                                                      // 5
  add(Raw(kPresetIndex));                                             // 6
  // One 8-byte read fills both +40 and +44.
  add({.offset = 40, .kind = FieldKind::kRaw8});                      // 7
  // Must follow the read above: versions up to 22 do store the pair, but its values are then
  // replaced by the default.
  add(Constant(40, title::kConfigPairDefault, 0, 22));                // 8
  add(Constant(44, title::kConfigPairDefault, 0, 22));
  add(Bool(48, 13));                                                  // 9
  add(Bool(49, 20));                                                  // 10
  add(Raw(60, 9));                                                    // 11
  add(Bool(64, 6)), add(Bool(65, 6)), add(Bool(66, 6));               // 12
  // Versions 6 to 23 spend one word here and later ones two, in the next step. Versions below 6
  // have neither and leave the size as it was, 1280 x 720 after construction.
  add({.kind = FieldKind::kStep, .first = 6, .last = 23, .step = ReadResolutionPreset});  // 13
  add(Raw(kWidthAt, 24)), add(Raw(kHeightAt, 24));                    // 14
  for (u32 at = 76; at <= 92; at += 4) add(Raw(at));                  // 15
  add(Raw(96, 8)), add(Raw(100, 8));                                  // 16
  add(Byte(104)), add(Byte(105));                                     // 17
  add(Raw(108, 6));                                                   // 18
  add(Raw(112, 19));                                                  // 19
  for (int i = 0; i < 3; ++i) add(Drop(2, 6));                        // 20
  add(Raw(116, 7)), add(Raw(120, 7));                                 // 21
  add(Raw(128, 15)), add(Raw(132, 15));                               // 22
  // Sixteen reads of 8 bytes, from +136 (i = 0) to +256 (i = 30), cover the table including its
  // first entry, which the constructor leaves unset.
  for (u32 i = 0; i < kFloatTableSize; i += 2) add({.offset = kFloatTable + 4 * i, .kind = FieldKind::kRaw8, .first = 9});  // 23
  // Version 8 alone stores the 128 bytes of the table without using them, so the record keeps the
  // floats it had.
  add({.kind = FieldKind::kDiscardBytes, .first = 8, .last = 8, .bytes = 4 * kFloatTableSize});  // 24
  // Version 3 drops these three words in addition to the three of step 20, six in all.
  for (int i = 0; i < 3; ++i) add(Drop(3, 3));                        // 25
  add(Raw(264, 4));                                                   // 26
  add(Raw(268, 25));                                                  // 27
  add(Raw(272, 5));                                                   // 28
  add(Raw(276, 10));                                                  // 29
  add(Raw(280, 11));                                                  // 30
  add(Raw(284, 16)), add(Raw(288, 16));                               // 31
  for (u32 at = 292; at <= 304; at += 4) add(Raw(at, 17));            // 32
  add(FloatArray(kFirstFloats));                                      // 33
  add(Raw(312, 17)), add(Raw(316, 17));                               // 34
  add(FloatArray(kSecondFloats));                                     // 35
  // Versions 17 to 25 read +312 just above and have it overwritten with one here; from 26 the
  // stored value stands.
  add(Constant(312, guest::core::title::kFloatOne, 17, 25));          // 36
  add({.kind = FieldKind::kStep, .first = 0, .last = 16, .step = RebuildFloatArrays});  // 37
  // These two have low offsets but come last in the chunk, and the assertion below relies on +56
  // being the final entry.
  add(Raw(52, 22)), add(Raw(56, 22));                                 // 38
  return f;
}();

constexpr LoadTableRow kClass651Level{.version = 26,
                                      .first = 1,
                                      .last = 26,
                                      .fields = kClass651Fields,
                                      .after_load = classes::BindAfterLoad<0>};

constexpr LoadField kClass798Fields[] = {{.offset = kClass798Value}};
// The subclass counts its own versions, so it stays at 1 while the base is at 26. The base part
// goes through Class651Load, and changes to that table need no change here.
constexpr LoadTableRow kClass798Level{
    .version = 1, .first = 1, .last = 1, .base_load = AddressOf(guest::effects::routine::Class651Load), .fields = kClass798Fields};

// The copy moves +8..+323 field by field: the plain blocks between the
// padding bytes, and the two float arrays by their assignment.
constexpr u32 kFloatArrayAssign = AddressOf(guest::input::routine::FloatArrayAssign);
constexpr u32 kFree = AddressOf(guest::core::routine::FreeCountedArray);
// The head of 8 leaves out the vtable and the owner, so the destination keeps its own. The plain
// blocks end where a byte member or array slot begins: 8 + 24 = 32, 108 + 200 = 308. The arrays
// need an assignment because the destructor frees them, and two records sharing one would both
// free it.
GUEST_MEMBER_TABLE(kClass651Table, {.size = 324, .vtable = kVtable, .head = 8, .members = {{
    {8, Kind::kRecord, 24, 0, 0, 0, {.plain = true}},
    {32, Kind::kU8},
    {36, Kind::kRecord, 12, 0, 0, 0, {.plain = true}},
    {48, Kind::kU8},
    {49, Kind::kU8},
    {52, Kind::kRecord, 12, 0, 0, 0, {.plain = true}},
    {64, Kind::kU8},
    {65, Kind::kU8},
    {66, Kind::kU8},
    {68, Kind::kRecord, 36, 0, 0, 0, {.plain = true}},
    {104, Kind::kU8},
    {105, Kind::kU8},
    {108, Kind::kRecord, 200, 0, 0, 0, {.plain = true}},
    {kFirstFloats, Kind::kCountedArray, 4, 0, kFloatArrayAssign, kFree},
    {312, Kind::kF32},
    {316, Kind::kF32},
    {kSecondFloats, Kind::kCountedArray, 4, 0, kFloatArrayAssign, kFree},
}}});

}  // namespace

// With too few steps the last entry would stay zeroed and fail this test; with too many, the write
// past the array would already stop the constant evaluation.
static_assert(kClass651Fields.back().offset == 56, "every step of the chunk table is listed");

GUEST_VERSIONED_LOAD(0x82127540, kClass651Level);
// No base copy is named, unlike Class44's, since the member table itself covers everything from
// +8.
GUEST_MEMBER_ASSIGN(0x82124B80, kClass651Table, {});

// Class798::Class798 (memory, owner) -> the object: the record's
// constructor, then the subclass's table and its float.
u32 Class798Construct(Guest& g, u32 object, u32 owner) {
  // Has to run first, because it writes the base's vtable at +0, replaced on the next line. It
  // also publishes the object, so a Class798 becomes the current record.
  g.Call(guest::effects::routine::Class651Construct, object, owner);
  g.Write<u32>(object, title::kClass798Vtable);
  // The float is moved as a 32-bit word, which keeps its bits unchanged.
  g.Write<u32>(object + kClass798Value, g.Read<u32>(title::kClass798ValueDefault));
  return object;
}
GUEST_FUNCTION(0x82127D00, Class798Construct);

GUEST_VERSIONED_LOAD(0x82127D48, kClass798Level);

}  // namespace corvale::guest::effects
