// Standard routines of the object-layer classes: three getters with their
// creators, type thunks and assign-from methods (a source the cast refuses
// copies nothing), and the member copies of Class76, Class61 and Class30.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using classes::CopyCall;
using classes::CopyHost;
using classes::CopyWord;

namespace wr = guest::world::routine;

// ---------------------------------------------------------------------------
// Getters and creators.

GUEST_TYPE_GETTER(0x8210FB38, {.cache = 0x824BD30C, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 769,
                               .creator = 0x8210FAA8, .name = 0x82005B50, .sort = 0x82005B38});  // Class769
// The creator address has to match the GUEST_CREATOR registered for Class406 further down. The
// number is what ties the two together, so moving one means changing the other.
GUEST_TYPE_GETTER(0x8210FD10, {.cache = 0x824BD2DC, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 406,
                               .flags = 5, .creator = 0x8210FCA8, .name = 0x82005B84, .sort = 0x82005B6C,
                               .word_a = 0x82005B78, .word_b = 0x82005B68});  // Class406
GUEST_TYPE_GETTER(0x8210FDF0, {.cache = 0x82451E8C, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 126,
                               .flags = 5, .creator = 0x8210FD88, .name = 0x82005BB4, .sort = 0x82005B94,
                               .word_a = 0x82005BA4, .word_b = 0x82005B90});  // Class126

GUEST_CREATOR(0x8210FCA8, {.size = 156, .alignment = 4, .constructor = 0x820FABF0});  // Class406
GUEST_CREATOR(0x8210FD88, {.size = 108, .alignment = 4, .constructor = 0x820F5ED0});  // Class126

// Class769 (heap, owner): 28 bytes {table, owner, u8 1, 0, f32 zero, 0, 0}.
u32 Class769Create(Guest& g, u32 heap, u32 owner) {
  // The fields written below end exactly at the size asked for: the last word is at 24, and 24 + 4
  // = 28. A further field needs a larger size here.
  const u32 object = CreateWithTable(g, heap, owner, 28, 4, 0x82004FF4);
  // Leaves before the field writes, which would otherwise go to guest addresses 8 to 27 when no
  // object was made.
  if (object == 0) return 0;
  // One byte is written, so this store leaves +9 to +11 as they were.
  g.Write<u8>(object + 8, 1);
  g.Write<u32>(object + 12, 0);
  // The float is moved as its raw word, so its bits arrive unchanged.
  g.Write<u32>(object + 16, g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u32>(object + 20, 0);
  g.Write<u32>(object + 24, 0);
  return object;
}
GUEST_FUNCTION(0x8210FAA8, Class769Create);

// ---------------------------------------------------------------------------
// Type thunks.

GUEST_TYPE_VIRTUAL(0x8210F820, AddressOf(wr::Class43GetType));   // Class43
GUEST_TYPE_VIRTUAL(0x8210FBE8, AddressOf(guest::world::routine::Class766GetType));                      // Class766
GUEST_TYPE_VIRTUAL(0x8210FCA0, AddressOf(wr::Class760GetType));  // Class760
GUEST_TYPE_VIRTUAL(0x8210FEA8, AddressOf(wr::Class61GetType));   // Class61
GUEST_TYPE_VIRTUAL(0x8210FEF0, AddressOf(guest::world::routine::Class542GetType));                      // Class542
GUEST_TYPE_VIRTUAL(0x8210FF38, AddressOf(guest::world::routine::Class30GetType));                      // Class30
GUEST_TYPE_VIRTUAL(0x8210FFB0, AddressOf(guest::world::routine::Class758GetType));                      // Class758
GUEST_TYPE_VIRTUAL(0x8210FFF8, AddressOf(wr::Class14GetType));   // Class14

// ---------------------------------------------------------------------------
// Member copies (destination, source) -> destination.

u32 Class76CopyFrom(Guest& g, u32 destination, u32 source) {
  // Class61's copy relies on this call covering the fields from 88 to 100, since its own loop
  // starts at 104.
  CopyManagedFields(g, destination, source, {88, 92, 96, 100});
  return destination;
}
GUEST_FUNCTION(0x820BECF0, Class76CopyFrom);

u32 Class61CopyFrom(Guest& g, u32 destination, u32 source) {
  // The shared fields go through Class76's own copy, so a field added there reaches Class61
  // without a change here.
  g.CallBody<&Class76CopyFrom>(guest::render::routine::Class76CopyFrom, destination, source);
  // Six plain words, 104 to 127, are moved bit for bit, without the managed copy that 88 to 100
  // get. A field that needs managing does not belong in this list.
  for (const u32 offset : {104u, 108u, 112u, 116u, 120u, 124u}) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
  return destination;
}
GUEST_FUNCTION(0x820BED50, Class61CopyFrom);

u32 Class30CopyFrom(Guest& g, u32 destination, u32 source) {
  // The offsets of the second list are one apart, so its entries are single bytes. As words, 108
  // and 109 would overlap.
  CopyManagedFields(g, destination, source, {88, 92, 96, 100, 104}, {108, 109});
  return destination;
}
GUEST_FUNCTION(0x820B7930, Class30CopyFrom);

namespace {

// The words at 0 and 4 are left out, so the destination keeps its own. The loop bound is
// inclusive: 8, 12, 16, 20, 24 and 28.
void CopyClass758Fields(Guest& g, u32 destination, u32 source) {
  for (u32 offset = 8; offset <= 28; offset += 4) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
  // A word copy here would also overwrite the destination's bytes 33 to 35, which this copy leaves
  // alone.
  g.Write<u8>(destination + 32, g.Read<u8>(source + 32));
  g.Write<u32>(destination + 36, g.Read<u32>(source + 36));
}

}  // namespace

// ---------------------------------------------------------------------------
// Assign-from methods (this, source) -> this.

GUEST_COPY_FROM(0x8210F7E8, {.cast = 0x8210A8F8, .steps = {CopyWord(8)}});                   // Class43
GUEST_COPY_FROM(0x8210FBA8, {.cast = AddressOf(guest::render::routine::Class766DynamicCast), .steps = {CopyCall(0x820B7368)}});  // Class766
GUEST_COPY_FROM(0x8210FBF0, {.cast = 0x8210A998,                                             // Class763
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                       CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 88)}});
// The list starts at 8 and its last word ends at 27; the words at 0 and 4 are not in it.
GUEST_COPY_FROM(0x8210FC48, {.cast = 0x8210A9E8,                                             // Class760
                             .steps = {CopyWord(8), CopyWord(12), CopyWord(16), CopyWord(20), CopyWord(24)}});
// The address is that of Class61CopyFrom, so an accepted source brings over 88 to 127: the four
// managed fields through Class76CopyFrom, then the six plain words.
GUEST_COPY_FROM(0x8210FE68, {.cast = 0x8210AA38, .steps = {CopyCall(0x820BED50)}});          // Class61
GUEST_COPY_FROM(0x8210FEB0, {.cast = 0x8210AA88, .steps = {CopyCall(AddressOf(guest::objects::routine::DualMatrixObjectCopyFrom))}});  // Class542
GUEST_COPY_FROM(0x8210FEF8, {.cast = 0x8210AAD8, .steps = {CopyCall(0x820B7930)}});          // Class30
GUEST_COPY_FROM(0x8210FF40, {.cast = 0x8210AB28, .steps = {CopyHost(&CopyClass758Fields)}});  // Class758
GUEST_COPY_FROM(0x8210FFB8, {.cast = 0x8210AB78, .steps = {CopyCall(AddressOf(guest::objects::routine::SmallRecordACopyWithVectors))}});  // Class14

}  // namespace corvale::guest::render
