/*
 * Declares the guest routines and title data addresses that the kit calls, grouped by the
 * namespace of the area they belong to. Each GUEST_ROUTINE line ties a name to a guest address and
 * a signature, which Guest::Call uses to pass the arguments. Many parameters are plain u32 guest
 * addresses, so the compiler cannot tell a swapped pair; check the argument order here before
 * adding a call.
 */
#pragma once

// The routines and title data of the guest areas that the kit's class rows and
// member kit call: declared here, once, because the kit lies below every guest
// area; the areas themselves use these declarations too.

#include "guest/kit/routine.h"

namespace corvale::guest::script {
// Named without a definition, which is enough for a Ptr in a signature and keeps the kit from
// including the headers of the areas above it.
struct ObjectList;
}  // namespace corvale::guest::script

namespace corvale::guest::core {
struct BlockStream;
struct ChunkReader;
struct HandleRef;
struct ObjectName;
struct OwnedPtrArray;
struct StreamHandle;
}  // namespace corvale::guest::core

namespace corvale::guest::app::routine {

GUEST_ROUTINE(DefineTypeSlot, 0x822666A0, u32(u32, u32, u32, u32));

}  // namespace corvale::guest::app::routine

namespace corvale::guest::core::routine {

GUEST_ROUTINE(IsKindOf, 0x82090220, u32(u32, u32));
GUEST_ROUTINE(InvokeCallbackAndFlag, 0x82092990, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(StrCat, 0x82092DE0, u32(u32, u32));
GUEST_ROUTINE(LoadPolymorphicObject, 0x82094E68, void(u32, u32));
// Takes an address inside a heap block or object and gives its heap; AssignCountedArray treats 0
// as no heap and allocates nothing.
GUEST_ROUTINE(FindHeapForPointer, 0x82095C18, u32(u32));
GUEST_ROUTINE(Stream_Seek, 0x82096BF0, void(Ptr<::corvale::guest::core::BlockStream>, u32));
GUEST_ROUTINE(Stream_Tell, 0x82096C40, u32(Ptr<::corvale::guest::core::BlockStream>));
// The ChunkReader reads take the reader first and the destination second, the reverse of member
// loaders such as ReadObjectInOwnerHeap and ObjectHandleLoad.
GUEST_ROUTINE(ChunkReader_ReadU32, 0x82097060, void(u32, u32));
GUEST_ROUTINE(ChunkReaderReadU16, 0x820970B8, void(u32, u32));
GUEST_ROUTINE(ChunkReaderReadU8, 0x82097110, void(u32, u32));
GUEST_ROUTINE(ChunkReaderReadBool, 0x82097168, void(u32, u32));
GUEST_ROUTINE(ChunkReaderReadU32Pair, 0x820971D8, void(u32, u32));
// Takes the address of the member that holds the array, not the address of the array's data.
GUEST_ROUTINE(FreeCountedArray, 0x82097248, void(u32));
GUEST_ROUTINE(DeleteOwnedPtrArray, 0x820974D8, void(Ptr<::corvale::guest::core::OwnedPtrArray>));
GUEST_ROUTINE(LoadPolymorphicArray, 0x82097568, void(u32, u32));
GUEST_ROUTINE(StreamHandleSeek, 0x82097AA0, void(Ptr<::corvale::guest::core::StreamHandle>, u32));
// Begin and End calls come in matching pairs around a chunk: the sized pair in LoadSizedByTable,
// the plain pair in LoadByTable.
GUEST_ROUTINE(ChunkReaderBeginSized, 0x82097AA8, void(Ptr<::corvale::guest::core::ChunkReader>, Ptr<::corvale::guest::core::StreamHandle>, u32));
GUEST_ROUTINE(ChunkReaderEndSized, 0x82097B08, void(Ptr<::corvale::guest::core::ChunkReader>));
GUEST_ROUTINE(ChunkReaderBegin, 0x82097B70, void(Ptr<::corvale::guest::core::ChunkReader>, Ptr<::corvale::guest::core::StreamHandle>, u32, u8));
GUEST_ROUTINE(ChunkReaderEnd, 0x82097C08, void(Ptr<::corvale::guest::core::ChunkReader>));
GUEST_ROUTINE(SerializeHandleTarget, 0x82097D68, void(u32, u32));
GUEST_ROUTINE(ObjectNameReadFromChunk, 0x82098328, void(Ptr<::corvale::guest::core::ObjectName>, u32));
GUEST_ROUTINE(CloneOwnedPtrArray, 0x82099360, void(Ptr<::corvale::guest::core::OwnedPtrArray>, Ptr<::corvale::guest::core::OwnedPtrArray>));
// The kit passes name, sort, id, parent type, creator, two further words and flags, in that order;
// a parent of 0 registers a root class.
GUEST_ROUTINE(RegisterType, 0x8209A6D8, u32(u32, u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(LoadOwnedPtrArray, 0x8209A7F8, void(Ptr<::corvale::guest::core::OwnedPtrArray>, u32));
GUEST_ROUTINE(CoreAuxGetType, 0x8209B4F8, u32());
GUEST_ROUTINE(SharedBaseDynamicCast, 0x8209C2D8, u32(u32));
GUEST_ROUTINE(ReadObjectInOwnerHeap, 0x8209C478, void(u32, u32));
GUEST_ROUTINE(OwnedPtrReset, 0x8209DE90, u32(u32));
GUEST_ROUTINE(InstantiateOwnedRef, 0x8209DF68, void(u32, u32));

}  // namespace corvale::guest::core::routine

namespace corvale::guest::core::title {

GUEST_TITLE_DATA(kRootVtable, 0x820009D4);
GUEST_TITLE_DATA(kFloatZero, 0x82000A0C);
GUEST_TITLE_DATA(kHandleTable, 0x82420300);

}  // namespace corvale::guest::core::title

namespace corvale::guest::objects::routine {

GUEST_ROUTINE(OwnedPtrAssign, 0x820A5150, u32(u32, u32));
GUEST_ROUTINE(ObjectFree, 0x820A8D70, void(u32));
GUEST_ROUTINE(ReturnZero, 0x820AC338, u32());

}  // namespace corvale::guest::objects::routine

namespace corvale::guest::render::routine {

GUEST_ROUTINE(SerializeHandleArray, 0x8210C0D0, void(u32, u32));

}  // namespace corvale::guest::render::routine

namespace corvale::guest::script::routine {

GUEST_ROUTINE(LoadSizedPolymorphicMember, 0x821691E0, void(u32, u32));
GUEST_ROUTINE(LoadVersionedMemberChunk, 0x82169240, void(u32, u32));
GUEST_ROUTINE(DeleteObjectList, 0x82169568, void(u32));
GUEST_ROUTINE(LoadSizedObjectList, 0x821695D0, void(u32, u32));
// LoadSizedByTable calls this for plain values, which have no visit of their own in the sized
// pass.
GUEST_ROUTINE(EmptyHook, 0x8216C140, void(u32, u32));
GUEST_ROUTINE(AssignObjectList, 0x82174E30, void(Ptr<::corvale::guest::script::ObjectList>, Ptr<::corvale::guest::script::ObjectList>));

}  // namespace corvale::guest::script::routine

namespace corvale::guest::world::routine {

GUEST_ROUTINE(ObjectHandleLoad, 0x820E6B88, void(Ptr<::corvale::guest::core::HandleRef>, u32));
// The sized pass uses PlacementSetPosition for a placement and the load pass
// PlacementReadPosition; both take the member first.
GUEST_ROUTINE(PlacementSetPosition, 0x820E8270, void(u32, u32));
GUEST_ROUTINE(PlacementReadPosition, 0x820E82C0, void(u32, u32));

}  // namespace corvale::guest::world::routine
