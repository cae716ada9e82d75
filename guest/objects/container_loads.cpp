// The shared level loaders that many classes start their own loads with (a
// sized step over data-less levels, the container level of version 1) and
// the two small classes Class782 and Class783 with their constructors, copy
// and loads. Every versioned level here is a load table of the kit: a
// rejected chunk or a failing parent level steps to the chunk's end (the
// file's end when the end word is damaged) and answers 0.
#include "guest/core/stream.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {

// Copies title float constants into consecutive members, as raw words.
template <size_t N>
void StoreTitleWords(Guest& g, u32 at, const u32 (&constants)[N]) {
  for (size_t i = 0; i < N; ++i) g.Write<u32>(at + 4 * static_cast<u32>(i), g.Read<u32>(constants[i]));
}

}  // namespace

// Sized block of level version 1 around two nested data-less levels. The
// sized form of a data-less base (0x820A2200) is the same walk.
constexpr LoadTableRow kSkipThreeSizedRow{.version = 1, .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized)};
GUEST_SIZED_LOAD(0x820A45F8, kSkipThreeSizedRow);
GUEST_SIZED_LOAD(0x820A2200, kSkipThreeSizedRow);

// The container level: version 1, the object container as its content.
constexpr LoadTableRow kContainerRow{.version = 1, .base_load = AddressOf(guest::core::routine::LoadNameAndFlags)};
GUEST_VERSIONED_LOAD(0x820A4650, kContainerRow);

// ---------------------------------------------------------------------------
// Class782 and Class783

u32 Class782Construct(Guest& g, u32 object, u32 owner) {
  static constexpr u32 kDefaults[12] = {
      guest::core::title::kFloatZero, guest::objects::title::kFloat2140, guest::core::title::kFloatZero, guest::core::title::kFloatOne,
      guest::core::title::kFloatHalf,        guest::objects::title::kFloat2140, guest::objects::title::kFloat213C,       guest::objects::title::kFloat2140,
      guest::objects::title::kFloat2138,       guest::core::title::kCubeDepthBias, guest::core::title::kCubeDepthBias,       guest::objects::title::kFloat2130};
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::objects::title::kClass782Vtable);
  StoreTitleWords(g, object + offsetof(Class782, values), kDefaults);
  return object;
}
GUEST_FUNCTION(0x820A46D0, Class782Construct);

constexpr LoadField kClass782Fields[] = {
    {.offset = 88}, {.offset = 92},  {.offset = 96},  {.offset = 100}, {.offset = 104}, {.offset = 108},
    {.offset = 112}, {.offset = 116}, {.offset = 120}, {.offset = 124}, {.offset = 128}, {.offset = 132}};
constexpr LoadTableRow kClass782Row{.version = 2, .first = 2, .last = 2, .base_load = AddressOf(guest::objects::routine::ContainerObjectLoad),
                                    .base_sized = AddressOf(guest::objects::routine::SkipThreeSized), .fields = kClass782Fields};
GUEST_SIZED_LOAD(0x820A4780, kClass782Row);
GUEST_VERSIONED_LOAD(0x820A4868, kClass782Row);

u32 Class783Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  Class783& o = g.At<Class783>(object);
  o.base.vtable = guest::objects::title::kClass783Vtable;
  g.Write<u32>(object + offsetof(Class783, a), g.Read<u32>(guest::core::title::kFloatZero));
  o.b = 0;
  g.Write<u32>(object + offsetof(Class783, c), g.Read<u32>(guest::objects::title::kFloat2130));
  g.Write<u32>(object + offsetof(Class783, d), g.Read<u32>(guest::core::title::kFloatOne));
  return object;
}
GUEST_FUNCTION(0x820A49D8, Class783Construct);

u32 Class783CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  for (u32 at = offsetof(Class783, a); at < sizeof(Class783); at += 4) {
    g.Write<u32>(destination + at, g.Read<u32>(source + at));
  }
  return destination;
}
GUEST_FUNCTION(0x820A4A40, Class783CopyFrom);

constexpr LoadField kClass783Fields[] = {{.offset = 88}, {.offset = 92}, {.offset = 96}, {.offset = 100}};
constexpr LoadTableRow kClass783Row{.version = 1, .base_load = AddressOf(guest::objects::routine::ContainerObjectLoad),
                                    .base_sized = AddressOf(guest::objects::routine::SkipThreeSized), .fields = kClass783Fields};
GUEST_SIZED_LOAD(0x820A4AA0, kClass783Row);
GUEST_VERSIONED_LOAD(0x820A4B28, kClass783Row);

}  // namespace corvale::guest::objects
