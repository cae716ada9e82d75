// What scene nodes answer the renderer about their render resources: the
// shared resource object the context's provider picks for them (by default,
// or by variant from the linked settings' switch and an optional object), the
// outputs of the ten-argument describe virtual, and the node word setter.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/stack_arguments.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

// The switch byte of a node's linked settings object.
inline constexpr u32 kLinkedSwitch = 104;
// The handle of the node's optional object (a channel node's source).
inline constexpr u32 kOptionalObject = offsetof(ChannelNode, source);
// The shared render state's two alternatives of the second output.
inline constexpr u32 kSharedOutputA = 116;
inline constexpr u32 kSharedOutputB = 120;
inline constexpr u16 kNodeWord25 = 25;

bool SwitchSet(const Guest& g, u32 node) {
  // A node without a linked object reads as switch 0.
  const u32 linked = g.At<SpatialNode>(node).linked_object;
  return linked != 0 && g.Read<u8>(linked + kLinkedSwitch) != 0;
}

// The object of the handle a picker writes on this frame, 0 when it does not
// resolve. The picker takes (out, context, variant, present).
u32 PickedObject(Guest& g, u32 picker, u32 context, u32 variant, u8 present) {
  GuestFrame frame(g, 16);
  const u32 out = frame.Locals();
  g.Write<u32>(out, 0);
  g.CallAt<u32>(picker, out, context, variant, present);
  return core::ResolveHandle(g, g.Read<u32>(out));
}

// Variant 0 when the node's query answers 0, else 1 or 2 by the switch;
// present when the optional object is live.
u32 QueryByVariant(Guest& g, u32 node, u32 context, u32 picker) {
  u32 variant = 0;
  if (g.Call(guest::objects::routine::QueryThroughVirtuals, node, 0) != 0) variant = SwitchSet(g, node) ? 2 : 1;
  const u8 present = core::ResolveHandle(g, g.Read<u32>(node + kOptionalObject)) != 0 ? 1 : 0;
  return PickedObject(g, picker, context, variant, present);
}

// Both describe virtuals: 0, the second output, 1, the node's position row
// at the 16-byte boundary at or below r10, and 0 into the two stacked bytes.
void DescribeOutputs(Guest& g, u32 node, u32 first, u32 second, u32 flag, u32 vector, u32 second_value) {
  const u32 ninth = ReadStackArgument(g, 8), tenth = ReadStackArgument(g, 9);
  g.Write<u32>(first, 0);
  g.Write<u32>(second, second_value);
  g.Write<u8>(flag, 1);
  const u32 at = vector & ~15u;
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(at + i, g.Read<u32>(node + kTransformBlockA + 48 + i));
  g.Write<u8>(ninth, 0);
  g.Write<u8>(tenth, 0);
}

}  // namespace

// (node, render context): the default shared resource's object, or 0.
u32 QueryDefaultResourceObject(Guest& g, u32, u32 context) {
  GuestFrame frame(g, 16);
  const u32 out = frame.Locals();
  g.Write<u32>(out, 0);
  g.Call(guest::render::routine::RenderContextPickDefaultResource, out, context);
  return core::ResolveHandle(g, g.Read<u32>(out));
}
GUEST_FUNCTION(0x820D3050, QueryDefaultResourceObject);

// (node, -, -, -, out, out, flag out, vector out; two byte outs stacked).
void DescribeOutputsDefault(Guest& g, u32 node, u32, u32, u32, u32 first, u32 second, u32 flag, u32 vector) {
  DescribeOutputs(g, node, first, second, flag, vector, 0);
}
GUEST_FUNCTION(0x820D30B0, DescribeOutputsDefault);

// (node, -, flag): the node word is 25 when the flag's low byte is set.
void StoreNodeWord25(Guest& g, u32 node, u32, u8 flag) {
  if (flag != 0) g.At<SpatialNode>(node).resource_field = kNodeWord25;
}
GUEST_FUNCTION(0x820D31C0, StoreNodeWord25);

// (node, render context): the variant resource's object, or 0.
u32 QueryVariantResourceObject(Guest& g, u32 node, u32 context) {
  return QueryByVariant(g, node, context, AddressOf(guest::render::routine::RenderContextPickVariantResource));
}
GUEST_FUNCTION(0x820D31D8, QueryVariantResourceObject);

// As the default, with the second output one of the shared render state's
// two alternatives by the switch (0 without a shared state).
void DescribeOutputsShared(Guest& g, u32 node, u32, u32, u32, u32 first, u32 second, u32 flag, u32 vector) {
  const u32 shared = g.Read<u32>(guest::core::title::kSceneServices);
  const u32 value = shared != 0 ? g.Read<u32>(shared + (SwitchSet(g, node) ? kSharedOutputB : kSharedOutputA)) : 0;
  DescribeOutputs(g, node, first, second, flag, vector, value);
}
GUEST_FUNCTION(0x820D32A0, DescribeOutputsShared);

// (node, render context): Class627Node's resource, picked from the six
// handles from +296 of the shared render state.
u32 Class627NodeQueryVariantResourceObject(Guest& g, u32 node, u32 context) {
  return QueryByVariant(g, node, context, AddressOf(guest::render::routine::RenderContextPickResourceFrom296));
}
GUEST_FUNCTION(0x820D9D68, Class627NodeQueryVariantResourceObject);

}  // namespace corvale::guest::render
