#pragma once

// A UI system with a real SDL window for dialog tests, the dialog registered
// as the launcher registers its screens, and SDL events pushed between frames.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "launcher/dialogs/latched_dialog.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/settings.h"

namespace corvale::launcher::testing {

class DialogHarness {
 public:
  // Opens the window (1280 x 720, windowed) on whatever video driver the
  // environment names; SDL's dummy driver when it names none.
  DialogHarness() {
    if (!std::getenv("SDL_VIDEODRIVER")) ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_TRUE(ui.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui.Start("dialog test");
  }
  ~DialogHarness() {
    dialog_guard.Reset();
    listener_guard.Reset();
  }

  // Registers the listener facet, then the dialog.
  void Show(LatchedDialog& dialog) {
    listener_guard = ui.AddListener(static_cast<qel::ui::IUIEventListener&>(dialog));
    dialog_guard = ui.AddDialog(static_cast<qel::ui::IDialog&>(dialog));
  }

  void Frame() {
    ui.PumpEvents();
    ui.DrawFrame();
  }

  static void Push(SDL_Event event) { SDL_PushEvent(&event); }
  static void Mouse(uint32_t type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    Push(event);
  }
  static void Press(int x, int y) { Mouse(SDL_MOUSEBUTTONDOWN, x, y); }
  static void Release(int x, int y) { Mouse(SDL_MOUSEBUTTONUP, x, y); }
  // A whole click between two frames.
  static void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }
  static void MoveTo(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    Push(event);
  }
  static void EnterUp() {
    SDL_Event event{};
    event.type = SDL_KEYUP;
    event.key.keysym.sym = SDLK_RETURN;
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    Push(event);
  }

  qel::app::UISystem ui;
  qel::UniqueGuard listener_guard;
  qel::UniqueGuard dialog_guard;
};

}  // namespace corvale::launcher::testing
