#pragma once

// Listeners of the title's dialog show and hide ops.

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/ppc/context.h"

namespace corvale::dialog_ops {

enum class DialogOp : int { kShow = 0, kHide = 1 };

// Called with the op, the guest address of the op's object, the calling guest
// thread's context and the guest memory base; returns true when it consumed
// the op (the title's own op then does not run).
using Listener = bool (*)(DialogOp op, uint32_t object, qel::ppc::PPCContext& ctx, uint8_t* base);

inline constexpr size_t kMaxListeners = 8;

// Appends a listener; one already in the list and a ninth are ignored. The
// list is filled on the main thread before the title runs its scripts.
void AddListener(Listener listener);
std::span<const Listener> GetListeners();
// Offers an op to every listener in list order, also after one consumed it;
// true when any did.
bool Offer(DialogOp op, uint32_t object, qel::ppc::PPCContext& ctx, uint8_t* base);
// Empties the list, adds `listeners` in their order and returns what the list
// held: a test puts the list back as it found it.
std::vector<Listener> ReplaceListenersForTesting(std::span<const Listener> listeners);

}  // namespace corvale::dialog_ops
