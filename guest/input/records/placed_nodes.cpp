// Placed spatial nodes: the loadable base chunk and a rigid transform that
// becomes the node's local matrix. The transform on file holds no fourth
// component for any row; the loader sets them to fixed values (0 for the
// rotation rows, the title's 1.0 for the translation row) before reading, so
// equal data gives equal matrices on every load.
#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::input::records {
namespace {

using classes::LoadTableRow;

constexpr u32 kNodeFlags = 200;
constexpr u16 kRefreshedNode = 0x0004;
constexpr u32 kSlotRefresh = 26;
constexpr u32 kLocalMatrix = 128;
constexpr u32 kMatrixSize = 64;

// Reads the transform into `matrix` and applies it to the node.
void ReadTransform(Guest& g, u32 object, u32 reader, u32 matrix) {
  for (u32 row = 0; row < 3; ++row) g.Write<u32>(matrix + 16 * row + 12, 0);
  g.Write<u32>(matrix + 48 + 12, g.Read<u32>(guest::core::title::kFloatOne));
  g.Call(guest::world::routine::PlacementReadPosition, matrix, reader);
  g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, object, matrix);
}

// Base chunk, transform in versions `TransformFrom` and later, and in
// version `TrailingChunk` one more nested chunk passed over whole.
template <u32 Version, u32 First, u32 TransformFrom, u32 TrailingChunk>
u32 PlacedLoad(Guest& g, u32 object, u32 handle, u32 context) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize + kMatrixSize + 16);
  const u32 reader = frame.Locals();
  const u32 inner = reader + classes::kChunkReaderSize;
  const u32 matrix = (inner + classes::kChunkReaderSize + 15) & ~15u;
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, Version, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  if (version < First || version > Version || (g.Call(guest::render::routine::LoadVersion1Chunk, object, handle, context) & 0xFF) == 0) {
    classes::SkipChunkToEnd(g, reader);
    return 0;
  }
  if (version >= TransformFrom) ReadTransform(g, object, reader, matrix);
  if (version == TrailingChunk) {
    g.Call(guest::core::routine::ChunkReaderBegin, inner, handle, 2u, u8{1});
    classes::SkipChunkToEnd(g, inner);
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}

// The sized form: the script node's base step, the refresh of a node that
// asks for it, then the local matrix's placement pass. Reads nothing.
template <u32 Form>
void PlacedLoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, Form);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, handle);
  if ((g.Read<u16>(object + kNodeFlags) & kRefreshedNode) != 0) g.CallVirtual(object, kSlotRefresh);
  g.Call(guest::world::routine::PlacementSetPosition, object + kLocalMatrix, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

constexpr LoadTableRow kPlacedNodeSub{.base_load = AddressOf(guest::input::routine::PlacedNodeLoad), .base_sized = AddressOf(guest::input::routine::PlacedNodeLoadSized)};

}  // namespace

GUEST_FUNCTION(0x8211AFB0, (PlacedLoad<2, 1, 2, 0>));
GUEST_FUNCTION(0x8211AF30, PlacedLoadSized<2>);
GUEST_VERSIONED_LOAD(0x8211C588, kPlacedNodeSub);
GUEST_SIZED_LOAD(0x8211BA98, kPlacedNodeSub);
GUEST_FUNCTION(0x8211BBB8, (PlacedLoad<4, 3, 3, 3>));
GUEST_FUNCTION(0x8211BB38, PlacedLoadSized<4>);

}  // namespace corvale::guest::input::records
