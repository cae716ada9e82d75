// The run record's initialiser, the element link word's getter and setter,
// and the typed resolution of object references.
#include "guest/core/objects.h"
#include "guest/script/model/model.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

// Writes the whole record: status and reference words 0, the result and the
// five spare floats the default float, parameters a to d, and the two 8-byte
// values copied from e and f.
void FloatParamRecord::Init(Guest& g, Ptr<FloatParamRecord> record, float a, float b, float c, float d, u32 e,
                            u32 f) {
  const float unset = g.Read<float>(guest::core::title::kFloatZero);
  FloatParamRecord& r = g[record];
  r.Fill(unset, a, b, c, d);
  for (u32 i = 0; i < 2; ++i) {
    r.value_a[i] = g.Read<u32>(e + 4 * i);
    r.value_b[i] = g.Read<u32>(f + 4 * i);
  }
}
GUEST_FUNCTION(0x82170438, FloatParamRecord::Init);

// Slot 20: the next element, without the link word's flag bits.
u32 ElementGetNext(Guest& g, u32 element) { return g.At<ElementHeader>(element).link & ~kLinkFlagBits; }
GUEST_FUNCTION(0x8216C8D8, ElementGetNext);

// Replaces the link's address and keeps its two flag bits.
void ElementSetNext(Guest& g, u32 element, u32 value) {
  auto& link = g.At<ElementHeader>(element).link;
  link = (link & kLinkFlagBits) | value;
}
GUEST_FUNCTION(0x8216C8E8, ElementSetNext);

// The object a reference names when it is of the wanted type, else 0.
u32 ResolveRefAsType(Guest& g, u32 kind, u32 handle, u32 type) {
  const u32 object = g.Call(guest::script::routine::ResolveElementRef, kind, handle);
  if (object == 0) return 0;
  return (g.CallAt<u32>(core::address::kIsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}
GUEST_FUNCTION(0x82168FF0, ResolveRefAsType);

}  // namespace corvale::guest::script
