// Evaluation frames: the float run that opens a frame, the chain runner, the
// run inside the current frame, the resolution of object references against
// the innermost frame, and the two element methods that read the frame.
#include <atomic>

#include "guest/core/text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/chain_runs.h"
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
// host override has taken it).
bool OwnLinkGetterBound(Guest& g) {
  return LookupFunction(g.base, AddressOf(guest::script::routine::ElementGetNext)) == &qelguest_body_0x8216C8D8;
}

}  // namespace

u32 chain_runs::NextElementOtherwise(Guest& g, u32 element, u32 word, TableUse& use) {
  if (word == kLinkGetterWord) {
    // The count before the entry is read.
    const u32 changes = qel::ppc::LookupTableChanges();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (OwnLinkGetterBound(g)) {
      use.link_getter_changes = changes;
      return g.At<ElementHeader>(element).link & ~kLinkFlagBits;
    }
  }
  return g.CallVirtual<u32>(element, kSlotGetNext);
}

// The chain's run (chain_runs.h), with this thread's table use: what it
// keeps holds only while the words and the lookup table it was found for
// do, so a run nested in an element's evaluate may share it. It starts a
// 512-byte block, so that its loop lies alike in its lines and never across
// a 4 KiB page's end however the program is linked: placed by the link
// alone, it ran 1.08-1.10 times the walk of the same calls in the links of
// one build and 1.20-1.21 in three of four links of the next, where the
// block gave 1.07 in all four.
[[gnu::aligned(512)]] float RunElementInFrame(Guest& g, u32 slot) {
  [[QEL_GUEST_THREAD_STORAGE]] static thread_local constinit chain_runs::TableUse use;
  return chain_runs::RunInFrame(g, slot, HeldInRegister(use));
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

// The chain's evaluation in the open frame (chain_runs.h), its run called.
u32 EvaluateElementInFrame(Guest& g, u32 context, u32 value, u32 slot) {
  chain_runs::TableUse unused;
  return chain_runs::EvaluateInFrame(g, context, value, slot, unused, false);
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
