// The bit-stream reader of an event message, which delivers the event it
// carries at once.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/handles.h"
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

// The event arguments' two scratch words and the room each gets: the
// transform, and the wide text of at most 128 units.
constexpr u32 kArgsScratchA = offsetof(EventMessage, args) + 16;
constexpr u32 kArgsScratchB = offsetof(EventMessage, args) + 20;
constexpr u32 kTransformBytes = 64, kTextBytes = 256;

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
  GuestFrame frame(g, kTransformBytes + kTextBytes);
  g.Write<u32>(message + kArgsScratchA, frame.Locals());
  g.Write<u32>(message + kArgsScratchB, frame.Locals() + kTransformBytes);
  g.Call(sr::HandleRefReadBits, bits, message + offsetof(EventMessage, key));
  g.Call(sr::FloatParamRecordReadBits, Ptr<FloatParamRecord>(message + offsetof(EventMessage, floats)), bits);
  g.Call(sr::ReadRefTransformRecord, message + offsetof(EventMessage, args), stream);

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

}  // namespace corvale::guest::script::flow
