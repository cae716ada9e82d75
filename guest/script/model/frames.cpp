// Evaluation frames: the float run that opens a frame, the chain runner, the
// run inside the current frame, the resolution of object references against
// the innermost frame, and the two element methods that read the frame.
#include "guest/core/text.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

// The host function that the link getter's binding leaves at its address.
extern "C" void qelguest_body_0x8216C8D8(corvale::guest::PPCContext&, corvale::guest::u8*);

namespace corvale::guest::script {

namespace {

u32 InnermostFrame(Guest& g) { return g.Read<u32>(guest::script::title::kScriptFrameStackHead); }

float DefaultFloat(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

// Whether the link getter's own body is what is bound at its address (no
// host override has taken it). Overrides are bound before any script runs.
bool OwnLinkGetterBound(Guest& g) {
  return LookupFunction(g.base, AddressOf(guest::script::routine::ElementGetNext)) == &qelguest_body_0x8216C8D8;
}

// What a run needs of an element's table: the bound body of its slot 13 and
// whether its slot 20 is the link getter with its own body bound. Tables are
// title data and bindings are made before any script runs, so a run looks a
// table up once for as long as consecutive elements share it (a chain of one
// class: once).
struct TableUse {
  u32 vtable = 0;
  u32 evaluate = 0;         // slot 13's address
  PPCFunc* body = nullptr;  // bound there, or null: called the usual way
  bool own_next = false;

  void Look(Guest& g, u32 table, bool own_getter) {
    vtable = table;
    evaluate = g.Read<u32>(table + 4 * kSlotEvaluate);
    body = LookupFunction(g.base, evaluate);
    own_next = own_getter && g.Read<u32>(table + 4 * kSlotGetNext) == AddressOf(guest::script::routine::ElementGetNext);
  }
};

void Evaluate(Guest& g, u32 element, TableUse& use) {
  const u32 vtable = g.At<ElementHeader>(element).vtable;
  if (vtable != use.vtable) [[unlikely]] use.Look(g, vtable, OwnLinkGetterBound(g));
  if (use.body == nullptr) [[unlikely]] {
    g.CallVirtual(element, kSlotEvaluate);
    return;
  }
  g.ctx.r3.u64 = element;
  g.ctx.ctr.u64 = use.evaluate;
  use.body(g.ctx, g.base);
}

// Slot 20 of an element that has run. When the slot names the link getter
// and the getter's own body is bound there, the link is read here without
// the call; otherwise whatever slot 20 names is called. `before` is the link
// word as it was before the element ran: when the element left it alone (the
// usual case), the next element is taken from that earlier read, so that the
// walk need not wait for the re-read, which only confirms it.
u32 NextElement(Guest& g, u32 element, u32 before, TableUse& use) {
  const u32 vtable = g.At<ElementHeader>(element).vtable;
  if (vtable != use.vtable) [[unlikely]] use.Look(g, vtable, OwnLinkGetterBound(g));
  if (use.own_next) [[likely]] {
    const u32 link = g.At<ElementHeader>(element).link;
    if (link == before) [[likely]] {
      u32 next = before;
      asm("" : "+r"(next));  // the earlier read, not the confirming one
      return next & ~kLinkFlagBits;
    }
    return link & ~kLinkFlagBits;
  }
  return g.CallVirtual<u32>(element, kSlotGetNext);
}

}  // namespace

// Runs the chain whose first element is the word at `slot` in the innermost
// frame: each element not disabled is evaluated (slot 13) as the frame's
// current element, until a stop bit of the frame's record is set or the chain
// ends. Without an open frame nothing runs and the result is the default float.
float RunElementInFrame(Guest& g, u32 slot) {
  const u32 frame_address = InnermostFrame(g);
  if (frame_address == 0) return DefaultFloat(g);
  const Ptr<EvaluationFrame> frame(frame_address);
  const u32 saved = g[frame].current;
  // The frame's record is set when the frame is opened and stays for its
  // life; its status is read afresh before every element.
  const Ptr<FloatParamRecord> record(g[frame].record);
  TableUse use;
  for (u32 element = g.Read<u32>(slot); element != 0;) {
    if ((g[record].status & kStopBits) != 0) break;
    g[frame].current = element;
    const u32 link = g.At<ElementHeader>(element).link;
    if ((link & kLinkDisabled) == 0) Evaluate(g, element, use);
    element = NextElement(g, element, link, use);
  }
  g[frame].current = saved;
  return g[record].result;
}
GUEST_FUNCTION(0x82169688, RunElementInFrame);

// Opens a frame for the holder's chain while the run gate holds exactly 1,
// clears the stop bits, runs the chain and closes the frame again.
float EvaluateFloatElement(Guest& g, u32 holder, u32 args, u32 record) {
  if (g.At<ElementChainHolder>(holder).first == 0 || g.Read<s32>(guest::core::title::kScriptRunMode) != 1) {
    return DefaultFloat(g);
  }
  GuestFrame stack(g, sizeof(EvaluationFrame));
  const Ptr<EvaluationFrame> frame(stack.Locals());
  g[frame].previous = InnermostFrame(g);
  g[frame].current = 0;
  g[frame].holder = holder;
  g[frame].args = args;
  g[frame].record = record;
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame.address);
  auto& status = g.At<FloatParamRecord>(record).status;
  status = status & ~kStopBits;
  const float result = g.Call(guest::script::routine::RunElementInFrame, holder + offsetof(ElementChainHolder, first));
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, g[frame].previous);
  return result;
}
GUEST_FUNCTION(0x82170560, EvaluateFloatElement);

// Runs a chain inside the frame already open, with the value at +44 of the
// context's record and stop bit 2 cleared; the float goes to context +8.
// True unless the run ended on stop bit 0 or 1 without bit 2.
u32 EvaluateElementInFrame(Guest& g, u32 context, u32 value, u32 slot) {
  const Ptr<FloatParamRecord> record(g.Read<u32>(context));
  g[record].words[0] = value;
  g[record].status = g[record].status & ~kStopBit2;
  const float result = g.Call(guest::script::routine::RunElementInFrame, slot);
  g.Write<float>(context + 8, result);
  const u32 status = g[record].status;
  return (status & kStopBits) == 0 || (status & kStopBit2) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821704C8, EvaluateElementInFrame);

// What an object reference of a kind names: argument words (kinds 1 to 4),
// run record words (5, 6, 8 to 11) or the live object of a handle (7).
u32 ResolveElementRef(Guest& g, u32 kind, u32 value) {
  // The handle comes from script data: an index past the table names nothing.
  if (kind == kRefKindHandle) return members::LiveHandleTarget(g, value);
  if (kind == 0 || kind > kRefKindLast) return 0;
  const u32 frame = InnermostFrame(g);
  if (frame == 0) return 0;
  if (kind <= 4) {
    const u32 args = g.At<EvaluationFrame>(frame).args;
    return args == 0 ? 0 : u32{g.At<EvaluationArgs>(args).words[kind - 1]};
  }
  const u32 record = g.At<EvaluationFrame>(frame).record;
  if (record == 0) return 0;
  // Kinds 5 and 6 read +44 and +48, kinds 8 to 11 read +52 to +64.
  const u32 word = kind <= 6 ? kind - 5 : kind - 6;
  return g.At<FloatParamRecord>(record).words[word];
}
GUEST_FUNCTION(0x82168D00, ResolveElementRef);

namespace {

// Sets stop bits of the innermost frame's record. Without an open frame there
// is no record to stop: nothing happens and the result is the default float.
float StopFrameRun(Guest& g, u32 bits) {
  const u32 frame = InnermostFrame(g);
  if (frame == 0) return DefaultFloat(g);
  auto& status = g.At<FloatParamRecord>(g.At<EvaluationFrame>(frame).record).status;
  status = status | bits;
  return g.Read<float>(guest::core::title::kFloatOne);
}

}  // namespace

// Slot 13 of the element classes that stop the run with bit 1 or 2 (the
// yield): the chain stops before its next element.
float SetFrameStopBit1(Guest& g, u32) { return StopFrameRun(g, kStopBit1); }
GUEST_FUNCTION(0x8216CAB0, SetFrameStopBit1);

float SetFrameStopBit2(Guest& g, u32) { return StopFrameRun(g, kStopBit2); }
GUEST_FUNCTION(0x8216CC68, SetFrameStopBit2);

// Copies the innermost frame's argument text (the default text when no frame
// or no argument record is there) into a wide buffer with the bounded copy.
void CopyFrameArgumentText(Guest& g, u32, u32 destination, u32 bound) {
  u32 source = guest::script::title::kDefaultArgumentText;
  if (const u32 frame = InnermostFrame(g)) {
    if (const u32 args = g.At<EvaluationFrame>(frame).args) source = g.At<EvaluationArgs>(args).text;
  }
  g.Call(guest::core::routine::WStrCopyBounded, destination, source, bound);
}
GUEST_FUNCTION(0x821692D8, CopyFrameArgumentText);

}  // namespace corvale::guest::script
