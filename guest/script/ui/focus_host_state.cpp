// The state of focus host trees on bit streams (saves and peers): one
// host's record with its saved child hosts nested inside it, and the hosts
// attached to a holder (the global one and the five camera stacks').
//
// Streams come from saves and peers: every single bit goes through TakeBit
// (zeros past the data, so each list ends with its stream). A record is read
// into the object its handle names only when that object is a focus host. A
// record of an object of another class, or of one that is gone, ends the
// stream: it has no length to skip, and its first field, the base level, is
// laid out by the reading host's own schema, so it cannot be read past. No
// object of another class is written. Nesting past kMaxNestedHosts ends the
// stream.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/model/run_mode.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace cr = guest::core::routine;
namespace title = guest::core::title;

Ptr<core::BitStream> Stream(u32 stream) { return Ptr<core::BitStream>(stream); }

constexpr u32 kSavedFlags = 0x0B;  // 0x01, 0x02 and 0x08 of +464
constexpr u32 kNotSaved = 0x20;
constexpr u32 kTicks = offsetof(FocusHost, ticks_total), kInputTicks = offsetof(FocusHost, input_ticks);
constexpr u32 kEntries = offsetof(FocusHost, entry_word);
constexpr u32 kBound = widget::kHandler;  // handle of the object the host serves
constexpr u32 kId = 8;                    // an element's id in its host's id table

void PutBit(Guest& g, u32 stream, u32 bit) { g.Call(cr::BitStreamPutBit, Stream(stream), static_cast<u8>(bit)); }

// A host takes part in saves while the object it serves lives and it is not
// marked as left out.
bool Saved(Guest& g, u32 host) {
  return core::ResolveHandle(g, g.Read<u32>(host + kBound)) != 0 && (g.Read<u32>(host + widget::kFlags) & kNotSaved) == 0;
}

// The tree cannot be read on: the rest of the stream is given up.
void EndStream(Guest& g, u32 stream, const char* why) {
  GUEST_LOG_ONCE(kWarning, "corvale: a focus host tree in a bit stream {}; the rest of the stream is not read", why);
  core::BitStream& s = g.At<core::BitStream>(stream);
  s.cursor = static_cast<s32>(static_cast<u32>(s.capacity) * 8);
}

// The object a record's handle names, when it is a focus host, else 0 (the
// stream then ends at its record).
u32 HostNamed(Guest& g, u32 handle) {
  const u32 object = core::ResolveHandle(g, handle);
  if (object == 0 || g.Call(guest::script::routine::Class4FFA0C5BDynamicCast, object) == 0) return 0;
  return object;
}

void LogCutRing(bool whole) {
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a focus host ring that does not close is written up to {} hosts", kMaxWalkSteps);
}

void WriteTree(Guest& g, u32 host, u32 stream, u32 depth) {
  // The base level: the host's slot tables, its reference record and its
  // embedded element's tree.
  elements::SlotTableObjectPackState(g, host, stream);
  g.Call(cr::BitStreamWriteU32, Stream(stream), g.Read<u32>(host + widget::kFlags) & kSavedFlags, 32, u8{1});
  g.Call(cr::WriteBitU32, host + kTicks, stream);
  g.Call(cr::WriteBitU32, host + kInputTicks, stream);
  const u32 selected = g.Read<u32>(host + widget::kFocusedElement);
  g.Call(cr::BitStreamWriteU32, Stream(stream), selected != 0 ? g.Read<u32>(selected + kId) : 0u, 32, u8{1});
  g.Call(elements::routine::PendingEntryQueueWriteBits, host + kEntries, stream);
  if (depth < kMaxNestedHosts) {
    LogCutRing(WalkRing(g, g.Read<u32>(host + widget::kFirstChild), widget::kNextSibling, [&](u32 child) {
      if (!Saved(g, child)) return true;
      PutBit(g, stream, 1);
      g.Call(cr::BitStreamWriteObjectRef, child + offsetof(core::ManagedObject, handle), Stream(stream));
      WriteTree(g, child, stream, depth + 1);
      return true;
    }));
  } else {
    GUEST_LOG_ONCE(kWarning, "corvale: focus hosts nested deeper than {} are not saved", kMaxNestedHosts);
  }
  PutBit(g, stream, 0);
}

// False when the tree could not be read on (the stream is then at its end).
// A host of 0 (the record names no focus host here) ends the stream.
bool ReadTree(Guest& g, u32 host, u32 stream, u32 depth) {
  if (host == 0) {
    EndStream(g, stream, "names an object that is no focus host here, and its record cannot be read past");
    return false;
  }
  g.Call(elements::routine::Class7ABC85D2ReadStateDelta, host, stream);
  GuestFrame frame(g, 8);
  const u32 local = frame.Locals();
  g.Write<u32>(local, 0);
  g.Call(cr::BitStreamReadU32, Stream(stream), local, 32, u8{1});
  const u32 flags = g.Read<u32>(host + widget::kFlags);
  g.Write<u32>(host + widget::kFlags, (flags & ~kSavedFlags) | (g.Read<u32>(local) & kSavedFlags));
  g.Call(cr::ReadBitU32, host + kTicks, stream);
  g.Call(cr::ReadBitU32, host + kInputTicks, stream);
  g.Write<u32>(local, 0);
  g.Call(cr::BitStreamReadU32, Stream(stream), local, 32, u8{1});
  g.Write<u32>(host + widget::kFocusedElement, g.Call(guest::script::routine::IdTableFind, host, g.Read<u32>(local)));
  g.Call(elements::routine::PendingEntryQueueReadBits, host + kEntries, stream);
  while (TakeBit(g, stream) != 0) {
    if (depth == kMaxNestedHosts) {
      EndStream(g, stream, "nests deeper than the hosts allow");
      return false;
    }
    g.Write<u32>(local, 0);
    g.Call(cr::BitStreamReadObjectRef, local, Stream(stream));
    if (!ReadTree(g, HostNamed(g, g.Read<u32>(local)), stream, depth + 1)) return false;
  }
  return true;
}

}  // namespace

void FocusHostWriteState(Guest& g, u32 host, u32 stream) { WriteTree(g, host, stream, 0); }

void FocusHostReadState(Guest& g, u32 host, u32 stream) { ReadTree(g, host, stream, 0); }

void SyncAttachmentList(Guest& g, u32 holder, u32 sync, s32 form) {
  const u32 mode = g.Read<u32>(sync + offsetof(BitSyncContext, mode));
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 stream = g.Read<u32>(sync + offsetof(BitSyncContext, write_stream));
    LogCutRing(WalkHeadRing(g, holder + screen::kTopLevel, widget::kNextSibling, [&](u32 host) {
      if (!Saved(g, host)) return;
      PutBit(g, stream, 1);
      if (form == 0) {
        // The full record is the host element tree's: its target, its key
        // and its child hosts.
        g.Call(guest::script::routine::HostElementWriteTree, host, stream);
      } else if (form == 1) {
        g.Call(cr::BitStreamWriteObjectRef, host + offsetof(core::ManagedObject, handle), Stream(stream));
        FocusHostWriteState(g, host, stream);
      }
    }));
    PutBit(g, stream, 0);
    return;
  }
  if ((mode & sync_mode::kRead) == 0) return;
  const u32 stream = g.Read<u32>(sync + offsetof(BitSyncContext, read_stream));
  RunModeHeld held(g);
  if (form == 0) g.Call(guest::script::routine::ClearAttachments, holder, 1u);
  GuestFrame frame(g, 8);
  const u32 handle = frame.Locals();
  while (TakeBit(g, stream) != 0) {
    if (form == 0) {
      // The widget tree's reader: the host found by its key or made from
      // its target, at the top of the holder's ring.
      g.Call(routine::WidgetReadTree, stream, holder, 0u);
    } else if (form == 1) {
      g.Write<u32>(handle, 0);
      g.Call(cr::BitStreamReadObjectRef, handle, Stream(stream));
      // A handle that names no focus host here ends the stream.
      if (!ReadTree(g, HostNamed(g, g.Read<u32>(handle)), stream, 0)) return;
    }
  }
}

void SyncCameraAttachments(Guest& g, u32 sync, s32 form) {
  SyncAttachmentList(g, title::kWaitScreenSource, sync, form);
  for (u32 i = 0; i < elements::kCameraStackCount; ++i) {
    // The camera-stack object is read again for every stack; without one
    // there are no stack holders (the writer and the reader see the same).
    const u32 stacks = g.Read<u32>(title::kCameraStacks);
    if (stacks == 0) break;
    SyncAttachmentList(g, stacks + elements::kCameraStackSize * i + elements::kCameraStackManager, sync, form);
  }
}
GUEST_FUNCTION(0x8223C250, SyncCameraAttachments);

}  // namespace corvale::guest::script::ui
