// Standard routines of the renderable classes: lazy type getters, creators,
// type thunks, type-word and type-flag queries, assign-from methods, the
// CoreAux companions' constructors and a few empty or trivial virtuals.
#include "guest/render/render_classes.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/references.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

using classes::CopyCall;

namespace {

constexpr u32 kRootObject = AddressOf(guest::core::routine::RootObjectGetType);
constexpr u32 kSharedBase = AddressOf(guest::core::routine::SharedBaseGetType);

// Virtual methods that return at once.
void ReturnAtOnce(PPCContext&, u8*) {}

}  // namespace

// ---------------------------------------------------------------------------
// Lazy type getters.

GUEST_TYPE_GETTER(0x82134D90, {.cache = 0x824BD2D0, .parent = kRootObject, .id = 0x173F005E, .creator = 0x82134D10,
                               .name = 0x82006A78, .sort = 0x82006A70});  // Class173F005E
GUEST_TYPE_GETTER(0x821351D8, {.cache = 0x824BCE20, .parent = kSharedBase, .id = 35, .flags = 5, .creator = 0x82135150,
                               .name = 0x82006BCC, .sort = 0x82006BAC, .word_a = 0x82006BBC, .word_b = 0x82006BA8});  // Class35
GUEST_TYPE_GETTER(0x821357C8, {.cache = 0x82451C74, .parent = kRootObject, .id = 602, .creator = 0x82135748,
                               .name = 0x82006C1C, .sort = 0x82006C14});  // Class602
GUEST_TYPE_GETTER(0x821358C0, {.cache = 0x82451D98, .parent = kSharedBase, .id = 0x5245EFE1, .flags = 5, .creator = 0x82135838,
                               .name = 0x82006C44, .sort = 0x82006C38, .word_a = 0x82006C2C, .word_b = 0x82006C28});  // Class5245EFE1
GUEST_TYPE_GETTER(0x82135A20, {.cache = 0x8244E9F4, .parent = kRootObject, .id = 797, .creator = 0x821359A8,
                               .name = 0x82006CDC, .sort = 0x82006CD0});  // Class797
GUEST_TYPE_GETTER(0x82136868, {.cache = 0x824B4BF0, .parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 757,
                               .flags = 1, .creator = 0x82136800, .name = 0x82006E78, .sort = 0x82002BF4,
                               .word_a = 0x82006E68, .word_b = 0x82006E60});  // Class757
GUEST_TYPE_GETTER(0x821436D0, {.cache = 0x824B87FC, .parent = 0x82134D90, .id = 0x4EB3AE7D, .creator = 0x82143648,
                               .name = 0x82007E54, .sort = 0x82004DFC});  // Class4EB3AE7D
GUEST_TYPE_GETTER(0x821438B0, {.cache = 0x82450C64, .parent = 0x82134D90, .id = 0xE4F242B6, .creator = 0x82143828,
                               .name = 0x82007E98, .sort = 0x82004E24});  // ClassE4F242B6

GUEST_TYPE_GETTER(0x821437B0, {.cache = 0x8244FC68, .parent = AddressOf(guest::render::routine::Class8GetType), .id = 13,
                               .flags = 5, .creator = 0x82143748, .name = 0x82007E84, .sort = 0x82007E64,
                               .word_a = 0x82007E78, .word_b = 0x82007E60});  // Class13


// ---------------------------------------------------------------------------
// Creators (heap, owner) -> the object, or 0 when the arena gives no block.

GUEST_CREATOR(0x82134C38, {.size = 328, .alignment = 4, .constructor = 0x82127D00});  // Class798
GUEST_CREATOR(0x82136800, {.size = 112, .alignment = 4, .constructor = 0x8212EEA0});  // Class757
GUEST_CREATOR(0x82136A30, {.size = 168, .alignment = 4, .constructor = 0x82126FC8});  // Class44
GUEST_CREATOR(0x82136E10, {.size = 124, .alignment = 4, .constructor = 0x82128558});  // ClassD7E6D82A
GUEST_CREATOR(0x82143748, {.size = 116, .alignment = 4, .constructor = 0x82134E60});  // Class13
GUEST_STORING_CREATOR(0x82135838, {.size = 92, .alignment = 4, .constructor = AddressOf(guest::core::routine::ManagedObjectConstruct),
                                   .vtable = 0x82006550, .words = {{88, 0}}});  // Class5245EFE1

// Class602 (heap, owner): 28 bytes {table, owner, four zero words}.
u32 CreateWithTable(Guest& g, u32 heap, u32 owner, u32 size, u32 alignment, u32 vtable) {
  const u32 object = classes::AllocateInHeap(g, heap, size, alignment);
  if (object == 0) return 0;
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 4, owner);
  return object;
}

u32 Class602Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 28, 4, guest::render::title::kIndexedGeometryVtable);
  if (object == 0) return 0;
  for (u32 offset = 8; offset < 28; offset += 4) g.Write<u32>(object + offset, 0);
  return object;
}
GUEST_FUNCTION(0x82135748, Class602Create);

// ---------------------------------------------------------------------------
// Type thunks: each continues in its class's getter.

GUEST_TYPE_VIRTUAL(0x82135948, AddressOf(guest::objects::routine::Class26GetType));  // Class26
GUEST_TYPE_VIRTUAL(0x82135AD0, 0x82125480);  // Class42
GUEST_TYPE_VIRTUAL(0x82136920, 0x821269A8);  // Class82A6432D
GUEST_TYPE_VIRTUAL(0x821378D0, AddressOf(guest::render::routine::Class24GetType));  // Class24
GUEST_TYPE_VIRTUAL(0x82138D80, 0x821358C0);  // Class5245EFE1
GUEST_TYPE_VIRTUAL(0x82138EF8, 0x8212B1A8);  // Class744
GUEST_TYPE_VIRTUAL(0x8213FFF0, 0x821351D8);  // Class35
GUEST_TYPE_VIRTUAL(0x82143010, 0x82134780);  // Class764
GUEST_TYPE_VIRTUAL(0x821435F8, AddressOf(guest::render::routine::Class798GetType));  // Class798
GUEST_TYPE_VIRTUAL(0x82143640, 0x82134D90);  // Class173F005E

// ---------------------------------------------------------------------------
// Type words (+20 first, +24 second extra word) and type flags (bit 0); the
// object is not read.

GUEST_TYPE_WORD(0x82136F28, 0x82136D98, classes::kTypeWordB);  // Class64
GUEST_TYPE_WORD(0x821372A0, AddressOf(guest::render::routine::ClassD7E6D82AGetType), classes::kTypeWordB);  // ClassD7E6D82A
GUEST_TYPE_WORD(0x821378D8, AddressOf(guest::render::routine::Class24GetType), classes::kTypeWordB);  // Class24
GUEST_TYPE_WORD(0x821382A0, AddressOf(guest::input::routine::GetType), classes::kTypeWordB);  // Class776
GUEST_TYPE_WORD(0x82138D88, 0x821358C0, classes::kTypeWordB);  // Class5245EFE1
GUEST_TYPE_WORD(0x8213A840, 0x82136670, classes::kTypeWordB);  // Class59
GUEST_TYPE_WORD(0x8213E048, 0x82136868, classes::kTypeWordA);  // Class757
GUEST_TYPE_WORD(0x8213F330, 0x821352B8, classes::kTypeWordA);  // Class633
GUEST_TYPE_WORD(0x8213F358, 0x821352B8, classes::kTypeWordB);  // Class633

GUEST_TYPE_FLAG(0x82142D38, 0x821350D8);  // Class17: Class16's flag
GUEST_TYPE_FLAG(0x82142EC8, 0x821351D8);  // Class40: Class35's flag
GUEST_TYPE_FLAG(0x82143178, 0x82136670);  // Class60: Class59's flag
GUEST_TYPE_FLAG(0x82143218, 0x82136D98);  // Class65: Class64's flag

// ---------------------------------------------------------------------------
// Checked casts and assign-from methods. A source the cast refuses copies
// nothing (the title's copies would read from guest address 0 on).

GUEST_CHECKED_CAST(0x82141F98, AddressOf(guest::render::routine::Class798GetType));  // Class798

GUEST_COPY_FROM(0x82135A90, {.cast = 0x821342A0, .steps = {CopyCall(0x8210D918)}});  // Class42
GUEST_COPY_FROM(0x82138EB8, {.cast = 0x82134430, .steps = {CopyCall(0x8211C708)}});  // Class744
GUEST_COPY_FROM(0x82139218, {.cast = AddressOf(guest::effects::routine::Class563DynamicCast), .steps = {CopyCall(AddressOf(guest::input::routine::Class563Assign))}});  // Class563

// ---------------------------------------------------------------------------
// CoreAux companions (object, value, u8 override): {table, value, flag, 0};
// the flag is 1 for a non-zero override or when the related class's flag
// bit is clear.

GUEST_HOLDER_CONSTRUCTOR(0x82143018, {.vtable = 0x82007C18, .partner = 0x821358C0});  // Class811B48D6: Class5245EFE1
GUEST_HOLDER_CONSTRUCTOR(0x821431A0, {.vtable = 0x82007CA8, .partner = 0x82136D98});  // Class65: Class64
GUEST_HOLDER_CONSTRUCTOR(0x82143240, {.vtable = 0x82007CF0, .partner = AddressOf(guest::render::routine::ClassD7E6D82AGetType)});  // Class1CCC5042: ClassD7E6D82A
GUEST_HOLDER_CONSTRUCTOR(0x821432E0, {.vtable = 0x82007D38, .partner = AddressOf(guest::render::routine::Class69GetType)});  // Class70: Class69

// ---------------------------------------------------------------------------
// Small virtuals.

GUEST_FUNCTION(0x82138D7C, ReturnAtOnce);
GUEST_FUNCTION(0x82138EB0, ReturnAtOnce);

// (object, value) -> 1 when the value is 1, else 0; the object is not read.
u32 IsValueOne(Guest&, u32, u32 value) { return value == 1 ? 1 : 0; }
GUEST_FUNCTION(0x8213ED00, IsValueOne);

void CopyManagedFields(Guest& g, u32 destination, u32 source, std::initializer_list<u32> words,
                       std::initializer_list<u32> bytes) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  for (const u32 offset : words) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
  for (const u32 offset : bytes) g.Write<u8>(destination + offset, g.Read<u8>(source + offset));
}

// Class42's member copy from a source already cast: the managed-object part,
// the words +88, +92, +96, the f32 +100, the bytes +104..+108 and the words
// +112, +116. "+104..+108" is read as five bytes, the last one before the
// padding that aligns +112.
u32 Class42CopyFields(Guest& g, u32 object, u32 source) {
  CopyManagedFields(g, object, source, {88, 92, 96, 100}, {104, 105, 106, 107, 108});
  for (const u32 offset : {112u, 116u}) g.Write<u32>(object + offset, g.Read<u32>(source + offset));
  return object;
}
GUEST_FUNCTION(0x8210D918, Class42CopyFields);

// Class69's virtual answering the address of its descriptor's second extra
// word (not the word), and the creator-like routine reached through title
// data: 128 bytes (alignment 16) from the C runtime's aligned allocation,
// built by the matrix node's copy constructor with the second argument as
// its source (a failed allocation builds nothing and answers 0).
GUEST_TYPE_WORD_ADDRESS(0x82138278, AddressOf(guest::render::routine::Class69GetType), classes::kTypeWordB);
GUEST_STORING_CREATOR(0x821373A8, {.size = 128, .constructor = 0x82128D08,
                                   .allocate = AddressOf(guest::console::routine::AlignedAlloc)});

}  // namespace corvale::guest::render

