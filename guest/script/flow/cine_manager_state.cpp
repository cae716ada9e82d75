// The engine-wide state around the cine managers: the bit-stream sync of the
// two managers, the current index, the session's flag bits and references;
// a cine manager's destructor body; the pad float pairs an object takes from
// the override state and the pad state blocks; and enabling a view with a
// new value for its rate record.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/input.h"
#include "guest/script/services/sync.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// The synced object: its flag word, the referenced world object (sent as its
// id pair at +8) and the pair of words after it.
constexpr u32 kObjectFlags = 360, kObjectReference = 896, kObjectWords = 900;
constexpr u32 kReferenceIdPair = 8;
// The flag bits that travel, in stream order; bit 3 is cleared by a read.
constexpr u32 kSyncedFlagBits[] = {12, 13, 15, 14, 21, 9, 10};
constexpr u32 kReadClearedBit = 3;

constexpr u32 kManagerChildren = 96, kManagerRecord = 100, kManagerIndex = 256;
constexpr u32 kCineManagerCount = 2;

// The object that takes the pad float pairs: its flag word, the record the
// pair routine is given, the override pair and the four pad pairs.
constexpr u32 kPairFlags = 112, kPairRecord = 128, kOverridePair = 12636, kPadPairs = 12644;
constexpr u32 kPairsPresent = 0x40000000, kPairsApplied = 0x1;
// The override state record: its flag byte, its active byte and the source
// point.
constexpr u32 kOverrideFlag = 124, kOverrideActive = 127, kOverrideX = 148, kOverrideY = 152;
// A pad state block: its two floats and the byte that enables them with the
// flag byte.
constexpr u32 kPadFloatA = 1992, kPadFloatB = 2016, kPadEnabled = 2081;
constexpr u32 kPadBlocks = 4;

// A view record's rate record that EnableViewAndUpdateRate feeds, and the
// words of that record its result comes from.
constexpr u32 kViewRate = 3540, kRateStart = 8, kRateStep = 20;

}  // namespace

// (object, sync record): writes (mode bit 0, which wins) or reads (bit 1)
// the two cine managers, the current manager index, seven flag bits, the
// referenced world object and two words. A read takes its single bits
// through the capacity-bounded reader, so a short stream reads zeros.
void SyncCineAndFlagState(Guest& g, u32 object, u32 sync) {
  const u32 mode = g.Read<u32>(sync);
  if ((mode & (sync_mode::kWrite | sync_mode::kRead)) == 0) return;
  g.Call(guest::script::routine::SyncCineManagerPresence, object, sync, 0u);
  g.Call(guest::script::routine::SyncCineManagerPresence, object, sync, 1u);
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 writer_at = g.Read<u32>(sync + offsetof(BitSyncContext, write_stream));
    const Ptr<core::BitStream> writer(writer_at);
    g.Call(guest::core::routine::BitStreamWriteS32, writer, g.Read<s32>(guest::core::title::kCineManagerIndex), 32, u8{1});
    const u32 flags = g.Read<u32>(object + kObjectFlags);
    for (const u32 bit : kSyncedFlagBits) g.Call(guest::core::routine::BitStreamPutBit, writer, static_cast<u8>((flags >> bit) & 1));
    const u32 reference = g.Read<u32>(object + kObjectReference);
    g.Call(guest::core::routine::BitStreamPutBit, writer, u8{reference != 0});
    if (reference != 0) g.Call(guest::core::routine::WriteBitU32Pair, reference + kReferenceIdPair, writer_at);
    g.Call(guest::core::routine::WriteBitU32Pair, object + kObjectWords, writer_at);
    return;
  }
  const u32 reader = g.Read<u32>(sync + offsetof(BitSyncContext, read_stream));
  g.Call(guest::core::routine::BitStreamReadS32, Ptr<core::BitStream>(reader), guest::core::title::kCineManagerIndex, 32, u8{1});
  u32 flags = g.Read<u32>(object + kObjectFlags);
  for (const u32 bit : kSyncedFlagBits) flags = TakeBit(g, reader) != 0 ? flags | (1u << bit) : flags & ~(1u << bit);
  g.Write<u32>(object + kObjectFlags, flags & ~(1u << kReadClearedBit));
  u32 reference = 0;
  if (TakeBit(g, reader) != 0) {
    GuestFrame frame(g, 16);
    const u32 pair = frame.Locals();
    g.Write<u32>(pair, 0);
    g.Write<u32>(pair + 4, 0);
    g.Call(guest::core::routine::ReadBitU32Pair, pair, reader);
    reference = g.Call(guest::script::routine::ForEachWorldEntry, pair);
  }
  g.Write<u32>(object + kObjectReference, reference);
  g.Call(guest::core::routine::ReadBitU32Pair, object + kObjectWords, reader);
}
GUEST_FUNCTION(0x821D19D0, SyncCineAndFlagState);

// (manager): deletes the children, leaves the manager table, destroys the
// embedded record and the child array, then the managed-object base. The
// table entry is cleared only when the manager's index names one of the two
// entries and that entry holds this manager.
void CineManagerDestroyBody(Guest& g, u32 manager) {
  g.Write<u32>(manager, guest::script::title::kCineManagerVtable);
  g.Call(guest::core::routine::DeleteChildObjects, manager);
  const u32 index = g.Read<u32>(manager + kManagerIndex);
  const u32 entry = guest::core::title::kCineManagers + 4 * index;
  if (index < kCineManagerCount && g.Read<u32>(entry) == manager) g.Write<u32>(entry, 0);
  g.Call(guest::script::managed::routine::Class355DestroyBody, manager + kManagerRecord);
  g.Call(guest::core::routine::FreeCountedArray, manager + kManagerChildren);
  g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(manager));
}
GUEST_FUNCTION(0x821D17E0, CineManagerDestroyBody);

// (object, view): the override state's integer point and each pad block's
// float pair, or the neutral pair for a source that is off; the present-bit
// is set again by each source that sets it. With the object's apply bit the
// pair routine takes each present pair; its result is not used (it goes to a
// scratch pair).
void RefreshPadFloatPairs(Guest& g, u32 object, u32 view) {
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  const u32 at_flags = object + kPairFlags;
  g.Write<u32>(at_flags, g.Read<u32>(at_flags) & ~kPairsPresent);
  auto mark_present = [&] { g.Write<u32>(at_flags, g.Read<u32>(at_flags) | kPairsPresent); };
  auto apply = [&](u32 pair) {
    if ((g.Read<u32>(at_flags) & kPairsApplied) == 0) return;
    GuestFrame frame(g, 16);
    g.Call(guest::script::routine::PickPlanePoint, pair, view, object + kPairRecord, frame.Locals());
  };
  auto store = [&](u32 pair, float x, float y) {
    g.Write<float>(pair, x);
    g.Write<float>(pair + 4, y);
  };

  const u32 overrides = guest::core::title::kGlobalStateRecord;
  const u32 pair = object + kOverridePair;
  if (g.Read<u8>(overrides + kOverrideFlag) == 0) {
    store(pair, neutral, neutral);
  } else {
    if (g.Read<u8>(overrides + kOverrideActive) == 0) mark_present();
    store(pair, static_cast<float>(g.Read<s32>(overrides + kOverrideX)), static_cast<float>(g.Read<s32>(overrides + kOverrideY)));
    apply(pair);
  }

  for (u32 i = 0; i < kPadBlocks; ++i) {
    const u32 block = guest::core::title::kControllerStates + i * sizeof(input::PadRecord);
    const u32 p = object + kPadPairs + 8 * i;
    if (g.Read<u8>(block + offsetof(input::PadRecord, state_a)) == 0 || g.Read<u8>(block + kPadEnabled) == 0) {
      store(p, neutral, neutral);
      continue;
    }
    mark_present();
    store(p, g.Read<float>(block + kPadFloatA), g.Read<float>(block + kPadFloatB));
    apply(p);
  }
}
GUEST_FUNCTION(0x821D2E28, RefreshPadFloatPairs);

// (view, unused, ticks, value): enables the view, then feeds the value to its
// rate record. The rate update stores its result rather than handing it
// back, so the result is read from the record: the step rate it stored for
// a non-zero tick count, the start rate (the neutral value it set) for 0.
float EnableViewAndUpdateRate(Guest& g, u32 view, u32, s32 ticks, float value) {
  g.Call(guest::script::routine::SetProjectionMode, view, u8{1});
  const u32 rate = view + kViewRate;
  g.Call(guest::script::routine::FloatRateRecordUpdate, rate, value, ticks);
  return g.Read<float>(rate + (ticks == 0 ? kRateStart : kRateStep));
}
GUEST_FUNCTION(0x821D7B60, EnableViewAndUpdateRate);

}  // namespace corvale::guest::script::flow
