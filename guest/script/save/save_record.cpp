// The save record of a save-data element: the writer that posts the save
// manager's content write (or stages the record while the manager is busy)
// and the reader that applies a loaded record.
#include "guest/script/save/save_record.h"

#include <algorithm>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_data_element.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/save/settings_record.h"
#include "guest/script/services/session_state.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"
#include "runtime/base/log.h"

namespace corvale::guest::script::save {

namespace {

constexpr u32 kName = offsetof(SaveDataElement, name);  // ObjectName
constexpr u32 kNameSourceMax = sizeof(SaveDataElement::name_source) - 1;
constexpr u32 kEntryText = 24;       // wide text of the context's typed object
constexpr u32 kSaveCounter = 44;     // of the first player record
constexpr u32 kHeaderNameMax = 10;
constexpr u32 kSlotExecute = 13;

// The stream over a data buffer: the capacity as given, but never past the
// buffer itself.
void OpenStream(Guest& g, u32 stream, u32 data, u32 capacity) {
  std::memset(g.Host(stream), 0, sizeof(core::BitStream));
  auto& s = g.At<core::BitStream>(stream);
  s.buffer = data;
  s.capacity = static_cast<s32>(std::min(capacity, kDataBufferSize));
}

void BuildHeader(Guest& g, u32 header, u32 element, u32 context) {
  std::memset(g.Host(header), 0, sizeof(SaveHeader));
  const char* name = reinterpret_cast<const char*>(g.Host(element + kName));
  std::memcpy(g.Host(header + 1), name, strnlen(name, kHeaderNameMax));
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  g.Write<u32>(header + offsetof(SaveHeader, counter), table == 0 ? 0 : g.Read<u32>(table + kSaveCounter));
  // The values the element's float tables hold for the context's two key
  // records; without a context there is no key record, and the title's
  // default value stands.
  const auto value = [&](u32 key) {
    return context == 0 ? g.Read<float>(guest::core::title::kFloatZero) : GetMemberSlotFloat(g, element, context + key);
  };
  g.Write<float>(header + offsetof(SaveHeader, value_a), value(offsetof(SessionSaveContext, key_a)));
  g.Write<float>(header + offsetof(SaveHeader, value_b), value(offsetof(SessionSaveContext, key_b)));
}

// Clears the buffer's first word, then writes the header and the element's
// data from its start.
void Serialise(Guest& g, u32 data, u32 element, u32 context) {
  GuestFrame frame(g, sizeof(SaveHeader) + sizeof(core::BitStream));
  const u32 header = frame.Locals();
  const u32 stream = header + sizeof(SaveHeader);
  g.Write<u32>(data, 0);
  BuildHeader(g, header, element, context);
  OpenStream(g, stream, data, MainSize(g));
  g.Call(guest::core::routine::BitStreamWriteBytes, Ptr<core::BitStream>(stream), static_cast<s32>(sizeof(SaveHeader)), header);
  SettingsSaveRecordWrite(g, element, stream);
}

// The element's name from its stored text, taken as text (never as a
// format) and at most 8 characters of it.
void RenameFromSource(Guest& g, u32 element) {
  GuestFrame frame(g, 16);
  const u32 text = frame.Locals();
  const u32 plain = text + kNameSourceMax + 1;
  const char* source = reinterpret_cast<const char*>(g.Host(element + offsetof(SaveDataElement, name_source)));
  const size_t n = strnlen(source, kNameSourceMax);
  std::memcpy(g.Host(text), source, n);
  g.Write<u8>(text + static_cast<u32>(n), 0);
  g.Write<u8>(plain, '%');
  g.Write<u8>(plain + 1, 's');
  g.Write<u8>(plain + 2, 0);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), element + kName, plain, text);
}

// The running job reads the second buffer when it is a retried deferred
// write: a posted code whose request record points there.
bool JobReadsSecondBuffer(Guest& g, u32 manager) {
  const u32 code = LoadCode(g, manager);
  return code >= 1 && code <= 9 &&
         g.Read<u32>(manager + record::kRequest + offsetof(ContentDescriptor, data)) == manager + record::kSecondBuffer;
}

}  // namespace

void WriteSaveRecord(Guest& g, u32 element, u8 precheck, u8 open_mode, u8 refresh) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  const u32 context = WorldSaveDirectory(g);
  if (LoadCode(g, manager) != 0) {
    // A later deferral replaces the earlier one (and a deferred slot
    // request). While a retried write reads the second buffer, nothing is
    // staged over it: the retry serialises the element afresh instead.
    u8 pending = record::kNotStaged;
    if (!JobReadsSecondBuffer(g, manager)) {
      Serialise(g, manager + record::kSecondBuffer, element, context);
      pending = record::kStaged;
    }
    g.Write<u8>(manager + record::kDeferredWrite, pending);
    g.Write<u8>(manager + record::kDeferredSlotRequest, 0);
    g.Write<u8>(manager + record::kDeferredPrecheck, precheck);
    g.Write<u8>(manager + record::kDeferredOpenMode, open_mode);
    g.Write<u8>(manager + record::kDeferredRefresh, refresh);
    return;
  }

  if (refresh != 0) {
    RenameFromSource(g, element);
    g.CallVirtual(element, kSlotExecute, element);
    ResetSaveElement(g, element, 1);
  }

  u32 data = manager + offsetof(SaveManager, data_buffer);
  const u8 pending = g.Read<u8>(manager + record::kDeferredWrite);
  g.Write<u8>(manager + record::kDeferredWrite, 0);
  if (pending == record::kStaged) {
    data = manager + record::kSecondBuffer;
  } else {
    Serialise(g, data, element, context);
  }

  g.Call(guest::core::routine::StrCopyBounded, manager + record::kNameA, element + kName, record::kNameSize);
  g.Call(guest::core::routine::StrCopyBounded, manager + record::kNameB, element + kName, record::kNameSize);
  g.Call(guest::core::routine::WStrCopyBounded, manager + record::kTextD, element + offsetof(SaveDataElement, first_text), record::kWideTextSize);
  g.Call(guest::core::routine::WStrCopyBounded, manager + record::kTextE, element + offsetof(SaveDataElement, second_text), record::kWideTextSize);
  // Text C is always the manager's own copy: the typed object's text may be
  // freed by this thread while the worker reads the request.
  const u32 typed = context == 0 ? 0
                                 : g.Call(guest::script::routine::ObjectHandleTableResolveTyped,
                                          Ptr<core::HandleRef>(context + offsetof(SessionSaveContext, typed_handle)), 0);
  if (typed != 0) {
    const u32 text = g.Read<u32>(typed + kEntryText);
    g.Call(guest::core::routine::WStrCopyBounded, manager + record::kTextC, text != 0 ? text : u32{guest::script::title::kDefaultName},
           record::kWideTextSize);
  } else {
    g.Call(guest::core::routine::StrToWStrBounded, manager + record::kTextC, u32{guest::core::title::kLanguageSecondFormat},
           record::kWideTextSize);
  }

  GuestFrame frame(g, kDescriptorSize);
  const u32 request = frame.Locals();
  std::memset(g.Host(request), 0, kDescriptorSize);
  auto& r = g.At<ContentDescriptor>(request);
  r.root = manager + record::kNameA;
  r.file = manager + record::kNameB;
  g.Write<u32>(request + 8, manager + record::kTextC);
  g.Write<u32>(request + 12, manager + record::kTextD);
  g.Write<u32>(request + 16, manager + record::kTextE);
  r.version = g.Call(guest::core::routine::GetBuildTimeNumber);
  r.data = data;
  r.length = MainSize(g);
  g.Write<u8>(request + offsetof(ContentDescriptor, create), open_mode);
  g.Write<u8>(request + offsetof(ContentDescriptor, create) + 1, 1);
  std::memcpy(g.Host(manager + record::kRequest), g.Host(request), kDescriptorSize);

  const s32 index = context == 0 ? -1 : g.Call(guest::script::routine::FindWordIndexAt84, context, element);
  g.Write<s32>(manager + record::kElementIndex, index);
  g.Write<u8>(manager + record::kRefresh, refresh);
  g.Write<u8>(manager + record::kPrecheck, precheck);
  HandOver(g, manager, record::kWriteJob);
}

void ReadSaveRecord(Guest& g, u32 element) {
  if (g.Read<u32>(guest::core::title::kPlatformBusyWord) != 0) return;
  ResetSaveElement(g, element, 1);
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  GuestFrame frame(g, sizeof(SaveHeader) + sizeof(core::BitStream));
  const u32 header = frame.Locals();
  const u32 stream = header + sizeof(SaveHeader);
  OpenStream(g, stream, manager + offsetof(SaveManager, data_buffer), MainSize(g));
  std::memset(g.Host(header), 0, sizeof(SaveHeader));
  g.Call(guest::core::routine::BitStreamReadBytes, Ptr<core::BitStream>(stream), static_cast<s32>(sizeof(SaveHeader)), header);
  if (const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable); table != 0) {
    g.Write<u32>(table + kSaveCounter, g.Read<u32>(header + offsetof(SaveHeader, counter)));
  }
  SettingsSaveRecordRead(g, element, stream);
  const u32 context = WorldSaveDirectory(g);
  if (context != 0) g.Call(guest::script::tracks::routine::ResetIndexTableIfCurrent, context, element);
  g.Write<u32>(element + offsetof(SaveDataElement, checksum), g.Call(guest::script::routine::SettingsSaveRecordChecksum, element));
}

}  // namespace corvale::guest::script::save
