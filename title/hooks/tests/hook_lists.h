#pragma once

// The process's shared hook lists for one test: the pad-filter table, the
// dialog-op listeners and the game-state tracker's tick and map listeners
// live for the process, so a test that adds to them holds them in a scope
// that empties them at its start and puts back what they held at its end.
// The test sees only what it adds, and what it adds reaches no later test run
// in the same process.
//
// A module whose start joins a list once per process and remembers that it
// did (a flag of its own) is started outside such a scope: the scope would
// take its entry away and leave the flag.

#include <utility>
#include <vector>

#include "title/hooks/dialog_ops.h"
#include "title/hooks/game_state.h"
#include "title/hooks/pad_filters.h"

namespace corvale::title::hooks::testing {

class ScopedHookLists {
 public:
  ScopedHookLists()
      : filters_(ReplacePadFiltersForTesting({})),
        dialog_listeners_(dialog_ops::ReplaceListenersForTesting({})),
        tick_listeners_(game_state::ReplaceTickListenersForTesting({})),
        map_listeners_(game_state::ReplaceMapListenersForTesting({})) {}
  ~ScopedHookLists() {
    ReplacePadFiltersForTesting(filters_);
    dialog_ops::ReplaceListenersForTesting(dialog_listeners_);
    game_state::ReplaceTickListenersForTesting(std::move(tick_listeners_));
    game_state::ReplaceMapListenersForTesting(std::move(map_listeners_));
  }
  ScopedHookLists(const ScopedHookLists&) = delete;
  ScopedHookLists& operator=(const ScopedHookLists&) = delete;

 private:
  std::vector<PadFilter> filters_;
  std::vector<dialog_ops::Listener> dialog_listeners_;
  std::vector<game_state::TickListener> tick_listeners_;
  std::vector<game_state::MapListener> map_listeners_;
};

}  // namespace corvale::title::hooks::testing
