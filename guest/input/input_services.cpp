// Services of the input area: the vector-node pool, the grid resize, linked
// images, Class42, the timed state, the slot table, the component sort and
// the kick value.
#include "guest/input/input_services.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/input/controller.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {

namespace {

using vector_node_pool::kNodeCountLimit;
using vector_node_pool::kNodeHeader;
using vector_node_pool::kNodeSize;

constexpr u32 kHeapAllocSlot = 4;
// Region size used when there is no settings object to supply one.
constexpr u32 kDefaultHeapSize = 0x10000;

}  // namespace

// Prepares the heap region, resets the related globals, then allocates and constructs the nodes.
// Returns 1 when a block was obtained, even for zero nodes, and 0 when the allocation failed.
u32 InitVectorNodePool(Guest& g) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const u32 heap = g.Read<u32>(guest::input::title::kPoolArena);
  // The region has to exist before the node block is requested, since that block comes from the
  // same heap.
  g.Call(guest::core::routine::HeapArenaCreateRegion, heap, settings != 0 ? g.Read<u32>(settings + 128) : kDefaultHeapSize, 0u);
  // Clears 64 bytes, which is sixteen words.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(guest::input::title::kSlotTable + i, 0);
  g.Write<u32>(guest::input::title::kCountdown, 0);
  // Without a settings object this global keeps its earlier value.
  if (settings != 0) g.Write<u32>(guest::input::title::kPoolSetting, g.Read<u32>(settings + 132));

  const u32 count = g.Read<u32>(guest::core::title::kVoiceCount);
  u32 header = 0;
  if (count != 0) {
    // Ten nodes need 10 * 320 + 16 = 3216 bytes. At 13421773 nodes the sum would wrap to 80, so
    // the largest 32-bit size is requested instead of a block far too small for the nodes.
    const u32 size = count < kNodeCountLimit ? count * kNodeSize + kNodeHeader : 0xFFFFFFFFu;
    header = g.CallVirtual<u32>(heap, kHeapAllocSlot, size, 16u, 0u, 0u);
  } else {
    // A pool of zero nodes still gets a 16-byte header, from the aligned allocator rather than the
    // heap, so its count can be stored and its node pointer is not 0.
    header = g.Call(guest::console::routine::AlignedAlloc, 16u, 16u);
  }
  if (header == 0) {
    // On failure the published pointer is cleared, so it does not keep an address from before.
    g.Write<u32>(guest::core::title::kFlaggedEntries, 0);
    return 0;
  }
  // The count sits at the start of the header, 16 bytes before the first node and not directly in
  // front of it.
  g.Write<u32>(header, count);
  // Node i starts at header + 16 + 320 * i, so node 2 is at header + 656.
  for (u32 i = 0; i < count; ++i) g.Call(guest::input::routine::VectorNodeConstruct, header + kNodeHeader + i * kNodeSize, 0u);
  // The pointer is published after every node is constructed, and it names the first node, not the
  // header.
  g.Write<u32>(guest::core::title::kFlaggedEntries, header + kNodeHeader);
  g.Write<u8>(guest::core::title::kAllSuspended, 0);
  return 1;
}
GUEST_FUNCTION(0x821125F8, InitVectorNodePool);

// Works on the fields of GridPanel, which start at +88: rows at +104, columns at +105 and the cell
// array at +108. A zero dimension is stored back as 1, so the array gets at least one cell.
void ResizeGrid(Guest& g, u32 grid) {
  if (g.Read<u8>(grid + 104) == 0) g.Write<u8>(grid + 104, 1);
  if (g.Read<u8>(grid + 105) == 0) g.Write<u8>(grid + 105, 1);
  // Both bytes are widened before multiplying; the largest product is 255 * 255 = 65025.
  const u32 cells = u32{g.Read<u8>(grid + 104)} * g.Read<u8>(grid + 105);
  GuestFrame frame(g, 16);
  // New cells take their fill by address, here a handle of 0.
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::world::routine::PointerArraySetCountAt, grid + 108, cells, frame.Locals());
}
GUEST_FUNCTION(0x821132E0, ResizeGrid);

// Resolves the handle at +104 and looks for the image from there. An unresolved handle gives 0
// without a search.
u32 GetLinkedImage(Guest& g, u32 record) {
  const u32 holder = core::ResolveHandle(g, g.Read<u32>(record + 104));
  return holder != 0 ? g.Call(guest::render::routine::FindLinkedObjectByElementClass, holder) : 0;
}
GUEST_FUNCTION(0x82113210, GetLinkedImage);

// Both floats are written on either path, so a caller may read them even when the answer is 0.
u32 GetLinkedImageSize(Guest& g, u32 record, u32 size_out) {
  const u32 image = g.CallBody<&GetLinkedImage>(guest::input::routine::GetLinkedImage, record);
  EnterScalarFloatMode(g.ctx);
  if (image == 0) {
    const float neutral = g.Read<float>(guest::core::title::kFloatZero);
    g.Write<float>(size_out, neutral);
    g.Write<float>(size_out + 4, neutral);
    return 0;
  }
  // Width and height are signed 16-bit integers in the image, converted here to floats.
  g.Write<float>(size_out, static_cast<float>(g.Read<s16>(image + 104)));
  g.Write<float>(size_out + 4, static_cast<float>(g.Read<s16>(image + 106)));
  return 1;
}
GUEST_FUNCTION(0x82113260, GetLinkedImageSize);

void Class42Describe(Guest& g, u32 object, u32 lines) {
  // An object whose name length is 0 adds no line.
  if (g.Read<u16>(object + 44) == 0) return;
  GuestFrame frame(g, 256);
  const u32 line = frame.Locals();
  // This call starts the line and the later ones append to it, so their order is the order of the
  // text: lead, language, sub-folder, name.
  g.CallAt(AddressOf(guest::core::routine::StrFormat256B), line, guest::core::title::kObjectFolderFormat, guest::input::title::kDescribeText);
  const u32 flags = g.Read<u32>(object + 56);
  if ((flags & 0x200) != 0) {
    const u32 code = g.Call(guest::core::routine::LanguageTableValueAt, g.Read<u32>(guest::core::title::kLanguageIndex));
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), line, guest::core::title::kObjectFolderFormat, g.Call(guest::core::routine::LanguagePathText, code));
  }
  if ((flags & 0x400) != 0) g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), line, guest::core::title::kObjectFolderFormat, guest::core::title::kObjectSubFolderText);
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), line, guest::input::title::kNameFormat, object + 8);
  // Asks for one line more than the list holds, with the finished text as the new line's content.
  g.Call(guest::world::routine::ResizeHolder256, lines, g.Read<u32>(lines + 4) + 1, line);
}
GUEST_FUNCTION(0x821127F8, Class42Describe);

// The class's own blocks are released before the base destroy runs. Bit 0 of the flags decides
// whether the memory is freed as well; without it the storage stays with the caller.
void Class42DeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(object, guest::core::title::kClass42Vtable);
  g.Call(guest::platform::routine::ReleaseOwnedBlockSet, object);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
}
GUEST_FUNCTION(0x82112798, Class42DeletingDestructor);

void StepTimedState(Guest& g, u32 record, u32 delta) {
  // A non-zero word at +60 holds the record still: neither clock advances and no state routine
  // runs.
  if (g.Read<u32>(record + 60) != 0) return;
  // The total time is advanced before the dispatch, so a state routine finds the new value. States
  // other than 1 to 3 just gather time.
  g.Write<u32>(record + 24, g.Read<u32>(record + 24) + delta);
  switch (g.Read<u32>(record + 16)) {
    case 1: g.Call(guest::render::routine::TimedStateOnState1, record); break;
    case 2: g.Call(guest::render::routine::TimedStateOnState2, record); break;
    case 3:
      // State 3 keeps a second clock at +32, which stands still in the other states.
      g.Write<u32>(record + 32, g.Read<u32>(record + 32) + delta);
      g.Call(guest::input::routine::BoundParamNodeCheckSlot, record, delta);
      break;
    default: break;
  }
}
GUEST_FUNCTION(0x82112748, StepTimedState);

// The three vectors of an entry have nothing to construct: they take the
// do-nothing routine as their constructor.
u32 InitSlotTable(Guest& g, u32 object) {
  constexpr u32 kEntries = 128, kEntrySize = 144, kFirst = 132;
  // Walks from entry 127 down to 0; testing before the decrement keeps the unsigned index from
  // running past zero. The last entry starts at 132 + 127 * 144 = 18420.
  for (u32 i = kEntries; i-- > 0;) {
    const u32 entry = object + kFirst + i * kEntrySize;
    g.Write<u32>(entry, 0);
    g.Write<u32>(entry + 4, 0);
    // Three 16-byte vectors fill +28 to +75 of the entry. Their constructor does nothing, so those
    // bytes keep their contents.
    g.Call(guest::core::routine::ConstructArrayElements, entry + 28, 16u, 3u, AddressOf(guest::script::routine::EmptyHook));
  }
  return object;
}
GUEST_FUNCTION(0x82113FB8, InitSlotTable);

u32 SortComponentList(Guest& g, u32 object) {
  const u32 data = g.Read<u32>(object + 100);
  // The count is the word just before the array's data. A null array counts as 0, and the sort is
  // still called with it.
  const u32 count = data != 0 ? g.Read<u32>(data - 4) : 0;
  // The sort answers nothing; neither does the list's sort.
  g.Call(guest::render::routine::SortRecordPointers, data, count, 0u);
  return 0;
}
GUEST_FUNCTION(0x82113670, SortComponentList);

u32 SetKickValue(Guest& g, u16 value) {
  // The value is stored before the kick, so it is in place once the worker is woken.
  g.Write<u16>(guest::core::title::kSignInArgument, value);
  g.Call(guest::render::routine::WorkerBKick);
  return 1;
}
GUEST_FUNCTION(0x821136B8, SetKickValue);

// The channel set's slot 2, then the surface word of each of its four
// 48-byte channel entries (+48, +96, +144, +192) unbound, even when it is 0,
// and cleared.
void ChannelSetReleaseSurfaces(Guest& g, u32 set) {
  constexpr u32 kReleaseSlot = 2, kFirstSurface = 48, kChannelSize = 48, kChannels = 4;
  // This runs first, while the surface words still hold their values.
  g.CallVirtual(set, kReleaseSlot);
  for (u32 i = 0; i < kChannels; ++i) {
    const u32 word = set + kFirstSurface + kChannelSize * i;
    g.Call(guest::platform::routine::UnbindTextureSlots, g.Read<u32>(word));
    g.Write<u32>(word, 0);
  }
}
GUEST_FUNCTION(0x8211CB48, ChannelSetReleaseSurfaces);

// A named object's line: the lead text, the language's path text (flag
// 0x200), the sub-folder text (flag 0x400), then the name and the closing
// text, appended to the list as one more 256-byte line. The language text is
// the code-to-text table's for the language global's own value, where
// Class42's line reads the code from the object that global points to.
void DescribeObjectLine(Guest& g, u32 object, u32 lines) {
  constexpr u32 kNameLength = 44, kName = 8, kFlags = 56;
  constexpr u32 kWithLanguage = 0x200, kWithSubFolder = 0x400;
  if (g.Read<u16>(object + kNameLength) == 0) return;
  GuestFrame frame(g, 256);
  const u32 line = frame.Locals();
  // The same text constant leads the line here and closes it after the name.
  g.CallAt(AddressOf(guest::core::routine::StrFormat256B), line, guest::input::title::kDescribeLineFormat, guest::core::title::kLanguageUnknownText);
  const u32 flags = g.Read<u32>(object + kFlags);
  if ((flags & kWithLanguage) != 0) {
    const u32 text = g.Call(guest::core::routine::LanguagePathText, g.Read<u32>(guest::core::title::kLanguageIndex));
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), line, guest::core::title::kObjectFolderFormat, text);
  }
  if ((flags & kWithSubFolder) != 0) {
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), line, guest::core::title::kObjectFolderFormat, guest::core::title::kObjectSubFolderText);
  }
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat256), line, guest::core::title::kObjectFileNameFormat, object + kName,
           guest::core::title::kLanguageUnknownText);
  g.Call(guest::world::routine::ResizeHolder256, lines, g.Read<u32>(lines + 4) + 1, line);
}
GUEST_FUNCTION(0x8211CC60, DescribeObjectLine);

}  // namespace corvale::guest::input
