// The save request of a save-data element: one of its data blocks becomes the
// save manager's slot write, or waits in the manager's single parked entry
// while the manager is busy.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/script/save/save.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {

namespace {

// Save-data element fields.
constexpr u32 kDescriptionIndex = 52;  // s32 k
constexpr u32 kDescriptions = 84;      // counted array of description records
constexpr u32 kSlots = 92;             // counted array bounding the slot number
constexpr u32 kEnabled = 100;          // byte per data block
constexpr u32 kBlocks = 104;           // counted array of counted byte arrays

// Description record fields.
constexpr u32 kRootText = 8;     // 8-bit, 40 bytes
constexpr u32 kFirstText = 48;   // 128 wide characters
constexpr u32 kSecondText = 304;

constexpr u32 kWorldTitleRef = 6384;  // text reference of the world object
constexpr u32 kEntryText = 24;
constexpr u32 kSlotRecordWord = 44;   // of the first pad slot record
constexpr u32 kHeaderSize = 56;
constexpr u32 kHeaderWord = 12;
constexpr u32 kContentExists = 10;
constexpr u32 kKeyPair = 48;          // of the global state object    // the storage word's answer to an existing save

// The element of a counted array, or 0 when the index lies outside it.
u32 At(Guest& g, u32 array, s32 index) {
  if (array == 0 || index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, array)) return 0;
  return g.Read<u32>(array + 4 * static_cast<u32>(index));
}

bool InRange(Guest& g, u32 array, s32 index) {
  return array != 0 && index >= 0 && static_cast<u32>(index) < core::CountedArrayCount(g, array);
}

// A bit stream over `length` bytes at `data`, everything else 0.
void OpenStream(Guest& g, u32 stream, u32 data, u32 length) {
  std::memset(g.Host(stream), 0, sizeof(core::BitStream));
  g.Write<u32>(stream, data);
  g.Write<u32>(stream + 4, length);
}

}  // namespace

// A data block larger than the manager's buffers is refused whole (logged,
// nothing parked or started): a save is never cut short.
void SubmitSaveRequest(Guest& g, u32 element, s32 slot, s32 block, u8 flag) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  const u32 blocks = g.Read<u32>(element + kBlocks);
  if (!InRange(g, blocks, block)) return;
  if (g.Read<u8>(g.Read<u32>(element + kEnabled) + static_cast<u32>(block)) == 0) return;
  if (!InRange(g, g.Read<u32>(element + kSlots), slot)) return;
  const u32 description = At(g, g.Read<u32>(element + kDescriptions), g.Read<s32>(element + kDescriptionIndex));
  if (description == 0) return;

  const u32 source = At(g, blocks, block);
  const u32 length = source == 0 ? 0 : core::CountedArrayCount(g, source);
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  const u64 current_key = state == 0 ? 0 : g.Read<u64>(state + kKeyPair);
  const bool idle = LoadCode(g, manager) == 0;
  const bool parked = g.Read<u8>(manager + request::kParked) != 0;
  if (length > kDataBufferSize && (!idle || !parked)) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning,
            "corvale: save request: a data block of {} bytes exceeds the {}-byte save buffer; slot {} not saved", length,
            kDataBufferSize, slot + 1);
    return;
  }
  if (!idle) {
    g.Write<u32>(manager + request::kParkedLength, length);
    if (length != 0) std::memcpy(g.Host(manager + offsetof(SaveManager, second_buffer)), g.Host(source), length);
    g.Write<u64>(manager + request::kParkedKey, current_key);
    g.Write<s32>(manager + request::kParkedSlot, slot);
    g.Write<u8>(manager + request::kParkedFlag, flag);
    g.Write<u8>(manager + request::kParkedClear, 0);
    g.Write<u8>(manager + request::kParked, 1);
    return;
  }

  u32 data = 0, size = 0;
  u64 key = 0;
  if (parked) {
    // The parked data and key; this call's slot number and flag byte.
    g.Write<u8>(manager + request::kParked, 0);
    data = manager + offsetof(SaveManager, second_buffer);
    size = g.Read<u32>(manager + request::kParkedLength);
    key = g.Read<u64>(manager + request::kParkedKey);
  } else {
    data = manager + offsetof(SaveManager, data_buffer);
    size = length;
    if (length != 0) std::memcpy(g.Host(data), g.Host(source), length);
    key = current_key;
  }

  GuestFrame frame(g, request::kSlotNameSize + kHeaderSize + 2 * sizeof(core::BitStream) + kDescriptorSize);
  const u32 name = frame.Locals();
  const u32 header = name + request::kSlotNameSize;
  const u32 stream = header + kHeaderSize;
  const u32 desc = stream + sizeof(core::BitStream);
  g.CallAt(AddressOf(guest::core::routine::StrFormat), name, guest::script::title::kSlotFileFormat, static_cast<u32>(slot) + 1);
  g.Write<u8>(name + request::kSlotNameSize - 1, 0);

  if (flag == 0 && g.Call(guest::platform::routine::SaveContentFileExists, description + kRootText, name) != 0) {
    g.Write<u32>(guest::core::title::kPlatformBusyWord, kContentExists);
    return;
  }

  // The header stamp: the first pad slot record's word goes into the data's
  // 56-byte header.
  std::memset(g.Host(header), 0, kHeaderSize);
  g.Call(guest::script::routine::ClearRecordWords, header);
  OpenStream(g, stream, data, size);
  g.Call(guest::core::routine::BitStreamReadBytes, Ptr<core::BitStream>(stream), static_cast<s32>(kHeaderSize), header);
  const u32 slots = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  const u32 header_word = slots == 0 ? 0 : g.Read<u32>(slots + kSlotRecordWord);
  g.Write<u32>(header + kHeaderWord, header_word);
  OpenStream(g, stream, data, size);
  g.Call(guest::core::routine::BitStreamWriteBytes, Ptr<core::BitStream>(stream), static_cast<s32>(kHeaderSize), header);

  g.Call(guest::core::routine::StrCopyBounded, manager + offsetof(SaveManager, root_name), description + kRootText,
         static_cast<s32>(kNameBufferSize));
  g.Call(guest::core::routine::StrCopyBounded, manager + offsetof(SaveManager, file_name), name,
         static_cast<s32>(request::kSlotNameSize));
  g.Call(guest::core::routine::WStrCopyBounded, manager + request::kFirstText, description + kFirstText, request::kWideTextSize);
  g.Call(guest::core::routine::WStrCopyBounded, manager + request::kSecondText, description + kSecondText, request::kWideTextSize);
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 entry = world == 0 ? 0
                               : g.Call(guest::script::routine::ObjectHandleTableResolveTyped,
                                        Ptr<core::HandleRef>(world + kWorldTitleRef), 0);
  if (entry != 0) {
    const u32 text = g.Read<u32>(entry + kEntryText);
    g.Call(guest::core::routine::WStrCopyBounded, manager + request::kTitleText,
           text != 0 ? text : u32{guest::script::title::kDefaultName}, request::kTitleTextSize);
  } else {
    g.Call(guest::core::routine::StrToWStrBounded, manager + request::kTitleText,
           u32{guest::core::title::kLanguageSecondFormat}, request::kTitleTextSize);
  }

  std::memset(g.Host(desc), 0, kDescriptorSize);
  g.Write<u32>(desc + offsetof(ContentDescriptor, root), manager + offsetof(SaveManager, root_name));
  g.Write<u32>(desc + offsetof(ContentDescriptor, file), manager + offsetof(SaveManager, file_name));
  g.Write<u32>(desc + 8, manager + request::kTitleText);
  g.Write<u32>(desc + 12, manager + request::kFirstText);
  g.Write<u32>(desc + 16, manager + request::kSecondText);
  g.Write<u32>(desc + offsetof(ContentDescriptor, version), g.Call(guest::core::routine::GetBuildTimeNumber));
  g.Write<u32>(desc + offsetof(ContentDescriptor, data), data);
  g.Write<u32>(desc + offsetof(ContentDescriptor, length), size);
  g.Write<u8>(desc + offsetof(ContentDescriptor, create), flag);
  g.Write<u8>(desc + offsetof(ContentDescriptor, create) + 1, 1);
  std::memcpy(g.Host(manager + offsetof(SaveManager, descriptor)), g.Host(desc), kDescriptorSize);

  g.Write<u32>(manager + offsetof(SaveManager, owner_index), g.Read<u32>(element + kDescriptionIndex));
  g.Write<s32>(manager + offsetof(SaveManager, slot_index), slot);
  g.Write<u32>(manager + offsetof(SaveManager, header_values), header_word);
  g.Write<u64>(manager + request::kKey, key);
  HandOver(g, manager, request::kStateWriteSlot);
}
GUEST_FUNCTION(0x8219F1B0, SubmitSaveRequest);

}  // namespace corvale::guest::script::save
