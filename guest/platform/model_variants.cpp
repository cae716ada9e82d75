// The variant (stage) count of a node's model: the element count of the
// first array of the model's variant table; and whether a part of a variant
// belongs to the first or second draw pass.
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

namespace {

// The variant record's list arrays: the pass-2 list at +0, the pass-1 list at
// +4; a list array holds, per part, the address of a counted array.
constexpr u32 kVariantRecordSize = 8;
constexpr u32 kPass2Lists = 0;
constexpr u32 kPass1Lists = 4;

// (node, variant, part) -> 1 when the part's counted array in the variant's
// list array of the pass is not empty. The draws ask only for variants below
// the count and for the model's parts; a model that does not resolve, a null
// list array and a null counted array answer 0.
template <u32 Lists>
u8 PartInPass(Guest& g, u32 node, s32 variant, s32 part) {
  const u32 definition = g.Read<u32>(node + kNodeDefinition);
  const u32 model = definition != 0 ? core::ResolveHandle(g, g.Read<u32>(definition + kDefinitionModel)) : 0;
  const u32 table = model != 0 ? g.Read<u32>(model + kModelVariants) : 0;
  const u32 records = table != 0 ? g.Read<u32>(table) : 0;
  if (records == 0 || variant < 0 || part < 0) return 0;
  const u32 lists = g.Read<u32>(records + kVariantRecordSize * static_cast<u32>(variant) + Lists);
  const u32 parts = lists != 0 ? g.Read<u32>(lists + 4 * static_cast<u32>(part)) : 0;
  return parts != 0 && core::CountedArrayCount(g, parts) != 0 ? 1 : 0;
}

}  // namespace

u8 PartInPass1(Guest& g, u32 node, s32 variant, s32 part) { return PartInPass<kPass1Lists>(g, node, variant, part); }
u8 PartInPass2(Guest& g, u32 node, s32 variant, s32 part) { return PartInPass<kPass2Lists>(g, node, variant, part); }
GUEST_FUNCTION(0x820E0C38, PartInPass1);
GUEST_FUNCTION(0x820E0BB8, PartInPass2);

}  // namespace corvale::guest::platform
