#pragma once

// Small classes beside the input update: the weighted handle list, the member
// walk of a handle group node, debug triangles, the shared-slot user, the
// hub model draw and the mechanical virtuals of Class56, Class67 and two
// destructor bodies.

#include "guest/kit/kit.h"

namespace corvale::guest::input::small {

// Weighted handle list: +92 counted ObjectHandle array, +96 counted f32 weights.
namespace weighted {
inline constexpr u32 kHandles = 92;
inline constexpr u32 kWeights = 96;
}  // namespace weighted

// Triangle record of the debug primitive list (76 bytes).
namespace debug_triangle {
inline constexpr u32 kSize = 76;
inline constexpr u32 kColour = 48;
inline constexpr u32 kVertexColours = 52;
inline constexpr u32 kVertexValues = 64;
inline constexpr u32 kList = 112;  // growable list {data, count, capacity} in its owner
}  // namespace debug_triangle

namespace slot_user {
inline constexpr u32 kSlot = 0;     // s32
inline constexpr u32 kSource = 4;   // ObjectHandle
inline constexpr u32 kUses = 8;     // u32
inline constexpr u32 kResult = 12;  // u32
}  // namespace slot_user

namespace address {
inline constexpr u32 kSyncWeights = 0x82110DF8;
inline constexpr u32 kWeightedLoadSized = 0x82110D60;
inline constexpr u32 kVisitHandleTree = 0x82112148;
inline constexpr u32 kDrawDebugTriangle = 0x82111B40;
inline constexpr u32 kAddDebugTriangle = 0x82111A68;
inline constexpr u32 kDebugListDestroy = 0x82111AF0;
inline constexpr u32 kAcquireSlotUser = 0x82111810;
inline constexpr u32 kDrawHubModelIfFlagged = 0x82112410;
inline constexpr u32 kClass56Type = 0x821120F8;
inline constexpr u32 kClass56CopyFrom = 0x821120B8;
inline constexpr u32 kClass67CopyFrom = 0x82111F68;
inline constexpr u32 kClass67LoadSized = 0x82111FA8;
inline constexpr u32 kClass67Load = 0x82112018;
inline constexpr u32 kArrayHolderDestroy = 0x82112100;   // vtable 0x82005C88
inline constexpr u32 kOwnedHolderDestroy = 0x82111CF0;   // vtable 0x82005C40

// Neighbours.
inline constexpr u32 kSerializeHandleArray = 0x8210C0D0;  // (handle array member, reader)
inline constexpr u32 kTriangleListAppend = 0x820E4D88;    // (list, new count, record)
inline constexpr u32 kVertexOnOpenEdge = 0x820A3110;      // (vertex) -> bool
inline constexpr u32 kAllocateSharedSlot = 0x8209FE18;    // () -> 2..9 or -1
inline constexpr u32 kSetUpSlotFromArray = 0x8210DE48;    // (slot record or 0, count, data)
inline constexpr u32 kProcessFloats = 0x820F1F28;         // (object, three words, float) -> u32
inline constexpr u32 kClass56Cast = 0x8210AC18;
inline constexpr u32 kClass67Cast = 0x8210ABC8;
inline constexpr u32 kClass56GetType = 0x820F0888;
inline constexpr u32 kClass67GetType = 0x820F0758;
inline constexpr u32 kClass56Assign = 0x820BF7E8;
inline constexpr u32 kClass67Assign = 0x820A3A00;
}  // namespace address

namespace title {
inline constexpr u32 kOne = 0x82000A10;             // f32
inline constexpr u32 kAlphaScale = 0x82001A40;      // f32
inline constexpr u32 kAlphaScale2 = 0x82001A3C;     // f32
inline constexpr u32 kOpenEdgeValue = 0x820019A8;   // f32
inline constexpr u32 kClosedEdgeValue = 0x820019AC; // f32
inline constexpr u32 kHighlightDrawer = 0x824B4C08; // a drawer's word at +4 that draws in green
inline constexpr u32 kDebugListBaseVtable = 0x820029B4;
inline constexpr u32 kArrayHolderVtable = 0x82005C88;
inline constexpr u32 kOwnedHolderVtable = 0x82005C40;
inline constexpr u32 kSharedSlots = 0x82450938;     // ten 80-byte slot records
}  // namespace title

void WeightedHandleListSyncWeights(Guest& g, u32 object);
void WeightedHandleListLoadSized(Guest& g, u32 object, u32 stream);
void VisitHandleTree(Guest& g, u32 node, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 DrawDebugTriangle(Guest& g, u32 drawer, u32 triangle);
void AddDebugTriangle(Guest& g, u32 owner, u32 a, u32 b, u32 c, u32 colour, u32 colour_a, u32 colour_b,
                      u32 colour_c, float value_a, float value_b, float value_c);
void DebugPrimitiveListDestroy(Guest& g, u32 object);
void AcquireSlotUser(Guest& g, u32 record);
void DrawHubModelIfFlagged(Guest& g, u32 node, u32 context, u32 unused, u32 stamp);
void ArrayHolderDestroy(Guest& g, u32 object);
void OwnedHolderDestroy(Guest& g, u32 object);

}  // namespace corvale::guest::input::small
