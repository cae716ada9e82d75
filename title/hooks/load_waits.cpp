#include "title/hooks/load_waits.h"

#include "title/hooks/game_state.h"

namespace corvale::load_waits {

namespace {
void OnMapLoad(std::string_view) {}
}  // namespace

void Init() { game_state::AddMapLoadListener(&OnMapLoad); }

}  // namespace corvale::load_waits
