#pragma once

#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

// The engine's object base: record layouts, virtual slots, guest addresses,
// title data and globals of the memory pools and striped locks, object
// release and owner links, the class-family roots, serial numbers and the
// small process-wide globals, the global callback ring, instance slots and
// the coded class bodies. Later code of this area names them from here.
namespace corvale::guest::objects {

// ---------------------------------------------------------------------------
// Memory pools and striped locks

// A named heap with its binned arena inside the record.
struct MemoryPool {
  core::Heap heap;
  core::BinnedArena arena;

  // MemoryPool::MemoryPool (pool, name, size, flags).
  static void Construct(Guest& g, Ptr<MemoryPool> pool, u32 name, u32 size, u32 flags);
  // The deleting destructor (pool, flags): bit 0 frees the pool's own block.
  static u32 DeletingDestructor(Guest& g, Ptr<MemoryPool> pool, u32 flags);
};
GUEST_SIZE(MemoryPool, 624);
GUEST_OFFSET(MemoryPool, arena, 156);

// The title's parameter record; only the fields that size pools are named.
struct TitleParams {
  be<u32> unknown_0[24];
  be<u32> counted_pool_small;  // entries of 56 bytes in the counted pool
  be<u32> counted_pool_large;  // entries of 992 bytes in the counted pool
};
GUEST_OFFSET(TitleParams, counted_pool_small, 96);
GUEST_OFFSET(TitleParams, counted_pool_large, 100);

inline constexpr u32 kCountedPoolSmallEntry = 56;
inline constexpr u32 kCountedPoolLargeEntry = 992;
inline constexpr u32 kCountedPoolReserve = 4096;

u32 CreateCountedPool(Guest& g);
void ReleaseCountedPool(Guest& g);

// A lock on one object through one of eight shared critical sections; the
// record lives on the holder's stack. Leaving is the holder's own leave of
// the stripe's section (StripeSection).
struct StripedLock {
  be<u32> key;     // address of the guarded object
  be<u32> stripe;  // 0..7

  static void Enter(Guest& g, Ptr<StripedLock> lock, u32 key);
};
GUEST_SIZE(StripedLock, 8);

inline constexpr u32 kStripeCount = 8;

// ---------------------------------------------------------------------------
// Object release and owner links

void ObjectFree(Guest& g, u32 object);
void ObjectFreeFrom(Guest& g, u32 context, u32 object);

// A class that owns a counted array of objects; it derives from the
// data-less interface, not from the managed-object base.
struct OwnedArrayHolder {
  be<u32> vtable;
  be<u32> unknown_4;
  be<u32> array;  // counted array of owned objects, 0 = none

  static void DestroyBody(Guest& g, Ptr<OwnedArrayHolder> holder);
};
GUEST_OFFSET(OwnedArrayHolder, array, 8);

// A small record that joins a near owner and a far owner: it sits in a ring
// of each.
struct OwnerLink {
  be<u32> unknown_0;
  be<u32> far_owner;
  be<u32> far_previous;
  be<u32> far_next;
  be<u32> near_previous;
  be<u32> near_next;
};
GUEST_SIZE(OwnerLink, 24);
GUEST_OFFSET(OwnerLink, far_owner, 4);
GUEST_OFFSET(OwnerLink, far_previous, 8);
GUEST_OFFSET(OwnerLink, near_previous, 16);

// Ring heads of the two kinds of near owner and of their far owners.
inline constexpr u32 kOwnerRingHead = 128;       // OwnerList::DetachAll
inline constexpr u32 kOwnerFarRingHead = 308;
inline constexpr u32 kFlaggedOwnerRingHead = 120;  // OwnerList::DetachAllByFlag
inline constexpr u32 kFlaggedOwnerFlags = 104;     // u16
inline constexpr u16 kFlaggedOwnerAlternateRing = 0x0100;
inline constexpr u32 kFlaggedOwnerFarRingHead = 300;
inline constexpr u32 kFlaggedOwnerAlternateFarRingHead = 304;

void DetachAllOwnerLinks(Guest& g, u32 owner);
void DetachAllOwnerLinksByFlag(Guest& g, u32 context, u32 owner);

// A managed object that owns one member object.
struct OwnedMemberHolder {
  core::ManagedObject base;
  be<u32> unknown_88[2];
  be<u32> member;

  static void DestroyBody(Guest& g, Ptr<OwnedMemberHolder> holder);
};
GUEST_OFFSET(OwnedMemberHolder, member, 96);

// ---------------------------------------------------------------------------
// Root class and class-family roots

u32 RootObjectLoad(Guest& g, u32 object, u32 handle);

// ---------------------------------------------------------------------------
// Serial numbers, the registered thread and small globals

u32 NextSerialNumber(Guest& g);
void ResetSessionCounters(Guest& g, u32 amount);
void SetRegisteredThreadId(Guest& g, u32 id);
bool IsRegisteredThread(Guest& g);
u32 GetGlobalContext(Guest& g);
bool GetSlotName(Guest& g, u32 slot, u32 buffer);
void SetBit16(Guest& g, u32 bit, bool value, u32 mask);

inline constexpr u32 kSlotNameCount = 16;
inline constexpr u32 kSlotNameSize = 48;
inline constexpr u32 kSessionRecordCount = 3;
inline constexpr u32 kSessionRecordSize = 24;
inline constexpr u32 kSessionCounterCount = 7;

// A managed object that owns two object arrays and one object.
struct SingletonHolder {
  core::ManagedObject base;
  be<u32> first;  // counted array of owned objects
  be<u32> unknown_92;
  be<u32> owned;  // OwnedPtr
  be<u32> second;  // counted array of owned objects

  static void Destroy(Guest& g, Ptr<SingletonHolder> holder);
};
GUEST_OFFSET(SingletonHolder, first, 88);
GUEST_OFFSET(SingletonHolder, owned, 96);
GUEST_OFFSET(SingletonHolder, second, 100);

// ---------------------------------------------------------------------------
// The global callback ring

// A node offers one function per walker; 0 = none. The functions take no
// arguments; the consent function answers with a byte.
struct CallbackNode {
  be<u32> consent;
  be<u32> notify1;
  be<u32> notify2;
  be<u32> next;
  be<u32> previous;
};
GUEST_SIZE(CallbackNode, 20);
GUEST_OFFSET(CallbackNode, next, 12);

u32 CallbackRingAskAll(Guest& g);
void CallbackRingNotifyAll1(Guest& g);
void CallbackRingNotifyAll2(Guest& g);

// ---------------------------------------------------------------------------
// Instance slots

// An instance records the factory that made it.
inline constexpr u32 kInstanceFactoryOffset = 240;
// Virtual slots of instances and factories.
inline constexpr u32 kSlotInstanceBound = 6;    // (context A, 1)
inline constexpr u32 kSlotFactoryType = 18;     // -> TypeDescriptor of the instances

void InstanceSlotRebind(Guest& g, u32 context_a, u32 context_b, u32 factory, u32 slot);

// ---------------------------------------------------------------------------
// Guest addresses
namespace address {

inline constexpr u32 kMemoryPoolConstruct = 0x8209F440;
inline constexpr u32 kMemoryPoolDeletingDestructor = 0x8209F4A0;
inline constexpr u32 kCreateCountedPool = 0x820A0870;
inline constexpr u32 kReleaseCountedPool = 0x820A08C8;
inline constexpr u32 kStripedLockEnter = 0x8209F898;

inline constexpr u32 kObjectFree = core::address::kObjectFree;
inline constexpr u32 kObjectFreeFrom = 0x820A2DD0;
inline constexpr u32 kOwnedArrayHolderDestroyBody = 0x820A78A8;
inline constexpr u32 kOwnerListDetachAllByFlag = 0x820A3B50;
inline constexpr u32 kOwnerListDetachAll = 0x820A3C68;
inline constexpr u32 kOwnedMemberHolderDestroyBody = 0x820A3D68;
inline constexpr u32 kOwnedPtrAssign = core::address::kOwnedPtrAssign;

inline constexpr u32 kRootObjectLoad = 0x820A7840;
inline constexpr u32 kClass624GetType = 0x8209F378;
inline constexpr u32 kClass22GetType = 0x8209F828;
inline constexpr u32 kClass26GetType = 0x8209F8F8;
inline constexpr u32 kClass772GetType = 0x8209FA28;
inline constexpr u32 kClass551GetType = 0x820A0160;
inline constexpr u32 kClass23GetType = 0x820A0530;
inline constexpr u32 kClass762GetType = 0x820A0EB0;
inline constexpr u32 kClass562GetType = 0x820A0F20;
inline constexpr u32 kClass730GetType = 0x820A1388;
inline constexpr u32 kClass573GetType = 0x820A14B8;
inline constexpr u32 kClass559GetType = 0x820A1520;
inline constexpr u32 kRootClassADeletingDestructor = 0x8209F3E8;
inline constexpr u32 kRootClassBDeletingDestructor = 0x8209FA98;

inline constexpr u32 kSingletonHolderDestroy = 0x820A50E0;
inline constexpr u32 kGetSlotName = 0x820A51F8;
inline constexpr u32 kSetBit16 = 0x820A5258;
inline constexpr u32 kSetRegisteredThreadId = 0x820A5288;
inline constexpr u32 kIsRegisteredThread = 0x820A5298;
inline constexpr u32 kResetSessionCounters = 0x820A53A0;
inline constexpr u32 kNextSerialNumber = 0x820A5630;
inline constexpr u32 kGetGlobalContext = 0x820A7220;

inline constexpr u32 kCallbackRingAskAll = 0x820A18A8;
inline constexpr u32 kCallbackRingNotifyAll1 = 0x820A1920;
inline constexpr u32 kCallbackRingNotifyAll2 = 0x820A1988;

inline constexpr u32 kInstanceSlotRebind = 0x820AA1C0;

inline constexpr u32 kReturnZero = 0x820AC338;
inline constexpr u32 kReturnOne = 0x820AC340;
inline constexpr u32 kSetAudioInitWord = 0x820ACDA8;

}  // namespace address

// ---------------------------------------------------------------------------
// Title data
namespace title {

inline constexpr u32 kMemoryPoolVtable = 0x82001C28;
inline constexpr u32 kOwnedArrayHolderVtable = 0x820022A4;
inline constexpr u32 kOwnedMemberHolderVtable = 0x82001F98;
inline constexpr u32 kSingletonHolderVtable = 0x820021F0;
// The data-less interface every destructor chain ends with.
inline constexpr u32 kInterfaceVtable = core::title::kRootObjectVtable;
// The two classes right under the root whose deleting destructors are here.
inline constexpr u32 kRootClassAVtable = 0x82001BD8;
inline constexpr u32 kRootClassBVtable = 0x82001CB8;

// Name and second texts of the class-family roots.
inline constexpr u32 kClass624Name = 0x82001A58;
inline constexpr u32 kClass624Sort = 0x82001A44;
inline constexpr u32 kClass22Name = 0x82001C7C;
inline constexpr u32 kClass22Sort = 0x82001C74;
inline constexpr u32 kClass26Name = 0x82001C90;
inline constexpr u32 kClass26Sort = 0x82001C84;
inline constexpr u32 kClass23Name = 0x82001D34;
inline constexpr u32 kClass23Sort = 0x82001D24;
inline constexpr u32 kClass772Name = 0x82001CAC;
inline constexpr u32 kClass772Sort = 0x82001CA0;
inline constexpr u32 kClass551Name = 0x82001D18;
inline constexpr u32 kClass551Sort = 0x82001D10;
inline constexpr u32 kClass762Name = 0x82001DA8;
inline constexpr u32 kClass762Sort = 0x82001D98;
inline constexpr u32 kClass562Name = 0x82001DCC;
inline constexpr u32 kClass562Sort = 0x82001DB8;
inline constexpr u32 kClass730Name = 0x82001DEC;
inline constexpr u32 kClass730Sort = 0x82001DE4;
inline constexpr u32 kClass573Name = 0x82001DF4;  // also its second text
inline constexpr u32 kClass559Name = 0x82001E2C;
inline constexpr u32 kClass559Sort = 0x82001E10;

}  // namespace title

// ---------------------------------------------------------------------------
// Guest globals
namespace globals {

inline constexpr u32 kStripeSections = 0x824B8F68;  // eight 28-byte critical sections
inline constexpr u32 kTitleParams = 0x8244DD9C;     // u32: the TitleParams record
inline constexpr u32 kCountedPool = 0x82451EA0;     // the MemoryPool sized by CreateCountedPool

inline constexpr u32 kClass624Type = 0x82451C70;
inline constexpr u32 kClass22Type = 0x824B4C04;
inline constexpr u32 kClass26Type = 0x82450930;
inline constexpr u32 kClass23Type = 0x824B7BAC;
inline constexpr u32 kClass772Type = 0x824B8F58;
inline constexpr u32 kClass551Type = 0x82451C78;
inline constexpr u32 kClass762Type = 0x82450934;
inline constexpr u32 kClass562Type = 0x8244FC5C;
inline constexpr u32 kClass730Type = 0x8244DFA4;
inline constexpr u32 kClass573Type = 0x824B87F8;
inline constexpr u32 kClass559Type = 0x8244DFA0;

inline constexpr u32 kGenerationCounter = 0x82411678;  // u32, 1..0x7FFFFFFF
inline constexpr u32 kSerialCounter = 0x8241167C;      // u32: last serial number handed out
inline constexpr u32 kSerialLock = 0x824BD2A8;         // critical section
inline constexpr u32 kRegisteredThreadId = 0x8244DE80;  // u32, 0 = none
inline constexpr u32 kGlobalContext = 0x8244DE8C;       // u32
inline constexpr u32 kSlotNames = 0x8244BB28;           // 16 names of 48 bytes
inline constexpr u32 kSlotNameMask = 0x8244DDE8;        // u16
inline constexpr u32 kSessionRecords = 0x8244DE0C;      // three 24-byte records
inline constexpr u32 kSessionCounters = 0x8244DE54;     // seven u32
inline constexpr u32 kRunningTotal = 0x8244EA14;        // u32
inline constexpr u32 kSingletonHolder = 0x8244DDD0;     // u32: the live SingletonHolder or 0

inline constexpr u32 kCallbackRingHead = 0x8244DD98;  // u32: first CallbackNode, 0 = empty

inline constexpr u32 kSettingsObject = 0x8244DEA4;  // u32: the settings object the coded bodies read
inline constexpr u32 kAudioInitWord = 0x8244B7B8;   // u32

}  // namespace globals

}  // namespace corvale::guest::objects
