/*
 * Tests how viewers and objects are linked to the rooms they reach through portals, and how sphere
 * queries, portal changes and visibility dispatch then use those links. The fixture builds rooms,
 * portals and placed things as raw guest memory and puts fakes at the routines and virtual slots
 * the tested code calls; several of them answer from one FakeWorld or record into it. A link joins
 * one placed thing to one room and sits in a ring of each, so many tests check both sides. The
 * faked releases really unlink, because a new placement depends on the old links being gone.
 */
#include "guest/input/rooms.h"
#include "guest/input/routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/world/view_records.h"
#include "guest/input/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {
namespace {

using namespace rooms;
using guest::testing::FakeFunction;
using RoomRing = core::OffsetLinks<offsetof(input::RoomLink, room_next), offsetof(input::RoomLink, room_previous)>;
using ObjectRing = core::OffsetLinks<offsetof(input::RoomLink, object_next), offsetof(input::RoomLink, object_previous)>;

// The portal, query and volume routines (faked at their addresses) read
// this world.
struct FakeWorld {
  // A portal and a bounds address overlap unless one of the two is listed in these sets, so a
  // world left empty has its portals open.
  std::set<u32> closed_portals;   // overlap nothing
  std::set<u32> hidden;           // data addresses no portal overlaps
  std::vector<std::pair<u32, u32>> queried;  // (object, query) whose spheres met
  std::vector<std::pair<u32, u32>> classified;  // (volume, query) whose segment was classified
  // An object's index in this list is its id. Entries must stay for the whole test, since the
  // sphere fake looks them up with at().
  std::vector<u32> query_objects;  // by the id in their sphere's y lane
  std::vector<u32> volume_tested;
  // Nonzero counts as visible, and dispatch hands the same value on, so 64 can be recognised among
  // the slot's arguments.
  u32 volume_answer = 64;
};
// Lets fakes without captures reach the running test's world. The fixture's constructor sets it
// and its destructor clears it.
FakeWorld* g_world = nullptr;

// Rooms joined by portals, viewers and objects with their virtual slots, a
// link allocator, and link releases that take links out of both rings.
class RoomsTest : public testing::InputTest {
 protected:
  RoomsTest() {
    g_world = &world;
    // The side test answers 1 for any portal, so of the two portal fakes only the overlap below
    // can stop a flood.
    env.FakeAt(AddressOf(guest::render::routine::TestPointPlaneSide), "Portal side").Returns(1);
    env.FakeAt(AddressOf(guest::world::routine::SphereTouchesNodeRectangle), "Portal overlap").Does([](PPCContext& c, u8*) {
      c.r3.u64 = !g_world->closed_portals.contains(c.r3.u32) && !g_world->hidden.contains(c.r4.u32) ? 1 : 0;
    });
    // The query's sphere test: the spheres meet when their centres lie no
    // further apart on x than their radii; the object is named by its id.
    env.FakeAt(AddressOf(guest::render::routine::ClassifySpherePair), "Spheres meet").Does([this](PPCContext& c, u8*) {
      const u32 q = c.r3.u32, o = c.r4.u32;
      // The centre's x is at +0 and the radius at +12. For a query of radius 5 at x 0 and an
      // object of radius 1, centres 6 apart still meet and centres 6.5 apart do not.
      const bool meet = std::fabs(g.Read<float>(q) - g.Read<float>(o)) <= g.Read<float>(q + 12) + g.Read<float>(o + 12);
      // The sphere lies 48 bytes into the query, so subtracting 48 gives back the query's address.
      // The object's id comes from its y lane, which takes no part in the distance.
      if (meet) g_world->queried.push_back({g_world->query_objects.at(static_cast<size_t>(g.Read<float>(o + 4))), q - 48});
      c.r3.u64 = meet ? 1 : 0;
    });
    env.FakeAt(AddressOf(guest::render::routine::ZoneVolumeClassifySegment), "Classify").Does([](PPCContext& c, u8*) {
      g_world->classified.push_back({c.r3.u32, c.r4.u32});
    });
    env.FakeAt(AddressOf(guest::math::routine::SphereVsPlanes), "SphereInVolume").Does([](PPCContext& c, u8*) {
      g_world->volume_tested.push_back(c.r4.u32);
      // A caller that passes another mask gets 0, so the mask is checked along with the answer.
      c.r3.u64 = c.r5.u32 == kVolumeMask ? g_world->volume_answer : 0;
    });

    allocate = &env.AddFake("allocate link");
    allocate->Does([this](PPCContext& c, u8*) {
      ASSERT_EQ(c.r4.u32, sizeof(input::RoomLink));
      c.r3.u64 = fail_allocations ? 0 : env.Alloc(sizeof(input::RoomLink));
    });
    const u32 allocator = env.Alloc(16), allocator_vtable = env.Alloc(32);
    g.Write<u32>(allocator, allocator_vtable);
    // The allocator is called through its virtual slot 4, which is 16 bytes into a table of 4-byte
    // entries.
    g.Write<u32>(allocator_vtable + 16, allocate->address());
    g.Write<u32>(guest::input::title::kLinkAllocator, allocator);

    // Both release fakes take the placed thing from r4 and must really empty its ring: placement
    // counts on starting without old links and on leaving none behind when it fails.
    env.FakeAt(AddressOf(guest::objects::routine::DetachAllOwnerLinksByFlag), "DetachViewer").Does([this](PPCContext& c, u8*) {
      Drain(c.r4.u32 + offsetof(PlacedViewer, links));
    });
    detach_object = &env.FakeAt(AddressOf(guest::objects::routine::DetachAllOwnerLinks), "DetachObject").Does([this](PPCContext& c, u8*) {
      Drain(c.r4.u32 + offsetof(PlacedObject, links));
    });
    add_to_owner = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing), "AddToOwnerRing");
    init_float_params = &env.FakeAt(AddressOf(guest::objects::routine::ObjectRing5AppendIfEnabled), "InitFloatParams");
    mark = &env.AddFake("slot 13");
    sees = &env.AddFake("slot 23");
    // Viewers see through portals unless a test sets this to 0, which keeps the flood in the first
    // room.
    sees->Returns(1);
    placed = &env.AddFake("slot 29");
    dispatch = &env.AddFake("slot 17");
    // Space for 32 slots of 4 bytes, of which 29 is the highest filled. The other slots hold no
    // function, so the tested code must not call them.
    vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * kSlotMarkChanged, mark->address());
    g.Write<u32>(vtable + 4 * kSlotSeesThrough, sees->address());
    g.Write<u32>(vtable + 4 * kSlotPlaced, placed->address());
    g.Write<u32>(vtable + 4 * kSlotDispatch, dispatch->address());
  }
  // The pointer must not outlive the world member it refers to.
  ~RoomsTest() override { g_world = nullptr; }

  // Takes every link out of the object's ring and its room's ring.
  void Drain(u32 own_head) {
    // The head is read again on each round because unlinking the first link changes it. The loop
    // ends when the ring is empty, so it relies on each unlink taking the link out.
    for (u32 link = g.Read<u32>(own_head); link != 0; link = g.Read<u32>(own_head)) {
      core::RingUnlink(g, own_head, link, ObjectRing{});
      const u32 room = g.Read<u32>(link + offsetof(input::RoomLink, room));
      // A link names its room but not which of the room's three rings holds it, so each nonempty
      // ring is tried until one gives the link up.
      for (const u32 head : {offsetof(input::Room, viewer_ring0), offsetof(input::Room, viewer_ring1), offsetof(input::Room, object_ring)}) {
        if (g.Read<u32>(room + head) != 0 && core::RingUnlink(g, room + head, link, RoomRing{})) break;
      }
    }
  }

  // Makes a room without portals. The sides array has one byte per portal and is not enlarged
  // later, so a room built here can take at most 64 portals.
  u32 Room() {
    const u32 room = MakeObject(320, 0x00100000 + next_handle++);
    g.Write<u32>(room + offsetof(input::Room, portals), CountedArray({}));
    g.Write<u32>(room + offsetof(input::Room, portal_sides), env.Alloc(64));
    return room;
  }
  // A portal from a to b: a reaches b through its second room, b reaches a
  // through its first.
  u32 Join(u32 a, u32 b) {
    // Rooms and portals refer to each other by handle, not by address; the handle is read from +68
    // of either.
    const u32 portal = MakeObject(256, 0x00200000 + next_handle++);
    g.Write<u32>(portal + offsetof(input::Portal, first_room), g.Read<u32>(a + 68));
    g.Write<u32>(portal + offsetof(input::Portal, second_room), g.Read<u32>(b + 68));
    AddPortal(a, portal, 2);
    AddPortal(b, portal, 1);
    return portal;
  }
  // The count sits in the word before the array's first element. The array is rebuilt one entry
  // longer, with the new handle at index n, and the side byte goes to the same index n, because
  // the two arrays are matched by position.
  void AddPortal(u32 room, u32 portal, u8 side) {
    const u32 old = g.Read<u32>(room + offsetof(input::Room, portals));
    const u32 n = g.Read<u32>(old - 4);
    std::vector<u32> handles;
    for (u32 i = 0; i < n; ++i) handles.push_back(g.Read<u32>(old + 4 * i));
    handles.push_back(g.Read<u32>(portal + 68));
    g.Write<u32>(room + offsetof(input::Room, portals), CountedArray(handles));
    g.Write<u8>(g.Read<u32>(room + offsetof(input::Room, portal_sides)) + n, side);
  }
  // In this chain a middle room has its portal back at index 0 and its portal onward at index 1.
  // The first room has only the onward portal and the last only the one back.
  std::vector<u32> Corridor(u32 n) {
    std::vector<u32> rooms{Room()};
    for (u32 i = 1; i < n; ++i) {
      rooms.push_back(Room());
      Join(rooms[i - 1], rooms[i]);
    }
    return rooms;
  }
  // Ready to be placed: enabled and with a radius of 1. The radius goes through PlacedObject's
  // offset, which the tests use for viewers and objects alike.
  u32 Viewer() {
    const u32 viewer = env.Alloc(256);
    g.Write<u32>(viewer, vtable);
    g.Write<u8>(viewer + offsetof(PlacedViewer, enabled), 1);
    g.Write<float>(viewer + offsetof(PlacedObject, radius), 1.0f);
    return viewer;
  }
  u32 Object() {
    const u32 object = env.Alloc(256);
    g.Write<u32>(object, vtable);
    g.Write<u8>(object + offsetof(PlacedObject, enabled), 1);
    g.Write<float>(object + offsetof(PlacedObject, radius), 1.0f);
    return object;
  }
  // The rooms of an object's ring, in ring order.
  std::vector<u32> RoomsOf(u32 object, u32 ring) {
    std::vector<u32> out;
    core::RingWalk(g, object + ring, ObjectRing{}, [&](u32 link) {
      out.push_back(g.Read<u32>(link + offsetof(input::RoomLink, room)));
      // Ends the walk at 64 links, so a damaged ring that never closes fails a comparison instead
      // of hanging the test.
      return out.size() < 64;
    });
    return out;
  }
  std::vector<u32> ObjectsIn(u32 head) {
    std::vector<u32> out;
    core::RingWalk(g, head, RoomRing{}, [&](u32 link) {
      out.push_back(g.Read<u32>(link + offsetof(input::RoomLink, object)));
      return out.size() < 64;
    });
    return out;
  }
  // Links an object into a room's ring by hand.
  void LinkInto(u32 object, u32 room, u32 room_head, u32 own_head) {
    // Sets both back references, which Drain and the ring readers follow, and then joins both
    // rings at the tail, so ring order is the order of the calls.
    const u32 link = env.Alloc(sizeof(input::RoomLink));
    g.Write<u32>(link + offsetof(input::RoomLink, object), object);
    g.Write<u32>(link + offsetof(input::RoomLink, room), room);
    core::RingInsertTail(g, room + room_head, link, RoomRing{});
    core::RingInsertTail(g, object + own_head, link, ObjectRing{});
  }

  FakeWorld world;
  bool fail_allocations = false;
  u32 next_handle = 1;
  u32 vtable = 0;
  FakeFunction *allocate = nullptr, *detach_object = nullptr, *add_to_owner = nullptr, *init_float_params = nullptr, *mark = nullptr,
               *sees = nullptr, *placed = nullptr, *dispatch = nullptr;
};

struct FloodCase {
  const char* name;
  bool viewer;
  u32 rooms;
  // 1 when the placement stands, 0 when it was undone.
  u32 result;
  u32 links;  // rooms linked afterwards
};
class FloodTest : public RoomsTest, public ::testing::WithParamInterface<FloodCase> {};

// A viewer can be linked to 7 rooms and an object to 3. In a chain of 8 rooms the viewer's eighth
// link fails the whole placement: the result is 0, no room keeps a link, placed_from reads 0 and
// slot 29 is not called.
TEST_P(FloodTest, ALinkPastTheLimitUndoesThePlacement) {
  const FloodCase& c = GetParam();
  const std::vector<u32> rooms = Corridor(c.rooms);
  const u32 data = env.Alloc(16);
  const u32 placed_object = c.viewer ? Viewer() : Object();
  // Through the addresses the spatial owner's attachment upkeep calls.
  const u32 result = c.viewer ? env.Call<u32>(0x820F1288, rooms[0], placed_object, data, 0x77u)
                              : env.Call<u32>(0x820F1348, rooms[0], placed_object, data);
  EXPECT_EQ(result, c.result);
  const std::vector<u32> linked = RoomsOf(placed_object, c.viewer ? offsetof(PlacedViewer, links) : offsetof(PlacedObject, links));
  EXPECT_EQ(linked, std::vector<u32>(rooms.begin(), rooms.begin() + c.links));
  for (u32 i = 0; i < c.rooms; ++i) {
    EXPECT_EQ(ObjectsIn(rooms[i] + (c.viewer ? offsetof(input::Room, viewer_ring0) : offsetof(input::Room, object_ring))).size(), i < c.links ? 1u : 0u) << i;
  }
  const u32 from = g.Read<u32>(placed_object + (c.viewer ? offsetof(PlacedViewer, placed_from) : offsetof(PlacedObject, placed_from)));
  EXPECT_EQ(from, c.result == 1 ? rooms[0] : 0u);
  // A viewer placement that stands calls slot 29 once and passes on the fourth argument, 0x77.
  // Objects get no such call.
  EXPECT_EQ(placed->calls().size(), c.viewer && c.result == 1 ? 1u : 0u);
  if (!placed->calls().empty()) {
    EXPECT_EQ(static_cast<u32>(placed->calls()[0].r[1]), 0x77u);
  }
}

// Each kind is tried exactly at its limit and one room past it; a single room covers a flood with
// no portal to cross.
INSTANTIATE_TEST_SUITE_P(Cases, FloodTest,
                         ::testing::Values(FloodCase{"viewer_seven_rooms", true, 7, 1, 7},
                                           FloodCase{"viewer_eighth_room", true, 8, 0, 0},
                                           FloodCase{"object_three_rooms", false, 3, 1, 3},
                                           FloodCase{"object_fourth_room", false, 4, 0, 0},
                                           FloodCase{"object_one_room", false, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two portals lead from a to b, and a, b and c form a cycle, so the flood meets rooms it has
// already linked. Each must still get one link, or the limit would be used up by repeats. A
// ring_select of 1 puts the links in viewer_ring1 and leaves viewer_ring0 empty.
TEST_F(RoomsTest, TwoPortalsToOneRoomLinkItOnce) {
  const u32 a = Room(), b = Room(), c = Room();
  Join(a, b);
  Join(a, b);
  Join(b, c);
  Join(c, a);
  const u32 viewer = Viewer();
  g.Write<u8>(viewer + offsetof(PlacedViewer, ring_select), 1);
  EXPECT_EQ(PlaceViewerInRooms(g, a, viewer, env.Alloc(16), 0), 1u);
  EXPECT_EQ(RoomsOf(viewer, offsetof(PlacedViewer, links)), (std::vector<u32>{a, b, c}));
  for (const u32 room : {a, b, c}) {
    EXPECT_EQ(ObjectsIn(room + offsetof(input::Room, viewer_ring1)), std::vector<u32>{viewer});
    EXPECT_EQ(g.Read<u32>(room + offsetof(input::Room, viewer_ring0)), 0u);
  }
}

// A flood that is stopped early is still a success: the result is 1 and the rooms reached so far
// stay linked.
TEST_F(RoomsTest, ClosedPortalsAndViewersThatDoNotSeeThroughStopTheFlood) {
  const std::vector<u32> rooms = Corridor(3);
  const u32 viewer = Viewer();
  sees->Returns(0);
  EXPECT_EQ(PlaceViewerInRooms(g, rooms[0], viewer, env.Alloc(16), 0), 1u);
  EXPECT_EQ(RoomsOf(viewer, offsetof(PlacedViewer, links)), std::vector<u32>{rooms[0]});
  const u32 object = Object();
  // The word at +4 is the second portal of rooms[1], the one leading to rooms[2]. Closing it
  // leaves the object in the first two rooms.
  world.closed_portals.insert(core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(rooms[1] + offsetof(input::Room, portals)) + 4)));
  EXPECT_EQ(PlaceObjectInRooms(g, rooms[0], object, env.Alloc(16)), 1u);
  EXPECT_EQ(RoomsOf(object, offsetof(PlacedObject, links)), (std::vector<u32>{rooms[0], rooms[1]}));
}

// These placements return 1 and change nothing, so the link to old_room survives and the new room
// gets none. For an object, 0x02 counts as disabled because bit 0 is clear; a negative radius has
// the same effect on both kinds.
TEST_F(RoomsTest, DisabledOrEmptyObjectsKeepTheirLinks) {
  struct Case {
    bool viewer;
    u8 enabled;
    float radius;
  };
  for (const Case& c : {Case{true, 0, 1.0f}, Case{true, 1, -0.5f}, Case{false, 0x02, 1.0f}, Case{false, 1, -1.0f}}) {
    const u32 room = Room(), old_room = Room();
    const u32 object = c.viewer ? Viewer() : Object();
    g.Write<u8>(object + (c.viewer ? offsetof(PlacedViewer, enabled) : offsetof(PlacedObject, enabled)), c.enabled);
    g.Write<float>(object + offsetof(PlacedObject, radius), c.radius);
    const u32 own = c.viewer ? offsetof(PlacedViewer, links) : offsetof(PlacedObject, links);
    LinkInto(object, old_room, c.viewer ? offsetof(input::Room, viewer_ring0) : offsetof(input::Room, object_ring), own);
    const u32 result = c.viewer ? PlaceViewerInRooms(g, room, object, 0, 0) : PlaceObjectInRooms(g, room, object, 0);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(RoomsOf(object, own), std::vector<u32>{old_room});
  }
}

// The object's own links go before the flood: the release is handed the room
// and the object, whose ring it empties.
TEST_F(RoomsTest, PlacingAnObjectAgainReleasesItsOldLinksFirst) {
  const std::vector<u32> rooms = Corridor(2);
  const u32 elsewhere = Room(), object = Object();
  LinkInto(object, elsewhere, offsetof(input::Room, object_ring), offsetof(PlacedObject, links));
  EXPECT_EQ(PlaceObjectInRooms(g, rooms[0], object, env.Alloc(16)), 1u);
  EXPECT_EQ(RoomsOf(object, offsetof(PlacedObject, links)), (std::vector<u32>{rooms[0], rooms[1]}));
  EXPECT_EQ(g.Read<u32>(elsewhere + offsetof(input::Room, object_ring)), 0u);
  ASSERT_EQ(detach_object->calls().size(), 1u);
  // The room passed to the release is the one being entered, not the one the old link points to.
  EXPECT_EQ(detach_object->calls()[0].r[0], rooms[0]);
  EXPECT_EQ(detach_object->calls()[0].r[1], object);
}

// The old links go before any new one is allocated, and a failure does not bring them back. The
// object was linked to rooms[1] and ends up in no room at all.
TEST_F(RoomsTest, AFailedLinkAllocationUndoesThePlacement) {
  const std::vector<u32> rooms = Corridor(2);
  const u32 viewer = Viewer(), object = Object();
  LinkInto(object, rooms[1], offsetof(input::Room, object_ring), offsetof(PlacedObject, links));
  fail_allocations = true;
  EXPECT_EQ(PlaceViewerInRooms(g, rooms[0], viewer, 0, 0), 0u);
  EXPECT_EQ(PlaceObjectInRooms(g, rooms[0], object, 0), 0u);
  EXPECT_TRUE(RoomsOf(viewer, offsetof(PlacedViewer, links)).empty());
  EXPECT_TRUE(RoomsOf(object, offsetof(PlacedObject, links)).empty());
  EXPECT_EQ(g.Read<u32>(rooms[1] + offsetof(input::Room, object_ring)), 0u);
}

// A portal change goes through the links of its room. Viewers whose bounds overlap the portal are
// marked, those of viewer_ring0 before those of viewer_ring1, and a viewer with an owner_node is
// also added to that owner's ring. Objects whose placed_from is set are placed again, and one that
// ends up unplaced goes to the float parameter routine.
TEST_F(RoomsTest, PortalChangesReplaceTheOverlappingObjects) {
  const std::vector<u32> rooms = Corridor(3);
  const u32 portal = core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(rooms[0] + offsetof(input::Room, portals))));
  g.Write<u32>(rooms[0] + offsetof(input::Room, handles_portal_changes), 1);

  const u32 seen = Viewer(), unseen = Viewer(), owned = Viewer();
  g.Write<u32>(owned + offsetof(PlacedViewer, owner_node), 0x4444);
  LinkInto(seen, rooms[0], offsetof(input::Room, viewer_ring0), offsetof(PlacedViewer, links));
  LinkInto(unseen, rooms[0], offsetof(input::Room, viewer_ring0), offsetof(PlacedViewer, links));
  LinkInto(owned, rooms[0], offsetof(input::Room, viewer_ring1), offsetof(PlacedViewer, links));
  world.hidden.insert(unseen + offsetof(PlacedViewer, bounds));

  const u32 moved = Object(), unplaced = Object(), refused = Object();
  for (const u32 object : {moved, unplaced, refused}) {
    // The object's own address, converted to float, serves as its centre x, so a sphere seen later
    // can be traced back to its object.
    g.Write<float>(object + offsetof(PlacedObject, sphere_centre), static_cast<float>(object));
    LinkInto(object, rooms[0], offsetof(input::Room, object_ring), offsetof(PlacedObject, links));
  }
  g.Write<u32>(moved + offsetof(PlacedObject, placed_from), rooms[0]);
  g.Write<u32>(refused + offsetof(PlacedObject, placed_from), rooms[0]);
  g.Write<u8>(refused + offsetof(PlacedObject, enabled), 0);  // placement does not apply: +36 stays 0
  g.Write<u32>(refused + offsetof(PlacedObject, float_params_word), 0x3232);

  // The first call runs with the flag off on the very rings that produce marks in the second call,
  // so the flag alone explains the difference.
  g.Write<u32>(rooms[0] + offsetof(input::Room, handles_portal_changes), 0);
  RoomOnPortalChanged(g, rooms[0], g.Read<u32>(portal + 68));
  EXPECT_TRUE(mark->calls().empty()) << "a room that does not handle portal changes";

  g.Write<u32>(rooms[0] + offsetof(input::Room, handles_portal_changes), 1);
  RoomOnPortalChanged(g, rooms[0], g.Read<u32>(portal + 68));
  ASSERT_EQ(mark->calls().size(), 2u);
  EXPECT_EQ(static_cast<u32>(mark->calls()[0].r[0]), seen);
  EXPECT_EQ(static_cast<u32>(mark->calls()[1].r[0]), owned);
  EXPECT_EQ(static_cast<u32>(mark->calls()[0].r[1]), kMarkMoved);
  ASSERT_EQ(add_to_owner->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(add_to_owner->calls()[0].r[0]), 0x4444u);
  EXPECT_EQ(static_cast<u32>(add_to_owner->calls()[0].r[1]), owned);

  // The portals are open and three rooms are just within an object's limit, so the new flood fills
  // the whole chain from the single link it had.
  EXPECT_EQ(RoomsOf(moved, offsetof(PlacedObject, links)), (std::vector<u32>{rooms[0], rooms[1], rooms[2]}));
  EXPECT_EQ(g.Read<u32>(moved + offsetof(PlacedObject, placed_from)), rooms[0]);
  EXPECT_EQ(RoomsOf(unplaced, offsetof(PlacedObject, links)), std::vector<u32>{rooms[0]}) << "+36 of 0 is left alone";
  // Placing a disabled object keeps its links, as an earlier test shows, so this empty ring means
  // the portal change released them before it tried to place the object.
  EXPECT_TRUE(RoomsOf(refused, offsetof(PlacedObject, links)).empty());
  ASSERT_EQ(init_float_params->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(init_float_params->calls()[0].r[0]), 0x3232u);
  EXPECT_EQ(static_cast<u32>(init_float_params->calls()[0].r[1]), refused);
  const u32 sphere = static_cast<u32>(init_float_params->calls()[0].r[2]);
  EXPECT_EQ(g.Read<float>(sphere), static_cast<float>(refused));
  EXPECT_EQ(g.Read<float>(sphere + 12), 1.0f);
}

// One viewer is linked 2053 times and marked 2048 times. The cap therefore counts links, not
// distinct viewers, and links beyond it are dropped without a mark.
TEST_F(RoomsTest, PortalChangeCollectsAtMost2048Objects) {
  const u32 room = Room(), other = Room();
  const u32 portal = Join(room, other);
  g.Write<u32>(room + offsetof(input::Room, handles_portal_changes), 1);
  const u32 viewer = Viewer();
  for (u32 i = 0; i < kCollectCapacity + 5; ++i) LinkInto(viewer, room, offsetof(input::Room, viewer_ring0), offsetof(PlacedViewer, links));
  RoomOnPortalChanged(g, room, g.Read<u32>(portal + 68));
  EXPECT_EQ(mark->calls().size(), kCollectCapacity);
}

// ---------------------------------------------------------------------------
// Queries

class RoomQueriesTest : public RoomsTest {
 protected:
  // The centre's y and z stay 0, so x and the radius alone describe the query.
  u32 Query(float x, float r, u32 mask) {
    const u32 q = env.Alloc(64);
    g.Write<u32>(q + offsetof(RoomQuery, mask), mask);
    g.Write<float>(q + offsetof(RoomQuery, sphere), x);
    g.Write<float>(q + offsetof(RoomQuery, sphere) + 12, r);
    return q;
  }
  u32 QueryObject(float x, u8 category, u32 owner_filter) {
    const u32 object = Object();
    g.Write<float>(object + offsetof(PlacedObject, sphere_centre), x);
    // Must come before push_back: the list's size at this point is the index the object is about
    // to receive.
    g.Write<float>(object + offsetof(PlacedObject, sphere_centre) + 4, static_cast<float>(world.query_objects.size()));
    world.query_objects.push_back(object);
    g.Write<u8>(object + offsetof(QueriedObject, category), category);
    g.Write<u32>(object + offsetof(QueriedObject, owner_filter), owner_filter);
    return object;
  }
  struct Node {
    // With bit 0x8000 set in kind, the node is inner and the low bits give the first of two
    // adjacent children: 0x8001 means nodes 1 and 2. Otherwise it is a leaf and kind counts the
    // room handles from first on: {2, 3} covers handles 2, 3 and 4.
    u16 first, kind;
    float low, high;  // on x; y and z span everything
  };
  u32 Tree(const std::vector<Node>& nodes, const std::vector<u32>& room_handles) {
    // The node count goes into the word just before the first node, as in a counted array, which
    // is why 16 extra bytes come first.
    const u32 block = env.Alloc(16 + sizeof(input::RoomTreeNode) * static_cast<u32>(nodes.size()));
    g.Write<u32>(block + 12, static_cast<u32>(nodes.size()));
    const u32 array = block + 16;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const u32 node = array + sizeof(input::RoomTreeNode) * static_cast<u32>(i);
      g.Write<u16>(node + offsetof(input::RoomTreeNode, first), nodes[i].first);
      g.Write<u16>(node + offsetof(input::RoomTreeNode, kind), nodes[i].kind);
      // The low corner comes first and the high corner 16 bytes after it. With y and z running
      // from -1000 to 1000, x alone decides whether one of these queries enters a node.
      g.Write<float>(node + offsetof(input::RoomTreeNode, box), nodes[i].low);
      g.Write<float>(node + offsetof(input::RoomTreeNode, box) + 16, nodes[i].high);
      for (u32 k = 1; k < 3; ++k) {
        g.Write<float>(node + offsetof(input::RoomTreeNode, box) + 4 * k, -1000.0f);
        g.Write<float>(node + offsetof(input::RoomTreeNode, box) + 16 + 4 * k, 1000.0f);
      }
    }
    const u32 tree = env.Alloc(16);
    g.Write<u32>(tree + offsetof(input::RoomTree, nodes), array);
    g.Write<u32>(tree + offsetof(input::RoomTree, rooms), CountedArray(room_handles));
    return tree;
  }
  u32 Handle(u32 room) { return g.Read<u32>(room + 68); }
  std::vector<u32> Queried() {
    std::vector<u32> out;
    for (const auto& [object, query] : world.queried) out.push_back(object);
    return out;
  }
};

// The first visit writes the query's stamp, 41, into the object; the other two rooms then find
// that stamp and pass the object over. A caller must therefore use a new stamp for each query, as
// the repeat at the end shows.
TEST_F(RoomQueriesTest, AnObjectInThreeOverlappingRoomsIsActedOnOnce) {
  const u32 a = Room(), b = Room(), c = Room(), far = Room();
  const u32 shared = QueryObject(0, 1, 0), only_far = QueryObject(90, 1, 0);
  for (const u32 room : {a, b, c}) LinkInto(shared, room, offsetof(input::Room, object_ring), offsetof(PlacedObject, links));
  LinkInto(only_far, far, offsetof(input::Room, object_ring), offsetof(PlacedObject, links));
  // Root (inner, children 1 and 2); leaf 1 holds a and b, leaf 2 holds c, a
  // null handle and the far room, whose box the query misses.
  const u32 tree = Tree({{0, 0x8001, -100, 100}, {0, 2, -10, 10}, {2, 3, -10, 10}},
                        {Handle(a), Handle(b), Handle(c), 0, Handle(far)});
  const u32 query = Query(0, 5, 1);
  // Through the address the spatial owner's serial broadcast calls.
  env.Call(0x820F0AF8, tree, 41, query, 0);
  EXPECT_EQ(Queried(), std::vector<u32>{shared});
  EXPECT_EQ(world.queried[0].second, query);
  EXPECT_EQ(world.classified, world.queried) << "the volume classifies the query's segment";
  EXPECT_EQ(g.Read<u32>(only_far + offsetof(QueriedObject, stamp)), 41u) << "considered, then missed by the sphere";
  RoomTreeQuerySphere(g, tree, 41, query, 0);
  EXPECT_EQ(world.queried.size(), 1u) << "the same stamp acts on nothing again";
}

// The query's mask is 1, so categories 1 and 3 share a bit with it and 2 does not. An owner filter
// of 0 on the object accepts any query; otherwise the two filters must be equal, so 7 against 0 is
// turned away. In the last row 6.5 exceeds the radii's sum of 6.
TEST_F(RoomQueriesTest, FiltersAndCategories) {
  struct Case {
    u8 category;
    u32 owner_filter, query_filter;
    float x;
    bool acted;
  };
  u32 stamp = 100;
  for (const Case& c : {Case{1, 0, 0, 0, true}, Case{1, 0, 7, 0, true}, Case{1, 7, 7, 0, true},
                        Case{1, 7, 8, 0, false}, Case{1, 7, 0, 0, false}, Case{2, 0, 0, 0, false},
                        Case{3, 0, 0, 0, true}, Case{1, 0, 0, 6.5f, false}}) {
    world.queried.clear();
    world.classified.clear();
    const u32 object = QueryObject(c.x, c.category, c.owner_filter);
    const u32 query = Query(0, 5, 1);
    env.Call(0x820F08F8, object, ++stamp, query, c.query_filter);
    const std::vector<std::pair<u32, u32>> want = c.acted ? std::vector<std::pair<u32, u32>>{{object, query}}
                                                          : std::vector<std::pair<u32, u32>>{};
    EXPECT_EQ(world.classified, want) << int{c.category} << " " << c.owner_filter << " " << c.query_filter << " " << c.x;
    // The stamp is written for rejected objects too, so this holds for each row.
    EXPECT_EQ(g.Read<u32>(object + offsetof(QueriedObject, stamp)), stamp);
  }
}

TEST_F(RoomQueriesTest, ATreeDeeperThanTheWalkIsCutOff) {
  // Node 2k is inner with children 2k + 1 (a leaf of room k) and 2k + 2, so
  // the walk holds one more index per level.
  constexpr u32 kLevels = 60;
  std::vector<Node> nodes;
  std::vector<u32> handles;
  std::vector<u32> objects;
  // For k = 0, node 0 is inner, node 1 is the leaf of room 0, and node 2 is the next inner node.
  for (u32 k = 0; k < kLevels; ++k) {
    nodes.push_back({0, static_cast<u16>(0x8000 | (2 * k + 1)), -10, 10});
    nodes.push_back({static_cast<u16>(k), 1, -10, 10});
    const u32 room = Room();
    handles.push_back(Handle(room));
    objects.push_back(QueryObject(0, 1, 0));
    LinkInto(objects.back(), room, offsetof(input::Room, object_ring), offsetof(PlacedObject, links));
  }
  // Node 120 ends the chain as a leaf without rooms; it is the second child of node 118.
  nodes.push_back({0, 0, -10, 10});
  const u32 tree = Tree(nodes, handles);
  // A marker word allocated after the tree, which the walk has to leave unchanged.
  const u32 guard = env.Alloc(16);
  g.Write<u32>(guard, 0x600DF00D);
  RoomTreeQuerySphere(g, tree, 9, Query(0, 5, 1), 0);
  const std::vector<u32> queried = Queried();
  ASSERT_GE(queried.size(), 40u);
  EXPECT_LT(queried.size(), kLevels) << "the deepest levels are not reached";
  // The second child is taken first, so the leaves wait and come out deepest first. If 50 levels
  // were reached, the order would be objects[49] down to objects[0]: what the cut loses is the
  // deepest rooms, with no gap among the others.
  for (size_t i = 0; i < queried.size(); ++i) EXPECT_EQ(queried[i], objects[queried.size() - 1 - i]) << i;
  EXPECT_EQ(g.Read<u32>(guard), 0x600DF00Du);
}

// ---------------------------------------------------------------------------
// Visibility dispatch

class DispatchTest : public RoomsTest {
 protected:
  DispatchTest() {
    // One block serves both as the DispatchFrame and as the cull volume record, since the fields
    // of both are written from the same address.
    frame = env.Alloc(20000);
    g.Write<u16>(frame + offsetof(DispatchFrame, view_mask), 0x0003);
    g.Write<u32>(frame + offsetof(DispatchFrame, frame_mask), 0x0010);
    // One cull volume: the plane x = 0, everything at x < -radius behind it.
    g.Write<u32>(frame + offsetof(world::CullVolumeRecord, set_count), 1);
    g.Write<u32>(frame + offsetof(world::CullVolumeRecord, set_entries), 1);
    g.Write<u32>(frame + offsetof(world::CullVolumeRecord, set_entries) + 4, 0);
    g.Write<float>(frame + offsetof(world::CullVolumeRecord, plane_pool), 1.0f);
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
  }
  u32 Visible(float x, u16 view_mask, u16 frame_mask, u32 id) {
    const u32 object = env.Alloc(256);
    g.Write<u32>(object, vtable);
    g.Write<float>(object + offsetof(DispatchObject, centre), x);
    // The two radii are multiplied: 2.0 * 1.5 = 3.0. Against the plane x = 0, an object at -10
    // lies wholly behind it, while one at -2.5 still reaches 0.5 past it and is kept.
    g.Write<float>(object + offsetof(DispatchObject, radius_a), 2.0f);
    g.Write<float>(object + offsetof(DispatchObject, radius_b), 1.5f);
    g.Write<u16>(object + offsetof(DispatchObject, view_mask), view_mask);
    g.Write<u16>(object + offsetof(DispatchObject, frame_mask), frame_mask);
    g.Write<u32>(object + offsetof(DispatchObject, object_id), id);
    return object;
  }
  std::vector<u32> Dispatched() {
    std::vector<u32> out;
    for (const auto& call : dispatch->calls()) out.push_back(static_cast<u32>(call.r[0]));
    return out;
  }
  u32 frame = 0;
};

// An object needs a bit in common with each of the frame's masks: view mask 0x0001 meets 0x0003,
// but 0x0004 does not. The force bit lets an object past the masks only; the cull plane can still
// reject it, and a volume answer of 0 rejects an object whose masks match.
TEST_F(DispatchTest, MasksForceBitAndCullVolumes) {
  struct Case {
    const char* name;
    float x;
    u16 view_mask, frame_mask;
    bool force;
    u32 volume_answer;
    bool dispatched;
  };
  const Case cases[] = {
      {"both_masks", 0, 0x0001, 0x0010, false, 64, true},
      {"view_mask_misses", 0, 0x0004, 0x0010, false, 64, false},
      {"frame_mask_misses", 0, 0x0001, 0x0020, false, 64, false},
      {"forced_past_masks", 0, 0, 0, true, 64, true},
      {"outside_the_volume", 0, 0x0001, 0x0010, false, 0, false},
      {"behind_the_frame_view", -10, 0x0001, 0x0010, false, 64, false},
      {"forced_but_behind", -10, 0, 0, true, 64, false},
      {"touching_the_plane", -2.5f, 0x0001, 0x0010, false, 64, true},
  };
  for (const Case& c : cases) {
    const size_t before = dispatch->calls().size();
    world.volume_tested.clear();
    world.volume_answer = c.volume_answer;
    g.Write<u32>(frame + offsetof(DispatchFrame, flags), c.force ? kFrameForceAll : 0);
    const u32 object = Visible(c.x, c.view_mask, c.frame_mask, 5);
    // Makes a ring of one, in which the object is its own successor, so the walk has to stop when
    // it comes back to where it began.
    g.Write<u32>(object + offsetof(DispatchObject, ring_next), object);
    DispatchVisibleRing(g, 0, object, frame, 1, 2, 3, 0x7700, 0.25f);
    EXPECT_EQ(dispatch->calls().size() - before, c.dispatched ? 1u : 0u) << c.name;
    // An object turned away earlier may not reach the volume test, so the radius is compared only
    // when a sphere was recorded.
    if (!world.volume_tested.empty()) {
      EXPECT_EQ(g.Read<float>(world.volume_tested[0] + 12), 3.0f) << c.name;
    }
  }
}

// The value 9 among the arguments is the object id to skip. Only the middle object carries it, so
// a and b are dispatched, in ring order.
TEST_F(DispatchTest, LinksSkipTheExcludedObjectAndPassTheirArguments) {
  const u32 room = Room();
  const u32 a = Visible(0, 1, 0x10, 5), excluded = Visible(0, 1, 0x10, 9), b = Visible(0, 1, 0x10, 6);
  for (const u32 object : {a, excluded, b}) LinkInto(object, room, offsetof(input::Room, viewer_ring0), offsetof(PlacedViewer, links));
  // At its address, as a zone's render step draws its viewer links.
  ctx.f[1] = 0.5;
  env.Call(AddressOf(guest::input::routine::DispatchVisibleLinks), 0u, g.Read<u32>(room + offsetof(input::Room, viewer_ring0)),
           frame, 11u, 9u, 22u, 0x7700u);
  EXPECT_EQ(Dispatched(), (std::vector<u32>{a, b}));
  const auto& call = dispatch->calls()[0];
  EXPECT_EQ(static_cast<u32>(call.r[1]), frame);
  EXPECT_EQ(static_cast<u32>(call.r[2]), 11u);
  EXPECT_EQ(static_cast<u32>(call.r[3]), 9u);
  EXPECT_EQ(static_cast<u32>(call.r[4]), 22u);
  EXPECT_EQ(static_cast<u32>(call.r[5]), 0x7700u);
  EXPECT_EQ(static_cast<u32>(call.r[6]), 64u) << "the volume test's answer";
  EXPECT_EQ(call.f[0], 0.5);
  DispatchVisibleLinks(g, 0, 0, frame, 11, 9, 22, 0x7700, 0.5f);
  EXPECT_EQ(dispatch->calls().size(), 2u) << "no first link, nothing dispatched";
}

}  // namespace
}  // namespace corvale::guest::input
