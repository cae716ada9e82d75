// The transform record's copy constructor.
#include "guest/kit/kit.h"
#include "guest/render/title_data.h"

namespace corvale::guest::world {

// (memory, source): its table, the word +16, the four rows +32..+95, the
// words +96 and +100 and the floats +104..+112; answers the memory.
u32 TransformRecordCopyConstruct(Guest& g, u32 record, u32 source) {
  g.Write<u32>(record, guest::render::title::kTransformRecordVtable);
  g.Write<u32>(record + 16, g.Read<u32>(source + 16));
  for (u32 at = 32; at < 116; at += 4) g.Write<u32>(record + at, g.Read<u32>(source + at));
  return record;
}
GUEST_FUNCTION(0x820D6D58, TransformRecordCopyConstruct);

}  // namespace corvale::guest::world
