// The screen-size object: a managed object with a 640 x 480 pixel size, two
// float settings, a flag byte and one object list; its construction,
// destruction, member visit and copy.
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/render/title_data.h"
#include "guest/script/elements/list_holders.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

inline constexpr u32 kSize = 136;
inline constexpr u32 kFirstSetting = 88;
inline constexpr u32 kWidth = 92;
inline constexpr u32 kHeight = 96;
inline constexpr u32 kSecondSetting = 100;
inline constexpr u32 kFlag = 104;
inline constexpr u32 kHolder = 108;
inline constexpr u32 kHolderTail = 124;  // three more words of the holder record
inline constexpr s32 kWidthPixels = 640, kHeightPixels = 480;

}  // namespace

// (this, owner) -> this.
u32 ConstructScreenSize(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::script::title::kScreenSizeVtable);
  g.Write<float>(object + kFirstSetting, g.Read<float>(guest::render::title::kDefaultFarDepth));
  g.Write<s32>(object + kWidth, kWidthPixels);
  g.Write<s32>(object + kHeight, kHeightPixels);
  g.Write<float>(object + kSecondSetting, g.Read<float>(guest::core::title::kFloatOne));
  g.Write<u8>(object + kFlag, 0);
  ConstructListHolder(g, object + kHolder, object);
  for (u32 at = kHolderTail; at < kSize; at += 4) g.Write<u32>(object + at, 0);
  return object;
}
GUEST_FUNCTION(0x821A7B40, ConstructScreenSize);

void DestroyScreenSizeBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kScreenSizeVtable);
  g.Call(guest::script::routine::ListHolderDestroy, object + kHolder);
  g.Write<u32>(object, guest::core::title::kRootClassAVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x821A7BD8, DestroyScreenSizeBody);

GUEST_DELETING_DESTRUCTOR(0x821A7D38, {.destructor = AddressOf(guest::script::routine::DestroyScreenSizeBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// The visit: the flagging self report, then the list holder.
GUEST_MEMBER_TABLE(kScreenSizeMembers,
                   {.size = kSize, .vtable = guest::script::title::kScreenSizeVtable, .head = 88,
                    .members = {{{kFirstSetting, members::Kind::kF32}, {kWidth, members::Kind::kU32},
                                 {kHeight, members::Kind::kU32}, {kSecondSetting, members::Kind::kF32},
                                 {kFlag, members::Kind::kU8},
                                 {.offset = kHolder, .kind = members::Kind::kRecord, .width = kListHolderSize},
                                 {kHolderTail, members::Kind::kU32}, {kHolderTail + 4, members::Kind::kU32},
                                 {kHolderTail + 8, members::Kind::kU32}}}});
GUEST_MEMBER_VISIT(0x821A7C28, kScreenSizeMembers, {.flag_self = true});

// (this, source) -> this: the managed-object part (name block and flag word),
// the settings, the size, the flag byte and the holder's list.
u32 ScreenSizeCopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  for (const u32 at : {kFirstSetting, kWidth, kHeight, kSecondSetting}) g.Write<u32>(object + at, g.Read<u32>(source + at));
  g.Write<u8>(object + kFlag, g.Read<u8>(source + kFlag));
  g.Call(guest::script::routine::RefRecordDAssign, object + kHolder, source + kHolder);
  return object;
}
GUEST_FUNCTION(0x821A7CC8, ScreenSizeCopyFrom);

}  // namespace corvale::guest::script::elements
