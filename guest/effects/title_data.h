#pragma once

// Title data that the effect definitions and effect runtime reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects::title {

GUEST_TITLE_DATA(kSuspensionNesting, 0x8244DD88);
GUEST_TITLE_DATA(kClass16Vtable, 0x82006980);
// When set, physics nodes load only their header (up to their owned reference).
GUEST_TITLE_DATA(kPhysicsLoadHeaderOnly, 0x8244DDA2);
// The extents of the view pass's camera planes.
GUEST_TITLE_DATA(kViewPassExtentA, 0x82008680);
// The value the audio start-up hands the slot tables' set-up.
GUEST_TITLE_DATA(kSlotTablesValue, 0x824BA5C0);
// The render-buffer pool: 512 render textures of 788 bytes.
GUEST_TITLE_DATA(kRenderBufferSlots, 0x824523D0);

// The view projection from a pair of extents, and the marker drawing.
GUEST_TITLE_DATA(kExtentProjectionBase, 0x820065CC);
GUEST_TITLE_DATA(kMarkerHalfSize, 0x82003E88);
GUEST_TITLE_DATA(kMarkerOffset, 0x820067E0);
// The markers are the render pending list's records, 64 bytes each, counted
// by its count word (guest/render/title_data.h). (The marker drawing and the
// list's own appending name two places 0x10000 apart; the list's owner is
// followed.)
// Texts and tables of the member routines.
GUEST_TITLE_DATA(kTextRefIndexFormat, 0x8200573C);  // an element reference's slot index
GUEST_TITLE_DATA(kTextRefNoSlot, 0x82005744);       // a reference without a slot
GUEST_TITLE_DATA(kMatrixNodeVtable, 0x82005C34);

// The scene hub: its name, its entry in the heap's id table and the two heaps
// it is made in.
GUEST_TITLE_DATA(kHubNameFormat, 0x8200696C);
GUEST_TITLE_DATA(kHubTableEntry, 0x8245069C);
GUEST_TITLE_DATA(kSecondHubHeap, 0x824506C4);
GUEST_TITLE_DATA(kHubHeap, 0x824BAA74);

// The effect node tree: the upper bound of a node's offset channel and the
// leaf template's registration.
GUEST_TITLE_DATA(kChannelOffsetHigh, 0x820067F0);
GUEST_TITLE_DATA(kClass773Sort, 0x820065A8);
GUEST_TITLE_DATA(kClass773Name, 0x820065BC);
GUEST_TITLE_DATA(kClass773Type, 0x824B7BB4);

// Shapes and query volumes.
GUEST_TITLE_DATA(kShapeExtentFactor, 0x82004138);
GUEST_TITLE_DATA(kSubdivideSpacing, 0x82003B9C);
GUEST_TITLE_DATA(kQueryVolumeVtable, 0x82006874);
GUEST_TITLE_DATA(kSphereQueryVolumeVtable, 0x82006884);
GUEST_TITLE_DATA(kCapsuleQueryVolumeVtable, 0x82006894);
GUEST_TITLE_DATA(kSegmentQuery, 0x824DF860);
GUEST_TITLE_DATA(kSegmentQueryGuard, 0x824E43A0);
GUEST_TITLE_DATA(kSphereQuery, 0x824E8F00);
GUEST_TITLE_DATA(kSphereQueryGuard, 0x824ED8A0);
GUEST_TITLE_DATA(kCapsuleQuery, 0x824E43B0);
GUEST_TITLE_DATA(kCapsuleQueryGuard, 0x824E8EF0);
// The spawn of a single element: the z of its first frame vector.
GUEST_TITLE_DATA(kSpawnAxisZ, 0x82006968);
// The pair-test table: 5 by 5 routines, entry (a, b) at 20a + 4b.
GUEST_TITLE_DATA(kPairTestTable, 0x8244DCE8);

// The configuration record (Class651) and its subclass: the defaults that
// the constructor and older chunks take from the title.
GUEST_TITLE_DATA(kConfigPairDefault, 0x82001A30);
GUEST_TITLE_DATA(kConfigFloat76, 0x820066F4);
GUEST_TITLE_DATA(kConfigFloat108, 0x820066EC);
inline constexpr u32 kConfigFloat112 = guest::render::title::kDefinitionBaseScalar;
GUEST_TITLE_DATA(kConfigFloat296, 0x820066E8);
GUEST_TITLE_DATA(kConfigFloat300, 0x82004490);
GUEST_TITLE_DATA(kConfigFloat6700, 0x82006700);
GUEST_TITLE_DATA(kConfigFloat6704, 0x82006704);
GUEST_TITLE_DATA(kClass798Vtable, 0x82006708);
GUEST_TITLE_DATA(kClass798ValueDefault, 0x82003A98);
// The reference group (Class64).
GUEST_TITLE_DATA(kClass64Vtable, 0x82006748);
// The handle-list classes.
GUEST_TITLE_DATA(kClass77Vtable, 0x820067F8);
GUEST_TITLE_DATA(kClass761Vtable, 0x82006920);
// The extra words of Class46's type record.
GUEST_TITLE_DATA(kClass46TypeWordA, 0x820065E8);
GUEST_TITLE_DATA(kClass46TypeWordB, 0x820065D4);
// The typed-reference family and Class540: cache words, texts, extra words
// and Class541's table.
GUEST_TITLE_DATA(kClass540Type, 0x824B4BEC);
GUEST_TITLE_DATA(kClass540Name, 0x82008578);
GUEST_TITLE_DATA(kClass540Sort, 0x82008568);
GUEST_TITLE_DATA(kClass540WordA, 0x82008570);
GUEST_TITLE_DATA(kClass540WordB, 0x82008564);
GUEST_TITLE_DATA(kClass541Type, 0x82451D9C);
GUEST_TITLE_DATA(kClass541Name, 0x82008654);
GUEST_TITLE_DATA(kClass541Vtable, 0x820085F0);
GUEST_TITLE_DATA(kClass547Type, 0x824BD2A0);
GUEST_TITLE_DATA(kClass547Name, 0x82008554);
GUEST_TITLE_DATA(kClass433Type, 0x824BD2D4);
GUEST_TITLE_DATA(kClass433Name, 0x82008540);
GUEST_TITLE_DATA(kClass28Type, 0x824BD2D8);
GUEST_TITLE_DATA(kClass28Name, 0x82008644);
GUEST_TITLE_DATA(kClass28Sort, 0x82008634);
GUEST_TITLE_DATA(kClass28Vtable, 0x820085A0);

// The collision query kinds' tables, and the contact callback of the precise
// sphere cast.
GUEST_TITLE_DATA(kBoxQueryKind, 0x820051B4);
GUEST_TITLE_DATA(kSphereCastKind, 0x8200519C);
GUEST_TITLE_DATA(kRayCastKind, 0x82005190);
GUEST_TITLE_DATA(kSphereGatherKind, 0x820051A8);

// The smoothing of a slotted node's enclosure factor: the kept share and the
// step towards the target.
GUEST_TITLE_DATA(kEnclosureStep, 0x820085E8);
// Lane factors of a body's orientation quaternion in the integration step.
GUEST_TITLE_DATA(kQuaternionLaneFactors, 0x82008670);

// The navigation mesh tables and their lock: the second table (the first is
// the address the debug drawer compares, guest/input/title_data.h), the
// critical section that guards both, the smallest triangle area they accept
// and the offset of a point's downward probe.
GUEST_TITLE_DATA(kNavMeshB, 0x824B8700);
GUEST_TITLE_DATA(kNavMeshLock, 0x8244EA20);
GUEST_TITLE_DATA(kNavMinTriangleArea, 0x82008660);
GUEST_TITLE_DATA(kNavProbeOffset, 0x82008590);

}  // namespace corvale::guest::effects::title
