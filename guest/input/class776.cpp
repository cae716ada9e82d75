// Class776's destructor body, member visit and sized pass.
#include "guest/input/class776.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/input/arrays.h"
#include "guest/kit/members.h"
#include "guest/core/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::class776 {

namespace {
using members::Kind;
constexpr u32 kFree = AddressOf(guest::core::routine::FreeCountedArray);
}  // namespace

// The settings only reach the trace hook; the child lists carry the walks.
GUEST_MEMBER_TABLE(kClass776Table, {.size = kSize, .vtable = guest::input::title::kVtable_82005D08, .head = 88, .members = {{
    {88, Kind::kU32},
    {92, Kind::kU32},
    {kFirstChildren, Kind::kOwnedPtrArray},
    {104, Kind::kU32},
    {kFirstArray, Kind::kCountedArray, 4, 0, 0, kFree},
    {kWordArray, Kind::kCountedArray, 4, 0, 0, kFree},
    {kSecondChildren, Kind::kOwnedPtrArray},
    {124, Kind::kF32},
    {128, Kind::kF32},
    {132, Kind::kU32},
    {136, Kind::kU32},
    {kVectors, Kind::kCountedArray, 16, 0, 0, AddressOf(guest::world::routine::FreeAlignedCountedArray)},
}}});

// The vectors, the second list, the word array, the first array and the first
// list, then the managed-object base.
GUEST_MEMBER_DESTRUCTOR(0x82112F38, kClass776Table, {.base = AddressOf(guest::core::routine::ManagedObjectDestroy)});

// The callback for the object itself with its category bits merged into its
// flag word, then the children of both lists: reported when they share a
// category with the mask, else descended into.
GUEST_MEMBER_VISIT(0x82112FA0, kClass776Table, {.base = AddressOf(guest::core::routine::InvokeCallbackAndFlag)});

GUEST_MEMBER_SIZED_PASS(0x82113138, kClass776Table,
                        {.version = 8,
                         .base = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                         .steps = {{{88, members::Sized::kTrace},
                                    {kFirstChildren, members::Sized::kArray},
                                    {104, members::Sized::kTrace},
                                    {kFirstArray, members::Sized::kTrace},
                                    {kWordArray, members::Sized::kTrace},
                                    {kSecondChildren, members::Sized::kArray},
                                    {124, members::Sized::kTrace},
                                    {128, members::Sized::kTrace},
                                    {132, members::Sized::kTrace},
                                    {92, members::Sized::kTrace},
                                    {kVectors, members::Sized::kTrace}}}});

}  // namespace corvale::guest::input::class776
