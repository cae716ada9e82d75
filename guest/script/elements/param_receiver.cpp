// Posting float parameters to a parameter receiver.
#include "guest/script/elements/param_receiver.h"

#include "guest/core/objects.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::script {

namespace {
// Passes a target's word on to a receiver that refers to the same object; +8 is compared but not
// updated here, so repeating a call stores the word again.
constexpr u32 kReceiverWord = 8;
constexpr u32 kReceiverPosted = 12;
constexpr u32 kReceiverBuffer = 16;
}  // namespace

void PostParamsToReceiver(Guest& g, u32 receiver, u32 target, u32, u32, u8 flag) {
  const u32 object = core::ResolveHandle(g, g.Read<u32>(target));
  // Without the zero test, two handles that both resolve to 0 would count as a match.
  if (object == 0 || object != core::ResolveHandle(g, g.Read<u32>(receiver))) return;
  const u32 word = g.Read<u32>(target + 4);
  if (word == g.Read<u32>(receiver + kReceiverWord) && flag == 0) return;
  g.Write<u32>(receiver + kReceiverPosted, word);
  if (g.Read<u32>(receiver + kReceiverBuffer) != 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: the parameter receiver's buffer at {:08X} is not filled", receiver);
  }
}

}  // namespace corvale::guest::script
