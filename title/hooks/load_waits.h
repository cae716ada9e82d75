#pragma once

#include <string>

// Load-wait removal. A least form: the module joins the game-state tracker's
// map-load listeners; the load-wait hooks are not built yet.
namespace corvale::load_waits {

void Init();
// The module's map-load listener.
void OnMapLoad(const std::string& map);

}  // namespace corvale::load_waits
