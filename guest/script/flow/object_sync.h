#pragma once

// The state sync of a world object: ten sections through one sync context,
// written in write mode and read back, in the same order, in read mode.
#include "guest/kit/kit.h"

namespace corvale::guest::script::flow {

// Section sync records of a world object and the fields the sections carry.
namespace world_sync {
inline constexpr u32 kMemberValuesRecord = 836;
inline constexpr u32 kMemberInstancesRecord = 842;
inline constexpr u32 kMemberWordsRecord = 830;
inline constexpr u32 kCoreStateRecord = 812;
inline constexpr u32 kNodeLinksRecord = 854;
inline constexpr u32 kEntriesRecord = 860;
inline constexpr u32 kSubObjectRecord = 848;
inline constexpr u32 kPlacementRecord = 818;  // the node part's section shares it
}  // namespace world_sync

}  // namespace corvale::guest::script::flow
