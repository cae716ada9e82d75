/*
 * Keeps the listeners packed at the front of a fixed array, where the first g_count entries are
 * the list that offers walk in order.
 */
#include "title/hooks/dialog_ops.h"

#include <algorithm>
#include <array>

namespace corvale::dialog_ops {

namespace {
std::array<Listener, kMaxListeners> g_listeners{};
size_t g_count = 0;
}  // namespace

void AddListener(Listener listener) {
  if (!listener || g_count == kMaxListeners) return;
  if (std::find(g_listeners.begin(), g_listeners.begin() + g_count, listener) != g_listeners.begin() + g_count) return;
  g_listeners[g_count++] = listener;
}

std::span<const Listener> GetListeners() { return {g_listeners.data(), g_count}; }

bool Offer(DialogOp op, uint32_t object, qel::ppc::PPCContext& ctx, uint8_t* base) {
  bool consumed = false;
  // The call stands left of ||, so it is made even when consumed is already true; swapped,
  // short-circuiting would skip the later listeners.
  for (Listener listener : GetListeners()) consumed = listener(op, object, ctx, base) || consumed;
  return consumed;
}

std::vector<Listener> ReplaceListenersForTesting(std::span<const Listener> listeners) {
  // Copied first, since the span views the array that the adds below overwrite.
  std::vector<Listener> held(GetListeners().begin(), GetListeners().end());
  g_count = 0;
  for (Listener listener : listeners) AddListener(listener);
  return held;
}

}  // namespace corvale::dialog_ops
