// The versioned loads of the nodes that keep their main parameter in a
// member record at +8 (a 36-byte slot record or a 20-byte reference slot).
// Their chunks carry the format history: older chunks hold the record in its
// older inline form, modes of an older numbering, or a plain integer where
// newer chunks hold an element.
//   Class536  +8 reference slot, +28 and +32 owned elements
//   Class584  +8 reference slot, +28 word, +32 owned element
//   Class497  +8 slot record, +44 word, +48 owned element
//   Class145  +8 slot record, +44 mode      Class146 likewise
//   Class151  +8 slot record, +44 word (6 when not stored), +48 owned element
//   Class148  +8 slot record
#include <array>
#include <bit>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;

// The first chunk version that stores the member record as a chunk of its own.
inline constexpr u32 kRefSlotOwnChunk = 2;
inline constexpr u32 kSlotRecordOwnChunk = 3;
inline constexpr u32 kClass151SlotRecordOwnChunk = 4;
// Class151's word when the chunk does not store it.
inline constexpr u32 kClass151DefaultWord = 6;
// Class151's version-2 constant: a 12-byte float element.
inline constexpr u32 kConstantFloatElementSize = 12;

// Four bytes of the stream as they come (a big-endian word).
void ReadWord(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), at, 4u); }

void SlotRecord(Guest& g, const mem::VersionedLoad& load, u32 object, u32 own_chunk) {
  g.Call(guest::script::routine::LoadRefRecordMember, object + 8, load.reader(), own_chunk);
}

void RefSlot(Guest& g, const mem::VersionedLoad& load, u32 object) {
  g.Call(guest::script::routine::LoadSlotObject, object + 8, load.reader(), kRefSlotOwnChunk);
}

// Version 2 of Class145 and Class146 numbered the modes differently and
// stored a bool and a word the classes no longer keep.
template <size_t N>
void ConvertVersion2Mode(Guest& g, mem::VersionedLoad& load, u32 object, u32 stream, const std::array<u32, N>& table) {
  const u32 mode = g.Read<u32>(object + 44);
  if (mode < N) g.Write<u32>(object + 44, table[mode]);
  GuestFrame scratch(g, 16);
  g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), scratch.Locals());
  ReadWord(g, stream, scratch.Locals() + 4);
}

inline constexpr std::array<u32, 9> kClass145Version2Modes = {0, 1, 7, 4, 5, 0, 1, 2, 3};
inline constexpr std::array<u32, 7> kClass146Version2Modes = {0, 1, 0, 1, 2, 3, 4};

template <const std::array<u32, 9>* Table9, const std::array<u32, 7>* Table7>
u32 LoadModeNode(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, 3, 2, 3), heap);
  if (load.accepted()) {
    SlotRecord(g, load, object, kSlotRecordOwnChunk);
    ReadWord(g, stream, object + 44);
    if (load.version() == 2) {
      if constexpr (Table9 != nullptr) ConvertVersion2Mode(g, load, object, stream, *Table9);
      if constexpr (Table7 != nullptr) ConvertVersion2Mode(g, load, object, stream, *Table7);
    }
  }
  return load.Close();
}

}  // namespace

u32 Class536Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, 2, 1, 2), heap);
  if (load.accepted()) {
    RefSlot(g, load, object);
    load.MemberChunk(28);
    load.MemberChunk(32);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FE3E0, Class536Load);

u32 Class584Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 2, 1, 2), heap);
  if (load.accepted()) {
    RefSlot(g, load, object);
    ReadWord(g, stream, object + 28);
    load.MemberChunk(32);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FE5A8, Class584Load);

u32 Class497Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 3, 2, 3), heap);
  if (load.accepted()) {
    SlotRecord(g, load, object, kSlotRecordOwnChunk);
    ReadWord(g, stream, object + 44);
    load.MemberChunk(48);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FEB68, Class497Load);

GUEST_FUNCTION(0x821FEFA0, (LoadModeNode<&kClass145Version2Modes, nullptr>));  // Class145::Load
GUEST_FUNCTION(0x821FF420, (LoadModeNode<nullptr, &kClass146Version2Modes>));  // Class146::Load

// Version 2 stored a plain integer where newer chunks hold an element: a
// non-zero value becomes an owned constant float element (0 releases the
// element), and the word +44 takes its default. A failed allocation leaves
// the element released and nothing new stored; the chunk still loads.
u32 Class151Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, 4, 2, 4), heap);
  if (!load.accepted()) return load.Close();
  SlotRecord(g, load, object, kClass151SlotRecordOwnChunk);
  switch (load.version()) {
    case 2: {
      GuestFrame scratch(g, 8);
      ReadWord(g, stream, scratch.Locals());
      const s32 value = static_cast<s32>(g.Read<u32>(scratch.Locals()));
      u32 element = 0;
      if (value != 0) {
        const u32 allocator = g.Read<u32>(heap + mem::kHeapArenaOffset);
        element = g.CallVirtual<u32>(allocator, mem::kArenaAllocSlot, kConstantFloatElementSize, 4u, 0u, 0u);
        if (element != 0) {
          g.Write<u32>(element + 8, std::bit_cast<u32>(static_cast<float>(value)));
          g.Write<u32>(element + 4, object);
          g.Write<u32>(element, 0x82009FE8);  // ConstantFloatElement
        }
      }
      // With 0 (a zero value or a failed allocation) only the release runs.
      g.Call(guest::core::routine::OwnedPtrSet, object + 48, element);
      g.Write<u32>(object + 44, kClass151DefaultWord);
      break;
    }
    case 3:
      load.MemberChunk(48);
      g.Write<u32>(object + 44, kClass151DefaultWord);
      break;
    default:
      ReadWord(g, stream, object + 44);
      load.MemberChunk(48);
      break;
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FF688, Class151Load);

u32 Class148Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNodeB, 3, 2, 3), heap);
  if (load.accepted()) SlotRecord(g, load, object, kSlotRecordOwnChunk);
  return load.Close();
}
GUEST_FUNCTION(0x821FFB10, Class148Load);

}  // namespace corvale::guest::script::nodes
