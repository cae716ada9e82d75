#pragma once

// Small services of the input area: the vector-node pool set-up, the grid
// resize, the linked image and its size, Class42's describe line and
// deleting destructor, the timed-state step, the slot table set-up, two
// forwarders, the release of a channel set's surfaces and the describe line
// of a named object.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

u32 InitVectorNodePool(Guest& g);
void ResizeGrid(Guest& g, u32 grid);
u32 GetLinkedImage(Guest& g, u32 record);
u32 GetLinkedImageSize(Guest& g, u32 record, u32 size_out);
void Class42Describe(Guest& g, u32 object, u32 lines);
void Class42DeletingDestructor(Guest& g, u32 object, u32 flags);
void StepTimedState(Guest& g, u32 record, u32 delta);
u32 InitSlotTable(Guest& g, u32 object);
u32 SortComponentList(Guest& g, u32 object);
u32 SetKickValue(Guest& g, u16 value);
void ChannelSetReleaseSurfaces(Guest& g, u32 set);
void DescribeObjectLine(Guest& g, u32 object, u32 lines);

namespace vector_node_pool {
inline constexpr u32 kNodeSize = 320;
inline constexpr u32 kNodeHeader = 16;
// Below this node count the pool's size fits in 32 bits.
inline constexpr u32 kNodeCountLimit = 13421773;

}  // namespace vector_node_pool

}  // namespace corvale::guest::input
