#pragma once

// Listeners of the title's dialog show and hide ops.

#include <cstdint>
#include <span>

namespace corvale::dialog_ops {

enum class DialogOp : uint8_t { kShow, kHide };

// Called with the op and the guest address of the op's object; returns true
// when it consumed the op (the title's own op then does not run).
using Listener = bool (*)(DialogOp op, uint32_t object);

inline constexpr size_t kMaxListeners = 8;

// Appends a listener; one already in the list and a ninth are ignored.
void AddListener(Listener listener);
std::span<const Listener> GetListeners();
// Offers an op to the listeners in list order; true when one consumed it.
bool Offer(DialogOp op, uint32_t object);

}  // namespace corvale::dialog_ops
