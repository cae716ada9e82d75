// Record copies of the spatial-node classes in least form: the members that
// their callers' copies name, copied word by word, until the classes that
// own the records are translated.
#include "guest/kit/kit.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {
constexpr auto CopyWordRun = CopyWordRange;
}  // namespace

// (destination, source): Class48's 132-byte parameter record: the seven
// words, the byte +28, the vector +32, the float +48, the vectors +64, +80
// and +96 and the words +112..+128.
void CopyParamRecord132(Guest& g, u32 destination, u32 source) {
  CopyWordRun(g, destination, source, 0, 28);
  g.Write<u8>(destination + 28, g.Read<u8>(source + 28));
  CopyWordRun(g, destination, source, 32, 52);
  CopyWordRun(g, destination, source, 64, 132);
}
GUEST_FUNCTION(0x820DB638, CopyParamRecord132);

}  // namespace corvale::guest::render
