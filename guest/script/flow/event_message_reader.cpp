// The bit-stream reader of an event message, which delivers the event it
// carries at once.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/handles.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/flow/event_messages.h"
#include "guest/script/routines.h"
#include "guest/script/services/priority_lists.h"
#include "guest/script/services/session_messages.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;

// The object filter word: the filter is on; script code still runs while it
// is on.
constexpr u32 kObjectFilterOn = 0x1;
constexpr u32 kScriptRunsFiltered = 0x4;

// The event arguments' two scratch words and the room each gets.
constexpr u32 kArgsScratchA = offsetof(EventMessage, args) + 16;
constexpr u32 kArgsScratchB = offsetof(EventMessage, args) + 20;
constexpr u32 kScratchBytes = 64;

}  // namespace

// The fields come in the order the writer put them; a message whose target
// is gone is still read whole, so the stream stays in step, and dropped.
void EventMessageReadAndDeliver(Guest& g, u32 message, u32 stream, u32 /*a*/, u32 /*b*/, u32 context) {
  if ((g.Call(sr::QueryGlobalStateObject, 0u) & 0xFF) == 0 || (g.Call(sr::IsGlobalStateFlagSet) & 0xFF) != 0) {
    SkipRest(g, stream);
    return;
  }
  const Ptr<core::BitStream> bits(stream);
  g.Call(cr::BitStreamReadObjectRef, message + offsetof(EventMessage, target), bits);
  // The scratch areas live in this frame until the event is delivered.
  GuestFrame frame(g, 2 * kScratchBytes);
  g.Write<u32>(message + kArgsScratchA, frame.Locals());
  g.Write<u32>(message + kArgsScratchB, frame.Locals() + kScratchBytes);
  g.Call(sr::HandleRefReadBits, bits, message + offsetof(EventMessage, key));
  g.Call(sr::FloatParamRecordReadBits, Ptr<FloatParamRecord>(message + offsetof(EventMessage, floats)), bits);
  ReadEventArgs(g, message + offsetof(EventMessage, args), stream);

  const u32 target = handles::Resolve(g, g.Read<u32>(message + offsetof(EventMessage, target)));
  if (target == 0) return;
  const u32 filter = g.Read<u32>(guest::core::title::kNetModeWord);
  const bool filtered = (filter & kObjectFilterOn) != 0 && (filter & kScriptRunsFiltered) == 0;
  // The message goes on to the registry entries the target concerns, but for
  // the one it came from.
  if (!filtered) PostRegistryMessage(g, target, message, context);
  g.Call(sr::ResolveHandleAt88, target, u8{1}, message + offsetof(EventMessage, key), message + offsetof(EventMessage, args),
         message + offsetof(EventMessage, floats));
}

void ReadEventArgs(Guest& /*g*/, u32 args, u32 /*stream*/) {
  GUEST_LOG_ONCE(kWarning, "corvale: the event arguments at {:08X} are not read: their bit form is not translated yet", args);
}

// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(ReadEventArgs, "asked for by the save-data element classes' event message reader and deferred-event replay; the script object model core names it but gives neither its address nor its bit form; searched by name, by the 28-byte arguments with the scratch words +16/+20 it fills, by the pending entry coders 0x82228B60 and 0x82228BF8 (another 24-byte record), by the event message's other readers and by the small-record and linked-slot readers: no piece gives it");

}  // namespace corvale::guest::script::flow
