#pragma once

// The controller-element step run by the element update override after the
// title's own update: while keyboard and mouse are in use the mouse drives the
// right stick of user 0 ("stick" aim) or holds it at rest ("raw" aim), and
// with debug logging on every change of a button element is logged.

#include <array>
#include <cstdint>

#include "guest/kit/kit.h"
#include "title/kbm/kbm.h"
#include "title/kbm/kbm_state.h"

namespace corvale::kbm {

struct StickAim {
  float x = 0.0f;
  float y = 0.0f;
};

// The right stick for one frame from the mouse motion of the injection.
StickAim ComputeStickAim(const KbmSettings& settings, const KbmInjection& injection, bool panel_open);

// Writes the stick to user 0's elements 1 and 3 (value and raw byte) and its
// magnitude and angle to elements 27 and 29.
void WriteRightStick(guest::Guest& g, StickAim aim);

// The last logged state of the button elements 4 to 21 and when it changed.
class ButtonElementLog {
 public:
  // Logs every button of user 0 whose down state (value above 0.5) changed.
  void Note(guest::Guest& g, int64_t now_ms);

 private:
  std::array<bool, 18> down_{};
  std::array<int64_t, 18> changed_ms_{};
};

// Whether the PC Settings panel is open; the settings menu sets the query.
using PanelOpenQuery = bool (*)();
void SetPanelOpenQuery(PanelOpenQuery query);
bool IsPanelOpen();

// The step the override runs (set at start-up with SetElementUpdateStep).
void RunElementUpdateStep(guest::PPCContext& ctx, uint8_t* base);

}  // namespace corvale::kbm
