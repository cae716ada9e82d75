// The variant (stage) count of a node's model: the element count of the
// first array of the model's variant table.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::platform {
namespace {

constexpr u32 kNodeDefinition = 240;  // the node's definition
constexpr u32 kDefinitionModel = 92;  // the model's object handle
constexpr u32 kModelVariants = 448;   // the model's variant table; its first word a counted array

}  // namespace

// VariantCount (node) -> the count of the model's variant records; 0 when the
// node has no definition, the model handle does not resolve, or the model has
// no table or no array.
s32 VariantCount(Guest& g, u32 node) {
  const u32 definition = g.Read<u32>(node + kNodeDefinition);
  if (definition == 0) return 0;
  const u32 model = core::ResolveHandle(g, g.Read<u32>(definition + kDefinitionModel));
  if (model == 0) return 0;
  const u32 table = g.Read<u32>(model + kModelVariants);
  if (table == 0) return 0;
  return static_cast<s32>(core::CountedArrayCount(g, g.Read<u32>(table)));
}
GUEST_FUNCTION(0x820E0B50, VariantCount);

}  // namespace corvale::guest::platform
