/*
 * Declares services that work on guest memory and gathers the constants that go with them. Each
 * function takes the Guest first, and objects are passed as 32-bit guest addresses, not host
 * pointers. The constants fall into node sizes, addresses of global variables, addresses of title
 * data, and addresses of routines. An address constant is only a location: a global's content has
 * to be read or written through the Guest.
 */
#pragma once

// Small services of the input area: the vector-node pool set-up, the grid
// resize, the linked image and its size, Class42's describe line and
// deleting destructor, the timed-state step, the slot table set-up and two
// forwarders.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

u32 InitVectorNodePool(Guest& g);
void ResizeGrid(Guest& g, u32 grid);
u32 GetLinkedImage(Guest& g, u32 record);
u32 GetLinkedImageSize(Guest& g, u32 record, u32 size_out);
void Class42Describe(Guest& g, u32 object, u32 lines);
// By the Microsoft C++ convention for deleting destructors, bit 0 of flags asks for the object's
// memory to be freed as well.
void Class42DeletingDestructor(Guest& g, u32 object, u32 flags);
void StepTimedState(Guest& g, u32 record, u32 delta);
u32 InitSlotTable(Guest& g, u32 object);
u32 SortComponentList(Guest& g, u32 object);
u32 SetKickValue(Guest& g, u16 value);

namespace small_services {
// With this size 13421772 nodes take 4294967040 bytes, 256 short of 2^32; one more node would make
// 4294967360, which wraps to 64 in a u32.
inline constexpr u32 kNodeSize = 320;
// Added once to the largest size that kNodeCountLimit admits, this gives 4294967056, which still
// fits in a u32.
inline constexpr u32 kNodeHeader = 16;
// Below this node count the pool's size fits in 32 bits.
inline constexpr u32 kNodeCountLimit = 13421773;

namespace globals {
inline constexpr u32 kPlatformObject = 0x8244DD9C;
inline constexpr u32 kNodeCount = 0x8244DD7C;
inline constexpr u32 kPoolHeap = 0x824B7790;
inline constexpr u32 kPoolBlock = 0x8244A758;  // 64 bytes
inline constexpr u32 kPoolWord = 0x82447990;
inline constexpr u32 kPoolSetting = 0x8244DDC4;
inline constexpr u32 kNodeArray = 0x8244DDBC;
inline constexpr u32 kPoolBusy = 0x8244DDCC;   // u8
// Needs 16-bit access: guest memory is big-endian, so a 32-bit read here would put the value in
// the upper half.
inline constexpr u32 kKickValue = 0x8244DDE0;  // u16
inline constexpr u32 kDescribeSource = 0x8243E460;
}  // namespace globals

namespace title {
inline constexpr u32 kDescribeFormat = 0x82000EEC;
inline constexpr u32 kDescribeText = 0x8200208C;
inline constexpr u32 kModeText = 0x820009CC;
inline constexpr u32 kNameFormat = 0x82005CBC;
inline constexpr u32 kClass42Vtable = 0x82002040;
}  // namespace title

namespace address {
// The entries down to kSetKickValue follow the function declarations above, one for one and in the
// same order.
inline constexpr u32 kInitVectorNodePool = 0x821125F8;
inline constexpr u32 kResizeGrid = 0x821132E0;
inline constexpr u32 kGetLinkedImage = 0x82113210;
inline constexpr u32 kGetLinkedImageSize = 0x82113260;
inline constexpr u32 kClass42Describe = 0x821127F8;
inline constexpr u32 kClass42DeletingDestructor = 0x82112798;
inline constexpr u32 kStepTimedState = 0x82112748;
inline constexpr u32 kInitSlotTable = 0x82113FB8;
inline constexpr u32 kSortComponentList = 0x82113670;
inline constexpr u32 kSetKickValue = 0x821136B8;
// Neighbours.
inline constexpr u32 kHeapCreate = 0x82095490;
// A bare address carries no parameter types, so the compiler cannot check the arguments of a call
// made through it.
inline constexpr u32 kAlignedAlloc = 0x822DD288;
inline constexpr u32 kVectorNodeConstruct = 0x820F1D30;
inline constexpr u32 kPointerArraySetCount = 0x820E7450;
inline constexpr u32 kFindImageComponent = 0x82106D70;
inline constexpr u32 kTextLineFormat = 0x820911E8;
inline constexpr u32 kTextLineAppendFormat = 0x82096338;
inline constexpr u32 kTextForCode = 0x820914D0;
inline constexpr u32 kReadDescribeCode = 0x82091670;
inline constexpr u32 kTextLineVectorResize = 0x820E4ED0;
inline constexpr u32 kClass42ReleasePlatformRecord = 0x820E3268;
inline constexpr u32 kManagedObjectDestroy = 0x8209CA70;
inline constexpr u32 kObjectFree = 0x820A8D70;
// The three state routines are not evenly spaced, so a state number has to be matched to its
// address case by case, not by arithmetic.
inline constexpr u32 kTimedStateOnState1 = 0x820BD428;
inline constexpr u32 kTimedStateOnState2 = 0x820BD500;
inline constexpr u32 kTimedStateOnState3 = 0x820F2430;
inline constexpr u32 kConstructArrayElements = 0x82090150;
inline constexpr u32 kSortPointerArray = 0x8210AD58;
inline constexpr u32 kKickRenderService = 0x82107108;
}  // namespace address
}  // namespace small_services

}  // namespace corvale::guest::input
