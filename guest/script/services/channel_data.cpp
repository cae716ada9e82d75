// The channel elements of the global state object: entries found by key
// pair, the distinct key pairs in order, and the data of each pair kept back
// to back in the object's buffer, received from and sent to a target through
// its data-record slot.
#include <cstring>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/script/services/session_state.h"
#include "guest/script/title_data.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

SessionState& At(Guest& g, u32 owner) { return g.At(Ptr<SessionState>(owner)); }
u64 Pair(Guest& g, u32 key) { return g.Read<u64>(key); }
u32 Element(Guest& g, u32 array, u32 i) { return g.Read<u32>(array + 4 * i); }

inline constexpr u32 kChannelName = 8;      // a channel element's 8-bit name
inline constexpr u32 kChannelEntries = 48;  // its counted array of entries
inline constexpr u32 kEntryDescribeSlot = 7;
inline constexpr u32 kDescriptionRoom = 256;  // the formatter writes at most 256 bytes

// The data record a target's slot 23 takes, and its buffer descriptor.
struct DataRecord {
  be<u32> kind;
  be<u32> fill;   // the descriptor for kFillBuffer
  be<u32> take;   // the descriptor for kTakeBuffer
  be<u32> none[2];
  be<u32> zero;
  u8 one;
  u8 pad25[3];
};
GUEST_SIZE(DataRecord, 28);
GUEST_OFFSET(DataRecord, one, 24);

struct BufferDescriptor {
  be<u32> data;
  be<u32> size;
  be<u32> written_bits;  // written by the target for kFillBuffer
  be<u32> zero;
  u8 flags[2];
  u8 failed;
  u8 pad19;
  be<u32> zero20;
};
GUEST_SIZE(BufferDescriptor, 24);
GUEST_OFFSET(BufferDescriptor, failed, 18);

inline constexpr u32 kFillBuffer = 0x2001;
inline constexpr u32 kTakeBuffer = 0x4002;
inline constexpr u32 kSlotExchangeData = 23;
inline constexpr u32 kReceiveBufferSize = 0x20000;  // 131,072 bytes
inline constexpr u32 kTargetKey = 48;
inline constexpr u32 kTargetFlags = 100;
inline constexpr u32 kReferenceFilter = 6320;

// Calls the target's slot 23 with a record of `kind` over a descriptor of
// `data`/`size`; the descriptor as the target left it.
BufferDescriptor Exchange(Guest& g, u32 target, u32 kind, u32 data, u32 size) {
  GuestFrame frame(g, sizeof(DataRecord) + sizeof(BufferDescriptor));
  const u32 record = frame.Locals();
  const u32 descriptor = record + sizeof(DataRecord);
  g.At<BufferDescriptor>(descriptor) = BufferDescriptor{};
  g.At<BufferDescriptor>(descriptor).data = data;
  g.At<BufferDescriptor>(descriptor).size = size;
  DataRecord r{};
  r.kind = kind;
  r.fill = kind == kFillBuffer ? descriptor : 0;
  r.take = kind == kTakeBuffer ? descriptor : 0;
  r.none[0] = 0xFFFFFFFF;
  r.none[1] = 0xFFFFFFFF;
  r.one = 1;
  g.At<DataRecord>(record) = r;
  g.CallVirtual(target, kSlotExchangeData, record);
  return g.At<BufferDescriptor>(descriptor);
}

// The data offset of pair index `index`, or nothing when the index lies past
// the offsets array.
bool PairOffset(Guest& g, u32 owner, s32 index, s32& offset) {
  const u32 offsets = At(g, owner).offsets;
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, offsets)) return false;
  offset = g.Read<s32>(offsets + 4 * static_cast<u32>(index));
  return true;
}

void ShiftLaterOffsets(Guest& g, u32 owner, s32 after, s32 by) {
  const u32 offsets = At(g, owner).offsets;
  for (u32 i = 0; i < core::CountedArrayCount(g, offsets); ++i) {
    const s32 other = g.Read<s32>(offsets + 4 * i);
    if (other > after) g.Write<s32>(offsets + 4 * i, other + by);
  }
}

}  // namespace

u32 FindKeyPairEntry(Guest& g, u32 container, u32 key, u32 out_index) {
  const u64 wanted = Pair(g, key);
  const u32 entries = g.Read<u32>(container + kElementEntries);
  for (u32 i = 0; i < core::CountedArrayCount(g, entries); ++i) {
    const u32 entry = Element(g, entries, i);
    if (entry != 0 && Pair(g, entry + kEntryKey) == wanted) {
      if (out_index != 0) g.Write<s32>(out_index, static_cast<s32>(i));
      return entry;
    }
  }
  if (out_index != 0) g.Write<s32>(out_index, -1);
  return 0;
}

u32 FindEntryByPairKey(Guest& g, u32 key, u32 containers, u32 out_outer, u32 out_inner) {
  for (u32 i = 0; i < core::CountedArrayCount(g, containers); ++i) {
    const u32 container = Element(g, containers, i);
    if (container == 0) continue;
    const u32 entry = FindKeyPairEntry(g, container, key, out_inner);
    if (entry != 0) {
      if (out_outer != 0) g.Write<s32>(out_outer, static_cast<s32>(i));
      return entry;
    }
  }
  if (out_outer != 0) g.Write<s32>(out_outer, -1);
  if (out_inner != 0) g.Write<s32>(out_inner, -1);
  return 0;
}

u32 FindChannelByKey(Guest& g, u32 owner, u32 key, u32 out_outer, u32 out_inner) {
  const u32 elements = At(g, owner).elements;
  for (u32 i = 0; i < core::CountedArrayCount(g, elements); ++i) {
    const u32 element = Element(g, elements, i);
    if (element == 0) continue;
    GuestFrame frame(g, 4);
    FindKeyPairEntry(g, element, key, frame.Locals());
    const s32 inner = g.Read<s32>(frame.Locals());
    g.Write<s32>(out_inner, inner);
    if (inner >= 0) {
      g.Write<s32>(out_outer, static_cast<s32>(i));
      return 1;
    }
  }
  return 0;
}

void DescribeChannelByKey(Guest& g, u32 owner, u32 key, u32 out) {
  const u32 default_text = guest::core::title::kLanguageUnknownText;
  g.Call(guest::core::routine::StrCpy, out, default_text);
  GuestFrame frame(g, 8 + kDescriptionRoom);
  const u32 outer = frame.Locals();
  const u32 inner = outer + 4;
  const u32 text = outer + 8;
  if (FindChannelByKey(g, owner, key, outer, inner) == 0) return;
  const u32 element = Element(g, At(g, owner).elements, g.Read<u32>(outer));
  if (element == 0) return;
  g.CallAt(AddressOf(guest::core::routine::StrFormat), text, default_text);
  const s32 index = g.Read<s32>(inner);
  const u32 entries = g.Read<u32>(element + kChannelEntries);
  const u32 count = entries != 0 ? core::CountedArrayCount(g, entries) : 0;
  if (index >= 0 && static_cast<u32>(index) < count) {
    if (const u32 entry = Element(g, entries, static_cast<u32>(index))) g.CallVirtual(entry, kEntryDescribeSlot, text);
  }
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), out, guest::script::title::kChannelTextPattern, element + kChannelName, text);
}
GUEST_FUNCTION(0x821A0AA0, DescribeChannelByKey);

std::vector<u64> ChannelPairs(Guest& g, u32 owner, u32 capacity) {
  std::vector<u64> pairs;
  const u32 elements = At(g, owner).elements;
  // The capacity holds inside an element too.
  for (u32 e = 0; e < core::CountedArrayCount(g, elements) && pairs.size() < capacity; ++e) {
    const u32 element = Element(g, elements, e);
    if (element == 0) continue;
    const u32 entries = g.Read<u32>(element + kElementEntries);
    for (u32 k = 0; k < core::CountedArrayCount(g, entries) && pairs.size() < capacity; ++k) {
      const u32 entry = Element(g, entries, k);
      if (entry == 0) continue;
      const u64 pair = Pair(g, entry + kEntryKey);
      bool known = false;
      for (const u64 p : pairs) known = known || p == pair;
      if (!known) pairs.push_back(pair);
    }
  }
  return pairs;
}

u32 CollectChannelPairs(Guest& g, u32 owner, u32 list, u32 capacity) {
  const std::vector<u64> pairs = ChannelPairs(g, owner, capacity);
  for (size_t i = 0; i < pairs.size(); ++i) g.Write<u64>(list + 8 * static_cast<u32>(i), pairs[i]);
  return static_cast<u32>(pairs.size());
}

s32 FindPairIndex(Guest& g, u32 owner, u32 key) {
  const u64 wanted = Pair(g, key);
  if (wanted == 0) return -1;
  const std::vector<u64> pairs = ChannelPairs(g, owner, kPairCapacity);
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i] == wanted) return static_cast<s32>(i);
  }
  return -1;
}

u32 GetPairDataSize(Guest& g, u32 owner, s32 index) {
  s32 start = -1;
  if (!PairOffset(g, owner, index, start) || start < 0) return 0;
  // The data runs to the next pair's data, or to the end of the bytes in use.
  const u32 offsets = At(g, owner).offsets;
  u32 end = At(g, owner).used;
  for (u32 i = 0; i < core::CountedArrayCount(g, offsets); ++i) {
    const s32 other = g.Read<s32>(offsets + 4 * i);
    if (other > start && static_cast<u32>(other) < end) end = static_cast<u32>(other);
  }
  return end > static_cast<u32>(start) ? end - static_cast<u32>(start) : 0;
}

void RemoveMemberKey(Guest& g, u32 state, u32 key) {
  const s32 index = g.Call(guest::script::routine::FindPackedEntry, state, key);
  s32 start = -1;
  if (!PairOffset(g, state, index, start) || start < 0) return;
  const u32 size = GetPairDataSize(g, state, index);
  SessionState& s = At(g, state);
  const u32 from = static_cast<u32>(start);
  std::memmove(g.Host(s.buffer + from), g.Host(s.buffer + from + size), s.used - from - size);
  ShiftLaterOffsets(g, state, start, -static_cast<s32>(size));
  g.Write<s32>(s.offsets + 4 * static_cast<u32>(index), -1);
  s.used = s.used - size;
}

u32 ReceiveChannelData(Guest& g, u32 owner, u32 target) {
  if ((g.Read<u32>(target + kTargetFlags) & 0x1) == 0) return 0;
  // The session filter word is read as the session's flag word, which the
  // send gate tests the same way (0x1 set without 0x4 refuses).
  if ((g.Read<u8>(guest::script::title::kNetModeByte) & 0x5) == 0x1) return 0;
  if ((At(g, owner).flags & 0x1) == 0) return 0;
  if ((g.Read<u32>(g.Read<u32>(guest::core::title::kCurrentSession) + kReferenceFilter) & 0x8) != 0) return 0;
  const s32 index = g.Call(guest::script::routine::FindPackedEntry, owner, target + kTargetKey);
  s32 start = -1;
  if (index < 0) return 0;
  if (!PairOffset(g, owner, index, start)) {
    GUEST_LOG_ONCE(kWarning, "corvale: channel data of a key pair past the offsets array refused");
    return 0;
  }
  GuestFrame frame(g, kReceiveBufferSize);
  const u32 local = frame.Locals();
  const BufferDescriptor filled = Exchange(g, target, kFillBuffer, local, kReceiveBufferSize);
  if (filled.failed != 0) return 0;
  const u32 length = filled.written_bits / 8;
  if (length > kReceiveBufferSize) {
    GUEST_LOG_ONCE(kWarning, "corvale: channel data longer than the receive buffer refused");
    return 0;
  }
  SessionState& s = At(g, owner);
  const u32 capacity = core::CountedArrayCount(g, s.buffer);
  const u32 used = s.used;
  if (start < 0) {
    if (used + length >= capacity) return 0;
    std::memcpy(g.Host(s.buffer + used), g.Host(local), length);
    g.Write<s32>(s.offsets + 4 * static_cast<u32>(index), static_cast<s32>(used));
    s.used = used + length;
    return 1;
  }
  const u32 old = GetPairDataSize(g, owner, index);
  const u32 total = used - old + length;
  if (total > capacity) return 0;
  const u32 from = static_cast<u32>(start);
  std::memmove(g.Host(s.buffer + from + length), g.Host(s.buffer + from + old), used - from - old);
  ShiftLaterOffsets(g, owner, start, static_cast<s32>(length) - static_cast<s32>(old));
  std::memcpy(g.Host(s.buffer + from), g.Host(local), length);
  s.used = total;
  return 1;
}

void SendChannelData(Guest& g, u32 owner, u32 target) {
  const s32 index = g.Call(guest::script::routine::FindPackedEntry, owner, target + kTargetKey);
  s32 start = -1;
  if (index < 0 || !PairOffset(g, owner, index, start) || start < 0) return;
  const u32 buffer = At(g, owner).buffer;
  const u32 from = static_cast<u32>(start);
  Exchange(g, target, kTakeBuffer, buffer + from, core::CountedArrayCount(g, buffer) - from);
}

// The owner's targets (the object its +116 handle names and the cine
// managers it owns); the two member entries follow them.
void CollectTargetsPlusTwo(Guest& g, u32 owner, u32 out, u32 count) {
  g.Call(guest::script::routine::CollectObjectCineManagers, owner, out, count);
  for (const u32 member : At(g, owner).members) {
    const u32 n = g.Read<u32>(count);
    g.Write<u32>(out + 4 * n, member);
    g.Write<u32>(count, n + 1);
  }
}


// A game session is a channel owner: its child transitions and state sync
// find a child's slot by the child's key pair, store a child's state in the
// data buffer and hand it back to the child through these.
GUEST_FUNCTION(0x821A0C10, FindPairIndex);        // FindPackedEntry
GUEST_FUNCTION(0x821A0DD8, ReceiveChannelData);   // GameSession::StoreChildState
GUEST_FUNCTION(0x821A10B8, SendChannelData);      // GameSession::ApplyChildState

}  // namespace corvale::guest::script
