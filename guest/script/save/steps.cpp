// The save manager's worker side: the dispatch of a request code, the save
// steps with their hold, the space check and the four requests of the save
// block.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/platform/saves.h"
#include "guest/script/save/save.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {

namespace {

constexpr u32 kSlotNameSize = 40;
constexpr u32 kEnumNameSize = 264;
constexpr u32 kMaxSlots = 4;
constexpr u32 kMaxContents = 3;
constexpr u32 kContentNameMax = 22;  // characters that fit a content entry's name

// Directory fields.

u32 Entry(Guest& g, u32 elements, s32 index) {
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, elements)) return 0;
  return g.Read<u32>(elements + 4 * static_cast<u32>(index));
}

u32 Status(Guest& g) { return g.Read<u32>(guest::core::title::kPlatformBusyWord); }

// The request the worker took: its own copy of the descriptor and the
// indices, so that a word write that replaces the manager's descriptor
// while a step runs does not change the step's request.
struct TakenRequest {
  u32 descriptor = 0;  // guest copy, on the worker's stack
  s32 owner = 0;
  s32 slot = 0;
  u32 header[3] = {};
};
thread_local TakenRequest* taken = nullptr;

u32 Descriptor(Guest& g) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  return taken != nullptr ? taken->descriptor : manager + offsetof(SaveManager, descriptor);
}
s32 OwnerIndex(Guest& g) {
  return taken != nullptr ? taken->owner : g.Read<s32>(g.Call(guest::script::routine::SaveManagerInstance) + offsetof(SaveManager, owner_index));
}
s32 SlotIndex(Guest& g) {
  return taken != nullptr ? taken->slot : g.Read<s32>(g.Call(guest::script::routine::SaveManagerInstance) + offsetof(SaveManager, slot_index));
}
u32 HeaderValue(Guest& g, u32 i) {
  return taken != nullptr ? taken->header[i]
                          : g.Read<u32>(g.Call(guest::script::routine::SaveManagerInstance) + offsetof(SaveManager, header_values) + 4 * i);
}

// A content operation on the descriptor runs only when its length fits the
// data buffer that it reads into or writes from.
bool LengthFits(Guest& g, u32 descriptor, const char* step) {
  const u32 length = g.Read<u32>(descriptor + offsetof(ContentDescriptor, length));
  if (length <= kDataBufferSize) return true;
  QEL_LOG(qel::log::Core(), qel::log::kWarning,
          "corvale: save step {}: a length of {} bytes exceeds the {}-byte save buffer; nothing read or written", step,
          length, kDataBufferSize);
  return false;
}

// The hold record on the step's stack: the seconds from its source, then the
// counter reading.
class Hold {
 public:
  // The minimum time held is what the routine at source answers.
  Hold(Guest& g, u32 source) : Hold(g, g.CallAt<float>(source)) {}
  Hold(Guest& g, float seconds) : g_(g), frame_(g, 16) {
    g.Write<double>(frame_.Locals(), static_cast<double>(seconds));
    g.Call(guest::console::routine::QueryPerformanceCounter, frame_.Locals() + 8);
  }
  ~Hold() { g_.Call(guest::script::routine::SaveMessageHold, frame_.Locals()); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Guest& g_;
  GuestFrame frame_;
};

void FormatSlotName(Guest& g, u32 buffer, u32 slot_number) {
  g.CallAt(AddressOf(guest::core::routine::StrFormat), buffer, guest::script::title::kSlotFileFormat, slot_number);
}

// A descriptor on the caller's stack for a read of (root, file) into the
// data buffer.
void FillReadDescriptor(Guest& g, u32 desc, u32 root, u32 file, u32 length) {
  std::memset(g.Host(desc), 0, kDescriptorSize);
  g.Write<u32>(desc + offsetof(ContentDescriptor, root), root);
  g.Write<u32>(desc + offsetof(ContentDescriptor, file), file);
  g.Write<u32>(desc + offsetof(ContentDescriptor, version), g.Call(guest::core::routine::GetBuildTimeNumber));
  g.Write<u32>(desc + offsetof(ContentDescriptor, data), g.Call(guest::script::routine::SaveManagerInstance) + offsetof(SaveManager, data_buffer));
  g.Write<u32>(desc + offsetof(ContentDescriptor, length), length);
}

// Reads `size` bytes from the start of the data buffer into `out` through a
// bit stream over the buffer.
void ReadHead(Guest& g, u32 out, u32 size, u32 capacity) {
  GuestFrame frame(g, 32);
  const u32 stream = frame.Locals();
  std::memset(g.Host(stream), 0, 32);
  g.Write<u32>(stream, g.Call(guest::script::routine::SaveManagerInstance) + offsetof(SaveManager, data_buffer));
  g.Write<u32>(stream + 4, std::min(capacity, kDataBufferSize));
  g.Call(guest::core::routine::BitStreamReadBytes, stream, size, out);
}

}  // namespace

s32 CheckSlotSpace(Guest& g, u32 directory, u32 root) {
  const u32 slots = core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, slot_headers)));
  const u32 slot_size = g.Call(guest::script::routine::GetSnapshotCapacity, directory);
  return static_cast<s32>(g.Call(guest::platform::routine::SaveContentQuerySpaceNeeded, root, guest::script::title::kSlotFileFormat, MainSize(g), slots,
                     slot_size));
}
GUEST_FUNCTION(0x82176080, CheckSlotSpace);

void DeleteContent(Guest& g, u32) {
  Hold hold(g, AddressOf(guest::script::routine::GetMinimumWaitTime));
  g.Call(guest::platform::routine::SaveContentDelete, Descriptor(g));
}
GUEST_FUNCTION(0x82176E88, DeleteContent);

void WriteSlot(Guest& g, u32 directory) {
  Hold hold(g, AddressOf(guest::script::routine::GetMinimumWaitTime));
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  if (g.Call(guest::script::routine::CheckSlotSpace, directory, manager + offsetof(SaveManager, root_name)) > 0) return;
  const u32 desc = Descriptor(g);
  if (!LengthFits(g, desc, "write slot")) return;
  g.Call(guest::platform::routine::SaveContentWrite, desc);
  if (Status(g) != 0) return;
  // Only a header the directory holds is updated.
  const u32 headers = g.Read<u32>(directory + offsetof(SaveDirectory, slot_headers));
  const s32 slot = SlotIndex(g);
  if (slot < 0 || static_cast<u32>(slot) >= core::CountedArrayCount(g, headers)) return;
  const u32 header = headers + static_cast<u32>(slot) * kSaveRecordSize;
  g.Write<u8>(header, 0);
  g.Write<u32>(header + 12, HeaderValue(g, 0));
  g.Write<u32>(header + 4, HeaderValue(g, 1));
  g.Write<u32>(header + 8, HeaderValue(g, 2));
}
GUEST_FUNCTION(0x821760F8, WriteSlot);

void ReadSlot(Guest& g, u32 directory) {
  Hold hold(g, AddressOf(guest::script::routine::GetLoadHoldSeconds));
  const u32 desc = Descriptor(g);
  if (!LengthFits(g, desc, "read slot")) return;
  g.Call(guest::platform::routine::SaveContentRead, desc);
  if (Status(g) != 0) return;
  // Only into a buffer that exists, at most the bytes read.
  const s32 owner = OwnerIndex(g);
  const u32 buffer = Entry(g, g.Read<u32>(directory + offsetof(SaveDirectory, buffers)), owner);
  if (buffer == 0) return;
  const u32 bytes = std::min(core::CountedArrayCount(g, buffer), g.Read<u32>(desc + offsetof(ContentDescriptor, length)));
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  std::memmove(g.Host(buffer), g.Host(manager + offsetof(SaveManager, data_buffer)), bytes);
  const u32 flags = g.Read<u32>(directory + offsetof(SaveDirectory, loaded_flags));
  if (flags != 0) g.Write<u8>(flags + static_cast<u32>(owner), 1);
}
GUEST_FUNCTION(0x82176380, ReadSlot);

void ScanSlots(Guest& g, u32 directory) {
  Hold hold(g, AddressOf(guest::script::routine::GetLoadHoldSeconds));
  const u32 owner = Entry(g, g.Read<u32>(directory + offsetof(SaveDirectory, owners)), OwnerIndex(g));
  if (owner == 0) return;
  const u32 root = owner + 8;
  const bool main_exists = g.Call(guest::platform::routine::SaveContentFileExists, root, root) != 0;
  GuestFrame frame(g, kMaxSlots * kSaveRecordSize + kSlotNameSize + kDescriptorSize);
  const u32 records = frame.Locals();
  const u32 name = records + kMaxSlots * kSaveRecordSize;
  const u32 desc = name + kSlotNameSize;
  // The records' padding bytes are zeroed too: no stack bytes reach the buffer.
  std::memset(g.Host(records), 0, kMaxSlots * kSaveRecordSize);
  for (u32 i = 0; i < kMaxSlots; ++i) g.Call(guest::script::routine::ClearRecordWords, records + i * kSaveRecordSize);
  const u32 slot_size = g.Call(guest::script::routine::GetSnapshotCapacity, directory);
  // The stack holds four records: at most four slots are read.
  const u32 slots = std::min(core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, slot_headers))), kMaxSlots);
  for (u32 i = 0; i < slots; ++i) {
    const u32 record = records + i * kSaveRecordSize;
    FormatSlotName(g, name, i + 1);
    FillReadDescriptor(g, desc, root, name, slot_size);
    g.Call(guest::platform::routine::SaveContentFileExists, root, name);
    if (!LengthFits(g, desc, "scan slots")) continue;
    g.Call(guest::platform::routine::SaveContentRead, desc);
    switch (Status(g)) {
      case 0:
        ReadHead(g, record, kSaveRecordSize, slot_size);
        break;
      case 2:
        return;
      case 6:
        if (main_exists) g.Write<u8>(record, 1);
        break;
      case 7:
      case 8:
        g.Write<u8>(record, 1);
        break;
      default:
        break;
    }
  }
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  std::memcpy(g.Host(manager + offsetof(SaveManager, data_buffer)), g.Host(records), kMaxSlots * kSaveRecordSize);
}
GUEST_FUNCTION(0x82176510, ScanSlots);

void EnumerateContents(Guest& g, u32 directory) {
  Hold hold(g, AddressOf(guest::script::routine::GetLoadHoldSeconds));
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  GuestFrame frame(g, kMaxContents * kNameRecordSize + kEnumNameSize + kSlotNameSize + kDescriptorSize + 16);
  const u32 entries = frame.Locals();
  const u32 name = entries + kMaxContents * kNameRecordSize;
  const u32 slot_name = name + kEnumNameSize;
  const u32 desc = slot_name + kSlotNameSize;
  const u32 time = desc + kDescriptorSize;
  // Whole entries are zeroed (bytes +10 and +11 too): no stack bytes reach
  // the buffer.
  std::memset(g.Host(entries), 0, kMaxContents * kNameRecordSize);
  u32 k = 0;
  g.Write<s32>(manager + offsetof(SaveManager, slot_index), 0);
  u32 best_low = 0, best_high = 0;
  // The stack holds three entries: at most three contents are listed.
  const u32 listed = std::min(core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, contents))), kMaxContents);
  const u32 main_size = MainSize(g);
  const u32 slot_size = g.Call(guest::script::routine::GetSnapshotCapacity, directory);
  const u32 slots = core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, slot_headers)));
  g.Write<u8>(name, 0);
  while (g.Call(guest::platform::routine::SaveContentEnumerateNext, guest::core::title::kEmptyText, name, time) != 0) {
    g.Write<u8>(name + kEnumNameSize - 1, 0);
    FillReadDescriptor(g, desc, name, name, main_size);
    if (!LengthFits(g, desc, "enumerate contents")) continue;
    g.Call(guest::platform::routine::SaveContentRead, desc);
    const u32 status = Status(g);
    const bool damaged = status == 7 || status == 8;
    if ((status != 0 && !damaged) || k == listed) continue;
    const u32 entry = entries + k * kNameRecordSize;
    g.Write<u8>(entry, damaged ? 1 : 0);
    // Word +4 first, word +0 on equality; a tie keeps the earlier content.
    const u32 low = g.Read<u32>(time + 4), high = g.Read<u32>(time);
    if (low > best_low || (low == best_low && high > best_high)) {
      best_low = low;
      best_high = high;
      g.Write<s32>(directory + offsetof(SaveDirectory, newest_content), static_cast<s32>(k));
    }
    if (damaged) {
      // The name is bounded by the entry: 22 characters and a terminator.
      const char* text = reinterpret_cast<const char*>(g.Host(name));
      const size_t n = strnlen(text, kContentNameMax);
      std::memcpy(g.Host(entry + 1), text, n);
      g.Write<u8>(entry + 1 + static_cast<u32>(n), 0);
    } else {
      ReadHead(g, entry, kNameRecordSize, main_size);
    }
    for (u32 j = 1; j <= slots; ++j) {
      FormatSlotName(g, slot_name, j);
      FillReadDescriptor(g, desc, name, slot_name, slot_size);
      if (LengthFits(g, desc, "enumerate contents")) g.Call(guest::platform::routine::SaveContentRead, desc);
    }
    ++k;
  }
  std::memcpy(g.Host(manager + offsetof(SaveManager, data_buffer)), g.Host(entries), kMaxContents * kNameRecordSize);
}
GUEST_FUNCTION(0x82176A40, EnumerateContents);

// Request code 1: the save content, then the game save of the settings
// record and its new checksum. Without a record (0) the content is written
// and nothing more: no game save, no checksum; the hold runs either way.
void SaveStepWriteContent(Guest& g, u32 owner) {
  Hold hold(g, AddressOf(guest::script::routine::GetMinimumWaitTime));
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  const u32 directory = WorldSaveDirectory(g);
  if (g.Read<u8>(manager + 426741) != 0 && directory != 0 &&
      g.Call(guest::script::routine::CheckSlotSpace, directory, manager + offsetof(SaveManager, root_name)) > 0) {
    return;
  }
  const u32 desc = Descriptor(g);
  if (Status(g) == 0 && LengthFits(g, desc, "write content")) g.Call(guest::platform::routine::SaveContentWrite, desc);
  if (Status(g) != 0 || owner == 0) return;
  g.Call(guest::script::routine::WriteGameSave, directory, owner, g.Read<u8>(manager + 426740));
  if (Status(g) == 0) g.Write<u32>(owner + 588, g.Call(guest::script::routine::SettingsSaveRecordChecksum, owner));
}
GUEST_FUNCTION(0x821CFE38, SaveStepWriteContent);

// Request code 2, which a queued save request sets: the load of the content
// its request record describes (the record the step took) into the data
// buffer, held for the title's zero constant, so only the message's own
// minimum applies. The request names a listed save to load (the launch and
// the save op's load); its completion reads the loaded record. Writing the
// buffer here would put whatever it held over that save.
void ReadRequestedContent(Guest& g, u32) {
  Hold hold(g, g.Read<float>(guest::core::title::kFloatZero));
  const u32 desc = Descriptor(g);
  if (LengthFits(g, desc, "read requested content")) g.Call(guest::platform::routine::SaveContentRead, desc);
}
GUEST_FUNCTION(0x8217B738, ReadRequestedContent);

// The manager's work method: takes the pending code (acquire), copies the
// request, runs its step and publishes code + 9 (release). A word write that
// replaced the code while the step ran is left for the next round.
void Dispatch(Guest& g, u32 manager) {
  const u32 code = LoadCode(g, manager);
  if (code < 1 || code > 9) return;
  GuestFrame frame(g, kDescriptorSize);
  TakenRequest request;
  request.descriptor = frame.Locals();
  std::memcpy(g.Host(request.descriptor), g.Host(manager + offsetof(SaveManager, descriptor)), kDescriptorSize);
  request.owner = g.Read<s32>(manager + offsetof(SaveManager, owner_index));
  request.slot = g.Read<s32>(manager + offsetof(SaveManager, slot_index));
  for (u32 i = 0; i < 3; ++i) request.header[i] = g.Read<u32>(manager + offsetof(SaveManager, header_values) + 4 * i);
  taken = &request;
  const u32 directory = WorldSaveDirectory(g);
  namespace sr = guest::script::routine;
  if (code <= 2) {
    const u32 owner = directory == 0 ? 0 : Entry(g, g.Read<u32>(directory + offsetof(SaveDirectory, owners)), request.owner);
    if (code == 1) {
      g.Call(sr::SaveStepWriteContent, owner);
    } else {
      g.Call(sr::ReadRequestedContent, owner);
    }
  } else if (code <= 7) {
    if (directory != 0) {
      switch (code) {
        case 3: g.Call(sr::DeleteContent, directory); break;
        case 4: g.Call(sr::EnumerateContents, directory); break;
        case 5: g.Call(sr::WriteSlot, directory); break;
        case 6: g.Call(sr::ReadSlot, directory); break;
        default: g.Call(sr::ScanSlots, directory); break;
      }
    }
  } else if (code == 8) {
    if (LengthFits(g, request.descriptor, "word write")) g.Call(guest::platform::routine::SaveContentWrite, request.descriptor);
  }
  taken = nullptr;
  std::atomic_ref<u32> word(*reinterpret_cast<u32*>(g.Host(manager + offsetof(SaveManager, code))));
  u32 expected = ByteSwap(code);
  word.compare_exchange_strong(expected, ByteSwap(code + 9), std::memory_order_acq_rel);
}
GUEST_FUNCTION(0x82203900, Dispatch);

// ---------------------------------------------------------------------------
// Requests.

void RequestSlotRead(Guest& g, u32 directory, s32 slot, s32 owner_index) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  if (LoadCode(g, manager) != 0) return;
  if (slot < 0 || static_cast<u32>(slot) >= core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, slot_headers))))
    return;
  if (owner_index < 0 ||
      static_cast<u32>(owner_index) >= core::CountedArrayCount(g, g.Read<u32>(directory + offsetof(SaveDirectory, buffers))))
    return;
  const u32 owner = Entry(g, g.Read<u32>(directory + offsetof(SaveDirectory, owners)), g.Read<s32>(directory + offsetof(SaveDirectory, current_owner)));
  if (owner == 0) return;
  GuestFrame frame(g, kSlotNameSize);
  FormatSlotName(g, frame.Locals(), static_cast<u32>(slot) + 1);
  g.Call(guest::core::routine::StrCopyBounded, manager + offsetof(SaveManager, root_name), owner + 8, kNameBufferSize);
  g.Call(guest::core::routine::StrCopyBounded, manager + offsetof(SaveManager, file_name), frame.Locals(), kNameBufferSize);
  const u32 desc = manager + offsetof(SaveManager, descriptor);
  g.Write<u32>(desc + offsetof(ContentDescriptor, root), manager + offsetof(SaveManager, root_name));
  g.Write<u32>(desc + offsetof(ContentDescriptor, file), manager + offsetof(SaveManager, file_name));
  g.Write<u32>(desc + offsetof(ContentDescriptor, version), g.Call(guest::core::routine::GetBuildTimeNumber));
  g.Write<u32>(desc + offsetof(ContentDescriptor, data), manager + offsetof(SaveManager, data_buffer));
  g.Write<u32>(desc + offsetof(ContentDescriptor, length), g.Call(guest::script::routine::GetSnapshotCapacity, directory));
  g.Write<s32>(manager + offsetof(SaveManager, slot_index), slot);
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), owner_index);
  HandOver(g, manager, 6);
}
GUEST_FUNCTION(0x821761E8, RequestSlotRead);

void RequestEnumerate(Guest& g, u32 directory) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  if (LoadCode(g, manager) != 0) return;
  g.Write<s32>(directory + offsetof(SaveDirectory, newest_content), -1);
  HandOver(g, manager, 4);
}
GUEST_FUNCTION(0x821769E0, RequestEnumerate);

// Replaces whatever request is pending.
void RequestWordWrite(Guest& g, u32 value) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  const u32 desc = manager + offsetof(SaveManager, descriptor);
  g.Write<u32>(desc + offsetof(ContentDescriptor, root), guest::script::title::kPlatformQueryText);
  g.Write<u32>(desc + offsetof(ContentDescriptor, file), guest::script::title::kPlatformQueryText);
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(desc + 8 + 4 * i, guest::script::title::kWordExtraText);
  g.Write<u32>(desc + offsetof(ContentDescriptor, version), 1);
  g.Write<u32>(desc + offsetof(ContentDescriptor, data), value);
  g.Write<u32>(desc + offsetof(ContentDescriptor, length), 4);
  g.Write<u8>(desc + offsetof(ContentDescriptor, create), 1);
  g.Write<u8>(desc + offsetof(ContentDescriptor, create) + 1, 0);
  HandOver(g, manager, 8);
}
GUEST_FUNCTION(0x821767E0, RequestWordWrite);

void RequestIdleStep(Guest& g) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  if (LoadCode(g, manager) != 0) return;
  HandOver(g, manager, 9);
}
GUEST_FUNCTION(0x82177088, RequestIdleStep);

}  // namespace corvale::guest::script::save
