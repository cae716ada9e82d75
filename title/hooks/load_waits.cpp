#include "title/hooks/load_waits.h"

#include "title/hooks/game_state.h"

namespace corvale::load_waits {

void OnMapLoad(const std::string&) {}

void Init() { game_state::RegisterLoadWaitListener(); }

}  // namespace corvale::load_waits
