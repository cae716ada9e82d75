#pragma once

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) on
// the session bus: the file window GNOME, KDE and Wayland desktops give every
// program, drawn by the desktop itself.

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvale::launcher {

struct PickerThread;

enum class PortalAnswer {
  kChosen,     // `path` holds the choice
  kCancelled,  // the window was closed without a choice, or the portal failed after taking the request
  kNoPortal,   // no session bus, no file chooser on it, or one too old to choose folders
};

struct PortalChoice {
  PortalAnswer answer = PortalAnswer::kNoPortal;
  std::filesystem::path path;
};

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus when that socket exists; empty when neither. No bus is
// ever started for the picker.
std::string SessionBusAddress();

// Asks the portal for a file (kPickGameFile) or a folder and waits on the
// calling thread for its answer. Sets `state.portal_open` once the portal
// took the request; a close request (`state.close_requested_ns`) closes the
// portal's window and ends the wait as cancelled.
PortalChoice PickThroughPortal(PickerThread& state, int32_t kind, const std::filesystem::path& folder);

}  // namespace corvale::launcher
