#pragma once

#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"

// The title's object model: run-time type records and their registry, the
// managed-object base with its inline name, object handles and the id table,
// owned pointers and owned-pointer arrays, bit streams, handle references to
// object parts, managers and the creation and deletion of managed objects.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Run-time types

inline constexpr u32 kTypePoolSize = 800;

struct TypeDescriptor {
  be<u32> flags;
  be<u32> id;
  be<u32> name;
  be<u32> sort_text;
  be<u32> creator;  // (heap, context) -> object or 0
  be<u32> word_a;   // directory text of the class's object files
  be<u32> word_b;   // file-name extension text
  be<u32> parent;
  be<u32> first_child;
  be<u32> previous;  // sibling ring
  be<u32> next;
};
GUEST_SIZE(TypeDescriptor, 44);
GUEST_OFFSET(TypeDescriptor, id, 4);
GUEST_OFFSET(TypeDescriptor, creator, 16);
GUEST_OFFSET(TypeDescriptor, word_a, 20);
GUEST_OFFSET(TypeDescriptor, parent, 28);
GUEST_OFFSET(TypeDescriptor, first_child, 32);
GUEST_OFFSET(TypeDescriptor, next, 40);

inline constexpr u32 kTypeOwnFile = 0x1;      // objects keep their content in a file of their own
inline constexpr u32 kTypeManagerFlag = 0x10;  // manager classes CreateManagers takes as "flagged"

u32 RegisterType(Guest& g, u32 name, u32 sort_text, u32 id, u32 parent, u32 creator, u32 word_a, u32 word_b,
                 u32 flags);
void TypeDescriptorInit(PPCContext& ctx, u8* base);
u32 IsKindOf(Guest& g, u32 object, u32 wanted);
u32 FindTypeById(Guest& g, u32 id);
u32 TypeTextLess(Guest& g, u32 context, u32 a, u32 b);
void SortObjectsByTypeText(Guest& g, u32 first, s32 count, u32 context);
void SortTypeTableById(Guest& g, u32 first, s32 count, u32 context);
void SmallSortById(Guest& g, u32 first, u32 last);
void SmallSortWithLess(Guest& g, u32 first, u32 last, u32 context);

// ---------------------------------------------------------------------------
// Managed objects

inline constexpr u32 kNameTextSize = 36;
inline constexpr u32 kNameMaxLength = 35;

struct ObjectName {
  char text[kNameTextSize];
  be<s16> length;
  be<u16> key;

  static void UpdateKey(Guest& g, Ptr<ObjectName> name);
  static void Format(PPCContext& ctx, u8* base);
  static u32 FormatFromPair(Guest& g, u32 pair, Ptr<ObjectName> name);
  static void MakeUnique(Guest& g, u32 object, u32 base_text);
  static u32 Equals(Guest& g, Ptr<ObjectName> a, Ptr<ObjectName> b);
  static void ReadFromChunk(Guest& g, Ptr<ObjectName> name, u32 reader);
};
GUEST_SIZE(ObjectName, 40);
GUEST_OFFSET(ObjectName, length, 36);
GUEST_OFFSET(ObjectName, key, 38);

struct ManagedObject {
  be<u32> vtable;
  be<u32> context;
  ObjectName name;
  be<u32> id_a;
  be<u32> id_b;
  be<u32> flags;
  be<u16> archive_info;
  be<u16> unset;
  be<u32> load_size;
  be<u32> handle;
  be<u32> ring_next;
  be<u32> ring_previous;
  be<u32> id_next;
  be<u32> id_previous;

  static void Construct(Guest& g, Ptr<ManagedObject> object, u32 context);
  static u32 CopyFrom(Guest& g, Ptr<ManagedObject> destination, Ptr<ManagedObject> source);
  static void Destroy(Guest& g, Ptr<ManagedObject> object);
};
GUEST_SIZE(ManagedObject, 88);
GUEST_OFFSET(ManagedObject, name, 8);
GUEST_OFFSET(ManagedObject, id_a, 48);
GUEST_OFFSET(ManagedObject, flags, 56);
GUEST_OFFSET(ManagedObject, archive_info, 60);
GUEST_OFFSET(ManagedObject, load_size, 64);
GUEST_OFFSET(ManagedObject, handle, 68);
GUEST_OFFSET(ManagedObject, ring_next, 72);
GUEST_OFFSET(ManagedObject, id_next, 80);

inline constexpr u32 kObjectFromSecondArchive = 0x1;
inline constexpr u32 kObjectSubFolder = 0x2;
inline constexpr u32 kObjectSerialised = 0x4;
inline constexpr u32 kObjectFromRecord = 0x10;
inline constexpr u32 kObjectKeptByCopies = 0x40;
inline constexpr u32 kObjectMarks = 0xFFF00000;

// Virtual slots of managed objects and managers.
inline constexpr u32 kSlotObjectType = 0;
inline constexpr u32 kSlotClone = 1;            // (heap, context) -> copy or 0
inline constexpr u32 kSlotDeletingDestructor = 9;  // (flags: bit 0 frees)
inline constexpr u32 kSlotVisitMembers = 11;    // (mask, referrer, callback, extra, options)
inline constexpr u32 kSlotCopyFrom = 12;        // (source)
inline constexpr u32 kSlotNameChanged = 13;     // objects: the name changed; managers: the managed type
inline constexpr u32 kSlotSweepConsent = 16;    // managers: true stops visits with options bit 0

u32 InvokeCallbackAndFlag(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra);
u32 FindManagedInOwnerChain(Guest& g, u32 object);
u32 FindScopeInOwnerChain(Guest& g, u32 object);
u32 FindCoreClassBOwner(Guest& g, u32 object);
void DescribeTypedId(Guest& g, u32 type, u32 pair, u32 out);

// ---------------------------------------------------------------------------
// Object handles and the id table

inline constexpr u32 kHandleSlots = 30000;
inline constexpr u32 kHandleIndexMask = 0xFFFF;
inline constexpr u32 kHandleTag = 0x10000;
inline constexpr u32 kIdBuckets = 256;

u32 HandleTableInitLockOnce(Guest& g);
s32 HandleTableFindFreeSlot(Guest& g);
u32 HandleTableRegister(Guest& g, u32 object);
void HandleTableUnregister(Guest& g, u32 object);
u32 LookupObjectById(Guest& g, u32 id_pointer);
u32 GetObjectNameByHandle(Guest& g, u32 handle_pointer);

// ---------------------------------------------------------------------------
// Owned pointers

struct OwnedPtrArray {
  be<u32> data;     // counted pointer array, 0 = none
  be<u32> context;  // given to the objects stored in it
};
GUEST_SIZE(OwnedPtrArray, 8);

u32 OwnedPtrReset(Guest& g, u32 slot);
u32 OwnedPtrSet(Guest& g, u32 slot, u32 value);
void ResizeOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array, u32 count);
void RemoveOwnedPtrAt(Guest& g, Ptr<OwnedPtrArray> array, u32 index);
void SetOwnedPtrAt(Guest& g, Ptr<OwnedPtrArray> array, u32 index, u32 object);
void AppendOwnedPtr(Guest& g, Ptr<OwnedPtrArray> array, u32 object);
void DeleteOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array);
void CloneOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> destination, Ptr<OwnedPtrArray> source);

// Counted-array helpers of neighbouring areas that the object code sizes its
// arrays with.
u32 PointerArraySetCountB(Guest& g, u32 field, u32 count, u32 fill);

// ---------------------------------------------------------------------------
// Bit streams

struct BitStream {
  be<u32> buffer;
  be<s32> capacity;  // bytes
  be<s32> cursor;    // bits
  be<u32> checksum;
  u8 checksum_on;
  u8 pad0;
  u8 overflow;
  u8 pad1;
  be<s32> checksum_position;
};
GUEST_SIZE(BitStream, 24);
GUEST_OFFSET(BitStream, checksum, 12);
GUEST_OFFSET(BitStream, checksum_on, 16);
GUEST_OFFSET(BitStream, overflow, 18);
GUEST_OFFSET(BitStream, checksum_position, 20);

// One bit taken at the cursor as it stands (bit (cursor & 7) of its byte,
// least significant first), the cursor moved by one: the form that several
// record readers use in place of the coded readers. Past the buffer's
// capacity it reads 0, as every reader here does.
u32 ReadRawBit(Guest& g, Ptr<BitStream> stream);

// ---------------------------------------------------------------------------
// Handle references to object parts

struct HandleRef {
  be<u32> handle;
  be<u32> key;
};
GUEST_SIZE(HandleRef, 8);

inline constexpr u32 kPartArrayOffset = 88;
inline constexpr u32 kPartFlagsOffset = 96;
inline constexpr u32 kPartSlotCountOffset = 100;
inline constexpr u32 kPartOwnerOffset = 104;
inline constexpr u8 kPartAnyFlagged = 0x1;
inline constexpr u8 kPartNumberedSlots = 0x2;

// ---------------------------------------------------------------------------
// Managers

struct Manager {
  be<u32> vtable;
  be<u32> context;
  u8 persistent;
  u8 pad[3];
  be<u32> head;
};
GUEST_SIZE(Manager, 16);
GUEST_OFFSET(Manager, persistent, 8);
GUEST_OFFSET(Manager, head, 12);

inline constexpr u32 kContainerChildrenOffset = 96;

u32 RegisterManagedObject(Guest& g, u32 manager, u32 object, u32 pair, u8 flag_a, u8 flag_b);
u32 CreateRegisteredObject(Guest& g, u32 manager, u32 type, u32 pair, u32 heap, u8 flag_a, u8 flag_b);
u32 CloneRegisteredObject(Guest& g, u32 manager, u32 source, u32 pair, u32 heap);
void DeleteObjectRing(Guest& g, u32 manager);
// Deletes an object that lives in one heap block inside a scope over that block.
void DeleteInBlockScope(Guest& g, u32 object);

// Resolves a handle without a call: the object in its slot when that object
// still carries the same handle, else 0. Defined below the globals: it runs
// for every handle that guest code follows, so it is inline.
inline u32 ResolveHandle(const Guest& g, u32 handle);

// ---------------------------------------------------------------------------
// Guest addresses
namespace address {

inline constexpr u32 kIsKindOf = classes::address::kIsKindOf;
inline constexpr u32 kTypeDescriptorInit = 0x82090340;
inline constexpr u32 kRegisterType = classes::address::kRegisterType;
inline constexpr u32 kFindTypeById = 0x820992A8;
inline constexpr u32 kTypeTextLess = 0x82094C08;
inline constexpr u32 kSortObjectsByTypeText = 0x82098EE0;
inline constexpr u32 kSortTypeTableById = 0x82098C80;
inline constexpr u32 kSmallSortById = 0x82096F10;
inline constexpr u32 kSmallSortWithLess = 0x82096F80;

// Getters, type virtuals and casts of the core classes.
inline constexpr u32 kRootObjectGetType = 0x8209B2D0;
inline constexpr u32 kCoreObjectGetType = 0x8209B418;
inline constexpr u32 kSharedBaseGetType = 0x8209B488;
inline constexpr u32 kCoreAuxGetType = classes::address::kCoreAuxGetType;
inline constexpr u32 kCoreClassBGetType = 0x8209B628;
inline constexpr u32 kClass170GetType = 0x8209B5B8;
inline constexpr u32 kCoreClassCGetType = 0x8209D718;
inline constexpr u32 kClass172GetType = 0x8209DCD0;
inline constexpr u32 kClass239GetType = 0x8209BFD0;
inline constexpr u32 kCoreClassAGetType = 0x8209B338;
inline constexpr u32 kLanguageTableGetType = 0x8209B3A8;
inline constexpr u32 kCoreObjectDynamicCast = 0x820E65C0;
inline constexpr u32 kSharedBaseDynamicCastRoutine = 0x8209C2D8;
inline constexpr u32 kCoreAuxDynamicCast = 0x8209C378;
inline constexpr u32 kClass170DynamicCast = 0x8209C288;
inline constexpr u32 kCoreClassCDynamicCast = 0x8209DAB8;
inline constexpr u32 kClass172DynamicCast = 0x8209DD48;
inline constexpr u32 kClass239DynamicCast = 0x8209C328;
inline constexpr u32 kLanguageTableDynamicCast = 0x8209C238;
inline constexpr u32 kRootObjectObjectType = 0x8209C3C8;
inline constexpr u32 kCoreObjectObjectType = 0x8209C468;
inline constexpr u32 kSharedBaseObjectType = 0x8209C470;
inline constexpr u32 kCoreAuxObjectType = 0x8209C4C8;
inline constexpr u32 kClass170ObjectType = 0x8209C530;
inline constexpr u32 kCoreClassCObjectType = 0x8209DBE8;
inline constexpr u32 kClass172ObjectType = 0x8209DDD8;
inline constexpr u32 kClass239ObjectType = 0x8209CA68;
inline constexpr u32 kCoreClassAObjectType = 0x8209C3D0;
inline constexpr u32 kLanguageTableObjectType = 0x8209C418;
// Creators of classes whose bodies belong elsewhere.
inline constexpr u32 kCoreObjectCreate = 0x82094260;
inline constexpr u32 kClass170Create = 0x82097968;
inline constexpr u32 kCoreClassCCreate = 0x8209D660;
inline constexpr u32 kClass239Create = 0x82097FC0;
inline constexpr u32 kLanguageTableCreate = 0x820972B8;

inline constexpr u32 kManagedObjectConstruct = 0x820928B0;
inline constexpr u32 kManagedObjectCopyFrom = 0x82092900;
inline constexpr u32 kInvokeCallbackAndFlag = 0x82092990;
inline constexpr u32 kFindManagedInOwnerChain = 0x8209CAE0;
inline constexpr u32 kFindScopeInOwnerChain = 0x8209CB30;
inline constexpr u32 kFindCoreClassBOwner = 0x8209B698;
inline constexpr u32 kObjectNameUpdateKey = 0x82092858;
inline constexpr u32 kObjectNameFormat = 0x82095C80;
inline constexpr u32 kObjectNameFormatFromPair = 0x82095E48;
inline constexpr u32 kObjectNameMakeUnique = 0x820983A8;
inline constexpr u32 kObjectNameEquals = 0x8209DFE0;
inline constexpr u32 kChunkReaderReadString = 0x82098328;
inline constexpr u32 kDescribeTypedId = 0x82095DC0;

inline constexpr u32 kHandleTableInitLockOnce = 0x820951E0;
inline constexpr u32 kHandleTableFindFreeSlot = 0x82091BA0;
inline constexpr u32 kHandleTableRegister = 0x82095240;
inline constexpr u32 kHandleTableUnregister = 0x82095310;
inline constexpr u32 kLookupObjectById = 0x820953D8;
inline constexpr u32 kGetObjectNameByHandle = 0x8209E068;

inline constexpr u32 kOwnedPtrReset = 0x8209DE90;
inline constexpr u32 kOwnedPtrSet = 0x8209DEE8;
inline constexpr u32 kResizeOwnedPtrArray = 0x82097320;
inline constexpr u32 kRemoveOwnedPtrAt = 0x82097410;
inline constexpr u32 kSetOwnedPtrAt = 0x82090408;
inline constexpr u32 kAppendOwnedPtr = 0x820991D8;
inline constexpr u32 kDeleteOwnedPtrArray = 0x820974D8;
inline constexpr u32 kCloneOwnedPtrArray = 0x82099360;
inline constexpr u32 kNewCountedArrayInHeapOf = 0x820B1F08;
inline constexpr u32 kPointerArraySetCountB = 0x821C2090;

inline constexpr u32 kBitStreamPutBit = 0x82090198;
inline constexpr u32 kBitStreamWriteBits = 0x82090508;
inline constexpr u32 kBitStreamReadBits = 0x82090630;
inline constexpr u32 kBitStreamWriteU32 = 0x82090868;
inline constexpr u32 kBitStreamReadU32 = 0x82090910;
inline constexpr u32 kBitStreamWriteS32 = 0x820906D0;
inline constexpr u32 kBitStreamReadS32 = 0x82090770;
inline constexpr u32 kBitStreamWriteFloat = 0x820909E8;
inline constexpr u32 kBitStreamReadFloat = 0x82090AA8;
inline constexpr u32 kBitStreamWriteFixed = 0x82090B50;
inline constexpr u32 kBitStreamReadFixed = 0x82090C28;
inline constexpr u32 kBitStreamWriteBytes = 0x82090D18;
inline constexpr u32 kBitStreamReadBytes = 0x82090DD8;
inline constexpr u32 kBitStreamWriteString = 0x82093BF8;
inline constexpr u32 kBitStreamReadString = 0x82093D18;
inline constexpr u32 kBitStreamWriteWideString = 0x82093C88;
inline constexpr u32 kBitStreamReadWideString = 0x82093DC0;
inline constexpr u32 kBitStreamWriteObjectRef = 0x82094ED0;
inline constexpr u32 kBitStreamReadObjectRef = 0x82097EE0;
inline constexpr u32 kBitStreamUpdateChecksum = 0x82093F40;
inline constexpr u32 kChecksumBitRange = 0x82090F88;
inline constexpr u32 kWriteBitU32 = 0x82092960;
inline constexpr u32 kReadBitU32 = 0x82092978;
inline constexpr u32 kWriteBitS32 = 0x820933C8;
inline constexpr u32 kReadBitS32 = 0x820933E0;
inline constexpr u32 kWriteBitU32Pair = 0x82091340;
inline constexpr u32 kReadBitU32Pair = 0x820913A0;
inline constexpr u32 kWriteBitString = 0x82095D68;
inline constexpr u32 kReadBitWString = 0x820963D8;
inline constexpr u32 kReadObjectNameBits = 0x82095D78;

inline constexpr u32 kHandleRefMake = 0x820948C8;
inline constexpr u32 kHandleRefMakeOffset = 0x82094710;
inline constexpr u32 kHandleRefHasPart = 0x820B2030;
inline constexpr u32 kHandleRefGetPart = 0x820E3FE0;
inline constexpr u32 kPartHostHasPart = 0x820945B8;
inline constexpr u32 kPartHostGetPart = 0x82094498;
inline constexpr u32 kPartHostIsAnyPartFlagged = 0x82094310;
inline constexpr u32 kPartHostUsesNumberedSlots = 0x82094380;
inline constexpr u32 kPartHostUpdateAnyPartFlagged = 0x820943F0;
inline constexpr u32 kPartHostIsPartFlagged = 0x820949E8;
inline constexpr u32 kPartHostGetPartName = 0x82094AC8;

inline constexpr u32 kCoreAuxFindObject = 0x82091270;
inline constexpr u32 kCoreAuxUnlinkObject = 0x820912D8;
inline constexpr u32 kCoreAuxDestroy = 0x8209AD28;
inline constexpr u32 kCoreAuxDeletingDestructor = 0x8209B568;
inline constexpr u32 kCoreAuxVisitMembers = 0x8209C8F8;
inline constexpr u32 kCreateManagers = 0x8209BAA8;
inline constexpr u32 kClass172Construct = 0x8209DB08;
inline constexpr u32 kClass172Create = 0x8209DC68;
inline constexpr u32 kClass172CopyFrom = 0x8209DD98;

inline constexpr u32 kRegisterManagedObject = 0x82097C70;
inline constexpr u32 kCreateRegisteredObject = 0x82099900;
inline constexpr u32 kCloneRegisteredObject = 0x820999C0;
inline constexpr u32 kDeleteObjectRing = 0x820997C8;
inline constexpr u32 kManagedObjectDestroy = 0x8209CA70;

// Routines of other areas that the object code calls.
inline constexpr u32 kObjectFree = 0x820A8D70;
inline constexpr u32 kOwnedPtrAssign = 0x820A5150;

}  // namespace address

namespace title {

inline constexpr u32 kManagedObjectVtable = 0x82000C28;  // while the base constructor or destructor runs
inline constexpr u32 kRootObjectVtable = 0x820009D4;
inline constexpr u32 kCoreAuxVtable = 0x82000A88;
inline constexpr u32 kClass172Vtable = 0x82001070;

// Name and sort texts of the registered classes. The addresses of RootObject,
// CoreObject and CoreClassC are the title's; the others are not known yet and
// stand at placeholder addresses in the title-data area, where tests put their
// texts. Replace them with the title's addresses once known.
inline constexpr u32 kRootObjectName = 0x82000F08;
inline constexpr u32 kRootObjectSort = 0x82000F00;
inline constexpr u32 kCoreObjectName = 0x82000F50;
inline constexpr u32 kCoreObjectSort = 0x82000F48;
inline constexpr u32 kSharedBaseName = 0x82000F98;
inline constexpr u32 kSharedBaseSort = 0x82000F88;
inline constexpr u32 kCoreAuxName = 0x82000F30;
inline constexpr u32 kCoreAuxSort = 0x82000F28;
inline constexpr u32 kCoreClassBName = 0x82000FE0;
inline constexpr u32 kCoreClassBSort = 0x82000FD0;
inline constexpr u32 kClass170Name = 0x82000FC0;
inline constexpr u32 kClass170Sort = 0x82000FB0;
inline constexpr u32 kCoreClassCName = 0x82001060;
inline constexpr u32 kCoreClassCSort = 0x82001044;
inline constexpr u32 kCoreClassCDirectory = 0x82001050;
inline constexpr u32 kCoreClassCExtension = 0x82001040;
inline constexpr u32 kClass172Name = 0x82001080;
inline constexpr u32 kClass239Name = 0x82001010;
inline constexpr u32 kClass239Sort = 0x82001000;
inline constexpr u32 kCoreClassAName = 0x82000F20;
inline constexpr u32 kCoreClassASort = 0x82000F18;
inline constexpr u32 kLanguageTableName = 0x82000F40;
inline constexpr u32 kLanguageTableSort = 0x82000F38;

inline constexpr u32 kTypePoolExit = 0x823B31F8;

inline constexpr u32 kDefaultNameFormat = 0x82000E3C;
inline constexpr u32 kIdPairFormat = 0x82000CB8;
inline constexpr u32 kUniqueNumberFormat = 0x82000ECC;
inline constexpr u32 kDescribeFormat = 0x82000E40;
inline constexpr u32 kNoObjectText = 0x82000D54;
inline constexpr u32 kStaleHandleText = 0x82001990;
inline constexpr u32 kUnnamedObjectText = 0x82001998;
inline constexpr u32 kSlotNameFormat = 0x82000D5C;

inline constexpr u32 kFixedRounding = 0x82000A08;  // added before a fixed-point value is truncated

}  // namespace title

namespace globals {

inline constexpr u32 kTypePool = 0x8243F000;
inline constexpr u32 kTypePoolGuard = 0x82447980;
inline constexpr u32 kTypeTable = 0x8243D7C0;
inline constexpr u32 kTypeCount = 0x8243E444;
inline constexpr u32 kTypeTableSorted = 0x8243E448;  // u8

inline constexpr u32 kRootObjectType = 0x8243E4A8;
inline constexpr u32 kCoreObjectType = 0x8243EDAC;
inline constexpr u32 kSharedBaseType = 0x8243ED60;
inline constexpr u32 kCoreAuxType = 0x8243E4A4;
inline constexpr u32 kCoreClassBType = 0x8243E4AC;
inline constexpr u32 kClass170Type = 0x8243ED54;
inline constexpr u32 kCoreClassCType = 0x8243ED78;
inline constexpr u32 kClass172Type = 0x8243ED50;
inline constexpr u32 kClass239Type = 0x8243EBF0;
inline constexpr u32 kCoreClassAType = 0x8243ED3C;
inline constexpr u32 kLanguageTableType = 0x8243E4A0;

inline constexpr u32 kHandleTable = 0x82420300;
inline constexpr u32 kHandleCursor = 0x8243E468;
inline constexpr u32 kIdHash = 0x8241FF00;
inline constexpr u32 kIdLock = 0x8243EEC4;
inline constexpr u32 kIdLockGuard = 0x8243EEE0;

inline constexpr u32 kLanguageIndex = 0x8243E460;

}  // namespace globals

inline u32 ResolveHandle(const Guest& g, u32 handle) {
  if (handle == 0) return 0;
  const u32 index = handle & kHandleIndexMask;
  if (index >= kHandleSlots) return 0;
  const u32 object = g.Read<u32>(globals::kHandleTable + 4 * index);
  if (object == 0 || g.At<ManagedObject>(object).handle != handle) return 0;
  return object;
}

}  // namespace corvale::guest::core
