#pragma once
// The collision-shape classes' registrations, creators and small methods, and
// Class406's owned-member container.
#include "guest/kit/kit.h"

namespace corvale::guest::world::collision {

inline constexpr u32 kClass557Size = 256, kClass475Size = 288, kClass555Size = 224;
inline constexpr u32 kClass406Size = 156, kClass406FirstArray = 88, kClass406Arrays = 7, kClass406Handle = 144;

u32 Class553GetType(Guest& g);
u32 Class554GetType(Guest& g);
u32 Class557GetType(Guest& g);
u32 Class475GetType(Guest& g);
u32 Class555GetType(Guest& g);
void Class552AssignFrom(Guest& g, u32 object, u32 other);

// Creators (heap, owner) -> object or 0.
u32 Class553Create(Guest& g, u32 heap, u32 owner);
u32 Class554Create(Guest& g, u32 heap, u32 owner);
u32 Class557Create(Guest& g, u32 heap, u32 owner);
u32 Class475Create(Guest& g, u32 heap, u32 owner);
u32 Class555Create(Guest& g, u32 heap, u32 owner);
u32 Class555Construct(Guest& g, u32 object, u32 owner);
// Class555's destructor body: the owned object at +216 deleted, the root table.
void Class555DestroyBody(Guest& g, u32 object);

void Class557DestructorBody(Guest& g, u32 object);
u32 Class557DeletingDestructor(Guest& g, u32 object, u32 flags);

u32 Class126Construct(Guest& g, u32 object, u32 owner);
u32 Class126DeletingDestructor(Guest& g, u32 object, u32 flags);

u32 Class406Construct(Guest& g, u32 object, u32 owner);
void Class406CopyFromBody(Guest& g, u32 object, u32 source);
void Class406DestroyBody(Guest& g, u32 object);
void Class406VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);

// Linked shapes and the small collision classes.
u32 ResolveLinkedHandleAndRelease(Guest& g, u32 host, u32 key, u32 result);
void LinkedShapeGetBounds(Guest& g, u32 linked_shape, u32 box, u32 frame);
float LinkedShapeNegatedLeastExtent(Guest& g, u32 linked_shape);
void PortalSetRoomHandle(Guest& g, u32 portal, u32 room_handle, u32 second);
u32 IsCurrentEntryOfHolder(Guest& g, u32 object);

// Calls the getters above once (the static initialisers' stage).
void RegisterCollisionClasses(Guest& g);

}  // namespace corvale::guest::world::collision
